#include "CameraMovementCallback.h"

#include <osg/FrameStamp>
#include <osg/Geode>
#include <osg/Group>
#include <osgUtil/UpdateVisitor>

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

namespace {

// A group with the callback, one LOD below it (ranges as given), and a camera whose view matrix the
// test moves; frame() runs one update traversal at the given time.
class LodFixture : public ::testing::Test {
protected:
    void SetUp() override {
        camera = new osg::Camera;
        callback = new CameraMovementCallback(camera.get(), 0.5);
        group = new osg::Group;
        group->setUpdateCallback(callback.get());
        lod = new osg::LOD;
        lod->addChild(new osg::Geode, 0.0f, 500.0f);    // finest level: hidden while moving
        lod->addChild(new osg::Geode, 500.0f, 5000.0f); // coarse level: always kept
        lod->addChild(new osg::Geode, 0.0f, 50.0f);     // also hidden while moving
        osg::ref_ptr<osg::Group> inner = new osg::Group;
        inner->addChild(lod.get());
        group->addChild(inner.get());
        stamp = new osg::FrameStamp;
        visitor.setFrameStamp(stamp.get());
    }

    void frame(double t) {
        stamp->setReferenceTime(t);
        stamp->setFrameNumber(stamp->getFrameNumber() + 1);
        group->accept(visitor);
    }
    void turnCamera(double angle) {
        camera->setViewMatrix(osg::Matrixd::rotate(angle, osg::Vec3d(0, 0, 1)) *
                              osg::Matrixd::translate(0, 0, -10));
    }
    bool levelHidden(unsigned int i) const {
        return lod->getMinRange(i) >= CameraMovementCallback::HiddenMin;
    }

    osg::ref_ptr<osg::Camera> camera;
    osg::ref_ptr<CameraMovementCallback> callback;
    osg::ref_ptr<osg::Group> group;
    osg::ref_ptr<osg::LOD> lod;
    osg::ref_ptr<osg::FrameStamp> stamp;
    osgUtil::UpdateVisitor visitor;
};

// Storage for one SameAddressLod at a time.
alignas(alignof(std::max_align_t)) unsigned char lodSlot[2048];
bool lodSlotTaken = false;

// A LOD that always lives in the same storage, so the next one takes the address the previous one
// left, as an allocator readily does with any LOD.
struct SameAddressLod : osg::LOD {
    static void* operator new(std::size_t size) {
        if (size > sizeof(lodSlot) || lodSlotTaken) throw std::bad_alloc();
        lodSlotTaken = true;
        return lodSlot;
    }
    static void operator delete(void*) { lodSlotTaken = false; }
};
static_assert(alignof(SameAddressLod) <= alignof(std::max_align_t), "the slot is aligned for any LOD");

} // namespace

TEST_F(LodFixture, FineLevelsHideWhileMovingAndComeBackAfterHalfASecond) {
    frame(0.0); // the first frame counts as moving
    EXPECT_TRUE(levelHidden(0));
    EXPECT_FALSE(levelHidden(1));
    EXPECT_TRUE(levelHidden(2));

    for (int i = 1; i <= 4; ++i) { // turning for a while
        turnCamera(0.1 * i);
        frame(0.1 * i);
        EXPECT_TRUE(levelHidden(0));
    }
    frame(0.6); // still 0.2 s
    EXPECT_TRUE(levelHidden(0));
    frame(0.95); // still 0.55 s
    EXPECT_FALSE(levelHidden(0));
    EXPECT_FALSE(levelHidden(2));
    EXPECT_FLOAT_EQ(lod->getMaxRange(0), 500.0f);
    EXPECT_FLOAT_EQ(lod->getMaxRange(2), 50.0f);
    EXPECT_FLOAT_EQ(lod->getMinRange(1), 500.0f);
    EXPECT_FLOAT_EQ(lod->getMaxRange(1), 5000.0f);
}

TEST_F(LodFixture, DisplayAccelerationKeepsHiddenLevelsHidden) {
    callback->displayAcceleration = true;
    frame(0.0);
    EXPECT_TRUE(levelHidden(0));
    frame(1.0);
    frame(2.0);
    EXPECT_TRUE(levelHidden(0));

    // The slicing tools clear the flag and restore all stored ranges before copying a cloud.
    callback->displayAcceleration = false;
    callback->applyLodRanges(group.get(), false);
    EXPECT_FALSE(levelHidden(0));
    EXPECT_FLOAT_EQ(lod->getMaxRange(0), 500.0f);
}

TEST_F(LodFixture, StoredRangesGoWithTheirLod) {
    frame(0.0);
    ASSERT_NE(callback->storedRanges(lod.get()), nullptr);
    EXPECT_EQ(callback->storedLodCount(), 1u);

    // The cloud is replaced: its LOD goes, and a new LOD (which may well reuse the address) arrives.
    const osg::LOD* oldAddress = lod.get();
    group->removeChildren(0, group->getNumChildren());
    lod = nullptr;
    frame(0.1);
    EXPECT_EQ(callback->storedLodCount(), 0u);
    EXPECT_EQ(callback->storedRanges(oldAddress), nullptr);

    osg::ref_ptr<osg::LOD> fresh = new osg::LOD;
    fresh->addChild(new osg::Geode, 0.0f, 5000.0f);
    fresh->addChild(new osg::Geode, 5000.0f, 1e6f);
    group->addChild(fresh.get());
    turnCamera(1.0);
    frame(0.2);
    const CameraMovementCallback::RangeList* stored = callback->storedRanges(fresh.get());
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_FLOAT_EQ((*stored)[0].second, 5000.0f);
    EXPECT_FLOAT_EQ((*stored)[1].first, 5000.0f);
    EXPECT_FLOAT_EQ(fresh->getMaxRange(0), 5000.0f); // never hidden: no 50 or 500 level
}

TEST_F(LodFixture, AddressReuseNeverHandsOldRangesToANewLod) {
    // The fixture's LOD makes way for one in the fixed slot, whose ranges the callback stores.
    group->removeChildren(0, group->getNumChildren());
    lod = nullptr;
    osg::ref_ptr<osg::LOD> first = new SameAddressLod;
    first->addChild(new osg::Geode, 0.0f, 500.0f);
    first->addChild(new osg::Geode, 500.0f, 5000.0f);
    group->addChild(first.get());
    frame(0.0);
    const osg::LOD* oldAddress = first.get();
    ASSERT_NE(callback->storedRanges(oldAddress), nullptr);
    // Delete the LOD while the callback still holds its entry (no frame in between); the next LOD
    // lands on the old address.
    group->removeChildren(0, group->getNumChildren());
    first = nullptr;
    osg::ref_ptr<osg::LOD> reused = new SameAddressLod;
    ASSERT_EQ(reused.get(), oldAddress);
    reused->addChild(new osg::Geode, 0.0f, 1000.0f);
    callback->applyLodRanges(reused.get(), true);
    const CameraMovementCallback::RangeList* stored = callback->storedRanges(reused.get());
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_FLOAT_EQ((*stored)[0].second, 1000.0f);
    EXPECT_FLOAT_EQ(reused->getMaxRange(0), 1000.0f);
}

TEST_F(LodFixture, LevelsAddedLaterAreRememberedAsTheyAre) {
    frame(0.0);
    lod->addChild(new osg::Geode, 0.0f, 500.0f);
    frame(0.0); // same frame time: still moving
    EXPECT_TRUE(levelHidden(3));
    frame(1.0);
    EXPECT_FALSE(levelHidden(3));
    EXPECT_FLOAT_EQ(lod->getMaxRange(3), 500.0f);
}
