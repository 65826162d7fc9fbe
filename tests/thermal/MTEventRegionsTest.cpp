/*
 * Feeds events to the analyzer under a clock the test sets and checks which regions it keeps. An
 * end report carries the same type, start time and sub-id as the region it ends. Drawing is what
 * drops regions whose end has passed and sets them aside for reuse, so a test moves the clock and
 * then draws before it looks. The last test also checks icon places and pixels.
 */
#include "support/RenderToPng.h"

#include "server/MTEventItem.h"
#include "thermal/MTVideoAnalyzerForClient.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <atomic>
#include <cmath>
#include <limits>

namespace
{
MTEventItem event(std::uint8_t type, std::int64_t start, int subId, bool active, int duration, std::uint8_t shape = 2,
    float x = 0.1f, float y = 0.2f, float w = 0.3f, float h = 0.4f)
{
    MTEventItem e;
    e.type = type;
    e.startTime = start;
    e.subId = std::uint16_t(subId);
    e.active = active ? 1 : 0;
    e.duration = std::uint16_t(duration);
    e.regionShape = shape;
    e.regionX = x, e.regionY = y, e.regionWidth = w, e.regionHeight = h;
    return e;
}

class EventRegions : public ::testing::Test
{
protected:
    // Draws only to make the analyzer drop what has ended; the pixels are not read, so the image
    // stays unfilled. The boxes are left, top, right and bottom edges.
    void draw(MTVideoAnalyzerForClient& a, const MTOverlayTools& tools = {})
    {
        QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        a.drawOverlay(p, { 0, 0, 320, 240 }, { 0, 0, 320, 240 }, { 0, 0, 1, 1 }, true, tools);
    }
    // Declared before analyzer, whose clock reads it, so it is built first and destroyed last.
    std::atomic<std::int64_t> now { 1000 };
    MTVideoAnalyzerForClient analyzer { [this] { return now.load(); } };
};
} // namespace

TEST_F(EventRegions, AReportedEndKeepsOneRegionUntilItsEndHasPassed)
{
    analyzer.applyEvent(event(1, 990, 5, true, 0xFFFF));
    analyzer.applyEvent(event(1, 990, 5, false, 12, 2, 0.9f, 0.9f, 0.1f, 0.1f)); // the region does not move
    auto regions = analyzer.activeRegions();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_TRUE(regions[0].ended);
    EXPECT_FLOAT_EQ(regions[0].x, 0.1f);
    now = 1002; // 990 + 12 is not yet past
    draw(analyzer);
    EXPECT_EQ(analyzer.activeRegions().size(), 1u);
    now = 1003;
    draw(analyzer);
    EXPECT_TRUE(analyzer.activeRegions().empty());
    EXPECT_EQ(analyzer.recycledCount(), 1u);
}

TEST_F(EventRegions, RegionsOfTheirOwnAndTheirKinds)
{
    analyzer.applyEvent(event(1, 990, 5, true, 0xFFFF, 1));
    analyzer.applyEvent(event(1, 990, 6, true, 0xFFFF, 2)); // another sub-id
    analyzer.applyEvent(event(10, 990, 5, true, 0xFFFF, 3)); // another type
    // Ends at 995 + 3 = 998: still there at 998, gone at 999. Of the shapes 1 to 4 used here only
    // 3 becomes an ellipse.
    analyzer.applyEvent(event(11, 995, 1, false, 3, 4)); // first seen already ended
    const auto regions = analyzer.activeRegions();
    ASSERT_EQ(regions.size(), 4u);
    const bool ellipse[] = { false, false, true, false };
    for (std::size_t i = 0; i < regions.size(); ++i)
        EXPECT_EQ(regions[i].ellipse, ellipse[i]) << i;
    now = 998;
    draw(analyzer);
    EXPECT_EQ(analyzer.activeRegions().size(), 4u);
    now = 999;
    draw(analyzer);
    EXPECT_EQ(analyzer.activeRegions().size(), 3u);
}

TEST_F(EventRegions, AnEndedEllipseIsReusedOnlyForAnEllipse)
{
    // Over since 901 while the clock is at 1000, so the next draw drops it and leaves one ellipse
    // to reuse.
    analyzer.applyEvent(event(10, 900, 1, false, 1, 3));
    draw(analyzer);
    ASSERT_EQ(analyzer.recycledCount(), 1u);
    analyzer.applyEvent(event(1, 990, 2, true, 0xFFFF, 2)); // a rectangle: a new item
    EXPECT_EQ(analyzer.recycledCount(), 1u);
    analyzer.applyEvent(event(10, 991, 3, true, 0xFFFF, 3, 0.5f, 0.5f, 0.2f, 0.2f));
    // The waiting ellipse was taken. The checks below see that its old position and ended state
    // did not stay behind.
    EXPECT_EQ(analyzer.recycledCount(), 0u);
    const auto regions = analyzer.activeRegions();
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_TRUE(regions[1].ellipse);
    EXPECT_FLOAT_EQ(regions[1].x, 0.5f);
    EXPECT_FALSE(regions[1].ended);
}

TEST_F(EventRegions, HostileRegionsAreDroppedOrClampedAndTheListIsBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A value that is not finite drops the whole event; finite ones are clamped to 0..1, so -4, 7,
    // 1e30 and -1 further down become 0, 1, 1 and 0.
    analyzer.applyEvent(event(1, 990, 1, true, 0xFFFF, 2, nan, 0, 0.1f, 0.1f));
    analyzer.applyEvent(event(1, 990, 2, true, 0xFFFF, 2, 0, 0, inf, 0.1f));
    EXPECT_TRUE(analyzer.activeRegions().empty());
    analyzer.applyEvent(event(1, 990, 3, true, 0xFFFF, 2, -4.0f, 7.0f, 1e30f, -1.0f));
    auto regions = analyzer.activeRegions();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].x, 0.0f);
    EXPECT_EQ(regions[0].y, 1.0f);
    EXPECT_EQ(regions[0].w, 1.0f);
    EXPECT_EQ(regions[0].h, 0.0f);

    analyzer.applyEvent(event(1, 500, 4, false, 1, 2)); // ended, but its end not yet pruned
    // Sub-ids run from 100 to 1099, enough to overfill the list. The newest kMaxRegions stay: with
    // a limit of 100, for example, the front would be 1000.
    for (int i = 0; i < 1000; ++i)
        analyzer.applyEvent(event(1, 991, 100 + i, true, 0xFFFF, 2));
    regions = analyzer.activeRegions();
    EXPECT_EQ(regions.size(), MTVideoAnalyzerForClient::kMaxRegions);
    // The ended one left first, then the oldest.
    EXPECT_TRUE(std::none_of(regions.begin(), regions.end(), [](const auto& r) { return r.subId == 4; }));
    EXPECT_EQ(regions.back().subId, 1099);
    EXPECT_EQ(regions.front().subId, 1099 - int(MTVideoAnalyzerForClient::kMaxRegions) + 1);
}

TEST_F(EventRegions, IconsSitAboveTheRegionButNeverAboveTheTile)
{
    analyzer.applyEvent(event(1, 990, 1, true, 0xFFFF, 2, 0.0f, 0.0f, 0.3f, 0.3f));
    analyzer.applyEvent(event(10, 990, 2, true, 0xFFFF, 3, 0.5f, 0.5f, 0.3f, 0.3f));
    struct Icon {
        float x, y;
        int type;
    };
    std::vector<Icon> icons;
    MTOverlayTools tools;
    // The callback gets the region's top left corner in pixels and places the icon itself, 20
    // higher but not over the tile's top. The first region gives max(100, 80) = 100.
    tools.drawEventIcon = [&](QPainter& p, const MTAnalyzerBox& tile, float x, float y, int type) {
        icons.push_back({ x, std::max(tile.top, y - 20.0f), type });
        p.fillRect(QRectF(x, std::max(tile.top, y - 20.0f), 18, 18), QColor(255, 0, 0));
    };
    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 60, 40));
    QPainter p(&image);
    // The tile spans 100 to 580, so it is 480 high: y 0.5 lands at 100 + 240 = 340 and that icon
    // at 320.
    analyzer.drawOverlay(p, { 0, 100, 640, 580 }, { 0, 100, 640, 580 }, { 0, 0, 1, 1 }, true, tools);
    p.end();
    zyntest::savePng(image, QStringLiteral("event-regions"));
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_NEAR(icons[0].x, 0.0f, 1.5f);
    EXPECT_FLOAT_EQ(icons[0].y, 100.0f); // the tile's top, not 20 above it
    EXPECT_EQ(icons[1].type, 10);
    EXPECT_NEAR(icons[1].x, 320.0f, 1.5f);
    EXPECT_NEAR(icons[1].y, 100.0f + 240.0f - 20.0f, 1.5f);
    // The ellipse's outline crosses its box's middle row at its left end.
    int reddest = 0;
    // The ellipse's box starts at x 320 and is 0.3 * 480 = 144 high, so its middle row is 340 + 72
    // = 412, well below the icon's red square. The scan allows 6 pixels to each side; the
    // background's red is only 40, so more than 100 means the outline.
    for (int x = 314; x <= 326; ++x)
        reddest = std::max(reddest, image.pixelColor(x, 100 + 240 + 72).red());
    EXPECT_GT(reddest, 100);
}
