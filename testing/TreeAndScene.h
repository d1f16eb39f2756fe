#pragma once
// What a test reads back from the model tree and the scene graph: the texts of an item's rows and
// the names of a group's children, in order (a null parent or group reads as empty), and whether a
// node is drawn over everything else.
#include <QStandardItem>
#include <QStringList>

#include <osg/Depth>
#include <osg/Group>
#include <osg/StateSet>

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<std::string> childNames(const osg::Group* group) {
    std::vector<std::string> names;
    for (unsigned int i = 0; group && i < group->getNumChildren(); ++i)
        names.push_back(group->getChild(i)->getName());
    return names;
}

// Whether `node` is drawn over the cloud: its state set has lighting off and a depth test that
// always passes without writing depth.
inline ::testing::AssertionResult drawnOverEverything(const osg::Node* node) {
    const osg::StateSet* state = node ? node->getStateSet() : nullptr;
    if (!state) return ::testing::AssertionFailure() << "no state set";
    if (state->getMode(GL_LIGHTING) & osg::StateAttribute::ON) return ::testing::AssertionFailure() << "lit";
    const auto* depth = dynamic_cast<const osg::Depth*>(state->getAttribute(osg::StateAttribute::DEPTH));
    if (!depth) return ::testing::AssertionFailure() << "no depth attribute";
    if (depth->getFunction() != osg::Depth::ALWAYS)
        return ::testing::AssertionFailure() << "depth function " << depth->getFunction();
    if (depth->getWriteMask()) return ::testing::AssertionFailure() << "writes depth";
    return ::testing::AssertionSuccess();
}

inline QStringList rowTexts(const QStandardItem* parent) {
    QStringList texts;
    for (int row = 0; parent && row < parent->rowCount(); ++row)
        texts << parent->child(row)->text();
    return texts;
}
