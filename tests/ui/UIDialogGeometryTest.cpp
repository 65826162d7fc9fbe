// Placement, regions, edge snapping, grip resizing, popover sides and dock zones as numbers.
#include "ui/UIDialogGeometry.h"

#include <gtest/gtest.h>

using namespace UIDialogGeometry;

// The result is the parent's corner plus half the size difference. The parent here is 801 wide, so
// (801 - 400) / 2 gives 200.
TEST(DialogGeometry, CentresOnParentOrScreen)
{
    EXPECT_EQ(centredTopLeft({ 100, 50, 901, 650 }, 400, 300), QPoint(100 + 200, 50 + 150));
    // Odd differences truncate toward zero, also when the dialog is larger than the parent.
    EXPECT_EQ(centredTopLeft({ 0, 0, 101, 101 }, 50, 50), QPoint(25, 25));
    // (100 - 201) / 2 is -50 and (100 - 101) / 2 is 0. Rounding down would give -51 and -1 and
    // shift the dialog by a pixel.
    EXPECT_EQ(centredTopLeft({ 0, 0, 100, 100 }, 201, 101), QPoint(-50, 0));
}

// Placement puts the middle of the arrow's edge on the anchor, then moves the window into the
// bounds and reports that move as the shift.
TEST(DialogGeometry, AnchoredPlacementPerStyleAndFit)
{
    struct Case {
        int style;
        QPoint anchor;
        UIRect bounds;
        int w, h;
        QPoint topLeft, shift;
    };
    // Empty bounds switch the fitting off. Below, the top edge is centred on the anchor: 400 - 200
    // / 2 = 300. Right, the left edge is: 300 - 100 / 2 = 250. In the kFrameLeft row near the
    // corner, the window would span y 930 to 1030, so it moves up to 900 and the shift is -30; its
    // right edge at 990 already fits.
    const Case cases[] = {
        { kFrameBelow, { 400, 300 }, {}, 200, 100, { 300, 300 }, { 0, 0 } },
        { kFrameAbove, { 400, 300 }, {}, 200, 100, { 300, 200 }, { 0, 0 } },
        { kFrameRight, { 400, 300 }, {}, 200, 100, { 400, 250 }, { 0, 0 } },
        { kFrameLeft, { 400, 300 }, {}, 200, 100, { 200, 250 }, { 0, 0 } },
        // 300 wide below x = 100 with bounds from x = 50: -50 moves to 50, the arrow by 100.
        { kFrameBelow, { 100, 300 }, { 50, 0, 1000, 1000 }, 300, 100, { 50, 300 }, { 100, 0 } },
        // Past the right and bottom edges: moved back inside, the shift negative.
        { kFrameLeft, { 990, 980 }, { 0, 0, 1000, 1000 }, 200, 100, { 790, 900 }, { 0, -30 } },
        { kFrameBelow, { 960, 10 }, { 0, 0, 1000, 1000 }, 200, 100, { 800, 10 }, { -60, 0 } },
        // Larger than the bounds on an axis: not moved on that axis.
        { kFrameBelow, { 100, 300 }, { 50, 0, 250, 1000 }, 300, 100, { -50, 300 }, { 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        AnchoredPlacement p = placeAnchored(c.style, c.anchor, {}, c.bounds, c.w, c.h);
        EXPECT_EQ(p.topLeft, c.topLeft);
        EXPECT_EQ(p.arrowShift, c.shift);
    }
}

// The region follows the exclusive right and bottom edges of the rectangle: for width 100, x = 99
// is the last column inside. Cutting the corners leaves the bounding rectangle at full size, and a
// zero radius gives the plain rectangle.
TEST(DialogGeometry, RoundedRegionCutsCornersOnly)
{
    QRegion r = roundRectRegion({ 0, 0, 100, 60 }, 40);
    EXPECT_FALSE(r.contains(QPoint(0, 0)));
    EXPECT_FALSE(r.contains(QPoint(99, 0)));
    EXPECT_TRUE(r.contains(QPoint(50, 0)));
    EXPECT_TRUE(r.contains(QPoint(0, 30)));
    EXPECT_TRUE(r.contains(QPoint(99, 30)));
    EXPECT_FALSE(r.contains(QPoint(100, 30))); // right edge exclusive
    EXPECT_EQ(r.boundingRect(), QRect(0, 0, 100, 60));
    EXPECT_EQ(roundRectRegion({ 0, 0, 10, 10 }, 0), QRegion(0, 0, 10, 10));
}

// Setting radiusTopLeft alone rounds both top corners, while the bottom corner pixels stay in the
// region. When maximised, the same radius is ignored and the whole rectangle is returned.
TEST(DialogGeometry, SecondaryFrameRoundsTopAndKeepsSquareBottom)
{
    RegionShape s;
    s.frameStyle = kFrameSecondary;
    s.width = 400;
    s.height = 300;
    s.radiusTopLeft = 46;
    Region r = buildRegion(s);
    EXPECT_FALSE(r.region.contains(QPoint(1, 1)));
    EXPECT_FALSE(r.region.contains(QPoint(398, 1)));
    EXPECT_TRUE(r.region.contains(QPoint(0, 299)));
    EXPECT_TRUE(r.region.contains(QPoint(399, 299)));
    EXPECT_TRUE(r.region.contains(QPoint(200, 150)));
    s.maximised = true;
    EXPECT_EQ(buildRegion(s).region, QRegion(0, 0, 400, 300));
}

TEST(DialogGeometry, BalloonArrowPerStyleFollowsTheShift)
{
    // outsidePoint lies in the strip beside the arrow. The body starts behind that strip, so the
    // point must be outside the region although it is within the window.
    struct Case {
        int style;
        QPoint tip, base1, base2;
        QPoint bodyPoint, outsidePoint;
    };
    // 200 x 100 at scale 1: a = 10.
    const Case cases[] = {
        { kFrameBelow, { 100, 0 }, { 90, 10 }, { 110, 10 }, { 100, 50 }, { 20, 2 } },
        { kFrameAbove, { 100, 99 }, { 90, 89 }, { 110, 89 }, { 100, 50 }, { 20, 97 } },
        { kFrameRight, { 0, 50 }, { 10, 40 }, { 10, 60 }, { 100, 50 }, { 2, 10 } },
        { kFrameLeft, { 199, 50 }, { 189, 40 }, { 189, 60 }, { 100, 50 }, { 197, 10 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        RegionShape s;
        s.frameStyle = c.style;
        s.width = 200;
        s.height = 100;
        s.radiusTopLeft = 10;
        Region r = buildRegion(s);
        EXPECT_EQ(r.arrowPoints[0], c.tip);
        EXPECT_EQ(r.arrowPoints[1], c.base1);
        EXPECT_EQ(r.arrowPoints[2], c.base2);
        EXPECT_TRUE(r.region.contains(c.bodyPoint));
        EXPECT_FALSE(r.region.contains(c.outsidePoint));
        // Just inside the tip, on the arrow's axis.
        const QPoint towardsBody = (c.tip * 3 + (c.base1 + c.base2) / 2) / 4;
        // The probe is a quarter of the way from the tip to the middle of the base; for the first
        // row that is x = 100, about three rows down from the tip.
        EXPECT_TRUE(r.region.contains(towardsBody));

        // Without an arrow the strip holds no part of the region, but the arrow points are still
        // computed, so the tip can be read either way.
        s.noArrow = true;
        Region bare = buildRegion(s);
        EXPECT_FALSE(bare.region.contains(towardsBody));
        EXPECT_EQ(bare.arrowPoints[0], c.tip);
    }
    // A window pushed 40 right keeps its arrow tip 40 left of its centre.
    RegionShape s;
    s.frameStyle = kFrameBelow;
    s.width = 200;
    s.height = 100;
    // The sign is the one placeAnchored reports. Its 300-wide window moved by 100 to x = 50 has
    // the tip at 150 - 100 = 50, which is 50 + 50 = 100 on screen, the anchor again.
    s.arrowShift = { 40, 0 };
    EXPECT_EQ(buildRegion(s).arrowPoints[0], QPoint(60, 0));
}

TEST(DialogGeometry, ArrowScalesWithTheUi)
{
    RegionShape s;
    s.frameStyle = kFrameAbove;
    s.width = 300;
    s.height = 150;
    // The arrow's 10 grows to 15. The tip is in the last row, 149, the base 15 rows higher at 134,
    // and its left corner at 150 - 15 = 135.
    s.scale = 1.5f;
    Region r = buildRegion(s);
    EXPECT_EQ(r.arrowPoints[0], QPoint(150, 149));
    EXPECT_EQ(r.arrowPoints[1], QPoint(135, 150 - 16));
}

// The right and bottom targets are one past the screen size, 1921 and 1081; the left and top
// targets are 0. Snapping moves the window and leaves its size alone, so each expected rectangle
// is still 400 x 400.
TEST(DialogGeometry, TitleDragSnapsToScreenEdges)
{
    const QSize screen(1920, 1080);
    struct Case {
        const char* what;
        UIRect moved;
        UIRect expect;
    };
    // Distances count from the target, not the visible edge. A bottom of 1070 is 11 short of 1081
    // and snaps, 1061 is 20 short and stays, 1100 is 19 past and snaps. At the top, 19 and -20
    // snap while 20 and -25 stay. The corner case shows both axes being handled independently.
    const Case cases[] = {
        { "bottom 10 above the screen's bottom", { 500, 670, 900, 1070 }, { 500, 681, 900, 1081 } },
        { "bottom 19 above: stays", { 500, 661, 900, 1061 }, { 500, 661, 900, 1061 } },
        { "bottom 20 below the edge: snaps", { 500, 700, 900, 1100 }, { 500, 681, 900, 1081 } },
        { "right 15 past the edge", { 1535, 300, 1935, 700 }, { 1521, 300, 1921, 700 } },
        { "top 15", { 500, 15, 900, 415 }, { 500, 0, 900, 400 } },
        { "top 19", { 500, 19, 900, 419 }, { 500, 0, 900, 400 } },
        { "top 20: stays", { 500, 20, 900, 420 }, { 500, 20, 900, 420 } },
        { "top -20", { 500, -20, 900, 380 }, { 500, 0, 900, 400 } },
        { "top -25: stays", { 500, -25, 900, 375 }, { 500, -25, 900, 375 } },
        { "left 10", { 10, 300, 410, 700 }, { 0, 300, 400, 700 } },
        { "left -25: stays", { -25, 300, 375, 700 }, { -25, 300, 375, 700 } },
        { "corner", { 8, -6, 408, 394 }, { 0, 0, 400, 400 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(snapToScreenEdges(c.moved, screen, 400, 400), c.expect);
    }
}

// The edge moves by the pointer's distance from the press point, then the size is limited. The
// maximum is a size, not a screen position: 1921 x 1081, so a window starting at 100 may end at
// 2021 and 1181.
TEST(DialogGeometry, GripResizeStopsAtOwnSizeAndScreen)
{
    const QSize minimum(400, 300);
    const QSize screen(1920, 1080);
    const UIRect start { 100, 100, 600, 500 }; // 500 x 400
    struct Case {
        const char* what;
        QPoint press, p;
        UIRect expect;
    };
    // Growing: 545 - 495 = 50 takes the right edge from 600 to 650, and 425 - 395 = 30 takes the
    // bottom from 500 to 530. Shrinking stops at 400 x 300, which puts the corner at (500, 400).
    // In the last row the pointer moves right at 350, still short of the own width of 400, so
    // nothing changes.
    const Case cases[] = {
        { "grow", { 495, 395 }, { 545, 425 }, { 100, 100, 650, 530 } },
        { "shrink", { 495, 395 }, { 455, 375 }, { 100, 100, 560, 480 } },
        { "shrink below the own size", { 495, 395 }, { 100, 100 }, { 100, 100, 500, 400 } },
        { "grow past the screen", { 495, 395 }, { 3000, 2000 }, { 100, 100, 2021, 1181 } },
        // Left of the own width and moving right: the edge does not follow yet.
        { "pointer inside the own size", { 300, 200 }, { 350, 250 }, { 100, 100, 600, 500 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resizeByGrip(start, c.p, c.press, minimum, screen), c.expect);
    }
}

// Sides 0 to 3 are final: left, right, above, below. Values 4 to 6 are rules that are resolved to
// one of them from the anchor's place in the widget and, for 5, the room in the bounds.
TEST(DialogGeometry, PopoverSideChoice)
{
    const UIRect widget { 100, 100, 300, 140 }; // 200 x 40 on screen
    struct Case {
        const char* what;
        int side;
        UIRect anchor, bounds;
        int contentWidth;
        int expect;
    };
    // The halves are judged by the anchor. Between x 10 and 50 it is in the left half of a widget
    // 200 wide, between 150 and 190 in the right half. For rule 5 a sum equal to the right bound
    // still fits: 500 opens right at a bound of 500, left at 480.
    const Case cases[] = {
        { "fixed side kept", 2, { 0, 0, 10, 10 }, {}, 100, 2 },
        { "4: anchor in the left half opens right", 4, { 10, 0, 50, 40 }, {}, 100, 1 },
        { "4: anchor in the right half opens left", 4, { 150, 0, 190, 40 }, {}, 100, 0 },
        { "5: room on the right", 5, { 150, 0, 190, 40 }, { 0, 0, 600, 600 }, 200, 1 },
        // 200 + 190 + 100 + 10 = 500 > 480: no room, left.
        { "5: no room on the right", 5, { 150, 0, 190, 40 }, { 0, 0, 480, 600 }, 200, 0 },
        { "5: just fits", 5, { 150, 0, 190, 40 }, { 0, 0, 500, 600 }, 200, 1 },
        { "5: without bounds always left", 5, { 0, 0, 10, 10 }, {}, 10, 0 },
        { "6: upper half opens below", 6, { 0, 0, 10, 18 }, {}, 100, 3 },
        { "6: lower half opens above", 6, { 0, 22, 10, 40 }, {}, 100, 2 },
        { "above 6 kept as is", 9, { 0, 0, 10, 10 }, {}, 100, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resolvePopoverSide(c.side, c.anchor, widget, c.bounds, c.contentWidth, 10), c.expect);
    }
}

// The anchor is given in widget coordinates, so the widget's origin is added. The point is the
// middle of the anchor's edge facing the popover: for side 0 that is x = 100 + 20 = 120 and y =
// 200 + (4 + 36) / 2 = 220.
TEST(DialogGeometry, PopoverFramePerSide)
{
    const UIRect widget { 100, 200, 300, 240 };
    const UIRect anchor { 20, 4, 60, 36 };
    struct Case {
        int side;
        int style;
        QPoint point;
    };
    const Case cases[] = {
        { 0, kFrameLeft, { 120, 220 } },
        { 1, kFrameRight, { 160, 220 } },
        { 2, kFrameAbove, { 140, 204 } },
        { 3, kFrameBelow, { 140, 236 } },
    };
    for (const Case& c : cases) {
        PopoverFrame f = popoverFrame(c.side, anchor, widget);
        EXPECT_TRUE(f.valid);
        EXPECT_EQ(f.frameStyle, c.style);
        EXPECT_EQ(f.anchorPoint, c.point);
    }
    // resolvePopoverSide hands values above 6 on unchanged, so valid is what tells a caller that
    // there is no frame for a side.
    EXPECT_FALSE(popoverFrame(7, anchor, widget).valid);
}

TEST(DialogGeometry, DockZoneThresholds)
{
    const UIRect owner { 1000, 500, 1800, 1100 };
    const UIRect docked { 500, 40, 700, 540 }; // centre line at owner x = 600
    // A 200-wide tool window whose top centre sits at (600 + dx, 40 + dy) in owner space.
    auto windowAt = [&](int dx, int dy) {
        const int centre = owner.left + 600 + dx;
        const int top = owner.top + 40 + dy;
        return UIRect(centre - 100, top, centre + 100, top + 300);
    };
    struct Case {
        int dx, dy;
        bool over;
    };
    // The zone runs from dx -10 up to but not including 10, and from dy -5 up to but not including
    // 195. Each limit has a case on both sides of it, so an off-by-one at any edge fails.
    const Case cases[] = {
        { -8, 150, true },
        { -10, 150, true },
        { -11, 150, false },
        { 9, 150, true },
        { 10, 150, false }, // the zone's right edge is exclusive
        { 0, -5, true },
        { 0, -6, false },
        { 0, 194, true },
        { 0, 195, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        EXPECT_EQ(isOverDockZone(windowAt(c.dx, c.dy), owner, docked), c.over);
    }
}
