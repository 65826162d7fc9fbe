/*
 * Checks the temperature graph in its parts (scale, joining of columns, cursor values, legend
 * places) and as a painted picture. For the picture tests, records are indexed into a snapshot,
 * inputFor() derives the scale from the listed items' day ranges, and draw() paints onto a white
 * image whose pixels are then probed. The probed places follow from the time-to-x mapping given to
 * draw() and from the scale, so a change to a sample's values can move the expected pixels.
 */
#include "ThermalTestSupport.h"

#include "thermal/XARTimebeltGraph.h"
#include "support/RenderToPng.h"
#include "ui/draw/UIGr.h"

#include <gtest/gtest.h>

#include <limits>

#include <QFont>
#include <QImage>

#include <cmath>
#include <cstdlib>

namespace
{
// Rounds down to a whole multiple of 86400, a UTC midnight: 1'699'920'000.
constexpr std::int64_t kDay = 1'700'000'000 - 1'700'000'000 % 86400;

std::shared_ptr<const XARDaySnapshot> indexed(const thermaltest::DayRecords& d)
{
    // The records must be in place before the index is built; after that the snapshot is shared as
    // read-only.
    auto s = std::make_shared<XARDaySnapshot>();
    s->records = d.bytes;
    s->buildIndex(kDay, -100.0f, 200.0f);
    return s;
}

XARGraphInput inputFor(std::shared_ptr<const XARDaySnapshot> day, std::vector<std::pair<int, bool>> shown)
{
    XARGraphInput in;
    in.day = day;
    in.dayStart = kDay;
    // The range starts inverted so that the first item replaces both ends. With no items it stays
    // inverted and the scale comes out invalid. Hidden items widen the range as well.
    float lo = 3.4e38f, hi = -3.4e38f;
    for (auto [item, visible] : shown) {
        in.items[std::size_t(item)] = { true, visible, QColor(200, 0, 0) };
        lo = std::min(lo, day->items[std::size_t(item)].dayLowest);
        hi = std::max(hi, day->items[std::size_t(item)].dayHighest);
    }
    in.scale = thermalGraphScale(lo, hi);
    return in;
}

// Compares each colour channel by itself and ignores alpha. A tolerance of 0 asks for the exact
// colour, while larger ones leave room for smoothed edges.
bool near(QRgb a, QColor b, int tolerance)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}
} // namespace

TEST(XARTimebeltGraph, ScaleFromTheDayRanges)
{
    struct Case {
        float lo, hi;
        float minimum, maximum;
        std::vector<float> grid;
        float middle;
    };
    // The ends move outwards, to whole degrees for 5..45.5 (5..46) and to fives for -12.5..63
    // (-15..65). The middle is the grid value nearest the centre: for 5..46 the centre is 25.5, so
    // 30 (4.5 away) beats 20 (5.5 away).
    const Case cases[] = {
        { 21.3f, 24.8f, 21, 25, { 22, 24 }, 22 }, // 23 is as near to 24 as to 22: the first wins
        { -12.5f, 63.0f, -15, 65, { 0, 20, 40, 60 }, 20 },
        { 22.0f, 22.0f, 22, 23, { 22 }, 22 }, // a span of 0 widens by one unit
        { 10.0f, 140.0f, 10, 140, { 50, 100 }, 50 },
        { 5.0f, 45.5f, 5, 46, { 10, 20, 30, 40 }, 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        const XARGraphScale s = thermalGraphScale(c.lo, c.hi);
        ASSERT_TRUE(s.valid);
        EXPECT_EQ(s.minimum, c.minimum);
        EXPECT_EQ(s.maximum, c.maximum);
        EXPECT_EQ(s.span, c.maximum - c.minimum);
        EXPECT_EQ(s.gridValues(), c.grid);
        EXPECT_EQ(s.middle, c.middle);
    }
    // This is the inverted range that inputFor() passes when no item is listed.
    EXPECT_FALSE(thermalGraphScale(3.4e38f, -3.4e38f).valid);
}

TEST(XARTimebeltGraph, ColumnsJoinOnlyWithinFiveSeconds)
{
    struct Case {
        std::int64_t apart;
        bool joined;
    };
    for (const Case c : { Case { 5, true }, Case { 6, false }, Case { 1, true } }) {
        SCOPED_TRACE(c.apart);
        XARGraphColumns columns;
        // The values are lowest, mean, highest, then x and time, unlike the record helper's
        // highest, lowest, mean. A column is handed out only when a sample with another x arrives,
        // so the first call returns nothing.
        EXPECT_FALSE(columns.addSample(20, 21, 22, 10, 1000));
        const auto first = columns.addSample(30, 31, 32, 60, 1000 + c.apart);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->from.x, 10); // the first column stands alone
        EXPECT_EQ(first->to.x, 10);
        // The last column has no follower to push it out; without finish() it would be lost.
        const auto second = columns.finish();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->to.x, 60);
        EXPECT_EQ(second->to.highest, 32);
        // A joined segment starts at the previous column (x 10, highest 22). Past five seconds it
        // starts and ends at its own column, x 60.
        EXPECT_EQ(second->from.x, c.joined ? 10 : 60);
        EXPECT_EQ(second->from.highest, c.joined ? 22 : 32);
    }
    // Samples of one column merge: extremes and the mean of the means.
    XARGraphColumns merged;
    merged.addSample(20, 21, 22, 5, 0);
    merged.addSample(18, 25, 30, 5, 1);
    const auto one = merged.finish();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->to.lowest, 18);
    EXPECT_EQ(one->to.highest, 30);
    // (21 + 25) / 2 = 23.
    EXPECT_EQ(one->to.mean(), 23);
    // finish() also clears the pending column, so a second call has nothing to give.
    EXPECT_FALSE(merged.finish());
}

// A 400 x 200 picture: bottom 174, scale 21..25, so y(T) = 174 - (T - 21) * 38.5.
class GraphPicture : public ::testing::Test
{
protected:
    QImage picture { 400, 200, QImage::Format_ARGB32 };
    void SetUp() override { picture.fill(Qt::white); }
    // A time maps to x = seconds since kDay * pixelsPerSecond + offset: with 0.5 and 50, second
    // 100 lands on x 100.
    XARGraphPass draw(const XARGraphInput& in, double pixelsPerSecond, double offset, std::int64_t cursor = 0)
    {
        UIGr gr(&picture);
        QFont font;
        font.setPixelSize(12);
        return drawTemperatureGraph(
            gr, in, kDay, [&](std::int64_t t) { return double(t - kDay) * pixelsPerSecond + offset; }, cursor, &font);
    }
};

TEST_F(GraphPicture, OneSegmentPerColumnAndAHiddenItemFaintButCounted)
{
    thermaltest::DayRecords d;
    d.base(kDay);
    for (int s = 0; s < 200; ++s) {
        if (s == 100)
            d.base(kDay + 100);
        // The offset restarts at 0 with the second base, so the seconds run on from 99 to 100
        // without a gap.
        d.sample(0, s % 100, 2300, 2300, 2300);
        d.sample(1, s % 100, 2480, 2130, 2200);
    }
    const XARGraphPass pass = draw(inputFor(indexed(d), { { 0, true }, { 1, false } }), 0.5, 50);
    zyntest::savePng(picture, "thermal-graph-columns");
    // Two samples a column: 100 columns, each one segment.
    EXPECT_EQ(pass.segments[0], 100);
    EXPECT_EQ(pass.segments[1], 100);
    EXPECT_EQ(pass.segments[2], 0);
    // The visible item at 23 degrees: y 97, opaque.
    EXPECT_TRUE(near(picture.pixel(100, 97), QColor(200, 0, 0), 30)) << std::hex << picture.pixel(100, 97);
    // The hidden one still sets the scale (its 24.8 makes the top 25) and is drawn faintly.
    const QRgb faint = picture.pixel(100, 135);
    // Row 135 is where the hidden item's mean of 22 degrees lies: 174 - 38.5 = 135.5. The two
    // checks together ask for a colour that differs from white but stays close to it.
    EXPECT_FALSE(near(faint, Qt::white, 3)) << std::hex << faint;
    EXPECT_TRUE(near(faint, Qt::white, 60)) << std::hex << faint;
    // Grid lines at 24 (y 58.5) and the top, left of the curves; nothing between them.
    EXPECT_TRUE(near(picture.pixel(20, 58), QColor(211, 211, 211), 25)) << std::hex << picture.pixel(20, 58);
    EXPECT_TRUE(near(picture.pixel(20, 20), QColor(211, 211, 211), 20));
    EXPECT_TRUE(near(picture.pixel(20, 80), Qt::white, 0));
    // Scale texts in black at the middle of the width.
    bool dark = false;
    // Glyph positions depend on the font, so one dark pixel anywhere in this box near x 200 is
    // enough.
    for (int y = 15; y < 40; ++y)
        for (int x = 195; x < 240; ++x)
            dark = dark || near(picture.pixel(x, y), Qt::black, 60);
    EXPECT_TRUE(dark);
}

TEST_F(GraphPicture, SamplesSixSecondsApartAreNotJoined)
{
    for (const int apart : { 5, 6 }) {
        SCOPED_TRACE(apart);
        // Both rounds paint on the same image; without the refill the joined line of the first
        // would show in the second.
        picture.fill(Qt::white);
        thermaltest::DayRecords d;
        d.base(kDay).sample(0, 0, 2480, 2130, 2300).sample(0, std::uint8_t(apart), 2480, 2130, 2300);
        draw(inputFor(indexed(d), { { 0, true } }), 10, 20);
        // The samples lie at x 20 and at x 70 or 80, so x 45 is touched only by a line that joins
        // them, at 23 degrees (y 97).
        const QRgb between = picture.pixel(45, 97);
        if (apart == 5)
            EXPECT_TRUE(near(between, QColor(200, 0, 0), 30)) << std::hex << between;
        else
            EXPECT_TRUE(near(between, Qt::white, 0)) << std::hex << between;
        // Each column is drawn where its samples are.
        EXPECT_TRUE(near(picture.pixel(20, 97), QColor(200, 0, 0), 60)) << std::hex << picture.pixel(20, 97);
    }
}

// Samples whose base lies far from the day (or near the 64-bit limits) map far off the belt:
// the day's own column is drawn, nothing of theirs is.
TEST_F(GraphPicture, SamplesOfAFarBaseTimeDrawNothingOnTheBelt)
{
    thermaltest::DayRecords d;
    d.base(kDay - 1'000'000'000'000'000).sample(0, 0, 2300, 2300, 2300);
    d.base(std::numeric_limits<std::int64_t>::min()).sample(0, 0, 2300, 2300, 2300);
    d.base(kDay).sample(0, 0, 2480, 2130, 2300).sample(0, 1, 2480, 2130, 2300);
    d.base(kDay + 1'000'000'000'000'000).sample(0, 0, 2300, 2300, 2300);
    // The largest base plus 255 seconds does not fit in 64 bits, which tests the sum of base and
    // offset as well as the mapping to x.
    d.base(std::numeric_limits<std::int64_t>::max()).sample(0, 255, 2300, 2300, 2300);
    const XARGraphPass pass = draw(inputFor(indexed(d), { { 0, true } }), 10, 20);
    // Only a lower bound is asked, which leaves open whether samples off the belt count as
    // segments.
    EXPECT_GE(pass.segments[0], 1);
    EXPECT_TRUE(near(picture.pixel(25, 97), QColor(200, 0, 0), 60)) << std::hex << picture.pixel(25, 97);
    // The far samples are at 23 degrees too, so a stray line from them would run along this row.
    // The day's own column covers only about x 20 to 30.
    for (int x : { 5, 200, 395 })
        EXPECT_TRUE(near(picture.pixel(x, 97), Qt::white, 0)) << x << " " << std::hex << picture.pixel(x, 97);
}

TEST_F(GraphPicture, CropWindowAndNoItemsDrawNothing)
{
    thermaltest::DayRecords d;
    d.base(kDay).sample(0, 0, 2300, 2300, 2300).sample(0, 1, 2300, 2300, 2300);
    XARGraphInput in = inputFor(indexed(d), { { 0, true } });
    in.cropMax = 20.0f; // every sample above the window
    EXPECT_EQ(draw(in, 10, 20).segments[0], 0);
    XARGraphInput none = inputFor(indexed(d), {});
    // The first draw may have left marks, so the image is cleared before the check for a missing
    // grid. The probed point is where the top grid line lies in the picture with two items.
    picture.fill(Qt::white);
    draw(none, 10, 20);
    EXPECT_TRUE(near(picture.pixel(20, 20), Qt::white, 0)); // no grid either
}

TEST(XARTimebeltGraph, CursorValuesAreTheRecordsOfTheCursorSecond)
{
    thermaltest::DayRecords d;
    // The sample at second 11 is a neighbour whose values must not appear for second 10.
    d.base(kDay + 3600).sample(0, 10, 2480, -350, 2725).sample(2, 10, 3000, 1000, 2000).sample(0, 11, 1, 1, 1);
    const auto day = indexed(d);
    const auto at = thermalCursorValues(*day, kDay, kDay + 3610);
    ASSERT_TRUE(at[0].valid);
    EXPECT_FLOAT_EQ(at[0].highest, 24.8f);
    EXPECT_FLOAT_EQ(at[0].lowest, -3.5f);
    EXPECT_FLOAT_EQ(at[0].mean, 27.25f);
    EXPECT_TRUE(at[2].valid);
    EXPECT_FALSE(at[1].valid);
    // One second before the record, the last second of the day before, and the first second of the
    // next day.
    for (std::int64_t t : { kDay + 3609, kDay - 1, kDay + 86'400 })
        EXPECT_FALSE(thermalCursorValues(*day, kDay, t)[0].valid) << t - kDay;
}

TEST(XARTimebeltGraph, LegendPlacement)
{
    struct Case {
        int index, width, beltHeight;
        float scale;
        std::optional<QRect> rect;
    };
    // Rows start at y 110 and are 16 apart; columns start at x 10 and are the width plus 5 apart.
    // Height 270 gives (270 - 110) / 16 = 10 rows, so index 12 sits at x 10 + 205 and y 110 + 32.
    // Height 125 falls one short of a row. The scale multiplies the finished rectangle and not the
    // row count: 215 * 1.5 = 322.5 rounds to 323.
    const Case cases[] = {
        { 12, 200, 270, 1.0f, QRect(215, 142, 200, 15) }, // 10 rows: column 1, row 2
        { 0, 200, 126, 1.0f, QRect(10, 110, 200, 15) },
        { 1, 200, 126, 1.0f, QRect(215, 110, 200, 15) },
        { 0, 200, 125, 1.0f, std::nullopt }, // no room for a row
        { 12, 200, 270, 1.5f, QRect(323, 213, 300, 23) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " at " << c.beltHeight << " x" << c.scale);
        EXPECT_EQ(thermalLegendRect(c.index, c.width, c.beltHeight, c.scale), c.rect);
    }
}
