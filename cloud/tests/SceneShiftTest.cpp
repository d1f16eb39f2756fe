/*
 * Checks the scene shift that keeps large coordinates small for display. shiftForCentre negates a
 * centre rounded to 100 m, and isLargeBox flags a box with any coordinate beyond 10,000 m. A
 * SceneShift takes its shift from the first large box it resolves and hands that shift to every
 * later cloud until reset. Its resolver lets parallel loads agree on one shift. ShiftProbe gathers
 * the bounds of finite points and passes them to a resolver callback.
 */
#include "ShiftProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

TEST(SceneShift, IsMinusTheCentreRoundedTo100Metres) {
    // 4400050.0 lies exactly halfway and rounds up to 4400100, and 50.0 likewise rounds to 100, so
    // ties go upward.
    EXPECT_EQ(morvane::shiftForCentre({500049.9, 4400050.0, 50.0}), Eigen::Vector3d(-500000, -4400100, -100));
    // A negative centre gives a positive shift: -235185.2 rounds to -235200, and 269.4 rounds to
    // 300.
    EXPECT_EQ(morvane::shiftForCentre({-235185.2, 5800894.7, 269.4}),
              Eigen::Vector3d(235200, -5800900, -300));
    // No negative zero for small centres.
    EXPECT_FALSE(std::signbit(morvane::shiftForCentre({10, 20, 30}).x()));
}

TEST(SceneShift, FirstLargeCloudSetsItAndLaterCloudsShareIt) {
    morvane::SceneShift scene;
    // A small cloud before any large one keeps its coordinates.
    EXPECT_EQ(scene.resolve({0, 0, 0}, {10, 10, 10}), Eigen::Vector3d::Zero());
    EXPECT_FALSE(scene.shift());
    // The shift comes from the centre of the box.
    const Eigen::Vector3d first =
        scene.resolve({637000.24, 849020.31, 421.66}, {637024.24, 849036.31, 441.66});
    // The centre (637012.24, 849028.31, 431.66) rounds to (637000, 849000, 400), and the shift is
    // its negation.
    EXPECT_EQ(first, Eigen::Vector3d(-637000, -849000, -400));
    // Another large cloud elsewhere, and a small cloud after it, get the same shift.
    EXPECT_EQ(scene.resolve({494428.61, 4877455.58, 131.57}, {494430, 4877460, 140}), first);
    // Once a shift is stored, even a single-point box near the origin receives it.
    EXPECT_EQ(scene.resolve({1, 2, 3}, {1, 2, 3}), first);
    // After reset no shift is stored, so a small cloud is left unshifted again.
    scene.reset();
    EXPECT_EQ(scene.resolve({1, 2, 3}, {4, 5, 6}), Eigen::Vector3d::Zero());
}

TEST(SceneShift, ABoxIsLargeWhenAnyCornerIs) {
    // Exactly 10,000 m is not large; only values past it count.
    EXPECT_FALSE(morvane::isLargeBox({-10000, 0, 0}, {10000, 0, 0}));
    EXPECT_TRUE(morvane::isLargeBox({-10000.5, 0, 0}, {0, 0, 0}));
    EXPECT_TRUE(morvane::isLargeBox({0, 0, 0}, {0, 0, 20000}));
    // A box straddling the origin with a large corner sets a shift from its small centre.
    morvane::SceneShift scene;
    // The centre (50, 0, 2.5) rounds to (100, 0, 0), so the shift is (-100, 0, 0), and it is still
    // stored.
    EXPECT_EQ(scene.resolve({-15000, -10, 0}, {15100, 10, 5}), Eigen::Vector3d(-100, 0, 0));
    EXPECT_TRUE(scene.shift());
}

TEST(SceneShift, ParallelLoadsAgreeOnOneShift) {
    morvane::SceneShift scene;
    // One resolver is shared by all sixteen threads, which call it at the same time.
    morvane::ShiftResolver resolver = scene.resolver();
    std::vector<Eigen::Vector3d> seen(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            // Every corner is large (x of at least 100,000 m) and each box has a different centre,
            // so only one of them can decide the shift.
            const Eigen::Vector3d corner(100000.0 * (t + 1), 200000.0, 10.0);
            seen[t] = resolver(corner, corner + Eigen::Vector3d(50, 50, 5));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const Eigen::Vector3d& shift : seen)
        EXPECT_EQ(shift, *scene.shift());
}

TEST(SceneShift, ProbeIgnoresNonFinitePointsAndFlagsLargeOnes) {
    cloud::ShiftProbe probe;
    // An empty probe gives a zero shift, not the (1, 1, 1) the callback returns.
    EXPECT_EQ(probe.resolve(
                  [](const Eigen::Vector3d&, const Eigen::Vector3d&) { return Eigen::Vector3d(1, 1, 1); }),
              Eigen::Vector3d::Zero());
    // A NaN coordinate drops the whole point, so its 1e9 neither counts in the bounds nor marks
    // the probe large.
    probe.add(std::nan(""), 1e9, 0);
    EXPECT_TRUE(probe.empty());
    probe.add(0, 0, 0);
    // z of -10001 lies past 10,000 m, which makes the probe large.
    probe.add(2, 4, -10001);
    EXPECT_TRUE(probe.large());
    // The centre is the midpoint of min and max: (0+2)/2, (0+4)/2 and (0-10001)/2.
    EXPECT_EQ(probe.centre(), Eigen::Vector3d(1, 2, -5000.5));
    EXPECT_EQ(probe.min(), Eigen::Vector3d(0, 0, -10001));
    EXPECT_EQ(probe.max(), Eigen::Vector3d(2, 4, 0));
    Eigen::Vector3d seenMin, seenMax;
    // The callback receives exactly the probe's min and max as its two corners.
    probe.resolve([&](const Eigen::Vector3d& lo, const Eigen::Vector3d& hi) {
        seenMin = lo;
        seenMax = hi;
        return Eigen::Vector3d::Zero();
    });
    EXPECT_EQ(seenMin, probe.min());
    EXPECT_EQ(seenMax, probe.max());
}

} // namespace
