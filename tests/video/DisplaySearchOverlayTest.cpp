// The motion-search region over its channel's tile: the region's own shape, red on white while
// the tile's picture lies inside the result's span, white on grey outside it.
#include "DisplayTestSupport.h"
#include "shapes/UIShapeDrawer.h"
#include "support/RenderToPng.h"
#include "video/display/CVideoDisplayRenderer.h"
#include "video/display/VideoDisplayItem.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace
{

QImage paintOverlay(CVideoDisplayRenderer& r, VideoDisplayItem& tile, std::int64_t frameTime)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::black);
    tile.frameTime.store(frameTime);
    QPainter p(&image);
    r.drawTileOverlay(p, tile, false, 0, D2DRectF { 0, 0, 640, 480 }, true);
    return image;
}

bool near(QColor c, int r, int g, int b)
{
    return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40;
}

TEST(DisplaySearchOverlay, DrawsTheRegionsShapeColouredByTheSpan)
{
    CVideoDisplayRenderer r;
    r.create(640, 480, displaytest::publishSetup(3));
    DisplayViewState view;
    auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeOval);
    shape->x = 0.25f, shape->y = 0.25f, shape->w = 0.5f, shape->h = 0.5f;
    view.searchOverlay = DisplaySearchOverlay { 1, 0, 1000, 5, shape };
    r.view = &view;
    r.lastPictureRect = D2DRectF { 0, 0, 640, 480 };
    r.isLive = false; // the overlay belongs to playback
    VideoDisplayItem tile(nullptr, 1, 2, 0, 1);

    const QImage inside = paintOverlay(r, tile, 1003);
    zyntest::savePng(inside, "display-search-overlay-inside");
    // The ellipse's left end (160, 240), not the corner of its box (160, 120).
    EXPECT_TRUE(near(inside.pixelColor(160, 240), 255, 0, 0)) << inside.pixelColor(160, 240).name().toStdString();
    EXPECT_TRUE(near(inside.pixelColor(160, 120), 0, 0, 0));
    EXPECT_TRUE(near(inside.pixelColor(320, 240), 0, 0, 0)); // outline only

    const QImage outside = paintOverlay(r, tile, 1006);
    EXPECT_TRUE(near(outside.pixelColor(160, 240), 255, 255, 255));

    // Another channel's tile, or an overlay without a shape, shows nothing.
    VideoDisplayItem other(nullptr, 2, 3, 0, 1);
    EXPECT_TRUE(near(paintOverlay(r, other, 1003).pixelColor(160, 240), 0, 0, 0));
    view.searchOverlay->shape.reset();
    EXPECT_TRUE(near(paintOverlay(r, tile, 1003).pixelColor(160, 240), 0, 0, 0));
}

} // namespace
