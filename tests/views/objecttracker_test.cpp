#include "views/live/objecttracker.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

// The video window's trackers: hatched border with handles inside, handle 6, minimum 40 × 30.
CObjectTracker VideoTracker(RECT r, int shape = CObjectTracker::SHAPE_RECTANGLE, RECT bound = {0, 0, 400, 300}) {
    CObjectTracker t;
    t.m_nHandleSize = 6;
    t.m_sizeMin = {40, 30};
    EXPECT_TRUE(t.SetRegion(r, &bound, shape, CObjectTracker::hatchedBorder | CObjectTracker::resizeInside));
    return t;
}

TEST(ObjectTracker, HitCodesFollowTheHandleLayoutAndShape) {
    struct Case {
        int shape;
        POINT p;
        int hit;
    };
    // Region (100, 100)-(200, 180): handles 6 pixels inside the corners and at the edge middles.
    const Case cases[] = {{0, {101, 101}, 0},
                          {0, {198, 101}, 1},
                          {0, {198, 178}, 2},
                          {0, {101, 178}, 3},
                          {0, {150, 102}, 4},
                          {0, {198, 140}, 5},
                          {0, {150, 178}, 6},
                          {0, {101, 140}, 7},
                          {0, {150, 140}, 8},
                          // the hatched border outside the region still belongs to the tracker (its middle)
                          {0, {96, 140}, 8},
                          {0, {94, 140}, -1},
                          {0, {300, 140}, -1},
                          // ellipses and circles have no corner handles
                          {2, {101, 101}, 8},
                          {2, {150, 102}, 4},
                          {3, {112, 101}, 8},
                          {3, {101, 101}, -1}};
    for (const Case& c : cases) {
        const CObjectTracker t = VideoTracker({100, 100, 200, 180}, c.shape);
        const RECT region = c.shape == 3 ? RECT{110, 100, 190, 180} : RECT{100, 100, 200, 180};
        EXPECT_EQ(t.m_rect, region);
        EXPECT_EQ(t.HitTest(c.p), c.hit) << "shape " << c.shape << " at " << c.p.x << "," << c.p.y;
    }
}

TEST(ObjectTracker, HandleMaskAndSizeShrinkWithTheRegion) {
    const CObjectTracker big = VideoTracker({0, 0, 100, 100});
    EXPECT_EQ(big.GetHandleMask(), 0xFFu);
    // 20 - 3 × 6 = 2: no side handles on either axis; the corners stay.
    const CObjectTracker thin = VideoTracker({0, 0, 20, 20});
    EXPECT_EQ(thin.GetHandleMask(), 0x0Fu);
    // The handle is at most half the shorter side.
    const CObjectTracker tiny = VideoTracker({0, 0, 8, 100});
    EXPECT_EQ(tiny.GetHandleSize(), 4);
    EXPECT_EQ(VideoTracker({0, 0, 100, 100}, CObjectTracker::SHAPE_ELLIPSE).GetHandleMask(), 0xF0u);
}

TEST(ObjectTracker, SetRegionNormalisesAndSquaresAndRefusesEmpty) {
    CObjectTracker t;
    EXPECT_FALSE(t.SetRegion({10, 10, 10, 50}, nullptr, 0, 0));
    ASSERT_TRUE(t.SetRegion({200, 150, 100, 100}, nullptr, CObjectTracker::SHAPE_SQUARE, -1));
    EXPECT_EQ(t.m_rect, (RECT{125, 100, 175, 150}));
    EXPECT_EQ(t.m_nShape, CObjectTracker::SHAPE_SQUARE);
}

struct Drag {
    const char* what;
    int shape;
    RECT start;
    POINT from, to;
    RECT expected;
};

TEST(ObjectTracker, DragsKeepMinimumSizeSquaresAndBound) {
    const Drag drags[] = {
        {"right edge out", 0, {100, 100, 200, 180}, {198, 140}, {250, 140}, {100, 100, 252, 180}},
        {"right edge past the left edge: minimum width",
         0,
         {100, 100, 200, 180},
         {198, 140},
         {20, 140},
         {100, 100, 140, 180}},
        {"top edge down past the bottom: minimum height",
         0,
         {100, 100, 200, 180},
         {150, 102},
         {150, 300},
         {100, 150, 200, 180}},
        {"corner beyond the bound is clipped", 0, {100, 100, 200, 180}, {198, 178}, {900, 900}, {100, 100, 400, 300}},
        {"square: right edge grows top and bottom",
         1,
         {100, 100, 200, 200},
         {198, 150},
         {238, 150},
         {100, 80, 240, 220}},
        {"square: bottom edge grows left and right",
         1,
         {100, 100, 200, 200},
         {150, 198},
         {150, 158},
         {120, 100, 180, 160}},
        {"square: a corner takes the shorter side",
         1,
         {100, 100, 200, 200},
         {198, 198},
         {260, 220},
         {100, 100, 222, 222}},
        {"circle: top edge grows left and right", 3, {100, 100, 200, 200}, {150, 101}, {150, 61}, {80, 60, 220, 200}},
    };
    for (const Drag& d : drags) {
        CObjectTracker t = VideoTracker(d.start, d.shape);
        ASSERT_TRUE(t.BeginTrack(d.from, false)) << d.what;
        t.TrackMove(d.to, false);
        EXPECT_TRUE(t.TrackRelease(d.to)) << d.what;
        EXPECT_EQ(t.m_rect, d.expected) << d.what << ": " << t.m_rect.left << "," << t.m_rect.top << ","
                                        << t.m_rect.right << "," << t.m_rect.bottom;
    }
}

TEST(ObjectTracker, MovingNeedsCtrlAndKeepsTheSizeAgainstTheBound) {
    CObjectTracker t = VideoTracker({100, 100, 200, 180});
    ASSERT_TRUE(t.BeginTrack({150, 140}, false));
    EXPECT_EQ(t.TrackingHit(), CObjectTracker::hitMiddle);
    EXPECT_EQ(t.TrackMove({120, 130}, true), CObjectTracker::Step::Moved);
    EXPECT_EQ(t.m_rect, (RECT{70, 90, 170, 170}));
    // Up and left beyond the bound: top then left are set to it, the size stays.
    t.TrackMove({0, 0}, true);
    EXPECT_EQ(t.m_rect, (RECT{0, 0, 100, 80}));
    // Letting Ctrl go ends the move where it stands.
    EXPECT_EQ(t.TrackMove({300, 250}, false), CObjectTracker::Step::Ended);
    EXPECT_FALSE(t.IsTracking());
    EXPECT_EQ(t.m_rect, (RECT{0, 0, 100, 80}));
    EXPECT_TRUE(t.TrackChanged());

    // A region larger than its bound: the bottom and right sides are clipped last and win.
    CObjectTracker big = VideoTracker({0, 0, 300, 200}, 0, {0, 0, 250, 150});
    ASSERT_TRUE(big.BeginTrack({150, 100}, false));
    big.TrackMove({160, 110}, true);
    EXPECT_EQ(big.m_rect, (RECT{-50, -50, 250, 150}));
}

TEST(ObjectTracker, CancelRestoresAndRubberBandStaysInTheBound) {
    CObjectTracker t = VideoTracker({100, 100, 200, 180});
    ASSERT_TRUE(t.BeginTrack({198, 178}, false));
    t.TrackMove({300, 250}, false);
    t.TrackCancel();
    EXPECT_EQ(t.m_rect, (RECT{100, 100, 200, 180}));
    EXPECT_FALSE(t.BeginTrack({5, 5}, false));

    CObjectTracker band = VideoTracker({100, 100, 200, 180});
    band.BeginRubberBand({350, 250}, false);
    band.TrackMove({500, 500}, false);
    EXPECT_TRUE(band.TrackRelease({500, 500}));
    EXPECT_EQ(band.m_rect, (RECT{350, 250, 400, 300}));
    // A click without a move still gives a region of the minimum size.
    CObjectTracker click = VideoTracker({100, 100, 200, 180});
    click.BeginRubberBand({10, 10}, false);
    click.TrackRelease({10, 10});
    EXPECT_EQ(click.m_rect, (RECT{10, 10, 50, 40}));
}

TEST(CrossHairDrag, NearLineDragPointAndRotation) {
    // Vertical line: 8 pixels either side; a slanted line: its band around the mouse column.
    EXPECT_TRUE(crosshair::IsNearLine({50, 0}, {50, 100}, {57, 10}));
    EXPECT_FALSE(crosshair::IsNearLine({50, 0}, {50, 100}, {58, 10}));
    EXPECT_TRUE(crosshair::IsNearLine({0, 0}, {100, 100}, {40, 44}));
    EXPECT_FALSE(crosshair::IsNearLine({0, 0}, {100, 100}, {40, 60}));

    const double level[2] = {0.0, std::tan(1.5707964)};
    // Dragging the horizontal line moves the crossing point up and down its vertical line.
    EXPECT_EQ(crosshair::DragPoint(1, {50, 50}, {70, 20}, level), (POINT{50, 20}));
    EXPECT_EQ(crosshair::DragPoint(2, {50, 50}, {70, 20}, level), (POINT{70, 50}));
    EXPECT_EQ(crosshair::DragPoint(3, {50, 50}, {70, 20}, level), (POINT{70, 20}));
    // Slanted lines: the crossing slides along the other line to meet the dragged one.
    const double diagonal[2] = {1.0, -1.0};
    EXPECT_EQ(crosshair::DragPoint(1, {50, 50}, {60, 50}, diagonal), (POINT{55, 45}));

    struct Turn {
        POINT last, mouse;
        double dragged, other;
    };
    const double quarter = std::atan(1.0) * 2.0;
    const Turn turns[] = {
        {{50, 50}, {60, 60}, std::atan(1.0), -std::atan(1.0)},
        {{50, 50}, {50, 80}, quarter, 0.0}, // straight down: no division by zero
        {{50, 50}, {80, 50}, 0.0, -quarter},
    };
    for (const Turn& t : turns) {
        double a[2] = {9.0, 9.0};
        ASSERT_TRUE(crosshair::RotateAngles(1, t.last, t.mouse, a));
        EXPECT_NEAR(a[0], t.dragged, 1e-12);
        EXPECT_NEAR(a[1], t.other, 1e-12);
        EXPECT_NEAR(std::abs(a[0] - a[1]), quarter, 1e-12);
        double b[2] = {9.0, 9.0};
        ASSERT_TRUE(crosshair::RotateAngles(2, t.last, t.mouse, b));
        EXPECT_NEAR(b[1], t.dragged, 1e-12);
        EXPECT_NEAR(b[0], t.other, 1e-12);
    }
    double same[2] = {0.25, 1.25};
    EXPECT_FALSE(crosshair::RotateAngles(1, {5, 5}, {5, 5}, same));
    EXPECT_EQ(same[0], 0.25);
}

} // namespace
