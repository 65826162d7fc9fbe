// The calendar on a Berlin server zone: month steps of 20 days from the 15th, its bands, button
// places and cells; its month loads on the shared worker through a provider that holds its load
// on a latch (busy veil, ignored clicks, marks, untouched dates on error, a refresh within 60 s),
// its slide and fade on a hand-driven clock (and a load that outlasts them), a release that acts
// only over the pressed item, and the extra button.
#include "PickerTestSupport.h"
#include "SampleWindows.h"

#include "platform/Clock.h"
#include "support/RenderToPng.h"
#include "ui/pickers/UICalendarMonth.h"
#include "ui/pickers/UIWidgetCalendar.h"

#include <gtest/gtest.h>

using zyntest::serverTime;

namespace
{

// Serves as both the window and the calendar's delegate, and records what the calendar reports so
// that tests can check the calls.
class CalendarPage : public SamplePage, public UIWidgetCalendarDelegate
{
public:
    // Chosen dates in the order reported, as UTC seconds. A date chosen twice is listed twice.
    std::vector<std::int64_t> dates;
    int titleClicks = 0;
    void onDateSelected(UIWidgetCalendar*, std::int64_t date) override { dates.push_back(date); }
    void onTitleClicked(UIWidgetCalendar*) override { ++titleClicks; }
};

// Halves are cut by the integer division: the button from 2 to 27 has its centre at 14.
QPoint centre(const UIRect& r)
{
    return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
}

// Distance between two colours, the largest channel difference.
int colourDistance(QRgb a, QRgb b)
{
    return std::max(
        { std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
}

// Lays a colour with alpha over an opaque one. The top byte of overArgb gives the share a of the
// upper colour, the rest comes from the lower one, and + 0.5 rounds to the nearest value. Alpha
// 128 with white over black gives 128.
QRgb blend(QRgb under, std::uint32_t overArgb)
{
    const double a = (overArgb >> 24) / 255.0;
    auto mix = [&](int u, int o) { return int(u * (1 - a) + o * a + 0.5); };
    return qRgb(mix(qRed(under), int((overArgb >> 16) & 0xFF)),
        mix(qGreen(under), int((overArgb >> 8) & 0xFF)), mix(qBlue(under), int(overArgb & 0xFF)));
}

} // namespace

class Calendar : public zyntest::CalendarTest
{
protected:
    void SetUp() override
    {
        CalendarTest::SetUp();
        // The time of day stands still at 10:00 on 15 June 2024. Tests move it by adding seconds,
        // which decides whether a month is loaded again or just refreshed.
        now = serverTime(2024, 6, 15, 10);
        ASSERT_TRUE(page.Create());
    }
    // Connects provider, delegate and backdrop before the calendar joins the page. No date is set,
    // so a test can still prepare the provider before the first load.
    std::shared_ptr<UIWidgetCalendar> addCalendar(int x = 20, int y = 100, int w = 236, int h = 186)
    {
        auto c = makeWidgetAt<UIWidgetCalendar>(&page, 0, UIConstraint::fixed(x), UIConstraint::fixed(y),
            UIConstraint::fixed(w), UIConstraint::fixed(h), [&](const auto& made) {
                made->setBackgroundStyle(UIWidgetCalendar::kBackgroundOwn, "");
                made->setDataProvider(&provider);
                made->setDelegate(&page);
                made->setBackdrop(&page.bodyFill);
            });
        page.addChild(c);
        page.layoutClientArea();
        return c;
    }
    // A calendar on June 2024 after its load, with first and last dates from the provider.
    std::shared_ptr<UIWidgetCalendar> calendarOnJune()
    {
        // Set before setDate, because the load that setDate starts reads these two dates from the
        // provider.
        provider.firstDate = serverTime(2024, 3, 10);
        provider.lastDate = serverTime(2024, 8, 20);
        auto cal = addCalendar();
        cal->setDate(serverTime(2024, 6, 15));
        waitIdle(*cal);
        return cal;
    }
    // Pumps events until the load's result has arrived. A failed ASSERT here leaves this helper
    // alone, and the calling test goes on with its next line.
    void waitIdle(UIWidgetCalendar& c)
    {
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !c.busy; }));
    }
    // The cell of a day of the shown month.
    static int cellOf(const UIWidgetCalendar& c, int day)
    {
        for (int cell = 0; cell < 42; ++cell)
            if (c.dayTable[cell] == day)
                return cell;
        return -1;
    }
    // Hovers before clicking, as a real pointer would. Tests that need a press without a move call
    // mouseClick themselves.
    static void click(UIWidgetCalendar& c, QPoint p)
    {
        zyntest::hoverAt(&c, p);
        zyntest::mouseClick(&c, p);
    }
    static void clickDay(UIWidgetCalendar& c, int day) { click(c, centre(c.cellRect(cellOf(c, day)))); }

    // Animation time stands still until a test advances this clock, so the middle and the end of a
    // slide can be checked exactly.
    platform::ManualClock clock;
    CalendarPage page;
};

TEST_F(Calendar, MonthStepsOfTwentyDaysFromTheFifteenth)
{
    // Every month of a year with both daylight-saving changes, and the ends of the range.
    struct Case {
        int year, month, direction;
        bool moves;
    };
    std::vector<Case> cases;
    // Twelve months in both directions give 24 cases, with the steps from December to January 2025
    // and from January to December 2023 among them.
    for (int m = 1; m <= 12; ++m) {
        cases.push_back({ 2024, m, 1, true });
        cases.push_back({ 2024, m, -1, true });
    }
    // January 1970 and December 9999 are the ends of the range: a step outwards is refused, a step
    // inwards works.
    cases.push_back({ 1970, 1, -1, false });
    cases.push_back({ 1970, 1, 1, true });
    cases.push_back({ 9999, 12, 1, false });
    cases.push_back({ 9999, 12, -1, true });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << " " << c.direction);
        CFZonedTime shown;
        ASSERT_TRUE(shown.setServerTime(c.year, c.month, 1, 12, 0, 0));
        // Starts as a copy of the shown month, so a refused step can be seen to leave its output
        // untouched.
        CFZonedTime next = shown;
        EXPECT_EQ(UIWidgetCalendar::neighbourMonth(shown, c.direction, next), c.moves);
        if (!c.moves) {
            EXPECT_EQ(next.utcSeconds, shown.utcSeconds);
            continue;
        }
        // The expected month comes from plain year and month arithmetic, independent of the step
        // in seconds.
        const auto expected = UICalendarMonth::stepMonth({ c.year, c.month }, c.direction);
        EXPECT_EQ(next.serverTime.year, expected.year);
        EXPECT_EQ(next.serverTime.month, expected.month);
        EXPECT_EQ(next.serverTime.day, 1);
        EXPECT_EQ(next.serverTime.hour, 12);
        // 15th at 12:00 +/- 1,728,000 s lands in the month reached.
        CFZonedTime middle;
        ASSERT_TRUE(middle.setServerTime(c.year, c.month, 15, 12, 0, 0));
        CFZonedTime landed;
        // 1,728,000 is 20 * 86,400. From 15 January it reaches 4 February, and backwards 26
        // December. From the 15th, 20 days pass the end of any month but cannot cross a second
        // one, and an hour of daylight saving cannot move noon to another day. The negative
        // product wraps when cast to unsigned, and the sum wraps back to the right value.
        landed.utcSeconds = middle.utcSeconds + std::uint64_t(std::int64_t(c.direction) * 1'728'000);
        landed.update();
        EXPECT_EQ(landed.serverTime.month, expected.month);
    }
}

// Without a window: the scales change the registry, which a page's paint would still use.
using CalendarLayout = zyntest::ToolkitTest;

TEST_F(CalendarLayout, BandsButtonPlacesAndCells)
{
    struct Case {
        float scale;
        int w, h;
        UIRect title, weekdays, grid, first, prev, next, last, extra;
    };
    // Rectangles are left, top, right, bottom. At scale 1.5 the previous button runs from 29 * 1.5
    // = 43.5 to 54 * 1.5 = 81 and becomes 43 to 81, 38 wide. The first button runs from 3 to 40.5
    // and becomes 3 to 40, 37 wide. Rounding the width once and adding it up would give other
    // edges.
    const Case cases[] = {
        { 1.0f, 236, 186, { 0, 0, 236, 27 }, { 0, 27, 236, 46 }, { 0, 46, 236, 182 }, { 2, 2, 27, 27 },
            { 29, 2, 54, 27 }, { 182, 2, 207, 27 }, { 209, 2, 234, 27 }, { 209, 159, 234, 184 } },
        // 25 x 1.5 units: edges at whole pixels of the unrounded sums.
        { 1.5f, 354, 279, { 0, 0, 354, 41 }, { 0, 41, 354, 69 }, { 0, 69, 354, 273 }, { 3, 3, 40, 40 },
            { 43, 3, 81, 40 }, { 273, 3, 310, 40 }, { 313, 3, 351, 40 }, { 313, 238, 351, 276 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        // The theme is loaded at the scale first, since updateGeometry works out the places from
        // it.
        loadShippedTheme(c.scale);
        UIWidgetCalendar cal;
        // There is no page to lay the calendar out, so the size is set by hand and the geometry is
        // updated directly.
        cal.nodeWidth = c.w;
        cal.nodeHeight = c.h;
        cal.updateGeometry();
        EXPECT_EQ(cal.titleRect, c.title);
        EXPECT_EQ(cal.weekdayRect, c.weekdays);
        EXPECT_EQ(cal.gridRect, c.grid);
        // Button ids start at 1000, above the cell numbers 0 to 41, so hitTest can return either
        // kind in one int and -1 for nothing.
        EXPECT_EQ(cal.button(1002)->rect, c.first);
        EXPECT_EQ(cal.button(1000)->rect, c.prev);
        EXPECT_EQ(cal.button(1001)->rect, c.next);
        EXPECT_EQ(cal.button(1003)->rect, c.last);
        EXPECT_EQ(cal.button(1004)->rect, c.extra);
        EXPECT_EQ(cal.shownButtons.size(), 4u) << "the extra button waits for its owner";

        // August 2026: 31 days from a Saturday, cells 6 to 36.
        cal.dayTable = UICalendarMonth::dayTable(2026, 8);
        const auto cellCentre = [&](int cell) { return centre(cal.cellRect(cell)); };
        EXPECT_EQ(cal.cellRect(0).top, c.grid.top);
        EXPECT_EQ(cal.cellRect(41).right, c.grid.right);
        EXPECT_EQ(cal.hitTest(cellCentre(6)), 6);
        EXPECT_EQ(cal.hitTest(cellCentre(36)), 36);
        EXPECT_EQ(cal.hitTest(cellCentre(37)), -1) << "cell 37 is empty";
        EXPECT_EQ(cal.hitTest(cellCentre(0)), -1) << "cell 0 is empty";
        EXPECT_EQ(cal.hitTest(centre(c.next)), 1001);
        // The extra button lies over the last grid cell at the bottom right. While it is hidden
        // and the cell is empty, that place is neither a button nor a day.
        EXPECT_EQ(cal.hitTest(centre(c.extra)), -1) << "not shown, not hit";
        cal.showButton(1004);
        EXPECT_EQ(cal.hitTest(centre(c.extra)), 1004) << "cell 41 is empty";
        // Put in by hand to test the order of the hit test. A month starts at cell 6 at the latest
        // and so ends by cell 36, which leaves cell 41 to the button.
        cal.dayTable[41] = 31;
        EXPECT_EQ(cal.hitTest(centre(c.extra)), 41) << "a day wins over the button";
        // The middle of the title band, between the previous and next buttons, is not an item.
        EXPECT_EQ(cal.hitTest({ c.w / 2, 5 }), -1);
    }
}

TEST_F(Calendar, LoadsOnTheWorkerBehindABusyVeilAndIgnoresClicksMeanwhile)
{
    provider.firstDate = serverTime(2024, 3, 10);
    provider.lastDate = serverTime(2024, 8, 20);
    // Must come before setDate. The worker's load then stops inside the provider, which keeps the
    // calendar busy for as long as the test needs.
    provider.hold();
    auto cal = addCalendar();
    cal->setDate(serverTime(2024, 6, 15, 9));
    EXPECT_TRUE(cal->busy);
    // The hour given is dropped: 09:00 goes in, and the date kept is the one a chosen day also
    // gets, noon server time.
    EXPECT_EQ(std::int64_t(cal->selectedDate.utcSeconds), serverTime(2024, 6, 15));
    // busy is set at once, but the load starts on another thread. The list of months is read after
    // the provider has been entered.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return provider.loadsEntered == 1; }));
    // The provider is asked by the first day of the month, whatever day was set.
    EXPECT_EQ(provider.months(), std::vector<std::int64_t> { serverTime(2024, 6, 1) });

    // The grey veil lies over everything, title band included.
    const QImage busy = zyntest::renderToPng(cal.get(), QStringLiteral("calendar-busy"));
    const QRgb titleBg = QRgb(RES->color("CAL_TITLE_BG"));
    // The pixel at (70, 12) is title background to the right of the previous button, which ends at
    // 54. Its colour must be the title's with the veil laid over it.
    EXPECT_LE(colourDistance(busy.pixel(70, 12), blend(titleBg, UIWidgetCalendar::kBusyVeil)), 3);

    // Clicks go nowhere while the month loads.
    clickDay(*cal, 20);
    click(*cal, centre(cal->button(1001)->rect));
    EXPECT_TRUE(page.dates.empty());
    // The provider was not even asked about day 20, so the click stops before the day is checked.
    EXPECT_TRUE(provider.asked.empty());
    EXPECT_FALSE(cal->isAnimating());

    provider.release();
    waitIdle(*cal);
    // The marks are indexed by day less one, so entry 4 is the 5th and entry 9 the 10th.
    EXPECT_EQ(cal->dayMarks[4], 3);
    EXPECT_EQ(cal->dayMarks[9], 7);
    // The array has 31 entries even for June with its 30 days. Two are marked, which leaves 29
    // zeros.
    EXPECT_EQ(std::count(cal->dayMarks.begin(), cal->dayMarks.end(), 0), 29);
    EXPECT_EQ(cal->firstDate, provider.firstDate);
    EXPECT_EQ(cal->lastDate, provider.lastDate);

    const QImage idle = zyntest::renderToPng(cal.get(), QStringLiteral("calendar-loaded"));
    EXPECT_LE(colourDistance(idle.pixel(70, 12), titleBg), 3);
    // The selected-channel day has its dot below the number; the recorded day has none.
    const UIRect ten = cal->cellRect(cellOf(*cal, 10)), five = cal->cellRect(cellOf(*cal, 5));
    const QRgb mark = QRgb(RES->color("CAL_DAY_MARK"));
    // The spot is the middle of the cell, 4 pixels above its bottom edge. The limit is wide
    // because the dot is small and its edges blend with the cell.
    EXPECT_LE(colourDistance(idle.pixel(centre(ten).x(), ten.bottom - 4), mark), 24);
    EXPECT_GT(colourDistance(idle.pixel(centre(five).x(), five.bottom - 4), mark), 60);
}

TEST_F(Calendar, AChosenDayIsNoonServerTimeAndARefusedOneChangesNothing)
{
    auto cal = calendarOnJune();
    ASSERT_EQ(provider.loadsEntered, 1);

    // Keeps the click within the 60 seconds in which the month's load still counts as fresh.
    now += 30;
    clickDay(*cal, 20);
    const std::int64_t noon20 = serverTime(2024, 6, 20, 12);
    EXPECT_EQ(page.dates, std::vector<std::int64_t> { noon20 });
    // The calendar asks the provider about the day before it reports it, and both get the same
    // noon value.
    EXPECT_EQ(provider.asked, std::vector<std::int64_t> { noon20 });
    EXPECT_EQ(std::int64_t(cal->selectedDate.utcSeconds), noon20);
    EXPECT_EQ(cal->hoverIndex, -1);
    // Same month, same day, 30 s after the load: only the marks are asked again.
    waitIdle(*cal);
    EXPECT_EQ(provider.loadsEntered, 1);
    EXPECT_EQ(provider.fills, 1);
    EXPECT_EQ(cal->dayMarks[9], 7);

    provider.refusedDay = 21;
    clickDay(*cal, 21);
    // The provider was asked about the 21st and refused, so the page hears nothing and the
    // selection stays on the 20th.
    EXPECT_EQ(page.dates.size(), 1u);
    EXPECT_EQ(std::int64_t(cal->selectedDate.utcSeconds), noon20);
    EXPECT_FALSE(cal->busy);

    // Empty cells (June 2024 starts on a Saturday; cells 0 to 5 are empty).
    click(*cal, centre(cal->cellRect(0)));
    EXPECT_EQ(page.dates.size(), 1u);
    // Still the two questions for the 20th and the 21st: an empty cell does not reach the
    // provider.
    EXPECT_EQ(provider.asked.size(), 2u);
}

// A press counts where it lands, as for buttons: the same day clicked again without a move in
// between is chosen again, and a click on another day without a hover first reaches that day.
TEST_F(Calendar, ADayClickedAgainWithoutAMoveIsChosenAgain)
{
    auto cal = calendarOnJune();
    waitIdle(*cal);
    const QPoint day20 = centre(cal->cellRect(cellOf(*cal, 20)));
    click(*cal, day20);
    // Choosing a day asks for the marks again, and a busy calendar ignores clicks, so the next
    // click has to wait.
    waitIdle(*cal);
    // The choice has cleared the hover, so the press must find the day under the pointer by
    // itself.
    zyntest::mouseClick(cal.get(), day20); // no move before it
    waitIdle(*cal);
    zyntest::mouseClick(cal.get(), centre(cal->cellRect(cellOf(*cal, 22))));
    const std::int64_t noon20 = serverTime(2024, 6, 20, 12), noon22 = serverTime(2024, 6, 22, 12);
    EXPECT_EQ(page.dates, std::vector<std::int64_t>({ noon20, noon20, noon22 }));
    EXPECT_EQ(std::int64_t(cal->selectedDate.utcSeconds), noon22);
}

TEST_F(Calendar, TheChosenDayIsMarkedOnlyInItsOwnMonth)
{
    auto cal = calendarOnJune();
    clickDay(*cal, 20);
    waitIdle(*cal);
    // Beside the day's number, inside its cell: the selection's fill or the plain grid.
    const auto spot = [&](int day) {
        const UIRect r = cal->cellRect(cellOf(*cal, day));
        return QPoint(r.left + 5, (r.top + r.bottom) / 2);
    };
    const auto shownMonth = [&](int direction) {
        click(*cal, centre(cal->button(direction > 0 ? UIWidgetCalendar::kNextId : UIWidgetCalendar::kPrevId)->rect));
        // 300 ms is the whole length of the slide. The tick called below then sees that it is over
        // and puts up the new month's still picture.
        clock.advanceMs(300);
        waitIdle(*cal);
        cal->onTimer(UIWidgetCalendar::kTimerAnimation);
        // (1, 1) lies in the title band just outside the first button, which starts at (2, 2), so
        // no hover colour disturbs the pixels compared.
        zyntest::hoverAt(cal.get(), QPoint(1, 1));
        return zyntest::renderToPng(cal.get(), QStringLiteral("calendar-chosen-day"));
    };
    QImage june = zyntest::renderToPng(cal.get(), QStringLiteral("calendar-chosen-day"));
    EXPECT_GT(colourDistance(june.pixel(spot(20)), june.pixel(spot(21))), 40);

    const QImage july = shownMonth(1);
    ASSERT_EQ(cal->shownMonth.serverTime.month, 7);
    // The spot is taken again in July's own cells. The two days must look alike, while in June the
    // same pair differs by more than 40.
    EXPECT_LE(colourDistance(july.pixel(spot(20)), july.pixel(spot(21))), 8) << "20 July is not chosen";

    june = shownMonth(-1);
    ASSERT_EQ(cal->shownMonth.serverTime.month, 6);
    EXPECT_GT(colourDistance(june.pixel(spot(20)), june.pixel(spot(21))), 40);
}

TEST_F(Calendar, ReshowingTheSameMonthRefreshesOnlyWithinSixtySecondsOfTheSameDay)
{
    struct Case {
        const char* what;
        std::int64_t start; // the first load
        int later; // seconds after it
        bool load;
    };
    // The second start is 23:59:40, so 30 seconds later it is 00:00:10 on the next day. That must
    // load again although fewer than 60 seconds have passed.
    const std::int64_t morning = serverTime(2024, 6, 15, 10),
                       beforeMidnight = serverTime(2024, 6, 15, 23, 59) + 40;
    const Case cases[] = {
        { "30 s later", morning, 30, false },
        { "60 s later", morning, 60, false },
        { "61 s later", morning, 61, true },
        { "30 s later, past midnight", beforeMidnight, 30, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cal = addCalendar();
        now = c.start;
        cal->setDate(serverTime(2024, 6, 15));
        waitIdle(*cal);
        // The provider is shared by all cases, so each one compares with the counts taken here.
        const int loads = provider.loadsEntered, fills = provider.fills;
        now += c.later;
        // Another day of the month already shown: what counts is the month, not the day passed in.
        cal->showMonth(serverTime(2024, 6, 3));
        waitIdle(*cal);
        EXPECT_EQ(provider.loadsEntered - loads, c.load ? 1 : 0);
        EXPECT_EQ(provider.fills - fills, c.load ? 0 : 1);
        // The calendar was the last child added, so this removes it and the next case begins with
        // a new one and its own first load.
        page.childNodes.pop_back();
    }
}

TEST_F(Calendar, AFailedLoadLeavesTheDatesAndClearsTheMarks)
{
    auto cal = calendarOnJune();
    ASSERT_EQ(cal->dayMarks[4], 3);

    provider.failing = true;
    // Values that would show up in the calendar if a failed load still copied them. The checks
    // below expect the dates of the June load.
    provider.firstDate = provider.lastDate = 1;
    cal->showMonth(serverTime(2024, 7, 2));
    waitIdle(*cal);
    // The month changes although its load failed; just the marks are lost.
    EXPECT_EQ(cal->shownMonth.serverTime.month, 7);
    EXPECT_EQ(std::count(cal->dayMarks.begin(), cal->dayMarks.end(), 0), 31);
    EXPECT_EQ(cal->firstDate, serverTime(2024, 3, 10));
    EXPECT_EQ(cal->lastDate, serverTime(2024, 8, 20));

    // setDate(0): no selection, no marks, and the next showMonth loads whatever the time.
    provider.failing = false;
    cal->showMonth(serverTime(2024, 7, 2));
    waitIdle(*cal);
    ASSERT_EQ(cal->dayMarks[9], 7);
    const int loads = provider.loadsEntered;
    cal->setDate(0);
    EXPECT_EQ(cal->selectedDate.utcSeconds, 0u);
    EXPECT_EQ(std::count(cal->dayMarks.begin(), cal->dayMarks.end(), 0), 31);
    // The same month at the same time would normally be refreshed. The extra load shows that
    // setDate(0) also forgot when the month was loaded.
    cal->showMonth(serverTime(2024, 7, 2));
    waitIdle(*cal);
    EXPECT_EQ(provider.loadsEntered, loads + 1);
}

TEST_F(Calendar, SlidesAndFadesEndByElapsedTimeAndIgnoreClicksMeanwhile)
{
    auto cal = calendarOnJune();

    const QPoint next = centre(cal->button(UIWidgetCalendar::kNextId)->rect);
    click(*cal, next);
    ASSERT_TRUE(cal->isAnimating());
    EXPECT_EQ(cal->animator.tag, UIWidgetCalendar::kSlide);
    EXPECT_TRUE(cal->hasTimer(UIWidgetCalendar::kTimerAnimation));
    EXPECT_EQ(cal->timerPeriodMs(UIWidgetCalendar::kTimerAnimation), 10);
    // The shown month changes when the slide begins, not when it ends.
    EXPECT_EQ(std::int64_t(cal->shownMonth.utcSeconds), serverTime(2024, 7, 1));
    // Unlike a chosen day, a step keeps the hover on its button, since the pointer still rests
    // there.
    EXPECT_EQ(cal->hoverIndex, UIWidgetCalendar::kNextId);
    // The load finishes during the slide; its picture waits for the slide's end.
    waitIdle(*cal);
    EXPECT_TRUE(cal->renderAfterAnimation);
    // The load is done by now, so it is the running slide and not the busy state that stops this
    // click.
    click(*cal, next);
    EXPECT_EQ(cal->shownMonth.serverTime.month, 7) << "a second click during the slide is ignored";

    clock.advanceMs(150);
    const CFAnimator::Point half = cal->animator.point(0);
    // Half of 300 ms moves the old month by half the width of 236, to the left: -118.
    EXPECT_EQ(half.x, -118);
    zyntest::renderToPng(cal.get(), QStringLiteral("calendar-mid-slide"));
    clock.advanceMs(150);
    // Called by hand, so the end of the slide does not depend on when the real 10 ms timer fires.
    cal->onTimer(UIWidgetCalendar::kTimerAnimation);
    EXPECT_FALSE(cal->isAnimating());
    EXPECT_FALSE(cal->hasTimer(UIWidgetCalendar::kTimerAnimation));
    EXPECT_FALSE(cal->renderAfterAnimation);
    EXPECT_EQ(cal->dayTable[cellOf(*cal, 1)], 1);
    EXPECT_EQ(cellOf(*cal, 1), 1) << "1 July 2024 is a Monday";

    // The first date: a cross-fade to its month.
    const QPoint first = centre(cal->button(UIWidgetCalendar::kFirstId)->rect);
    click(*cal, first);
    ASSERT_TRUE(cal->isAnimating());
    EXPECT_EQ(cal->animator.tag, UIWidgetCalendar::kFade);
    EXPECT_EQ(cal->hoverIndex, -1);
    EXPECT_EQ(std::int64_t(cal->shownMonth.utcSeconds), serverTime(2024, 3, 1));
    clock.advanceMs(150);
    // The fade's scalar is half way after 150 of 300 ms.
    EXPECT_NEAR(cal->animator.scalar(1), 0.5f, 0.01f);
    zyntest::renderToPng(cal.get(), QStringLiteral("calendar-mid-fade"));
    clock.advanceMs(150);
    waitIdle(*cal);
    cal->onTimer(UIWidgetCalendar::kTimerAnimation);
    EXPECT_FALSE(cal->hasTimer(UIWidgetCalendar::kTimerAnimation));

    // With the first date inside the shown month the fade still runs and the month is asked again.
    const int jobs = provider.loadsEntered + provider.fills;
    click(*cal, first);
    EXPECT_TRUE(cal->isAnimating());
    clock.advanceMs(300);
    waitIdle(*cal);
    EXPECT_EQ(provider.loadsEntered + provider.fills, jobs + 1);
    EXPECT_EQ(cal->shownMonth.serverTime.month, 3);

    // The last month of the range goes no further.
    cal->setDate(serverTime(9999, 12, 15));
    waitIdle(*cal);
    click(*cal, next);
    EXPECT_FALSE(cal->isAnimating());
    EXPECT_EQ(cal->shownMonth.serverTime.year, 9999);
}

TEST_F(Calendar, AMonthStillLoadingAfterTheAnimationShowsTheNewMonthUnderTheVeil)
{
    struct Case {
        const char* what;
        int button, kind, year, month;
    };
    const Case cases[] = {
        { "slide to the next month", UIWidgetCalendar::kNextId, UIWidgetCalendar::kSlide, 2024, 7 },
        { "fade to the first date's month", UIWidgetCalendar::kFirstId, UIWidgetCalendar::kFade, 2024, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cal = calendarOnJune();
        // Held before the click, so the new month's load is stuck for the whole animation.
        provider.hold();
        const int loads = provider.loadsEntered;
        click(*cal, centre(cal->button(c.button)->rect));
        ASSERT_TRUE(cal->isAnimating());
        EXPECT_EQ(cal->animator.tag, c.kind);
        ASSERT_TRUE(zyntest::pumpUntil([&] { return provider.loadsEntered == loads + 1; }));
        clock.advanceMs(300);
        // This tick ends the animation with the load still open, so the still picture has to be
        // drawn without waiting for the marks.
        cal->onTimer(UIWidgetCalendar::kTimerAnimation);
        EXPECT_FALSE(cal->isAnimating());
        EXPECT_TRUE(cal->busy) << "the load outlasts the animation";
        // The still picture (its day table with it) is the month now shown, not the one before.
        EXPECT_EQ(cal->dayTable, UICalendarMonth::dayTable(c.year, c.month));
        // Lets the worker finish before the calendar is removed and the next case calls hold
        // again.
        provider.release();
        waitIdle(*cal);
        EXPECT_EQ(cal->dayTable, UICalendarMonth::dayTable(c.year, c.month));
        EXPECT_EQ(cal->dayMarks[9], 7);
        page.childNodes.pop_back();
    }
}

TEST_F(Calendar, TheExtraButtonReportsTitleClicked)
{
    auto cal = calendarOnJune(); // June 2024: cell 41 is empty
    // The owner has to supply the three faces and then show the button; until then it takes no
    // clicks.
    UIWidgetCalendar::Button* extra = cal->button(UIWidgetCalendar::kExtraId);
    ASSERT_NE(extra, nullptr);
    const int side = RES->scaled(25);
    extra->normal
        = RES->colorBoxIconImage(cal->buttonNormalColor, side, side, 2, "ICON_PLAY", cal->buttonIconColor);
    extra->rollover
        = RES->colorBoxIconImage(cal->buttonOverColor, side, side, 2, "ICON_PLAY", cal->buttonIconColor);
    extra->pressed
        = RES->colorBoxIconImage(cal->buttonDownColor, side, side, 2, "ICON_PLAY", cal->buttonIconColor);
    cal->showButton(UIWidgetCalendar::kExtraId);
    const QPoint at = centre(extra->rect);
    zyntest::hoverAt(cal.get(), at);
    EXPECT_EQ(cal->hoverIndex, UIWidgetCalendar::kExtraId);
    zyntest::mousePress(cal.get(), at);
    // Paints once while the button is down, so the pressed face is drawn too.
    zyntest::renderToPng(cal.get(), QStringLiteral("calendar-extra-pressed"));
    zyntest::mouseRelease(cal.get(), at);
    EXPECT_EQ(page.titleClicks, 1);
    EXPECT_TRUE(page.dates.empty());
    EXPECT_FALSE(cal->isAnimating());
    EXPECT_FALSE(cal->busy);
}

TEST_F(Calendar, AReleaseActsOnlyOverThePressedItemAndClearsThePress)
{
    struct Case {
        const char* what;
        // Zero can stand for unused because days start at 1 and button ids at 1000.
        int pressDay, pressButton; // one of the two, the other 0
        int releaseDay, releaseButton;
        bool selects, slides;
    };
    constexpr int kNext = UIWidgetCalendar::kNextId;
    const Case cases[] = {
        { "day 20 released over day 21", 20, 0, 21, 0, false, false },
        { "next released over day 21", 0, kNext, 21, 0, false, false },
        { "day 20 released over next", 20, 0, 0, kNext, false, false },
        { "next released over itself", 0, kNext, 0, kNext, false, true },
        { "day 20 released over itself", 20, 0, 20, 0, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cal = calendarOnJune();
        // The page serves all cases, so dates reported in an earlier one must go before this one
        // is counted.
        page.dates.clear();
        const auto at = [&](int day, int id) {
            return day ? centre(cal->cellRect(cellOf(*cal, day))) : centre(cal->button(id)->rect);
        };
        const QPoint press = at(c.pressDay, c.pressButton), release = at(c.releaseDay, c.releaseButton);
        zyntest::hoverAt(cal.get(), press);
        zyntest::mousePress(cal.get(), press);
        EXPECT_NE(cal->pressIndex, -1);
        // The button is still down here, so this is a drag to the place of release.
        zyntest::hoverAt(cal.get(), release);
        zyntest::mouseRelease(cal.get(), release);
        EXPECT_EQ(cal->pressIndex, -1) << "no pressed face after the release";
        EXPECT_EQ(page.dates.size(), c.selects ? 1u : 0u);
        // Without a choice the date set by calendarOnJune, the 15th, must remain.
        EXPECT_EQ(std::int64_t(cal->selectedDate.utcSeconds), serverTime(2024, 6, c.selects ? 20 : 15));
        EXPECT_EQ(cal->isAnimating(), c.slides);
        EXPECT_EQ(cal->shownMonth.serverTime.month, c.slides ? 7 : 6);
        // Lets a slide's time run out and its load finish before the calendar is removed, so that
        // nothing of this case reaches into the next.
        clock.advanceMs(300);
        waitIdle(*cal);
        page.childNodes.pop_back();
    }
}

TEST_F(Calendar, ADisabledCalendarIgnoresTheMouse)
{
    auto cal = calendarOnJune();
    cal->setDisabled(true);
    clickDay(*cal, 20);
    // clickDay hovers first, so this also shows that a disabled calendar ignores the move and not
    // just the press.
    EXPECT_EQ(cal->hoverIndex, -1);
    EXPECT_TRUE(page.dates.empty());
}
