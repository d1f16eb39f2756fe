#include "MyCustomedData.h"

#include <osg/CopyOp>
#include <osg/Geode>
#include <osg/Group>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using Pellacord_Utils::MyCustomedData;

namespace {

osg::ref_ptr<osg::Node> taggedNode(const std::string& name, MyCustomedData* data) {
    osg::ref_ptr<osg::Geode> node = new osg::Geode;
    node->setName(name);
    node->setUserData(data);
    return node;
}

bool isKeyShaped(const std::string& key) {
    if (key.size() != 32) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const bool dash = i == 8 || i == 12 || i == 16 || i == 20;
        if (dash != (key[i] == '-')) return false;
        if (!dash && std::string("0123456789abcdef").find(key[i]) == std::string::npos) return false;
    }
    return true;
}

} // namespace

TEST(MyCustomedData, NewRecordHasDefaultsAndAWellFormedKey) {
    osg::ref_ptr<MyCustomedData> data = new MyCustomedData;
    EXPECT_EQ(data->type, 1);
    EXPECT_TRUE(data->sourceName.empty());
    EXPECT_TRUE(data->sliceKey.empty());
    EXPECT_EQ(data->planeNormal, osg::Vec3d(0, 0, 0));
    EXPECT_EQ(data->planePoint, osg::Vec3d(0, 0, 0));
    EXPECT_TRUE(isKeyShaped(data->key)) << data->key;
    EXPECT_STREQ(data->className(), "MyCustomedData");
    EXPECT_STREQ(data->libraryName(), "Pellacord_Utils");
}

TEST(MyCustomedData, KeysAreWellFormedAndDiffer) {
    std::set<std::string> keys;
    for (int i = 0; i < 50; ++i) {
        const std::string key = MyCustomedData::generateId();
        EXPECT_TRUE(isKeyShaped(key)) << key;
        keys.insert(key);
    }
    // Drawn from the steady clock in nanoseconds: consecutive calls get different seeds.
    EXPECT_GT(keys.size(), 45u);
}

TEST(MyCustomedData, CloneKeepsIdentityButNotThePlaneOrTheSliceLink) {
    osg::ref_ptr<MyCustomedData> data = new MyCustomedData;
    data->setType(4);
    data->setSourceName("scan-01");
    data->planeNormal = osg::Vec3d(0, 0, 1);
    data->planePoint = osg::Vec3d(1, 2, 3);
    data->sliceKey = "some-slice";

    osg::ref_ptr<MyCustomedData> copy =
        dynamic_cast<MyCustomedData*>(data->clone(osg::CopyOp::DEEP_COPY_ALL));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->key, data->key);
    EXPECT_EQ(copy->sourceName, "scan-01");
    EXPECT_EQ(copy->type, 4);
    EXPECT_EQ(copy->planeNormal, osg::Vec3d(0, 0, 0));
    EXPECT_EQ(copy->planePoint, osg::Vec3d(0, 0, 0));
    EXPECT_TRUE(copy->sliceKey.empty());
}

TEST(MyCustomedData, CloneTypeIsAFreshRecord) {
    osg::ref_ptr<MyCustomedData> data = new MyCustomedData;
    data->setType(3);
    osg::ref_ptr<MyCustomedData> fresh = dynamic_cast<MyCustomedData*>(data->cloneType());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->type, 1);
    EXPECT_TRUE(isKeyShaped(fresh->key));
    EXPECT_TRUE(data->isSameKindAs(fresh.get()));
    osg::ref_ptr<osg::Group> other = new osg::Group;
    EXPECT_FALSE(data->isSameKindAs(other.get()));
}

// The scene graph shares (does not clone) a node's user data even in a deep copy, so a copied node
// keeps its source's key until the copier attaches a record of its own, as the slicing tools do.
TEST(MyCustomedData, DeepCloneOfANodeCarriesTheSameKey) {
    osg::ref_ptr<MyCustomedData> data = new MyCustomedData;
    data->setType(3);
    osg::ref_ptr<osg::Node> node = taggedNode("cloud", data.get());
    osg::ref_ptr<osg::Node> copy = dynamic_cast<osg::Node*>(node->clone(osg::CopyOp::DEEP_COPY_ALL));
    ASSERT_TRUE(copy);
    const MyCustomedData* copied = Pellacord_Utils::customDataOf(copy.get());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->key, data->key);
}

TEST(FindChildByKey, FindsTheFirstMatchingChildAndSkipsOthers) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    EXPECT_EQ(findChildByKey(group.get(), "anything"), nullptr);
    EXPECT_EQ(findChildByKey(nullptr, "anything"), nullptr);

    osg::ref_ptr<MyCustomedData> a = new MyCustomedData;
    osg::ref_ptr<MyCustomedData> b = new MyCustomedData;
    osg::ref_ptr<osg::Node> plain = new osg::Geode; // no user data
    osg::ref_ptr<osg::Node> foreign = new osg::Geode;
    osg::ref_ptr<osg::Group> otherClass = new osg::Group; // user data of another class
    otherClass->setName(a->key);
    foreign->setUserData(otherClass.get());
    osg::ref_ptr<osg::Node> first = taggedNode("first", a.get());
    osg::ref_ptr<osg::Node> second = taggedNode("second", b.get());
    osg::ref_ptr<osg::Node> twin = taggedNode("twin", dynamic_cast<MyCustomedData*>(a->clone(osg::CopyOp())));
    group->addChild(plain.get());
    group->addChild(foreign.get());
    group->addChild(first.get());
    group->addChild(second.get());
    group->addChild(twin.get());

    EXPECT_EQ(findChildByKey(group.get(), a->key), first.get());
    EXPECT_EQ(findChildByKey(group.get(), b->key), second.get());
    EXPECT_EQ(findChildByKey(group.get(), "no-such-key"), nullptr);
    EXPECT_EQ(findChildByKey(group.get(), ""), nullptr);
}

// Every child with the key, in child order (a node and a copy of it share one key), also when the
// visitor removes the children it is handed: the one behind a removed match is not skipped.
TEST(ForEachChildWithKey, VisitsEveryMatchInOrderAndLetsTheVisitorRemoveThem) {
    osg::ref_ptr<MyCustomedData> a = new MyCustomedData;
    osg::ref_ptr<MyCustomedData> b = new MyCustomedData;
    osg::ref_ptr<osg::Group> group = new osg::Group;
    osg::ref_ptr<osg::Node> plain = new osg::Geode;
    osg::ref_ptr<osg::Node> first = taggedNode("first", a.get());
    osg::ref_ptr<osg::Node> twin = taggedNode("twin", dynamic_cast<MyCustomedData*>(a->clone(osg::CopyOp())));
    osg::ref_ptr<osg::Node> other = taggedNode("other", b.get());
    osg::ref_ptr<osg::Node> third =
        taggedNode("third", dynamic_cast<MyCustomedData*>(a->clone(osg::CopyOp())));
    for (osg::Node* node : {plain.get(), first.get(), twin.get(), other.get(), third.get()})
        group->addChild(node);

    std::vector<osg::Node*> seen;
    forEachChildWithKey(group.get(), a->key, [&](osg::Node* node) { seen.push_back(node); });
    EXPECT_EQ(seen, (std::vector<osg::Node*>{first.get(), twin.get(), third.get()}));

    // Nothing for an empty key, an unknown key or no group.
    seen.clear();
    forEachChildWithKey(group.get(), "", [&](osg::Node* node) { seen.push_back(node); });
    forEachChildWithKey(group.get(), "no-such-key", [&](osg::Node* node) { seen.push_back(node); });
    forEachChildWithKey(nullptr, a->key, [&](osg::Node* node) { seen.push_back(node); });
    EXPECT_TRUE(seen.empty());

    // Removing while walking: first and twin stand next to each other.
    forEachChildWithKey(group.get(), a->key, [&](osg::Node* node) {
        seen.push_back(node);
        group->removeChild(node);
    });
    EXPECT_EQ(seen.size(), 3u);
    ASSERT_EQ(group->getNumChildren(), 2u);
    EXPECT_EQ(group->getChild(0), plain.get());
    EXPECT_EQ(group->getChild(1), other.get());
}
