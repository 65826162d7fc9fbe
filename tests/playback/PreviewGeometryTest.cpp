// The preview's geometry as tables: grid side and hit test, fitting per aspect mode and
// rotation, the zoom window's wheel steps and widening, the rubber band, the rotated pointer.
#include "playback/PreviewGeometry.h"

#include <gtest/gtest.h>

using namespace preview_geometry;

namespace
{

void expectRect(const QRectF& got, const QRectF& want, const char* what)
{
    EXPECT_NEAR(got.left(), want.left(), 1e-6) << what;
    EXPECT_NEAR(got.top(), want.top(), 1e-6) << what;
    EXPECT_NEAR(got.width(), want.width(), 1e-6) << what;
    EXPECT_NEAR(got.height(), want.height(), 1e-6) << what;
}

void expectWindow(const ZoomWindow& got, const ZoomWindow& want, const char* what)
{
    EXPECT_NEAR(got.left, want.left, 1e-9) << what;
    EXPECT_NEAR(got.top, want.top, 1e-9) << what;
    EXPECT_NEAR(got.right, want.right, 1e-9) << what;
    EXPECT_NEAR(got.bottom, want.bottom, 1e-9) << what;
}

} // namespace

TEST(PreviewGeometry, GridSideAndCells)
{
    const std::pair<int, int> sides[] = { { 36, 6 }, { 37, 6 }, { 35, 5 }, { 100, 10 }, { 1, 1 }, { 25, 5 } };
    for (auto [count, side] : sides)
        EXPECT_EQ(gridSide(count), side) << count;
    // 600 x 450 in six: cells 100 x 75.
    EXPECT_EQ(cellAt(6, 0, 0, 600, 450), 0);
    EXPECT_EQ(cellAt(6, 599, 449, 600, 450), 35);
    EXPECT_EQ(cellAt(6, 250, 160, 600, 450), 2 + 6 * 2);
    expectRect(cellRect(6, 14, 600, 450), QRectF(200, 150, 100, 75), "cell 14");
    // The selected cell moves 5 inward at the grid's edges only.
    expectRect(insetAtEdges(6, 0, cellRect(6, 0, 600, 450)), QRectF(5, 5, 100, 75), "corner");
    expectRect(insetAtEdges(6, 35, cellRect(6, 35, 600, 450)), QRectF(495, 370, 100, 75), "last");
    expectRect(insetAtEdges(6, 14, cellRect(6, 14, 600, 450)), QRectF(200, 150, 100, 75), "inside");
}

TEST(PreviewGeometry, FitPerAspectModeAndRotation)
{
    const QRectF rect(0, 0, 400, 300);
    const QSizeF picture(320, 180); // 16:9
    struct Case {
        int rotation, mode;
        QSizeF bitmap;
        QRectF fit;
    } cases[] = {
        { 0, 0, picture, rect }, // stretched
        { 0, 1, picture, QRectF(0, 37.5, 400, 225) }, // its own 16:9
        { 0, 2, picture, QRectF(0, 0, 400, 300) }, // 4:3 fills a 4:3 box
        { 0, 3, QSizeF(320, 240), QRectF(0, 37.5, 400, 225) },
        { 0, 1, QSizeF(), rect }, // no picture: the rectangle
        // A quarter turn fits into the box turned about its centre (300 x 400 at (50, -50)).
        { 1, 0, picture, QRectF(50, -50, 300, 400) },
        { 1, 1, picture, QRectF(50, 65.625, 300, 168.75) },
        { 1, 2, picture, QRectF(50, 37.5, 300, 225) },
        { 2, 1, picture, QRectF(0, 37.5, 400, 225) },
        { 3, 3, picture, QRectF(50, 65.625, 300, 168.75) },
    };
    for (const Case& c : cases) {
        const std::string what = "rotation " + std::to_string(c.rotation) + " mode " + std::to_string(c.mode);
        expectRect(fitRect(c.bitmap, rect, c.rotation, c.mode), c.fit, what.c_str());
    }
}

TEST(PreviewGeometry, PointerThroughEachRotation)
{
    const QPointF p(250, 100);
    const QPointF expected[] = { { 250, 100 }, { 150, 100 }, { 150, 200 }, { 250, 200 } };
    for (int code = 0; code < 4; ++code) {
        const QPointF got = unrotatePoint(code, p, 200, 150);
        EXPECT_DOUBLE_EQ(got.x(), expected[code].x()) << code;
        EXPECT_DOUBLE_EQ(got.y(), expected[code].y()) << code;
    }
}

TEST(PreviewGeometry, WheelStepsAboutThePointer)
{
    ZoomWindow out;
    ASSERT_TRUE(wheelZoom(ZoomWindow {}, QPointF(0.2, 0.3), true, out));
    expectWindow(out, { 0.02, 0.03, 0.92, 0.93 }, "in about (0.2, 0.3)");
    EXPECT_NEAR(out.width(), 0.9, 1e-9);
    // 0.055 wide: a forward notch would go to 0.0495, which is too narrow.
    const ZoomWindow narrow { 0.4, 0.4, 0.455, 0.455 };
    out = narrow;
    EXPECT_FALSE(wheelZoom(narrow, QPointF(0.42, 0.42), true, out));
    expectWindow(out, narrow, "unchanged");
    // Back from 0.95 wide reaches the whole picture.
    ASSERT_TRUE(wheelZoom({ 0.02, 0.02, 0.97, 0.97 }, QPointF(0.5, 0.5), false, out));
    expectWindow(out, ZoomWindow {}, "whole");
    // A window that would leave the picture is shifted back inside, keeping its size.
    ASSERT_TRUE(wheelZoom({ 0.6, 0.1, 0.99, 0.5 }, QPointF(0.6, 0.1), false, out));
    expectWindow(out, { 0.9999 - 0.429, 0.1, 0.9999, 0.1 + 0.44 }, "shifted");
}

TEST(PreviewGeometry, RubberBandKeepsTheShapeAndStopsAtTheEdge)
{
    struct Case {
        QPointF anchor, point;
        ZoomWindow band;
    } cases[] = {
        { { 0.2, 0.2 }, { 0.5, 0.3 }, { 0.2, 0.2, 0.5, 0.5 } },
        { { 0.8, 0.2 }, { 1.0, 0.6 }, { 0.8, 0.2, 1.0, 0.4 } }, // cut back so its right side is 1
        { { 0.5, 0.5 }, { 0.4, 0.2 }, { 0.2, 0.2, 0.5, 0.5 } }, // up and left
        { { 0.3, 0.3 }, { 0.3, 0.3 }, { 0.3, 0.3, 0.3, 0.3 } },
    };
    for (const Case& c : cases)
        expectWindow(rubberBand(c.anchor, c.point), c.band, "band");
}

TEST(PreviewGeometry, ZoomedPictureCoversTheBars)
{
    // A square picture in a 400 x 300 box leaves bars of 50 at both sides.
    const QRectF rect(0, 0, 400, 300), fit(50, 0, 300, 300);
    ZoomedDraw z = widenOverBars({ 0.25, 0.25, 0.75, 0.75 }, rect, fit);
    expectWindow(z.source, { 0.25 - 1.0 / 12, 0.25, 0.75 + 1.0 / 12, 0.75 }, "widened");
    expectRect(z.destination, rect, "whole box");
    // At the picture's left edge only the right side widens.
    z = widenOverBars({ 0.0, 0.25, 0.5, 0.75 }, rect, fit);
    expectWindow(z.source, { 0.0, 0.25, 0.5 + 1.0 / 12, 0.75 }, "left edge");
    expectRect(z.destination, QRectF(50, 0, 350, 300), "to the right");
}

TEST(PreviewGeometry, AnimationProgress)
{
    EXPECT_DOUBLE_EQ(progress(0.25, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(progress(0.75, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(progress(0.1, 0.0), 1.0);
}

TEST(PreviewGeometry, OverlayButtonsAndTheirHits)
{
    OverlayButton b[kOverlayButtons];
    overlayLayout(640, 480, 1.0, b);
    const std::pair<int, QRectF> expected[] = { { 1, QRectF(585, 5, 50, 50) }, { 2, QRectF(585, 55, 50, 50) },
        { 1000, QRectF(225, 400, 190, 70) }, { 1001, QRectF(235, 410, 50, 50) }, { 1003, QRectF(295, 410, 50, 50) },
        { 1002, QRectF(355, 410, 50, 50) } };
    for (int i = 0; i < kOverlayButtons; ++i) {
        EXPECT_EQ(b[i].id, expected[i].first);
        expectRect(b[i].rect, expected[i].second, "overlay");
    }
    const std::pair<QPointF, int> hits[] = { { { 600, 20 }, 1 }, { { 600, 80 }, 2 }, { { 230, 405 }, 1000 },
        { { 260, 430 }, 1001 }, { { 320, 430 }, 1003 }, { { 380, 430 }, 1002 }, { { 300, 300 }, -1 } };
    for (auto [point, id] : hits)
        EXPECT_EQ(overlayHit(b, point), id) << point.x() << "," << point.y();
    overlayLayout(640, 480, 1.5, b);
    expectRect(b[2].rect, QRectF(320 - 142.5, 360, 285, 105), "panel at 1.5");
}
