// The scene-shift rule, decided once and safe to resolve from many load threads at once.
#include "common/SceneShift.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

using Eigen::Vector3d;

// A small cloud near the origin sets no shift, the first cloud beyond 1e4 fixes it, and a later
// cloud far from that one still gets the same shift.
TEST(SceneShift, TheFirstLargeCloudSetsItAndLaterCloudsShareIt) {
    morvane::SceneShift shift;
    bool adopted = true;
    EXPECT_EQ(shift.resolve({0, 0, 0}, {10, 6, 3}, &adopted), Vector3d::Zero());
    EXPECT_FALSE(adopted);
    EXPECT_FALSE(shift.shift());
    EXPECT_EQ(shift.resolve({512300.2, 4123480.0, 10}, {512360.0, 4123530.0, 20}, &adopted),
              Vector3d(-512300.0, -4123500.0, -0.0));
    EXPECT_TRUE(adopted);
    EXPECT_EQ(shift.resolve({900000, 0, 0}, {900001, 1, 1}, &adopted), Vector3d(-512300.0, -4123500.0, 0.0));
    EXPECT_FALSE(adopted);
    shift.reset();
    EXPECT_EQ(shift.value(), Vector3d::Zero());
}

TEST(SceneShift, BoundsThatAreNotFiniteOrNotOrderedSetNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN bound, or a min above its max, gives no shift.
    EXPECT_FALSE(morvane::shiftForBounds({nan, 0, 0}, {2e5, 0, 0}));
    EXPECT_FALSE(morvane::shiftForBounds({3e5, 0, 0}, {2e5, 0, 0}));
    EXPECT_FALSE(morvane::shiftForBounds({-1e4, -1e4, 0}, {1e4, 1e4, 0})); // exactly 1e4 is not large
    // Halves round away from zero: -20050 becomes -20100, so the shift is 20100.
    EXPECT_EQ(*morvane::shiftForBounds({-20050, 0, 0}, {-20050, 0, 0}), Vector3d(20100, 0, 0));
}

TEST(SceneShift, ACachedShiftIsAdoptedOnlyWhenNoneIsSet) {
    morvane::SceneShift shift;
    bool adopted = false;
    // A cached shift is taken only while none is set; adopting the same value again returns true,
    // and a different one returns false.
    EXPECT_TRUE(shift.adopt({-512300, -4123500, 0}, &adopted));
    EXPECT_TRUE(adopted);
    EXPECT_FALSE(shift.adopt({-100, 0, 0}, &adopted));
    EXPECT_FALSE(adopted);
    EXPECT_TRUE(shift.adopt({-512300, -4123500, 0}));
    morvane::SceneShift none;
    // Adopting zero into an empty shift succeeds but sets nothing.
    EXPECT_TRUE(none.adopt(Vector3d::Zero()));
    EXPECT_FALSE(none.shift());
}

TEST(SceneShift, ParallelLoadsAgreeOnOneShift) {
    morvane::SceneShift shift;
    // Eight threads resolve different large corners through one resolver; whichever wins, all must
    // return the same shift.
    morvane::ShiftResolver resolve = shift.resolver();
    std::vector<Vector3d> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            const Vector3d corner(100000.0 * (i + 1), 5e6, 0);
            seen[i] = resolve(corner, corner + Vector3d(10, 10, 10));
        });
    for (std::thread& t : threads)
        t.join();
    for (const Vector3d& s : seen)
        EXPECT_EQ(s, *shift.shift());
}
