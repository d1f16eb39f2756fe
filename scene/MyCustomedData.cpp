#include "MyCustomedData.h"

#include <osg/Group>
#include <osg/ref_ptr>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace Pellacord_Utils {

MyCustomedData::MyCustomedData() : osg::Object() {
    key = generateId();
}

MyCustomedData::MyCustomedData(const MyCustomedData& other, const osg::CopyOp& copyop)
    : osg::Object(other, copyop), key(other.key), sourceName(other.sourceName), type(other.type) {}

MyCustomedData::~MyCustomedData() = default;

std::string MyCustomedData::generateId() {
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    std::mt19937 generator(static_cast<std::uint32_t>(ticks));
    static const char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (int position = 0; position < 32; ++position) {
        if (position == 8 || position == 12 || position == 16 || position == 20) {
            id.push_back('-');
        } else {
            id.push_back(digits[generator() >> 28]);
        }
    }
    return id;
}

MyCustomedData* customDataOf(osg::Node* node) {
    return node ? dynamic_cast<MyCustomedData*>(node->getUserData()) : nullptr;
}

const MyCustomedData* customDataOf(const osg::Node* node) {
    return node ? dynamic_cast<const MyCustomedData*>(node->getUserData()) : nullptr;
}

std::string keyOf(const osg::Node* node) {
    const MyCustomedData* data = customDataOf(node);
    return data ? data->key : std::string();
}

} // namespace Pellacord_Utils

namespace {

bool carriesKey(const osg::Node* node, const std::string& key) {
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(node);
    return data && data->key == key;
}

} // namespace

osg::Node* findChildByKey(osg::Group* group, const std::string& key) {
    if (!group) return nullptr;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
        if (carriesKey(group->getChild(i), key)) return group->getChild(i);
    return nullptr;
}

void forEachChildWithKey(osg::Group* group, const std::string& key,
                         const std::function<void(osg::Node*)>& visit) {
    if (!group || key.empty()) return;
    std::vector<osg::ref_ptr<osg::Node>> matches;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
        if (carriesKey(group->getChild(i), key)) matches.emplace_back(group->getChild(i));
    for (const osg::ref_ptr<osg::Node>& child : matches)
        visit(child.get());
}
