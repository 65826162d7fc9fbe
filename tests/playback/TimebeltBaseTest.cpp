// The belt's day, play state, marks and span queries, driven through a recording test page.
#include "TimebeltTestSupport.h"

#include "playback/MTEventData.h"
#include "video/stream/CPlaybackSpanLists.h"

#include <gtest/gtest.h>

#include <thread>

using belttest::berlin;
using belttest::TimebeltTest;

namespace
{

const std::int64_t kDay = berlin(2024, 6, 12); // an ordinary summer day
constexpr std::int64_t kH = 3600;

TEST_F(TimebeltTest, SettingADayComputesItsRangeResetsMarksAndAsksForTheWholeRange)
{
    // The mark is set before loading to show that a new day clears it, and the call list is
    // emptied so that the first recorded calls belong to the load.
    makeBelt();
    belt->setExportRangeStart(kDay + 100);
    page.calls.clear();
    loadDay(kDay, kDay + 86400, { 0, 1 });
    EXPECT_EQ(belt->rangeStart, kDay - kH);
    EXPECT_EQ(belt->rangeEnd, kDay + 86400 + kH);
    EXPECT_EQ(belt->viewDayStart, kDay);
    EXPECT_EQ(belt->viewLength, 86400);
    EXPECT_EQ(belt->exportMarkStart, 0);
    // The query is anchored at the day's start: one extra hour before it, and the 24 hours plus
    // one extra hour after it, 26 hours in all.
    EXPECT_EQ(page.lastBefore, 3600);
    EXPECT_EQ(page.lastAfter, 86400 + 3600);
    const std::vector<std::string> first(page.calls.begin(), page.calls.begin() + 3);
    EXPECT_EQ(first, (std::vector<std::string> { "setSlowMode 0", "setPlaySpeed 1.00", "setPlaySpeed 1.00" }));
    // No spans at all: the cursor goes to noon of the day and nothing plays.
    EXPECT_TRUE(page.called("stopStreams"));
    EXPECT_EQ(belt->cursorTime, berlin(2024, 6, 12, 12));
    EXPECT_FALSE(belt->hasRecordings);
    EXPECT_TRUE(belt->paused());
    EXPECT_TRUE(belt->playingNormal()); // play disabled: nothing to play
}

TEST_F(TimebeltTest, ChangeDaysShiftTheOverviewEndAndAskForTheirLastExtraHour)
{
    // The flag is also true for the July day, which has its usual 24 hours, so it does not by
    // itself mean that a day is longer or shorter. Only the real length moves the end: 82800 +
    // 3600 = 86400 in March and 90000 + 3600 = 93600 in October.
    struct Case {
        std::int64_t start, end;
        bool dst;
        double overviewEnd;
        std::int32_t after;
    } cases[] = {
        { berlin(2024, 1, 10), berlin(2024, 1, 11), false, 90000, 90000 },
        { berlin(2024, 3, 31), berlin(2024, 4, 1), true, 90000 - 3600, 82800 + 3600 }, // 23 hours
        { berlin(2024, 10, 27), berlin(2024, 10, 28), true, 90000 + 3600, 90000 + 3600 }, // 25 hours
        { berlin(2024, 7, 1), berlin(2024, 7, 2), true, 90000, 90000 },
    };
    // One belt serves all rows, so each load must replace the offsets of the one before: July
    // follows October and has to return to 90000.
    makeBelt();
    for (const Case& c : cases) {
        loadDay(c.start, c.end, { 0 });
        EXPECT_EQ(belt->dstInRange, c.dst) << c.start;
        EXPECT_DOUBLE_EQ(belt->scale.overviewEndOffset, c.overviewEnd) << c.start;
        EXPECT_EQ(page.lastAfter, c.after) << c.start;
    }
}

TEST_F(TimebeltTest, MarksSwapWhenOutOfOrderAndZeroNeverTakesPart)
{
    struct Step {
        bool start;
        std::int64_t time;
        std::int64_t expectStart, expectEnd;
    };
    // In the third row a start of 950 replaces 100 and then lies behind the end of 900, so the two
    // swap to 900 and 950 and the 100 is gone. In the last two rows zero means no mark: 500 and 0
    // are not swapped although 0 is smaller.
    const std::vector<std::vector<Step>> cases = {
        { { true, 500, 500, 0 }, { false, 300, 300, 500 } },
        { { false, 300, 0, 300 }, { true, 500, 300, 500 } },
        { { true, 100, 100, 0 }, { false, 900, 100, 900 }, { true, 950, 900, 950 } },
        { { true, 500, 500, 0 }, { false, 0, 500, 0 } },
        { { false, 500, 0, 500 }, { true, 0, 0, 500 } },
    };
    makeBelt();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Written directly, because the setters would apply the ordering rule to what the previous
        // row left behind.
        belt->exportMarkStart = belt->exportMarkEnd = 0;
        for (const Step& s : cases[i]) {
            if (s.start)
                belt->setExportRangeStart(s.time);
            else
                belt->setExportRangeEnd(s.time);
            EXPECT_EQ(belt->exportMarkStart, s.expectStart) << "case " << i;
            EXPECT_EQ(belt->exportMarkEnd, s.expectEnd) << "case " << i;
        }
    }
}

TEST_F(TimebeltTest, PlayStateTransitionsCallThePageOnlyWhenTheyChangeSomething)
{
    makeBelt();
    page.setSpans(0, { { kDay + 1000, kDay + 5000 } });
    loadDay(kDay, kDay + 86400, { 0 });
    page.calls.clear();
    // Loading leaves the belt paused, so pausing again must not reach the page.
    belt->pausePlay(); // already paused
    EXPECT_TRUE(page.calls.empty());
    belt->resumePlay();
    EXPECT_EQ(page.calls, (std::vector<std::string> { "resumePlayback " + std::to_string(belt->cursorTime) }));
    EXPECT_FALSE(belt->paused());
    EXPECT_TRUE(belt->playingNormal());
    belt->resumePlay(); // playing at normal speed already
    // Still the one call from the first resume: a second resume at normal speed changes nothing
    // and is not sent.
    EXPECT_EQ(page.calls.size(), 1u);
    belt->stopForStep();
    EXPECT_EQ(page.last(), "stopStreams");
    EXPECT_TRUE(belt->paused());
    EXPECT_FALSE(belt->playingNormal());
    // Chosen before playing, so that playback starts while a speed other than 1 is selected.
    belt->speeds.selectSpeed(2.0f);
    belt->playFromTime(kDay + 2000);
    EXPECT_EQ(page.last(), "playFrom " + std::to_string(kDay + 2000));
    EXPECT_EQ(belt->cursorTime, kDay + 2000);
    EXPECT_FALSE(belt->paused());
    EXPECT_FALSE(belt->playingNormal()); // at x2 the play button still acts
    belt->switchSlowMode(false);
    // Leaving slow mode sends the selected speed again, here 2, and not 1.
    EXPECT_EQ(page.last(), "setPlaySpeed 2.00");
    belt->setExportRangeStart(kDay + 10);
    belt->setExportRangeEnd(kDay + 20);
    belt->exportMarkedRange();
    EXPECT_EQ(page.last(), "exportVideo " + std::to_string(kDay + 10) + " " + std::to_string(kDay + 20));
    // Exporting also stops playback, which had been running since the jump to kDay + 2000.
    EXPECT_TRUE(belt->paused());
}

TEST_F(TimebeltTest, CursorOutsideTheRangeIsKeptAndInsideItAdvancesTheEventCursors)
{
    makeBelt();
    loadDay(kDay, kDay + 86400, { 0 });
    MTEventData events;
    MTEventItem e {};
    e.startTime = kDay + 600;
    e.duration = 60;
    e.channel = 0;
    events.records.set(&e, MTEventItem::kBytes);
    events.rebuildIndex([](std::uint16_t n) { return int(n); });
    // The event cursors are put before the event, which lasts from 600 to 660. Finding it active
    // at 630 later therefore shows that moving the belt's cursor advanced them.
    events.seekAll(kDay);
    belt->eventData = &events;
    const std::int64_t before = belt->cursorTime;
    // The range is half open: one second before its start is refused and so is the end itself,
    // while the start, tried below, is accepted. A refused time leaves the cursor as it was.
    EXPECT_FALSE(belt->setCursorTime(kDay - kH - 1));
    EXPECT_FALSE(belt->setCursorTime(kDay + 86400 + kH));
    EXPECT_EQ(belt->cursorTime, before);
    EXPECT_TRUE(belt->setCursorTime(kDay - kH));
    EXPECT_TRUE(belt->setCursorTime(kDay + 630));
    EXPECT_EQ(belt->cursorTime, kDay + 630);
    EXPECT_EQ(events.cursorOf(0)->activeCopy().size(), 1u);
    // The events live in this test's body but the belt belongs to the fixture and outlives them,
    // so the pointer is cleared first.
    belt->eventData = nullptr;
}

TEST_F(TimebeltTest, CentringPlaysTheMiddleOfTheRecordingsOrKeepsTheCursorsTimeOfDay)
{
    makeBelt(800, 140, 1.0f, [](MTTimebeltSlim& b) { b.showSpeedButton = true; });
    page.setSpans(0, { { kDay + 2 * kH, kDay + 4 * kH } });
    page.setSpans(1, { { kDay + 10 * kH, kDay + 12 * kH } });
    loadDay(kDay, kDay + 86400, { 0, 1 });
    // Seven hours is halfway between the earliest start (2 h) and the latest end (12 h) over both
    // channels, although neither has a recording there.
    EXPECT_TRUE(page.called("setPlayPosition " + std::to_string(kDay + 7 * kH)));
    EXPECT_TRUE(belt->hasRecordings);
    EXPECT_TRUE(belt->paused());
    EXPECT_FALSE(belt->playingNormal());
    EXPECT_FALSE(belt->button(1005)->disabled);
    // The next day keeps 07:00 server time.
    const std::int64_t next = berlin(2024, 6, 13);
    // The new recording is at 20:00, so a belt that centred on recordings again would not stay at
    // 07:00.
    page.setSpans(0, { { next + 20 * kH, next + 21 * kH } });
    loadDay(next, next + 86400, { 0, 1 });
    EXPECT_EQ(page.last(), "setPlayPosition " + std::to_string(next + 7 * kH));
    // Recordings only outside the range count as none.
    page.setSpans(0, { { next - 30 * kH, next - 29 * kH } });
    page.setSpans(1, {});
    loadDay(next, next + 86400, { 0, 1 });
    EXPECT_FALSE(belt->hasRecordings);
    EXPECT_TRUE(belt->button(1005)->disabled);
    // Without recordings the kept 07:00 is given up and the cursor goes to noon.
    EXPECT_EQ(belt->cursorTime, berlin(2024, 6, 13, 12));
}

// A span refresh on the autumn change day keeps a cursor in the repeated hour where it is: the
// second 02:30 does not become the first.
TEST_F(TimebeltTest, ARefreshKeepsACursorInTheRepeatedAutumnHour)
{
    constexpr std::int64_t kAutumn = 1'729'990'800; // 2024-10-27 01:00 UTC: 03:00 summer time is 02:00 again
    makeBelt();
    const std::int64_t day = berlin(2024, 10, 27);
    // Six hours from midnight reach three hours past the change, so the recording covers all the
    // cursor times tried below. They lie 2.5, 3.5 and 4.5 hours after midnight.
    page.setSpans(0, { { day, day + 6 * kH } });
    loadDay(day, day + 25 * kH, { 0 });
    struct Case {
        const char* what;
        std::int64_t cursor;
    };
    const Case cases[] = {
        { "first 02:30 (summer time)", kAutumn - 1800 },
        { "second 02:30 (winter time)", kAutumn + 1800 },
        { "03:30, after the change", kAutumn + 5400 },
    };
    for (const Case& c : cases) {
        belt->setCursorTime(c.cursor);
        // Loading the same day again must keep the exact second. Going through the wall clock
        // would not do, as 02:30 stands for two different times on this day.
        loadDay(day, day + 25 * kH, { 0 });
        EXPECT_EQ(page.last(), "setPlayPosition " + std::to_string(c.cursor)) << c.what;
    }
    // The next day takes the wall-clock time, which it has once.
    belt->setCursorTime(kAutumn + 1800);
    const std::int64_t next = berlin(2024, 10, 28);
    page.setSpans(0, { { next, next + 6 * kH } });
    loadDay(next, next + 24 * kH, { 0 });
    // The second 02:30 is 3.5 hours after the autumn day's midnight. Carrying over those elapsed
    // seconds would give 03:30; carrying over the clock time gives 02:30.
    EXPECT_EQ(page.last(), "setPlayPosition " + std::to_string(berlin(2024, 10, 28, 2, 30)));
}

// A new server's settings after reset: the drawn span, the drag limits and the play speeds
// follow them as the loaded range does.
TEST_F(TimebeltTest, ResetTakesTheNewExtraHoursAndPlaySpeedsWhole)
{
    makeBelt();
    // The defaults of one extra hour on both sides: 24 + 1 + 1. With five hours after, the same
    // sum below is 24 + 1 + 5 = 30.
    ASSERT_DOUBLE_EQ(belt->scale.totalSpan, 26 * kH);
    // The settings are written to the fields first and the reset then applies them together, so
    // that the scale and the loaded range cannot disagree.
    belt->extraHoursBefore = 1;
    belt->extraHoursAfter = 5;
    belt->playSpeedsText = L"1,8";
    belt->reset();
    page.setSpans(0, { { kDay + 2 * kH, kDay + 4 * kH } });
    loadDay(kDay, kDay + 86400, { 0 });
    EXPECT_EQ(belt->rangeStart, kDay - kH);
    EXPECT_EQ(belt->rangeEnd, kDay + 86400 + 5 * kH);
    EXPECT_DOUBLE_EQ(belt->scale.totalSpan, 30 * kH); // as loaded
    EXPECT_DOUBLE_EQ(belt->scale.rangeStartOffset, -kH);
    EXPECT_DOUBLE_EQ(belt->scale.overviewEndOffset, 86400 + 5 * kH); // a drag reaches the range's end
    std::vector<float> speeds;
    // The text "1,8" must give exactly these two speeds, with nothing left of the former list.
    for (const auto& item : belt->speeds.items)
        speeds.push_back(item.speed);
    EXPECT_EQ(speeds, std::vector<float>({ 1.0f, 8.0f }));
}

TEST_F(TimebeltTest, RecordingLookupsReadTheSelectedChannelsBlock)
{
    makeBelt();
    // The server answers channel 7 before channel 3; row 0 is channel 3.
    page.reverseOrder = true;
    page.setSpans(7, { { kDay + 100, kDay + 200 } });
    page.setSpans(3, { { kDay + 1000, kDay + 1100 }, { kDay + 3000, kDay + 3100 } });
    loadDay(kDay, kDay + 86400, { 3, 7 });
    belt->setZoom(26.0f); // 1 hour across 800 pixels: 4.5 s a pixel
    // With no channel selected a recording of any channel counts, and this one belongs to channel
    // 7.
    EXPECT_TRUE(belt->isTimeInRecording(kDay + 150));
    EXPECT_FALSE(belt->isTimeInRecording(kDay + 200)); // end is outside
    // Takes a row, not a channel number. Row 0 is channel 3, whose block came second in the reply,
    // so a lookup by reply order would read channel 7 and fail the next two checks.
    belt->selectChannel(0);
    EXPECT_FALSE(belt->isTimeInRecording(kDay + 150));
    EXPECT_TRUE(belt->isTimeInRecording(kDay + 1000));
    struct Case {
        // At 4.5 s a pixel, 50 pixels are 225 s: the start 200 s ahead is found and the one 300 s
        // ahead is not. A limit of zero lifts the bound, and a result of zero means nothing was
        // found.
        std::int64_t time;
        std::int32_t maxPixels;
        std::int64_t expected;
    } cases[] = {
        { kDay + 1050, 50, kDay + 1050 }, // inside a span: the time itself
        { kDay + 800, 50, kDay + 1000 }, // 200 s = 44 px ahead
        { kDay + 700, 50, 0 }, // 300 s = 67 px: too far
        { kDay + 700, 0, kDay + 1000 }, // no pixel limit
        { kDay + 3200, 0, 0 }, // nothing after
    };
    for (const Case& c : cases)
        EXPECT_EQ(belt->findRecordingNear(c.time, c.maxPixels), c.expected) << c.time - kDay;
    // Back to all channels, where the next start after kDay + 50 is channel 7's at kDay + 100,
    // ahead of channel 3's at kDay + 1000.
    belt->selectChannel(-1);
    EXPECT_EQ(belt->findRecordingNear(kDay + 50, 0), kDay + 100);
}

TEST_F(TimebeltTest, WithoutChannelsTheReadyMessageStillComesAndFindsNothing)
{
    makeBelt();
    loadDay(kDay, kDay + 86400, {});
    EXPECT_EQ(page.queries.load(), 0);
    EXPECT_FALSE(belt->hasRecordings);
    // Zero is the answer for nothing found even with no pixel limit.
    EXPECT_EQ(belt->findRecordingNear(kDay, 0), 0);
}

TEST_F(TimebeltTest, ABlockedQueryLeavesTheOldSpansReadableAndDestructionIsClean)
{
    CPlaybackSpanLists lists;
    makeBelt();
    belt->setSpanLists(&lists);
    page.setSpans(0, { { kDay + 1000, kDay + 2000 } });
    loadDay(kDay, kDay + 86400, { 0 });
    EXPECT_EQ(lists.nextSpanStartAfter(0, kDay), kDay + 1000);

    // Closed before the new range is set, so that the query cannot finish before the checks below.
    page.latch.close();
    page.setSpans(0, { { kDay + 5000, kDay + 6000 } });
    channels = { 0 };
    belt->setChannelsAndRange(&channels, nullptr, kDay, kDay + 86400, false);
    // Waits until the query really stands at the latch; otherwise the checks could pass simply
    // because it had not begun. The flag is shared with the querying thread and is read under the
    // latch's lock.
    ASSERT_TRUE(zyntest::pumpUntil([&] {
        std::lock_guard g(page.latch.lock);
        return page.latch.waiting;
    }));
    // Drawing, painting and the lookups go on with the old spans.
    belt->requestRedraw(true);
    // Taken after the redraw request, so a rendered serial at least this high proves that a frame
    // was drawn while the query was blocked.
    const std::uint64_t serial = belt->requestSerial();
    ASSERT_TRUE(zyntest::pumpUntil([&] { return belt->renderedSerial() >= serial; }));
    belt->repaint();
    // kDay + 1500 lies only in the old recording and kDay + 5500 only in the new one, so the pair
    // tells which spans are in use.
    EXPECT_TRUE(belt->isTimeInRecording(kDay + 1500));
    EXPECT_FALSE(belt->isTimeInRecording(kDay + 5500));
    EXPECT_EQ(belt->findRecordingNear(kDay + 1200, 0), kDay + 1200);
    EXPECT_EQ(lists.nextSpanStartAfter(0, kDay), kDay + 1000);
    // Destroyed while the query still waits: the stop ends it.
    belt.reset();
    // The lists hold spans of their own and must still answer once the belt is gone.
    EXPECT_EQ(lists.nextSpanStartAfter(0, kDay), kDay + 1000);
}

TEST_F(TimebeltTest, AReleasedQuerySwapsInTheNewSpansAndHandsACopyToThePlaybackItems)
{
    CPlaybackSpanLists lists;
    makeBelt();
    belt->setSpanLists(&lists);
    page.setSpans(0, { { kDay + 1000, kDay + 2000 } });
    loadDay(kDay, kDay + 86400, { 0 });
    page.latch.close();
    page.setSpans(0, { { kDay + 5000, kDay + 6000 } });
    // Noted before the request, so that the wait below ends with this query's ready message and
    // not with that of the first load.
    const int ready = belt->readyCount();
    belt->setChannelsAndRange(&channels, nullptr, kDay, kDay + 86400, false);
    ASSERT_TRUE(zyntest::pumpUntil([&] {
        std::lock_guard g(page.latch.lock);
        return page.latch.waiting;
    }));
    page.latch.open();
    ASSERT_TRUE(zyntest::pumpUntil([&] { return belt->readyCount() > ready; }));
    EXPECT_FALSE(belt->isTimeInRecording(kDay + 1500));
    EXPECT_TRUE(belt->isTimeInRecording(kDay + 5500));
    // The playback lists change together with the belt: both now answer from the new recording.
    EXPECT_EQ(lists.nextSpanStartAfter(0, kDay), kDay + 5000);
    EXPECT_GE(belt->freeBlocks.size(), 1u); // the old block went back to the pool
}

TEST_F(TimebeltTest, AQueryThatReachesNoServerKeepsTheSpansAndEndsTheLoading)
{
    makeBelt();
    page.setSpans(0, { { kDay + 1000, kDay + 2000 } });
    loadDay(kDay, kDay + 86400, { 0 });
    EXPECT_FALSE(belt->loadingSpans());

    page.unreachable = true;
    page.latch.close();
    // An attempt that reaches no server does not count as a query, so this number must be the same
    // at the end.
    const int queries = page.queries.load();
    belt->setChannelsAndRange(&channels, nullptr, kDay, kDay + 86400, false);
    // Loading is reported as soon as the range is set, before the query has been seen waiting.
    EXPECT_TRUE(belt->loadingSpans());
    ASSERT_TRUE(zyntest::pumpUntil([&] {
        std::lock_guard g(page.latch.lock);
        return page.latch.waiting;
    }));
    EXPECT_TRUE(belt->loadingSpans());
    page.latch.open();
    // The wait is on the loading state, which has to end on failure too; the old recording must
    // then still be found.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->loadingSpans(); }));
    EXPECT_EQ(page.queries.load(), queries);
    EXPECT_TRUE(belt->isTimeInRecording(kDay + 1500));
}

} // namespace
