// What the drawer paints: spans, events, ticks, marks, the clock box, the modes and the veil,
// checked at known pixels and left as pictures under test-output.
#include "TimebeltTestSupport.h"

#include "platform/Clock.h"
#include "playback/MTEventData.h"

#include <gtest/gtest.h>

#include <QColor>

#include <ctime>
#include <string>

using belttest::berlin;
using belttest::TimebeltTest;

namespace
{

const std::int64_t kDay = berlin(2024, 6, 12);
constexpr std::int64_t kH = 3600;

// Runs of columns on a line of the frame whose pixel satisfies the test.
std::vector<std::pair<int, int>> runs(const QImage& image, int y, const std::function<bool(QColor)>& test)
{
    std::vector<std::pair<int, int>> out;
    int start = -1;
    // Goes one column past the image, where the test counts as false, so that a run touching the
    // right edge is closed and recorded as well.
    for (int x = 0; x <= image.width(); ++x) {
        const bool on = x < image.width() && test(image.pixelColor(x, y));
        if (on && start < 0)
            start = x;
        if (!on && start >= 0) {
            out.emplace_back(start, x - start);
            start = -1;
        }
    }
    return out;
}

// The runs as "x+width" pairs, for a failure's message.
std::string describe(const std::vector<std::pair<int, int>>& found)
{
    std::string out;
    for (const auto& [x, width] : found)
        out += std::to_string(x) + "+" + std::to_string(width) + " ";
    return out;
}

// Bounds instead of one exact colour leave room for blending; a column mixed too far with the
// background does not count as part of a run.
bool spanGreen(QColor c)
{
    return c.green() > 120 && c.red() < 60 && c.blue() < 60;
}

bool eventRed(QColor c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

// Gives -1 for an empty list, which matches no expected level.
int maxLevel(const std::vector<TimebeltTick>& ticks)
{
    int level = -1;
    for (const auto& t : ticks)
        level = std::max(level, t.level);
    return level;
}

// One row (body 128 high at scale 1): rows of 8 centred in 116 below the 12 of tick room.
constexpr int kOneRowMiddle = 12 + 12 + 54 + 4;

TEST_F(TimebeltTest, AShortSpanIsDrawnTwoPixelsWideAndLongOnesToScale)
{
    makeBelt();
    // At zoom 1 a pixel is 117 s: 60 s is half a pixel, at four different sub-pixel phases;
    // 6000 s is 51.3 pixels.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    // The starts are 1270 s apart, about 10.85 pixels at 117 s a pixel, so each span falls on
    // another fraction of a pixel. Rounding both ends by themselves would make some of them
    // narrower than others.
    for (int i = 0; i < 4; ++i)
        spans.emplace_back(kDay + 10 * kH + 1200 + i * 1270, kDay + 10 * kH + 1260 + i * 1270);
    spans.emplace_back(kDay + 13 * kH + 600, kDay + 14 * kH + 3000);
    page.setSpans(0, spans);
    loadDay(kDay, kDay + 86400, { 0 });
    belt->setCursorTime(kDay + 12 * kH);
    const QImage frame = nextFrame();
    // Saved before the checks, so that a failing run still leaves its picture.
    zyntest::savePng(frame, "timebelt-short-span");
    const auto found = runs(frame, kOneRowMiddle, spanGreen);
    ASSERT_EQ(found.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        // The span's middle, 30 s after its start, is compared with the middle of the two drawn
        // columns, hence the + 1 on the run's first column.
        const double middle = belt->scale.bodyX(spans[std::size_t(i)].first + 30, kDay);
        EXPECT_NEAR(found[std::size_t(i)].first + 1, middle, 1.0) << i;
        EXPECT_EQ(found[std::size_t(i)].second, 2) << i;
    }
    // From 13:10 to 14:50 is 6000 s, or 51.3 pixels; the margin is for the rounding at both ends.
    EXPECT_NEAR(found[4].second, 6000 / 117.0, 1.5);
}

TEST_F(TimebeltTest, RunningEventsAreDrawnUpToAMinuteThenOneSecondWide)
{
    // The real time is needed because a running event's length is measured up to now. Starting the
    // range twelve hours earlier puts now in its middle.
    const std::int64_t now = std::time(nullptr);
    const std::int64_t start = now - 43200;
    makeBelt();
    page.setSpans(0, { { start, start + 86400 } });
    page.setSpans(1, { { start, start + 86400 } });
    loadDay(start, start + 86400, { 0, 1 });
    MTEventData events;
    std::vector<MTEventItem> records(3);
    records[0].startTime = now - 600; // ended: 30 s long
    records[0].duration = 30;
    records[1].startTime = now - 30; // running for 30 s
    // This duration marks an event that has not ended, so its length comes from the clock, here 30
    // s.
    records[1].duration = 0xFFFF;
    records[2].startTime = now - 300; // running for 5 minutes
    records[2].duration = 0xFFFF;
    // On the second channel, so that it is found alone on the second row.
    records[2].channel = 1;
    events.records.set(records.data(), static_cast<std::int32_t>(records.size() * MTEventItem::kBytes));
    events.rebuildIndex([](std::uint16_t n) { return int(n); });
    events.loaded = 1;
    belt->eventData = &events;
    belt->setZoom(65.0f); // 1.8 s a pixel; the clock box hides the left 170 pixels of the rows
    // Puts the events right of the clock box: with the centre at about 400, now - 600 falls near
    // column 289, now - 300 near 455 and now - 30 near 605.
    belt->setCursorTime(now - 400);
    const QImage frame = nextFrame();
    zyntest::savePng(frame, "timebelt-running-events");
    // Two rows of 8 with a gap of 1 take 17, centred in the 116 below the top margins: 24 + 49.5 =
    // 73.5. The second row starts 9 lower, and adding 4 samples the middle of a row.
    const float rowTop0 = 12 + 12 + (116 - 17) / 2.0f;
    const auto row0 = runs(frame, int(rowTop0 + 4), eventRed);
    const auto row1 = runs(frame, int(rowTop0 + 9 + 4), eventRed);
    const double pps = belt->scale.pixelsPerSecond;
    ASSERT_EQ(row0.size(), 2u) << describe(row0) << "centre " << belt->scale.centreX << ", " << pps
                               << " px/s";
    EXPECT_NEAR(row0[0].second, 30 * pps, 2.0); // the ended one
    // 30 s are about 16.7 pixels. The extra second's width is allowed because the clock may tick
    // between taking now and drawing.
    EXPECT_NEAR(row0[1].second, 30 * pps, 2.0 + pps); // running 30 s (a second may pass)
    ASSERT_EQ(row1.size(), 1u) << describe(row1);
    // Past a minute a running event shrinks to one second, 0.56 of a pixel here, and must still
    // show as one column.
    EXPECT_EQ(row1[0].second, 1); // running 5 min: 1 s, under a pixel
    EXPECT_NEAR(row1[0].first, belt->scale.bodyX(now - 300, start), 1.5);
    // The events end with this test's body, before the fixture's belt does.
    belt->eventData = nullptr;
}

TEST_F(TimebeltTest, TickLevelsFollowTheZoom)
{
    makeBelt();
    loadDay(kDay, kDay + 86400, { 0 });
    struct Case {
        float zoom;
        int maxLevel;
        int firstSpacing; // seconds between the first two ticks of the deepest level
    } cases[] = { { 1.0f, 0, 3600 }, { 4.0f, 1, 3600 }, { 30.0f, 3, 300 }, { 10000.0f, 6, 10 } };
    for (const Case& c : cases) {
        belt->setZoom(c.zoom);
        belt->setCursorTime(kDay + 9 * kH + 600);
        // Works on a captured state and a width, so the ticks can be checked without painting.
        const auto ticks = MTTimebeltSlim::tickMarks(belt->captureState(), belt->width());
        EXPECT_EQ(maxLevel(ticks), c.maxLevel) << c.zoom;
        std::vector<std::int64_t> deepest;
        for (const auto& t : ticks)
            if (t.level == c.maxLevel)
                deepest.push_back(t.time);
        ASSERT_GE(deepest.size(), 2u) << c.zoom;
        // A multiple is enough, since the list holds only ticks of the deepest level and a place
        // between two of them may belong to a coarser one.
        EXPECT_EQ((deepest[1] - deepest[0]) % c.firstSpacing, 0) << c.zoom;
        for (const auto& t : ticks) {
            EXPECT_GE(t.x, -20);
            EXPECT_LE(t.x, belt->width());
            // Ticks must use the same conversion from time to column as the scale, or they would
            // drift from the recordings beneath them.
            EXPECT_NEAR(t.x, belt->scale.bodyX(t.time, kDay), 1e-6);
        }
        const int rightSide = nextFrame().width(); // frames keep painting at every zoom
        EXPECT_EQ(rightSide, 800);
    }
    // Ticks of the next day are dim while the centre is inside the day.
    belt->setZoom(1.0f);
    // At this zoom the hour before the day and the hour after it can be in view, so both bounds of
    // the bright part matter.
    for (const auto& t : MTTimebeltSlim::tickMarks(belt->captureState(), belt->width()))
        EXPECT_EQ(t.bright, t.time < kDay + 86400 && t.time >= kDay) << t.time - kDay;
}

struct PictureCase {
    const char* name;
    float zoom;
    int mode;
    bool change; // an autumn change day
    bool disabled;
};

TEST_F(TimebeltTest, PicturesOfTheBeltAtBothScales)
{
    const PictureCase cases[] = {
        { "zoom1", 1.0f, 0, false, false },
        { "zoom4", 4.0f, 0, false, false },
        { "zoommax", 10000.0f, 0, false, false },
        { "changeday", 26.0f, 0, true, false },
        { "preview1", 26.0f, 1, false, false },
        { "preview2", 26.0f, 2, false, false },
        { "disabled", 4.0f, 0, false, true },
    };
    for (float scale : { 1.0f, 1.5f }) {
        for (const PictureCase& c : cases) {
            // A new belt for each picture, sized with the scale, so that no zoom, mark or fade is
            // carried over from the case before.
            makeBelt(int(900 * scale), int(140 * scale), scale, [](MTTimebeltSlim& b) {
                b.showSpeedButton = true;
                b.showRewindButtons = true;
            });
            const std::int64_t day = c.change ? berlin(2024, 10, 27) : kDay;
            // The first recording moves one hour later with each channel and the second grows by
            // ten minutes, so the rows can be told apart in the picture.
            for (int ch = 0; ch < 4; ++ch)
                page.setSpans(ch, { { day + (1 + ch) * kH, day + (5 + ch) * kH }, { day + 8 * kH, day + 9 * kH + ch * 600 },
                                      { day + 13 * kH, day + 20 * kH } });
            // The autumn change day has 25 hours, 90000 s.
            loadDay(day, day + (c.change ? 90000 : 86400), { 0, 1, 2, 3 });
            MTEventData events;
            std::vector<MTEventItem> records(3);
            records[0] = {};
            records[0].startTime = day + 8 * kH + 300;
            records[0].duration = 120;
            records[0].type = 1;
            records[1].startTime = day + 8 * kH + 1200;
            records[1].duration = 600;
            records[1].channel = 1;
            records[2].startTime = day + 14 * kH;
            records[2].duration = 1800;
            records[2].channel = 2;
            events.records.set(records.data(), static_cast<std::int32_t>(records.size() * MTEventItem::kBytes));
            events.rebuildIndex([](std::uint16_t n) { return int(n); });
            events.loaded = 1;
            belt->eventData = &events;
            // Created before the channel is selected, so that the fade this starts can be finished
            // by advancing the clock by hand instead of waiting.
            platform::ManualClock clock;
            belt->selectChannel(1);
            clock.advanceMs(1000);
            ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->fadeRunning; }));
            belt->setZoom(c.zoom);
            // On the change day this is the first 02:30, half an hour before the clock goes back.
            // Otherwise it is 08:15, near the events at 08:05 and 08:20.
            belt->setCursorTime(c.change ? day + 2 * kH + 1800 : day + 8 * kH + 900);
            belt->setExportRangeStart(belt->cursorTime - 600);
            belt->setExportRangeEnd(belt->cursorTime + 900);
            belt->nextRecordingTime = belt->cursorTime + 1200;
            if (c.mode != 0) {
                // The preview's range, focus and mark are set before the mode is switched, so that
                // the change of mode starts with them in place.
                belt->setPreviewRange(belt->cursorTime - 1200, 300, 9, false);
                belt->previewFocusTime = c.mode == 2 ? belt->cursorTime : 0;
                belt->previewMarkTime = c.mode == 1 ? belt->cursorTime - 600 : 0;
                belt->setControlMode(1);
                // Mode 2 is reached through mode 1, whose fade must have ended first; otherwise
                // the picture would catch a mixture of two changes.
                if (c.mode == 2) {
                    clock.advanceMs(1000);
                    ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->fadeRunning; }));
                    belt->setControlMode(2);
                }
                clock.advanceMs(300); // half way through the second phase
            }
            // Disabled last, so that the steps above act on an enabled belt and the veil lies over
            // the finished picture.
            belt->setDisabled(c.disabled);
            const QImage frame = nextFrame();
            const QString name = QString("timebelt-%1-%2").arg(c.name).arg(scale == 1.0f ? "100" : "150");
            zyntest::savePng(frame, name);
            // Grey at alpha 100 over the overview strip's dark bottom left corner lifts it.
            const QColor veilProbe = frame.pixelColor(int(3 * scale), belt->overviewArea.bottom - 1);
            if (c.disabled)
                EXPECT_GT(veilProbe.red(), 40) << name.toStdString();
            else
                EXPECT_LT(veilProbe.red(), 40) << name.toStdString();
            // The events are local to this pass of the loop, while the belt lives on until the
            // next one is made.
            belt->eventData = nullptr;
        }
    }
}

} // namespace
