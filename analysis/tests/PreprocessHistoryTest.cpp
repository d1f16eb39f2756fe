// Undo and redo of cleaning steps on a plain group: identity, count and memory bounds.
#include "PreprocessHistory.h"

#include "CloudNodeFilters.h"

#include "scene/MyCustomedData.h"

#include <gtest/gtest.h>

using namespace analysis;

namespace {

// A cloud node of `points` points named `name`, with an identity record of its own.
osg::ref_ptr<osg::Geode> cloudNode(const std::string& name, unsigned int points = 4) {
    PointArrays arrays;
    for (unsigned int i = 0; i < points; ++i) {
        // Points lie along x, all with colour 1, 2, 3; only the count matters to the tests.
        arrays.xyz.insert(arrays.xyz.end(), {float(i), 0.0f, 0.0f});
        arrays.rgb.insert(arrays.rgb.end(), {1, 2, 3});
    }
    osg::ref_ptr<osg::Geode> node = new osg::Geode;
    node->addDrawable(pointsToGeometry(arrays, 2.0f).get());
    node->setName(name);
    // Each node gets its own record, so two nodes with the same name still have different
    // identities.
    auto* data = new Pellacord_Utils::MyCustomedData;
    data->setType(3);
    node->setUserData(data);
    return node;
}

struct History {
    std::vector<PreprocessUndoEntry> undo, redo;
    PreprocessLimits limits;
    std::vector<std::string> lines;
    // The logger captures this, so a History must stay where it was built: a copy would still
    // append to the original's lines.
    InfoLog info = [this](const std::string& line) { lines.push_back(line); };

    // One cleaning step on child `index`: a filtered copy of `points` points takes its place.
    osg::Node* step(osg::Group* group, unsigned int index, unsigned int points = 3) {
        // Holding a reference keeps the old child alive through replaceChild, until the recorded
        // entry takes over ownership.
        osg::ref_ptr<osg::Node> original = group->getChild(index);
        PointArrays arrays;
        for (unsigned int i = 0; i < points; ++i) {
            arrays.xyz.insert(arrays.xyz.end(), {0.0f, float(i), 0.0f});
            arrays.rgb.insert(arrays.rgb.end(), {9, 9, 9});
        }
        osg::ref_ptr<osg::Geode> replacement =
            buildReplacementCloudNode(*original, pointsToGeometry(arrays, 2.0f).get());
        // The step is recorded before the swap, with the original still the group's child.
        recordPreprocessStep(undo, redo, original.get(), replacement.get(), limits, info);
        group->replaceChild(original.get(), replacement.get());
        return replacement.get();
    }
    // Undo and redo are one move with the stacks swapped: it takes the top entry from the first
    // stack and pushes it onto the second.
    PreprocessMove undoStep(osg::Group* group) { return movePreprocessStep(undo, redo, group, limits, info); }
    PreprocessMove redoStep(osg::Group* group) { return movePreprocessStep(redo, undo, group, limits, info); }
};

} // namespace

TEST(PreprocessHistory, TwentyUndosOfTwentyOneStepsRestoreTheFirstResult) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(cloudNode("scan"));
    History history;
    osg::observer_ptr<osg::Node> original = group->getChild(0);
    osg::ref_ptr<osg::Node> firstResult = history.step(group.get(), 0);
    for (int i = 1; i < 21; ++i)
        history.step(group.get(), 0);
    // With the default limits, only 20 of the 21 steps remain; the first step's entry is dropped.
    EXPECT_EQ(history.undo.size(), 20u);
    // The node taken out by the first step is released with the entry that fell off.
    osg::ref_ptr<osg::Node> stillHeld;
    EXPECT_FALSE(original.lock(stillHeld));

    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(history.undoStep(group.get()), PreprocessMove::Applied) << i;
    EXPECT_EQ(group->getChild(0), firstResult.get());
    EXPECT_EQ(history.redo.size(), 20u);
    // A 21st undo finds nothing and changes nothing.
    EXPECT_EQ(history.undoStep(group.get()), PreprocessMove::Nothing);
    EXPECT_EQ(group->getChild(0), firstResult.get());
    EXPECT_EQ(history.redo.size(), 20u);
    // Dropping by count logs nothing; only the memory bound writes an info line.
    EXPECT_TRUE(history.lines.empty());
}

TEST(PreprocessHistory, UndoAndRedoActOnTheCloudTheStepChangedEvenWhenNamesAreEqual) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    // Both clouds are named "scan" and differ only in their identity records and point counts (4
    // and 6).
    osg::ref_ptr<osg::Geode> first = cloudNode("scan", 4), second = cloudNode("scan", 6);
    group->addChild(first.get());
    group->addChild(second.get());
    History history;
    osg::Node* cleaned = history.step(group.get(), 1);

    ASSERT_EQ(history.undoStep(group.get()), PreprocessMove::Applied);
    EXPECT_EQ(group->getChild(0), first.get());
    EXPECT_EQ(group->getChild(1), second.get());

    ASSERT_EQ(history.redoStep(group.get()), PreprocessMove::Applied);
    EXPECT_EQ(group->getChild(0), first.get());
    EXPECT_EQ(group->getChild(1), cleaned);

    // A later step on the first cloud finds the first cloud and empties the redo stack.
    history.undoStep(group.get());
    history.step(group.get(), 0);
    // A new step clears the redo stack, and the second cloud keeps the state it was undone to.
    EXPECT_TRUE(history.redo.empty());
    EXPECT_EQ(group->getChild(1), second.get());
    ASSERT_EQ(history.undoStep(group.get()), PreprocessMove::Applied);
    EXPECT_EQ(group->getChild(0), first.get());
    EXPECT_EQ(group->getChild(1), second.get());
}

TEST(PreprocessHistory, ANodeReplacedByAnotherToolIsFoundByItsIdentityKey) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    osg::ref_ptr<osg::Geode> original = cloudNode("scan");
    group->addChild(cloudNode("scan"));
    group->addChild(original.get());
    History history;
    osg::ref_ptr<osg::Node> cleaned = history.step(group.get(), 1);
    // Another tool swaps the cleaned node for a copy with the same identity record.
    osg::ref_ptr<osg::Geode> cut = buildReplacementCloudNode(*cleaned, nullptr);
    group->replaceChild(cleaned.get(), cut.get());
    // Releasing the last reference leaves the new copy reachable only through its identity record,
    // not by pointer.
    cleaned = nullptr;
    ASSERT_EQ(history.undoStep(group.get()), PreprocessMove::Applied);
    EXPECT_EQ(group->getChild(1), original.get());
}

TEST(PreprocessHistory, AnEntryWhoseCloudIsGoneIsDropped) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(cloudNode("scan"));
    History history;
    history.step(group.get(), 0);
    group->removeChildren(0, 1);
    group->addChild(cloudNode("scan")); // same name, another cloud
    osg::ref_ptr<osg::Node> other = group->getChild(0);
    // The first cloud is gone and the new same-named node has another identity, so the entry is
    // discarded rather than applied and nothing is pushed onto redo.
    EXPECT_EQ(history.undoStep(group.get()), PreprocessMove::Dropped);
    EXPECT_TRUE(history.undo.empty());
    EXPECT_TRUE(history.redo.empty());
    EXPECT_EQ(group->getChild(0), other.get());
    // With both stacks empty, even a null group gives Nothing.
    EXPECT_EQ(history.undoStep(nullptr), PreprocessMove::Nothing);
}

TEST(PreprocessHistory, UnloadingACloudDropsItsStepsOnly) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(cloudNode("scan"));
    group->addChild(cloudNode("scan"));
    History history;
    history.step(group.get(), 0);
    history.step(group.get(), 1);
    history.step(group.get(), 1);
    history.undoStep(group.get());
    // Undo holds the step on cloud 0 and the first step on cloud 1; redo holds cloud 1's second
    // step.
    ASSERT_EQ(history.undo.size(), 2u);
    ASSERT_EQ(history.redo.size(), 1u);
    osg::ref_ptr<osg::Node> removed = group->getChild(1);
    group->removeChild(removed.get());
    dropPreprocessEntriesOf(history.undo, history.redo, removed.get());
    EXPECT_EQ(history.undo.size(), 1u);
    EXPECT_TRUE(history.redo.empty());
    EXPECT_EQ(history.undoStep(group.get()), PreprocessMove::Applied);
}

TEST(PreprocessHistory, MemoryBoundDropsTheOldestStepsWithAnInfoLine) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(cloudNode("scan", 1000));
    History history;
    const std::uint64_t cloudBytes = nodeDataBytes(group->getChild(0));
    // 12 bytes per float vertex plus 16 per RGBA float colour.
    EXPECT_EQ(cloudBytes, 1000u * (12 + 16));
    // Room for two of the filtered copies, not for three nor for the original and one copy.
    history.limits.maxBytes = 2 * 800 * 28 + 100;
    for (int i = 0; i < 5; ++i)
        history.step(group.get(), 0, 800);
    EXPECT_EQ(history.undo.size(), 2u);
    EXPECT_LE(preprocessHistoryBytes(history.undo, history.redo), history.limits.maxBytes);
    ASSERT_FALSE(history.lines.empty());
    EXPECT_NE(history.lines.front().find("scan"), std::string::npos);

    // One step is always kept, however large.
    History tight;
    // A one-byte limit still keeps the newest step, which can then be undone.
    tight.limits.maxBytes = 1;
    tight.step(group.get(), 0);
    tight.step(group.get(), 0);
    EXPECT_EQ(tight.undo.size(), 1u);
    EXPECT_EQ(tight.undoStep(group.get()), PreprocessMove::Applied);
}
