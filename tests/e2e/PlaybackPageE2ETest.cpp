// The playback page in the live main window, logged in to an in-process zynsim, offscreen: the
// belt's spans are the simulator's timeline, the calendar's marks its recorded days, the latest
// record and the faults of requests 35, 32 and 15 as the page shows them, recorded video played
// through the clock, and the preview strip opened from a tile.
#include "E2eSupport.h"

#include "app/live/CDlgMainLive.h"
#include "core/CFLanguage.h"
#include "core/CFZonedTime.h"
#include "events/MTEventToolDlg.h"
#include "playback/CDlgMainPlayVideo.h"
#include "playback/MTTimebeltSlim.h"
#include "playback/PlaybackModule.h"
#include "server/CSetupData.h"
#include "SimTimeline.h"
#include "media/TestPattern.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace e2e;

namespace
{

class PlaybackPageE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        CFLanguage::instance().load("zyn", L"__");
    }
    void TearDown() override
    {
        if (live)
            live->platform::Window::close();
        live.reset();
        CClientProfile::instance().currentAccount = nullptr;
        SimFixture::TearDown();
    }

    // The simulator started with these options, the live window connected to it and the playback
    // page shown with channels 0..3 on the day two days before the recordings end.
    void startWith(sim::SimOptions o)
    {
        startSim(o);
        AppModules modules;
        installEventWindows(modules);
        installPlayback(modules);
        live = livePageForSim(modules);
        live->connectServer();
        ASSERT_TRUE(live->connected);
        page = dynamic_cast<CDlgMainPlayVideo*>(live->playbackPage);
        ASSERT_NE(page, nullptr);
        page->resize(1024, 768);
        CDlgMain::showPlaybackPage();
        ASSERT_TRUE(pumpUntil([&] { return CDlgMain::shownMainPage == page; }));
        belt = page->timebelt.get();
        page->onDateSelected(page->calendar.get(), kNow - 2 * 86400);
        selectChannels({ 0, 1, 2, 3 });
    }

    void selectChannels(const std::vector<int>& list)
    {
        page->plainList->selectChannels(list);
        page->selectionChanged(page->plainList.get());
        waitForSpans();
    }

    void waitForSpans()
    {
        ASSERT_TRUE(pumpUntil([&] { return !belt->loadingSpans(); }, 20000));
        zyntest::pumpEvents(20);
    }

    // The belt's spans by channel, as absolute [start, end).
    std::map<int, std::vector<sim::Span>> beltSpans()
    {
        std::map<int, std::vector<sim::Span>> out;
        for (const TimebeltSpanBlock& b : belt->spanSnapshot()) {
            auto& list = out[b.channelIndex];
            for (const MTRecordingSpan& s : b.spans)
                list.push_back({ b.baseTime + s.start, b.baseTime + s.end });
        }
        return out;
    }

    static sim::SimOptions spanOptions()
    {
        sim::SimOptions o = options();
        o.channels = sim::SimOptions::channelsFromKinds("vvvv");
        return o;
    }

    std::unique_ptr<CDlgMainLive> live;
    CDlgMainPlayVideo* page = nullptr;
    MTTimebeltSlim* belt = nullptr;
};

} // namespace

TEST_F(PlaybackPageE2E, EachBeltRowIsTheTimelineOverTheLoadedRange)
{
    for (const char* order : { "asked", "reversed" }) {
        sim::SimOptions o = spanOptions();
        o.spanSectionOrder = order;
        startWith(o);
        // A Berlin day: the belt's range is that day and its extra hours.
        const auto [dayStart, dayEnd] = std::make_pair(page->dayStart, page->dayEnd);
        EXPECT_EQ(belt->rangeStart, dayStart - 3600);
        EXPECT_EQ(belt->rangeEnd, dayEnd + 3600);
        const auto rows = beltSpans();
        ASSERT_EQ(rows.size(), 4u) << order;
        for (int c = 0; c < 4; ++c) {
            const std::vector<sim::Span> expected = sim->timeline().spans(c, belt->rangeStart, belt->rangeEnd);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(rows.at(c), expected) << order << " channel " << c;
        }
        live->platform::Window::close();
        live.reset();
        sim->stop();
    }
}

TEST_F(PlaybackPageE2E, TheLongDayOfTheAutumnChangeIsLoadedWhole)
{
    sim::SimOptions o = spanOptions();
    o.now = 1'729'994'400 + 3 * 86400; // three days after 2024-10-27
    startWith(o);
    CFZonedTime noon;
    ASSERT_TRUE(noon.setServerTime(2024, 10, 27, 12, 0, 0));
    page->onDateSelected(page->calendar.get(), std::int64_t(noon.utcSeconds));
    waitForSpans();
    EXPECT_EQ(page->dayEnd - page->dayStart, 25 * 3600);
    const auto rows = beltSpans();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.at(1), sim->timeline().spans(1, belt->rangeStart, belt->rangeEnd));
}

TEST_F(PlaybackPageE2E, AStalledReplyKeepsThePageAnsweringWithTheOldSpans)
{
    sim::SimOptions o = spanOptions();
    o.stallMs = 2600;
    startWith(o);
    const auto before = beltSpans();
    ASSERT_EQ(before.size(), 4u);
    const sim::Span first = before.at(0).front();

    sim->faults().set(35, sim::Fault::Stall, 1);
    page->selectionChanged(page->plainList.get());
    ASSERT_TRUE(belt->loadingSpans());
    EXPECT_FALSE(page->canLeavePage());
    zyntest::pumpEvents(300);
    EXPECT_TRUE(belt->isTimeInRecording(first.start));
    EXPECT_FALSE(page->canLeavePage());
    waitForSpans();
    EXPECT_TRUE(page->canLeavePage());
}

TEST_F(PlaybackPageE2E, ARequestClosedAfterTwoSectionsGivesTwoRows)
{
    sim::SimOptions o = spanOptions();
    o.spanSectionsBeforeClose = 2;
    startWith(o);
    const auto rows = beltSpans();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(1), sim->timeline().spans(1, belt->rangeStart, belt->rangeEnd));
}

TEST_F(PlaybackPageE2E, CalendarMarksAreTheRecordedDaysAndRefusalsChangeNothing)
{
    startWith(spanOptions());
    CFZonedTime month;
    month.utcSeconds = std::uint64_t(kNow);
    month.update();
    UICalendarDayMarks marks {};
    std::int64_t first = 0, last = 0;
    page->calendarProvider.loadMonth(month, marks, &first, &last);
    const auto masks = sim->recordings().dayMasks(month.serverTime.year, month.serverTime.month);
    ASSERT_GE(masks.size(), 4u);
    UICalendarDayMarks expected {};
    for (std::size_t c = 0; c < masks.size(); ++c)
        for (int d = 0; d < 31; ++d)
            if (masks[c] & (1u << d))
                expected[std::size_t(d)] |= c < 4 ? 7 : 3;
    EXPECT_EQ(marks, expected);
    EXPECT_NE(std::count(marks.begin(), marks.end(), 7), 0);
    EXPECT_EQ(last, sim->recordings().lastRecorded());

    sim->faults().set(32, sim::Fault::Refuse, 1);
    UICalendarDayMarks untouched {};
    untouched[0] = 1;
    std::int64_t a = 5, b = 6;
    page->calendarProvider.loadMonth(month, untouched, &a, &b);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 0), 30);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
}

TEST_F(PlaybackPageE2E, LatestRecordPutsTheCursorFiveSecondsBeforeWithoutPlaying)
{
    startWith(spanOptions());
    sim->faults().set(15, sim::Fault::Refuse, 1);
    const std::int64_t cursor = belt->cursorTime;
    const std::int64_t day = page->dayStart;
    page->onTitleClicked(page->calendar.get());
    EXPECT_EQ(belt->cursorTime, cursor);
    EXPECT_EQ(page->dayStart, day);
    EXPECT_FALSE(belt->loadingSpans()); // no new day or range asked for

    page->onTitleClicked(page->calendar.get());
    waitForSpans();
    const std::int64_t latest = sim->recordings().lastRecorded();
    EXPECT_EQ(belt->cursorTime, latest - 5);
    EXPECT_LE(page->dayStart, latest - 5);
    EXPECT_GT(page->dayEnd, latest - 5);
    EXPECT_FALSE(page->dispenser.playing());
}

TEST_F(PlaybackPageE2E, DayEventsReachTheStoreAndAPendingEventOpensItsChannelAndTime)
{
    sim::SimOptions o = spanOptions();
    o.dayEventCount = 50;
    startWith(o);
    page->showEventTool();
    ASSERT_NE(page->eventTool, nullptr);
    EXPECT_TRUE(page->eventTool->dialog()->isToolShown());
    ASSERT_TRUE(pumpUntil([&] { return page->dayLoadsShown >= 1; }, 20000));
    EXPECT_EQ(page->eventData.loaded, 1);
    EXPECT_EQ(page->eventData.recordCount(), 50u);

    MTEventItem event {};
    event.startTime = kNow - 3600;
    event.channel = 2; // the channel number of index 2
    page->setPendingEvent(event);
    CDlgMain::showLivePage();
    ASSERT_TRUE(pumpUntil([&] { return CDlgMain::shownMainPage == live.get(); }));
    CDlgMain::showPlaybackPage();
    ASSERT_TRUE(pumpUntil([&] { return CDlgMain::shownMainPage == page; }));
    EXPECT_EQ(page->plainList->selectedChannels(), std::vector<int>({ 2 }));
    EXPECT_EQ(belt->cursorTime, event.startTime);
    EXPECT_LE(page->dayStart, event.startTime);
    EXPECT_GT(page->dayEnd, event.startTime);
    ASSERT_TRUE(pumpUntil([&] { return page->dayLoadsShown >= 2; }, 20000));
    ASSERT_TRUE(page->eventToSelect.has_value());
    EXPECT_EQ(page->eventToSelect->startTime, event.startTime);
}

// A day asked while the previous day's events are still on their way: only the new day's
// reply is taken, the old one never becomes the new day's events.
TEST_F(PlaybackPageE2E, ALateReplyOfTheOldDayIsNotTheNewDaysEvents)
{
    sim::SimOptions o = spanOptions();
    o.dayEventCount = 50;
    startWith(o);
    page->showEventTool(); // the day two days back, on its way
    page->onDateSelected(page->calendar.get(), kNow - 86400);
    const std::int64_t dayStart = page->dayStart, dayEnd = page->dayEnd;
    std::vector<std::int64_t> firstShown;
    ASSERT_TRUE(pumpUntil([&] {
        if (page->dayLoadsShown >= 1 && firstShown.empty())
            for (std::uint32_t i = 0; i < page->eventData.recordCount(); ++i)
                firstShown.push_back(page->eventData.recordAt(i)->startTime);
        return page->dayLoadsShown >= 1;
    }, 20000));
    ASSERT_FALSE(firstShown.empty());
    for (const std::int64_t start : firstShown) {
        EXPECT_GE(start, dayStart);
        EXPECT_LT(start, dayEnd);
    }
    // Both requests answered: the old day's reply was dropped.
    EXPECT_TRUE(pumpUntil([&] { return countLogged([](const sim::LogEntry& e) { return e.header[0] == 96; }) >= 2; }));
    pumpUntil([] { return false; }, 500);
    EXPECT_EQ(page->dayLoadsShown, 1);
    EXPECT_EQ(page->eventData.loaded, 1);
}

TEST_F(PlaybackPageE2E, PlayingShowsRecordedFramesAndJumpsOverAGap)
{
    sim::SimOptions o = spanOptions();
    o.media = true;
    o.mediaOptions.loopSeconds = 4;
    o.mediaOptions.cacheDir = sim::defaultMediaCacheDir();
    startWith(o);
    selectChannels({ 1 });
    ASSERT_EQ(page->division, 1);
    // A gap of channel 1 inside the loaded day, with recordings on both sides.
    const auto spans = sim->timeline().spans(1, page->dayStart, page->dayEnd);
    ASSERT_GE(spans.size(), 2u);
    const sim::Span before = spans[0], after = spans[1];
    ASSERT_GT(after.start, before.end);

    // A seek shows the frame at or before the time.
    const std::int64_t seek = before.start + 10;
    page->seekTo(seek);
    VideoDisplayItem* tile = page->displayCtrl->tiles[1].get();
    // The frame of the belt's first position may come first; then the sought one.
    ASSERT_TRUE(pumpUntil([&] { return tile->frameTime.load() <= seek && tile->frameTime.load() >= seek - 1; }, 20000))
        << tile->frameTime.load() << " for " << seek;

    // Played into the gap, the cursor goes on at the next recording with its frames.
    page->playFrom(before.end - 2);
    ASSERT_TRUE(pumpUntil([&] { return belt->cursorTime >= after.start; }, 30000));
    ASSERT_TRUE(pumpUntil([&] { return tile->frameTime.load() >= after.start; }, 30000));
    EXPECT_LT(belt->cursorTime, after.start + 30);
    page->stopPlayback();
}

TEST_F(PlaybackPageE2E, ThePreviewOfARecordedChannelFillsItsCellsWithTheirPictures)
{
    sim::SimOptions o = spanOptions();
    o.media = true;
    o.mediaOptions.loopSeconds = 60; // longer than the 36 cells a second apart
    o.mediaOptions.fps = 2;
    o.mediaOptions.cacheDir = sim::defaultMediaCacheDir();
    startWith(o);
    selectChannels({ 1 });
    ASSERT_EQ(page->division, 1);
    // A time with 30 recorded seconds on either side.
    std::int64_t t = 0;
    for (const sim::Span& span : sim->timeline().spans(1, page->dayStart, page->dayEnd))
        if (span.end - span.start > 120) {
            t = span.start + 60;
            break;
        }
    ASSERT_NE(t, 0);
    page->seekTo(t);
    belt->setCursorTime(t);
    VideoDisplayItem* tile = page->displayCtrl->selectedTile;
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return tile->hasPicture(); }, 20000));

    page->onTileAction(1, 3);
    ASSERT_EQ(belt->controlMode, 1);
    EXPECT_TRUE(page->previewCtrl->isVisible());
    EXPECT_FALSE(page->displayCtrl->isVisible());
    CVideoPreviewCtrl& strip = *page->previewCtrl;
    ASSERT_EQ(strip.startTime, t - std::int64_t(strip.count / 2) * strip.interval);
    // Every cell gets its time's picture: the thumbnail's stamp is the loop frame of that time.
    ASSERT_TRUE(pumpUntil(
        [&] {
            CFScopedLock hold(strip.lock);
            for (int n = 0; n < strip.count; ++n) {
                const CVideoPreviewCtrl::Item* item = strip.itemAt(strip.cellTime(n));
                if (!item || !item->ready)
                    return false;
            }
            return true;
        },
        30000));
    {
        CFScopedLock hold(strip.lock);
        for (const int n : { 0, strip.count / 2, strip.count - 1 }) {
            const CVideoPreviewCtrl::Item* item = strip.itemAt(strip.cellTime(n));
            ASSERT_TRUE(item && item->bitmap);
            EXPECT_EQ(item->bitmap->width(), CVideoPreviewCtrl::kThumbnailWidth);
            int frame = -1, channel = -1;
            ASSERT_TRUE(sim::readPatternStamp(item->bitmap->constBits(), int(item->bitmap->bytesPerLine()),
                item->bitmap->width(), item->bitmap->height(), frame, channel))
                << n;
            EXPECT_EQ(channel, 1);
            EXPECT_EQ(frame, int((strip.cellTime(n) * 2) % 120)) << n;
        }
    }
    zyntest::renderToPng(page, "playback-page-preview");
    page->leavePreview();
    EXPECT_EQ(belt->controlMode, 0);
    EXPECT_TRUE(page->displayCtrl->isVisible());
}
