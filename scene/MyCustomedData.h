#pragma once

#include <osg/Object>
#include <osg/Vec3d>

#include <functional>
#include <string>

namespace osg {
class Group;
class Node;
} // namespace osg

namespace Pellacord_Utils {

// Identity record of a scene node that several parts of the program must find again: cloud, slice
// and sketch nodes. Attached as the node's user data; nodes are looked up by `key` within one scene
// group, never by name or position.
class MyCustomedData : public osg::Object {
public:
    MyCustomedData();
    // A copy keeps the node's identity (key, source name, type) but not the cutting plane or the
    // slice link: those belong to the node the record was made for.
    MyCustomedData(const MyCustomedData& other, const osg::CopyOp& copyop = osg::CopyOp::SHALLOW_COPY);

    osg::Object* cloneType() const override { return new MyCustomedData(); }
    osg::Object* clone(const osg::CopyOp& copyop) const override { return new MyCustomedData(*this, copyop); }
    bool isSameKindAs(const osg::Object* obj) const override {
        return dynamic_cast<const MyCustomedData*>(obj) != nullptr;
    }
    const char* libraryName() const override { return "Pellacord_Utils"; }
    const char* className() const override { return "MyCustomedData"; }

    void setType(int value) { type = value; }
    void setSourceName(const std::string& name) { sourceName = name; }

    // A new 32-character key: 28 lower-case hexadecimal digits in groups of 8, 3, 3, 3 and 11,
    // separated by "-" at positions 8, 12, 16 and 20. Seeded from the steady clock; no shared state.
    static std::string generateId();

    std::string key;
    std::string sourceName; // cloud nodes: the name the cloud was loaded under
    int type = 1;           // 1 not set yet, 3 cloud or slice, 4 sketch
    osg::Vec3d planeNormal; // cutting plane of slices and sketches (world frame)
    osg::Vec3d planePoint;
    std::string sliceKey; // sketches: key of the slice they were made from

protected:
    ~MyCustomedData() override;
};

// The record attached to `node`, or null when the node has no user data or user data of another class.
MyCustomedData* customDataOf(osg::Node* node);
const MyCustomedData* customDataOf(const osg::Node* node);
// The key of the record attached to `node`; empty when it has none.
std::string keyOf(const osg::Node* node);

} // namespace Pellacord_Utils

// The first child of `group` (in child order) whose MyCustomedData carries exactly `key`; null for a
// null or empty group or when no child matches. Children without such a record never match.
osg::Node* findChildByKey(osg::Group* group, const std::string& key);

// Calls `visit` with every child of `group` (in child order) whose MyCustomedData carries exactly
// `key`: a node and a copy of it share one key. An empty key, like a null group, matches nothing.
// The matches are gathered (and held) before the first call, so `visit` may remove a child from
// `group`.
void forEachChildWithKey(osg::Group* group, const std::string& key,
                         const std::function<void(osg::Node*)>& visit);
