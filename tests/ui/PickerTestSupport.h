#pragma once
// The pickers' tests: a Berlin server zone, and a calendar data provider that keeps the playback page's
// contract (marks 3 and 7 after a month load, nothing touched on error, nothing before the first load) and
// can hold its load on a latch until the test lets it go.
#include "SampleWindows.h"
#include "ToolkitTestSupport.h"
#include "core/CFSharedThread.h"
#include "core/CFTimeZone.h"
#include "core/CFZonedTime.h"
#include "ui/pickers/UIWidgetButtonDate.h"
#include "ui/pickers/UIWidgetButtonList.h"
#include "ui/pickers/UIWidgetCalendar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace zyntest
{

inline void useBerlinServerZone()
{
    constexpr std::int64_t kJan1 = 1'704'067'200; // 2024-01-01 00:00 UTC
    constexpr std::int64_t kSpring = 1'711'846'800; // 2024-03-31 01:00 UTC, to summer time
    constexpr std::int64_t kAutumn = 1'729'990'800; // 2024-10-27 01:00 UTC, back to winter time
    CFTimeZone::Zone z;
    z.standardName = L"CET";
    z.daylightName = L"CEST";
    const auto key = CFTimeZoneTable::localKey;
    z.table.entries
        = { { 0, 0, -60, 0 }, { std::uint64_t(kJan1 + 11 * 3600), key(2024, 1, 1, 12, 0, 0), -60, 0 },
              { std::uint64_t(kSpring), key(2024, 3, 31, 12, 0, 0), -60, -60 },
              { std::uint64_t(kAutumn), key(2024, 10, 27, 12, 0, 0), -60, 0 },
              { CFTimeZoneTable::kOpenEnd, CFTimeZoneTable::kOpenEnd, -60, 0 } };
    const std::vector<std::uint8_t> block = CFTimeZone::encodeServerZoneBlock(z);
    ASSERT_TRUE(CFTimeZone::instance().setServerZone(block.data(), block.size()));
}

// UTC seconds of a server wall-clock time.
inline std::int64_t serverTime(int year, int month, int day, int hour = 12, int minute = 0)
{
    CFZonedTime t;
    EXPECT_TRUE(t.setServerTime(year, month, day, hour, minute, 0));
    return std::int64_t(t.utcSeconds);
}

class FakeCalendarProvider : public UIWidgetCalendarDataProvider
{
public:
    static constexpr int kRecordedDay = 5; // mark 3
    static constexpr int kSelectedChannelDay = 10; // mark 7

    // As every provider: a month job still running ends before the members go.
    ~FakeCalendarProvider() override { jobGuard.close(); }

    void fillDayMarks(UICalendarDayMarks& marks) override
    {
        ++fills;
        if (!loaded)
            return;
        marks[kRecordedDay - 1] |= 3;
        marks[kSelectedChannelDay - 1] |= 7;
    }
    void loadMonth(
        const CFZonedTime& month, UICalendarDayMarks& marks, std::int64_t* first, std::int64_t* last) override
    {
        {
            std::unique_lock lock(m_mutex);
            loadedMonths.push_back(std::int64_t(month.utcSeconds));
            ++loadsEntered;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !holding; });
        }
        if (!failing) {
            loaded = true;
            *first = firstDate;
            *last = lastDate;
            fillDayMarks(marks);
            --fills; // counted as part of the load
        }
        ++loadsReturned;
    }
    bool isDateSelectable(const CFZonedTime& date) override
    {
        asked.push_back(std::int64_t(date.utcSeconds));
        return date.serverTime.day != refusedDay;
    }

    void hold()
    {
        std::lock_guard lock(m_mutex);
        holding = true;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        holding = false;
        m_changed.notify_all();
    }
    std::vector<std::int64_t> months()
    {
        std::lock_guard lock(m_mutex);
        return loadedMonths;
    }

    std::atomic<int> loadsEntered { 0 }, loadsReturned { 0 }, fills { 0 };
    std::atomic<bool> failing { false }, loaded { false };
    std::int64_t firstDate = 0, lastDate = 0;
    int refusedDay = 0;
    std::vector<std::int64_t> asked; // UI thread

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool holding = false;
    std::vector<std::int64_t> loadedMonths;
};

// Waits until every job posted to the shared worker so far has run, and their UI jobs.
inline void drainSharedThread()
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    CFSharedThread::instance().postJob([done] { *done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done->load(); }));
    pumpEvents(0);
}

// Runs fn with the button's balloon once its modal run has started (polled, for at most 5 s;
// then fn gets null). The polling ends with the button.
template <class Button, class Fn> void whenRunning(Button& button, Fn fn)
{
    using Balloon = std::remove_pointer_t<decltype(button.popover)>;
    whenShown<Balloon>(
        [&button]() -> Balloon* {
            return button.popover && button.popover->isInModalLoop() ? button.popover : nullptr;
        },
        std::move(fn), &button);
}

// The shipped theme, a Berlin server and a calendar "now" the test sets; at the end every
// provider is let go and the worker drained before the providers go.
class CalendarTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        useBerlinServerZone();
        m_oldNow = UIWidgetCalendar::nowUtc();
        UIWidgetCalendar::nowUtc() = [this] { return now; };
    }
    void TearDown() override
    {
        provider.release();
        drainSharedThread();
        UIWidgetCalendar::nowUtc() = m_oldNow;
        CFTimeZone::instance().useClientZoneForServer();
        ToolkitTest::TearDown();
    }

    FakeCalendarProvider provider;
    std::int64_t now = 0;

private:
    std::function<std::int64_t()> m_oldNow;
};

} // namespace zyntest

// A page that records what its date and list buttons report, and can drop a button when it
// hears of its click.
class PickerPage : public SamplePage, public UIWidgetButtonDateDelegate, public UIWidgetButtonListDelegate
{
public:
    std::vector<std::int64_t> dates;
    std::vector<int> chosen;
    std::vector<std::wstring> items;
    std::shared_ptr<UIWidget>* dropOnClick = nullptr; // the test's pointer to the button to drop

    void onDateSelected(UIWidgetButtonDate*, std::int64_t date) override { dates.push_back(date); }
    int itemCount(UIWidgetButtonList*) override { return int(items.size()); }
    std::wstring itemText(UIWidgetButtonList*, int index) override { return items.at(std::size_t(index)); }
    void onItemSelected(UIWidgetButtonList*, int index) override { chosen.push_back(index); }
    void onWidgetClicked(UIWidget* w) override
    {
        SamplePage::onWidgetClicked(w);
        if (dropOnClick && dropOnClick->get() == w) {
            std::erase(childNodes, *dropOnClick);
            dropOnClick->reset();
        }
    }
};
