#include "CanvasGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace draw2d;

namespace {

bool same(const Vec2& a, const Vec2& b, double tolerance = 1e-9) {
    return (a - b).norm() <= tolerance;
}

// Where an arc of a symbol ends: its angles are counter-clockwise on screen (y down).
Vec2 arcEnd(const SymbolArc& arc) {
    const double a = (arc.startAngle + arc.sweep) * M_PI / 180.0;
    return arc.centre + arc.radius * Vec2(std::cos(a), -std::sin(a));
}

} // namespace

TEST(CanvasGeometry, DistancesAndProjections) {
    struct Case {
        const char* name;
        Vec2 p, a, b;
        double distance;
        Vec2 projected;
    };
    const Case cases[] = {
        {"above the middle", {2, 1}, {0, 0}, {4, 0}, 1.0, {2, 0}},
        {"beyond the end", {6, 0}, {0, 0}, {4, 0}, 2.0, {4, 0}},
        {"before the start", {-3, 4}, {0, 0}, {4, 0}, 5.0, {0, 0}},
        {"a point of a segment", {3, 4}, {0, 0}, {0, 0}, 5.0, {0, 0}},
        {"slanted", {0, 2}, {0, 0}, {2, 2}, std::sqrt(2.0), {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(distancePointToSegment(c.p, c.a, c.b), c.distance, 1e-12);
        EXPECT_TRUE(same(projectOntoSegment(c.p, c.a, c.b), c.projected));
    }
    // A segment shorter than 1 mm projects onto its start.
    EXPECT_TRUE(same(projectOntoSegment({5, 5}, {1, 1}, {1.0005, 1}), {1, 1}));

    const Polyline2 l = {{0, 0}, {4, 0}, {4, 3}};
    EXPECT_NEAR(distancePointToPolyline({5, 1}, l), 1.0, 1e-12);
    EXPECT_EQ(nearestSegmentIndex({5, 1}, l), 1);
    EXPECT_EQ(nearestVertexIndex({3.9, 0.2}, l), 1);
    EXPECT_EQ(distancePointToPolyline({0, 0}, {{1, 1}}), 1e12); // one vertex: no segment
    EXPECT_EQ(nearestSegmentIndex({0, 0}, {{1, 1}}), -1);
    EXPECT_TRUE(same(lineNormal({0, 0}, {4, 0}), {0, 1}));
    EXPECT_TRUE(same(lineNormal({1, 1}, {1, 1}), {0, 0})); // a point: no direction, no NaN
}

TEST(CanvasGeometry, CircleMeetsSegment) {
    struct Case {
        const char* name;
        Vec2 centre;
        double radius;
        Vec2 p, q;
        bool found;
        Vec2 point;
    };
    const Case cases[] = {
        {"crossing twice: the one nearer P", {0, 0}, 1, {-2, 0}, {2, 0}, true, {-1, 0}},
        {"starting inside", {0, 0}, 1, {0, 0}, {2, 0}, true, {1, 0}},
        {"missing", {0, 0}, 1, {-2, 2}, {2, 2}, false, {0, 0}},
        {"stopping short", {0, 0}, 1, {3, 0}, {2, 0}, false, {0, 0}},
        {"too short a segment", {0, 0}, 1, {1, 0}, {1, 1e-8}, false, {0, 0}},
        // The origin is a point like any other, not "no intersection".
        {"meeting at the origin", {1, 0}, 1, {-1, 0}, {0.5, 0}, true, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Vec2> hit = circleSegmentIntersection(c.centre, c.radius, c.p, c.q);
        ASSERT_EQ(hit.has_value(), c.found);
        if (hit) {
            EXPECT_TRUE(same(*hit, c.point));
        }
    }
}

TEST(CanvasGeometry, DoorSymbols) {
    const double t = 0.04;
    // A single door from (0, 0) to (1, 0): hinge at (0, 0), leaf open towards (0, -1), arc from the
    // leaf back to (1, 0); clicked the other way round the hinge is at (1, 0) and the leaf towards (1, 1).
    struct Case {
        const char* name;
        Vec2 first, second, hinge, tip;
    };
    const Case cases[] = {
        {"left to right", {0, 0}, {1, 0}, {0, 0}, {0, -1}},
        {"right to left", {1, 0}, {0, 0}, {1, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DoorSymbol door = singleDoorSymbol(c.first, c.second, t);
        ASSERT_TRUE(door.valid);
        ASSERT_EQ(door.leaves.size(), 1u);
        ASSERT_EQ(door.arcs.size(), 1u);
        const Vec2 u = (c.second - c.first).normalized();
        EXPECT_TRUE(same(door.leafA, c.hinge - t / 2 * u));
        EXPECT_TRUE(same(door.leafC, c.tip - t / 2 * u));
        EXPECT_TRUE(same(door.leaves[0][2], c.tip + t / 2 * u)); // D
        EXPECT_TRUE(same(door.arcs[0].centre, c.hinge));
        EXPECT_NEAR((door.arcs[0].start - c.hinge).norm(), 1.0, 1e-9); // on the swing circle
        EXPECT_TRUE(same(arcEnd(door.arcs[0]), c.second, 1e-9));
        EXPECT_NEAR(std::abs(door.arcs[0].sweep), 90.0 - std::asin(t / 2) * 180 / M_PI, 1e-6);
    }
    // A leaf thicker than twice the width: the circle misses the leaf side, the arc starts at D.
    const DoorSymbol thick = singleDoorSymbol({0, 0}, {0.1, 0}, 0.5);
    EXPECT_TRUE(same(thick.arcs[0].start, thick.leaves[0][2]));
    EXPECT_FALSE(singleDoorSymbol({1, 1}, {1, 1}, t).valid);

    // A double door on (0, 0)-(2, 0) opening towards +y: leaves of 1 m at both ends, arcs meeting in
    // the middle.
    const DoorSymbol twin = doubleDoorSymbol({0, 0}, {2, 0}, {0, 1}, t);
    ASSERT_TRUE(twin.valid);
    ASSERT_EQ(twin.leaves.size(), 2u);
    EXPECT_TRUE(same(twin.leaves[0][3], {-t / 2, 1}));    // C1
    EXPECT_TRUE(same(twin.leaves[1][2], {2 + t / 2, 1})); // D2
    ASSERT_EQ(twin.arcs.size(), 2u);
    EXPECT_TRUE(same(arcEnd(twin.arcs[0]), {1, 0}));
    EXPECT_TRUE(same(twin.arcs[1].start, {1, 0}));
    EXPECT_NEAR((arcEnd(twin.arcs[1]) - Vec2(2, 0)).norm(), 1.0, 1e-9);
    EXPECT_GT(arcEnd(twin.arcs[1]).y(), 0.9); // leaf 2's side
}

TEST(CanvasGeometry, WindowStrips) {
    // Wider than tall, and square: three strips one above the other; taller: side by side.
    const auto wide = windowStrips({3, 1}, {0, 0});
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(wide[std::size_t(i)][0], 0.0);
        EXPECT_NEAR(wide[std::size_t(i)][1], i / 3.0, 1e-12);
        EXPECT_DOUBLE_EQ(wide[std::size_t(i)][2], 3.0);
    }
    const auto square = windowStrips({0, 0}, {3, 3});
    EXPECT_DOUBLE_EQ(square[1][1], 1.0);
    EXPECT_DOUBLE_EQ(square[1][0], 0.0);
    const auto tall = windowStrips({0, 0}, {0.3, 2});
    EXPECT_NEAR(tall[2][0], 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(tall[2][3], 2.0);
}

TEST(CanvasGeometry, WallPiecesLeftByADoor) {
    // A line wall keeps what lies outside the door, whichever door point was clicked first.
    for (const auto& [d1, d2] :
         {std::pair<Vec2, Vec2>{{1, 0}, {2, 0}}, std::pair<Vec2, Vec2>{{2, 0}, {1, 0}}}) {
        const auto pieces = lineWallPieces({0, 0}, {4, 0}, d1, d2);
        EXPECT_TRUE(same(pieces.first[0], {0, 0}));
        EXPECT_TRUE(same(pieces.first[1], {1, 0}));
        EXPECT_TRUE(same(pieces.second[0], {2, 0}));
        EXPECT_TRUE(same(pieces.second[1], {4, 0}));
    }
    // A closed room path: a door on its second side leaves one open path up to the nearer door point
    // and one from the farther door point round to the start.
    const Polyline2 room = {{0, 0}, {5, 0}, {5, 4}, {0, 4}, {0, 0}};
    const Vec2 d1(5, 3), d2(5, 1);
    const int segment = doorSegmentIndex(room, d1, d2, -1);
    EXPECT_EQ(segment, 1);
    const auto [before, after] = polylineWallPieces(room, segment, d1, d2);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_TRUE(same(before.back(), d2));
    ASSERT_EQ(after.size(), 4u);
    EXPECT_TRUE(same(after.front(), d1));
    EXPECT_TRUE(same(after.back(), {0, 0}));
    // A door point on a shared corner: the segment holding both points is chosen, not the first
    // segment touching one of them.
    EXPECT_EQ(doorSegmentIndex(room, {5, 0}, {5, 2}, -1), 1);
    EXPECT_EQ(doorSegmentIndex(room, {5, 0}, {5, 2}, 1), 1);
    EXPECT_TRUE(polylineWallPieces({}, 0, d1, d2).first.empty());
}

TEST(CanvasGeometry, PieceHoldingAnOpening) {
    // The pieces an L-shaped wall was cut into by an earlier door, and a one-point leftover.
    const std::vector<Polyline2> pieces = {{{0, 0}, {2, 0}}, {{3, 0}, {5, 0}, {5, 4}}, {{9, 9}}};
    const struct {
        Vec2 d1, d2;
        int piece;
    } cases[] = {
        {{0.5, 0}, {1.5, 0}, 0}, // on the first piece
        {{4.0, 0}, {4.6, 0}, 1}, // near the corner of the second
        {{5, 3}, {5, 1}, 1},     // on its other leg, clicked backwards
        {{2, 0}, {3, 0}, 0},     // across the gap: the first on the tie
    };
    for (const auto& c : cases)
        EXPECT_EQ(pieceHoldingOpening(pieces, c.d1, c.d2), c.piece)
            << c.d1.transpose() << " " << c.d2.transpose();
    EXPECT_EQ(pieceHoldingOpening({{{1, 1}}}, {0, 0}, {1, 0}), -1);
    EXPECT_EQ(pieceHoldingOpening({}, {0, 0}, {1, 0}), -1);
}
