// The canvas's view arithmetic: fitting, wheel steps down to the picture's own size, the
// letterbox of a wide picture, the wheel keeping the pointed picture position, the zoom bound,
// zoom to a factor and the shape area.
#include "shapes/canvas/UIWidgetImageView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Stands for a canvas that has just fitted a picture. The widget size and the smallest shown size
// go in before fitToWidget, which has nothing to fit to without them. A 320 x 240 picture then
// starts at 640 x 480, twice its size.
UIWidgetImageView fitted(int widgetWidth, int widgetHeight, int pictureWidth, int pictureHeight)
{
    UIWidgetImageView view;
    view.widget = QSize(widgetWidth, widgetHeight);
    view.minimumShownSize = QSize(pictureWidth, pictureHeight);
    view.fitToWidget();
    return view;
}

// The picture position (picture pixels) under a client point.
QPointF pictureAt(const UIWidgetImageView& view, QPoint point, int pictureWidth, int pictureHeight)
{
    // Turns the picture's placing round: 1920 x 1080 in 640 x 480 lies at y 60 to 420, so the
    // point (320, 240) gives (960, 540). A point in the letterbox gives a position outside the
    // picture, (0, 0) giving y -180, which still compares well because the mapping is linear.
    const D2DRectF r = view.pictureRect(pictureWidth, pictureHeight);
    return { (point.x() - r.left) / r.width() * pictureWidth, (point.y() - r.top) / r.height() * pictureHeight };
}

TEST(CanvasView, SmallPictureShrinksByTenthsDownToItsOwnSizeCentred)
{
    UIWidgetImageView view = fitted(640, 480, 320, 240);
    ShapeCanvas g = view.imageGeometry({}, 320, 240);
    EXPECT_EQ(g, (ShapeCanvas { 0, 0, 640, 480, 2.0f }));

    // Each width is the one before less its tenth, rounded down: 576 - 57 = 519, 519 - 51 = 468.
    // The last step would give 342 - 34 = 308, under the picture's 320, so it stops at 320.
    const int expectedWidths[] = { 576, 519, 468, 422, 380, 342, 320 };
    for (int expected : expectedWidths) {
        ASSERT_TRUE(view.wheel(-120, QPoint(320, 240)));
        EXPECT_EQ(view.shownSize.width(), expected);
    }
    EXPECT_EQ(view.shownSize, QSize(320, 240));
    // Half the room left over on each side: (640 - 320) / 2 and (480 - 240) / 2.
    EXPECT_EQ(view.panOffset, QPoint(160, 120));
    g = view.imageGeometry({}, 320, 240);
    EXPECT_EQ(g, (ShapeCanvas { 160, 120, 320, 240, 1.0f }));
    // Further steps stay at the picture's own size.
    view.wheel(-120, QPoint(10, 10));
    EXPECT_EQ(view.shownSize, QSize(320, 240));
    EXPECT_EQ(view.panOffset, QPoint(160, 120));
}

TEST(CanvasView, LargePictureNeverShrinksBelowTheWidgetAndIsLetterboxed)
{
    UIWidgetImageView view = fitted(640, 480, 1920, 1080);
    for (int i = 0; i < 3; ++i)
        view.wheel(-120, QPoint(100, 100));
    EXPECT_EQ(view.shownSize, QSize(640, 480));
    EXPECT_EQ(view.panOffset, QPoint(0, 0));
    // The shown size stays the widget's while the image inside it keeps its shape: 1080 * 640 /
    // 1920 = 360 high, with (480 - 360) / 2 = 60 above and below.
    EXPECT_EQ(view.imageGeometry({}, 1920, 1080), (ShapeCanvas { 0, 60, 640, 360, 640.0f / 1920.0f }));
    const D2DRectF r = view.pictureRect(1920, 1080);
    EXPECT_FLOAT_EQ(r.top, 60.0f);
    EXPECT_FLOAT_EQ(r.bottom, 420.0f);
}

TEST(CanvasView, WheelUpKeepsThePointedPicturePosition)
{
    const QPoint points[] = { { 320, 240 }, { 0, 0 }, { 639, 479 }, { 100, 400 }, { 533, 77 } };
    for (QPoint p : points) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        UIWidgetImageView view = fitted(640, 480, 1920, 1080);
        for (int step = 0; step < 6; ++step) {
            const QPointF before = pictureAt(view, p, 1920, 1080);
            ASSERT_TRUE(view.wheel(120, p));
            const QPointF after = pictureAt(view, p, 1920, 1080);
            // Integer truncation of the offset moves it by less than one shown pixel.
            const float pictureUnitsPerShownPixel = 1920.0f / view.shownSize.width();
            EXPECT_NEAR(after.x(), before.x(), 1.01 * pictureUnitsPerShownPixel);
            EXPECT_NEAR(after.y(), before.y(), 1.01 * pictureUnitsPerShownPixel * 1.5);
        }
    }
}

TEST(CanvasView, ZoomInStopsAtTheSizeBound)
{
    UIWidgetImageView view = fitted(640, 480, 72, 48);
    int steps = 0;
    // A refused step returns false and ends the loop. The count is there so that a wheel that
    // never refuses fails the test instead of hanging it.
    while (view.wheel(120, QPoint(600, 20)) && steps < 1000)
        ++steps;
    EXPECT_LT(steps, 1000);
    EXPECT_LE(view.shownSize.width(), UIWidgetImageView::kMaxShownSidePixels);
    EXPECT_GT(view.shownSize.width(), UIWidgetImageView::kMaxShownSidePixels / 2);
    const QSize stopped = view.shownSize;
    const QPoint offset = view.panOffset;
    // A step refused at the bound must leave both size and offset alone; moving only the offset
    // would make the picture creep under the pointer.
    EXPECT_FALSE(view.wheel(120, QPoint(600, 20)));
    EXPECT_EQ(view.shownSize, stopped);
    EXPECT_EQ(view.panOffset, offset);
    // The pointed position still lies under the pointer: nothing wrapped around.
    const QPointF p = pictureAt(view, QPoint(600, 20), 72, 48);
    const UIWidgetImageView start = fitted(640, 480, 72, 48);
    const QPointF q = pictureAt(start, QPoint(600, 20), 72, 48);
    EXPECT_NEAR(p.x(), q.x(), 1.5);
    EXPECT_NEAR(p.y(), q.y(), 1.5);
    // And the geometry stays positive and finite.
    const ShapeCanvas g = view.imageGeometry({}, 72, 48);
    EXPECT_GT(g.width, 0);
    EXPECT_GT(g.height, 0);
    EXPECT_TRUE(std::isfinite(g.scale));
}

TEST(CanvasView, ZoomToAFactor)
{
    struct Case {
        float factor;
        QSize shown;
        QPoint offset;
    };
    const Case cases[] = {
        { 1.0f, { 320, 240 }, { 160, 120 } },     // the picture's own size, centred
        { 0.25f, { 320, 240 }, { 160, 120 } },    // not below it
        { 4.0f, { 1280, 960 }, { -320, -240 } },  // centred, overhanging
        { 1e30f, { UIWidgetImageView::kMaxShownSidePixels, UIWidgetImageView::kMaxShownSidePixels * 3 / 4 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        UIWidgetImageView view = fitted(640, 480, 320, 240);
        // Set by hand to match the fitted view, which shows 320 pixels as 640.
        view.zoom = 2.0f;
        view.zoomTo(c.factor);
        EXPECT_EQ(view.shownSize, c.shown);
        // The offset of the huge factor is left out of its case, so only its size is compared: the
        // bound in width, with the 4:3 shape kept.
        if (c.factor < 100.0f) {
            EXPECT_EQ(view.panOffset, c.offset);
        }
    }
    // Nonsense factors change nothing.
    for (float bad : { 0.0f, -2.0f, std::nanf("") }) {
        UIWidgetImageView view = fitted(640, 480, 320, 240);
        view.zoom = 2.0f;
        view.zoomTo(bad);
        // NaN is among the factors because every ordered comparison with it is false, so a plain
        // test for "zero or less" lets it through.
        EXPECT_EQ(view.shownSize, QSize(640, 480));
    }
}

TEST(CanvasView, ShapeAreaPlacesTheImageRectangle)
{
    UIWidgetImageView view = fitted(640, 480, 320, 240);
    // The area is the right half of the widget, 320 x 480 from x 320. The picture fits its width
    // at scale 1 and is centred in the height: (480 - 240) / 2 = 120.
    EXPECT_EQ(view.imageGeometry({ 0.5f, 0.0f, 0.5f, 1.0f }, 320, 240), (ShapeCanvas { 320, 120, 320, 240, 1.0f }));
    // A picture without width has no scale to work out, so the answer is this fixed rectangle of
    // -1 and not a division by zero.
    EXPECT_EQ(view.imageGeometry({}, 0, 240), (ShapeCanvas { -1, -1, -1, -1, 1.0f }));
}

} // namespace
