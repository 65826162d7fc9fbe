// The time picker's layout per arrow style, its steps, day ranges over the daylight-saving
// changes of a Berlin server, and its press, repeat and release by mouse on a hand-driven timer;
// the weekday row's clicks and flags text.
#include "PickerTestSupport.h"
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "core/CFTimeZone.h"
#include "support/RenderToPng.h"
#include "ui/pickers/UIWidgetTimePicker.h"
#include "ui/pickers/UIWidgetWeekdays.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{

// UTC seconds of a Berlin wall-clock time.
std::int64_t berlin(int month, int day, int hour, int minute = 0, int second = 0)
{
    // The year is fixed at 2024, which the dates of the daylight-saving cases depend on. The
    // conversion uses the server zone in force at the call, so useBerlinServerZone must have run
    // first. A refused date is recorded as a failure, but the helper still returns.
    CFZonedTime t;
    EXPECT_TRUE(t.setServerTime(2024, month, day, hour, minute, second));
    return std::int64_t(t.utcSeconds);
}

// One object is both the parent window of the widgets and the listener for their reports. Each
// callback appends to a list, so a test can compare the whole sequence, including reports that
// should not have come.
class Recorder : public SamplePage, public UIWidgetTimePickerDelegate, public UIWidgetWeekdaysDelegate
{
public:
    std::vector<std::pair<std::wstring, bool>> weekdays;
    void onWeekdaysChanged(const std::wstring& flags, bool any) override
    {
        weekdays.emplace_back(flags, any);
    }
    // The time is the one after the change. A press reports phase 0 with change 0, each repeat
    // reports phase 1, and the release reports phase 2, with a step only if no repeat came before
    // it and the pointer is still on the pressed arrow.
    std::vector<std::tuple<std::int64_t, std::int64_t, int>> changes; // time, change, phase
    void onTimeChanged(UIWidgetTimePicker*, std::int64_t time, std::int64_t change, int phase) override
    {
        changes.emplace_back(time, change, phase);
    }
};

} // namespace

class TimePicker : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        zyntest::useBerlinServerZone();
        ASSERT_TRUE(page.Create());
    }
    void TearDown() override
    {
        // The zone belongs to a process-wide object, so it is put back for the tests that run
        // later.
        CFTimeZone::instance().useClientZoneForServer();
        ToolkitTest::TearDown();
    }
    // Places a picker on the page and leaves it with its boxes, arrows and hit areas computed, so
    // that a test can read them or aim the mouse at them without painting first.
    std::shared_ptr<UIWidgetTimePicker> add(int x, int y, int w, int h, int style, bool clock)
    {
        auto p = makeWidgetAt<UIWidgetTimePicker>(&page, 0, UIConstraint::fixed(x), UIConstraint::fixed(y),
            UIConstraint::fixed(w), UIConstraint::fixed(h), [&](const auto& made) {
                // Style and clock decide the geometry, so they are set here, before the layout
                // calls below compute it.
                made->arrowStyle = style;
                made->clockShown = clock;
                made->setDelegate(&page);
                made->setBackdrop(&page.bodyFill);
            });
        page.addChild(p);
        page.layoutClientArea();
        p->layout();
        return p;
    }
    // The page is constructed with the fixture, before SetUp runs; its window is only created once
    // the base set-up and the server zone are in place.
    Recorder page;
};

TEST_F(TimePicker, BoxesAndArrowsPerStyle)
{
    // The arrows' size is the scale of the last picker made (a test at 1.5 may have run before).
    const UIWidgetTimePicker probe;
    // The offsets of the arrows are multiples of this unit, 3 pixels at scale 1. The expected
    // numbers below hold for that scale.
    const float u = UIWidgetTimePicker::arrowHalf;
    ASSERT_FLOAT_EQ(u, 3.0f);
    for (int style = 0; style < 4; ++style) {
        for (bool clock : { false, true }) {
            SCOPED_TRACE(testing::Message() << "style " << style << " clock " << clock);
            // Both clock variants of a style are placed on the same spot. That does no harm, as
            // only the geometry of each picker is read.
            auto p = add(20, 60 + 50 * style, 240, 40, style, clock);
            // The digit width is taken from the picker, so the checks do not depend on the font's
            // exact measures. The clock's side is 0.82 * 40 = 32.8.
            const float H = 40, dw = p->digitWidth, cw = dw / 10, a = clock ? 0.82f * H : 0;
            ASSERT_GT(dw, 0);
            // Three fields centred as one block, colons a tenth of a digit wide, between digits.
            float g = 2 * cw + 3 * dw + (clock && style != 3 ? a + p->contentGap : 0);
            // With digits 50 wide and no clock, for example, the block is 2 * 5 + 3 * 50 = 160
            // wide and starts at (240 - 160) / 2 = 40.
            const float start = (240 - g) / 2;
            // In style 3 the clock is not part of the centred block, so the digits start at the
            // same place with or without it. The clock then hangs to the left, 32.8 + 9 = 41.8
            // before the digits.
            const float digitsX = clock && style != 3 ? start + cw + a : start;
            EXPECT_NEAR(p->digitBoxes[0].x(), digitsX, 1e-3);
            EXPECT_NEAR(p->colonBoxes[0].x(), p->digitBoxes[0].right(), 1e-3);
            EXPECT_NEAR(p->digitBoxes[2].right() - p->digitBoxes[0].x(), 3 * dw + 2 * cw, 1e-3);
            // Style 1 has its arrows along the top and moves the digits down by 3; style 2 has
            // them along the bottom and moves the digits up by 3.
            const float shift = style == 1 ? u : style == 2 ? -u : 0;
            EXPECT_NEAR(p->digitBoxes[1].y(), (H - p->digitHeight) / 2 + shift, 1e-3);
            if (clock)
                EXPECT_NEAR(p->clock.x, style == 3 ? start - a - 3 * u : start, 1e-3);
            EXPECT_EQ(p->arrowCount(), style == 3 ? 2 : 6);
            if (style == 3) {
                // One pair beside the whole time, hit areas splitting the widget in halves.
                const float xl = p->digitBoxes[0].x() - 1.2f * u;
                EXPECT_NEAR(p->arrowTriangles[0][0].x(), xl - u, 1e-3);
                EXPECT_NEAR(p->arrowTriangles[1][0].x(), p->digitBoxes[2].right() + 1.2f * u + u, 1e-3);
                // QRect's right() is the last pixel inside, hence the + 1. The two hit areas meet
                // at 120, half of 240, without a gap or an overlap.
                EXPECT_EQ(p->arrowRects[0].right() + 1, 120);
                EXPECT_EQ(p->arrowRects[1].left(), 120);
                // The left area reaches one widget height beyond the arrow but stops at the
                // widget's edge. With digits starting at 40, xl is 36.4, and 36.4 - 40 is
                // negative, so the area starts at 0.
                EXPECT_EQ(p->arrowRects[0].left(), int(std::max(0.0f, xl - H)));
                continue;
            }
            // The minutes' two arrows cover that digit box, split by height (style 0) or width.
            const QRect first = p->arrowRects[2], second = p->arrowRects[3];
            EXPECT_EQ(first.left(), int(p->digitBoxes[1].x()));
            if (style == 0) {
                EXPECT_EQ(first.bottom() + 1, 20);
                EXPECT_EQ(second.top(), 20);
                EXPECT_EQ(second.bottom() + 1, 40);
                EXPECT_NEAR(p->arrowTriangles[2][0].y(), 0.2f * u, 1e-4); // up tip
                EXPECT_NEAR(p->arrowTriangles[3][0].y(), H - 0.2f * u, 1e-4); // down tip
            } else {
                EXPECT_EQ(first.height(), 40);
                EXPECT_EQ(second.left(), int(p->digitBoxes[1].x() + dw / 2));
                // The tips lie 3.6 from the edge on the arrows' side: at 3.6 for style 1 and at
                // 36.4 for style 2.
                const float tipY = style == 1 ? 1.2f * u : H - 1.2f * u;
                EXPECT_NEAR(p->arrowTriangles[2][0].y(), tipY, 1e-4);
                // Each arrow is centred in its half of the digit box, at a quarter and at three
                // quarters of the width, and its first point lies 3 pixels outward. For a digit 50
                // wide that is 9.5 and 40.5 from the box's left edge.
                EXPECT_NEAR(p->arrowTriangles[2][0].x(), p->digitBoxes[1].x() + dw / 4 - u, 1e-3);
                EXPECT_NEAR(p->arrowTriangles[3][0].x(), p->digitBoxes[1].x() + 3 * dw / 4 + u, 1e-3);
            }
        }
    }
}

TEST_F(TimePicker, StepsPerArrowAndStyle)
{
    // Arrow ids are 100 plus the index. In style 0 the first arrow of a pair adds; in the other
    // styles it is the left one and subtracts, so the signs turn round.
    const std::int64_t up[6] = { 3600, -3600, 60, -60, 1, -1 };
    for (int style = 0; style < 4; ++style) {
        UIWidgetTimePicker p;
        p.arrowStyle = style;
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(p.stepForArrow(100 + k), style == 0 ? up[k] : -up[k]) << style << " " << k;
        // An id outside the arrows gives no step. This includes -1, the value hoverId has when no
        // arrow is under the pointer.
        EXPECT_EQ(p.stepForArrow(99), 0);
        EXPECT_EQ(p.stepForArrow(-1), 0);
    }
}

TEST_F(TimePicker, DayRangesAcrossDaylightChangesEndAt24)
{
    struct Case {
        int month, day;
        std::int64_t hours;
    };
    // Clocks go forward on 31 March, so that day has 23 hours, and back on 27 October, which gives
    // 25. A range built as midnight plus 86400 seconds would fail both.
    const Case cases[] = { { 3, 31, 23 }, { 10, 27, 25 }, { 6, 15, 24 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.month << "/" << c.day);
        UIWidgetTimePicker p;
        // The range runs from the midnight before the given time to the next one, both in server
        // time.
        p.setTimeWithinDay(berlin(c.month, c.day, 23, 30));
        EXPECT_TRUE(p.rangeOn);
        EXPECT_EQ(p.minimum, berlin(c.month, c.day, 0));
        EXPECT_EQ(p.maximum - p.minimum, c.hours * 3600);
        // +1 hour from 23:30 stops at the next midnight, shown as 24:00:00.
        p.stepSeconds = 3600;
        p.step(1);
        EXPECT_EQ(p.time(), p.maximum);
        // The end of the range is the next day's midnight. Showing it as hour 24 keeps it apart
        // from the start of the day, which shows 0.
        EXPECT_EQ(p.shownHour(), 24);
        EXPECT_EQ(p.zoned.serverTime.minute, 0);
        // −1 hour from 00:30 stops at 00:00:00 of the same day.
        p.setTimeWithinDay(berlin(c.month, c.day, 0, 30));
        p.stepSeconds = -3600;
        p.step(2);
        EXPECT_EQ(p.time(), p.minimum);
        EXPECT_EQ(p.shownHour(), 0);
    }
    // The range limits steps, not the time it was given.
    UIWidgetTimePicker p;
    // 500 lies below the minimum of 1000 and is still kept as it is.
    p.setTimeWithRange(500, 1000, 2000);
    EXPECT_EQ(p.time(), 500);
}

TEST_F(TimePicker, ClickRepeatAndReleaseByMouse)
{
    auto p = add(20, 60, 240, 40, 0, false);
    p->setTime(berlin(6, 1, 10, 59, 59));
    // Rectangle 4 is the seconds' up arrow, so hovering over it must give id 104. That is asserted
    // before the click, because the later checks mean nothing if no arrow is hovered.
    const QPoint secondsUp = p->arrowRects[4].center();
    zyntest::hoverAt(p.get(), secondsUp);
    ASSERT_EQ(p->hoverId, 104);
    zyntest::mouseClick(p.get(), secondsUp);
    using C = std::tuple<std::int64_t, std::int64_t, int>;
    const std::int64_t t0 = berlin(6, 1, 10, 59, 59);
    // Setting the time added no entry: the list holds just the press and the release. The second
    // carries over, from 10:59:59 to 11:00:00.
    EXPECT_EQ(page.changes, (std::vector<C> { { t0, 0, 0 }, { t0 + 1, 1, 2 } }));
    EXPECT_EQ(p->zoned.serverTime.hour, 11);
    EXPECT_EQ(p->zoned.serverTime.second, 0);
    zyntest::renderToPng(p.get(), QStringLiteral("picker-style0-after-click"));

    // Holding the hours' down arrow: 300 ms to the first repeat, then 150 ms; the release
    // after a repeat moves nothing more.
    page.changes.clear();
    const QPoint hoursDown = p->arrowRects[1].center();
    zyntest::hoverAt(p.get(), hoursDown);
    zyntest::mousePress(p.get(), hoursDown);
    EXPECT_EQ(p->timerPeriodMs(UIWidgetTimePicker::kTimerRepeat), 300);
    // The timer is fired by hand, so the test does not wait. Each call makes one step of an hour,
    // and the first also shortens the period.
    p->onTimer(UIWidgetTimePicker::kTimerRepeat);
    EXPECT_EQ(p->timerPeriodMs(UIWidgetTimePicker::kTimerRepeat), 150);
    p->onTimer(UIWidgetTimePicker::kTimerRepeat);
    zyntest::renderToPng(p.get(), QStringLiteral("picker-style0-pressed"));
    zyntest::mouseRelease(p.get(), hoursDown);
    EXPECT_FALSE(p->hasTimer(UIWidgetTimePicker::kTimerRepeat));
    // From 11:00:00 the two repeats lead to 10:00:00 and 09:00:00. The release still reports phase
    // 2, so a listener learns that the change is finished, but its change is 0.
    EXPECT_EQ(page.changes,
        (std::vector<C> { { t0 + 1, 0, 0 }, { t0 + 1 - 3600, -3600, 1 }, { t0 + 1 - 7200, -3600, 1 },
            { t0 + 1 - 7200, 0, 2 } }));

    // Released over another arrow: no step.
    page.changes.clear();
    zyntest::hoverAt(p.get(), hoursDown);
    zyntest::mousePress(p.get(), hoursDown);
    zyntest::hoverAt(p.get(), secondsUp);
    zyntest::mouseRelease(p.get(), secondsUp);
    // The press and the release are both reported although nothing moved.
    ASSERT_EQ(page.changes.size(), 2u);
    EXPECT_EQ(std::get<1>(page.changes[1]), 0);
    EXPECT_EQ(std::get<2>(page.changes[1]), 2);

    // Disabled: the mouse does nothing.
    page.changes.clear();
    p->setDisabled(true);
    // The earlier hovering left an arrow id here. It is reset so that the check below shows that a
    // disabled picker takes no new one.
    p->hoverId = -1;
    zyntest::hoverAt(p.get(), secondsUp);
    zyntest::mouseClick(p.get(), secondsUp);
    EXPECT_EQ(p->hoverId, -1);
    EXPECT_TRUE(page.changes.empty());
    zyntest::renderToPng(p.get(), QStringLiteral("picker-style0-disabled"));
}

TEST_F(TimePicker, StyleThreeStepsWholeHours)
{
    auto p = add(20, 60, 240, 40, 3, true);
    p->setTime(berlin(6, 1, 8, 0));
    // The left arrow goes from 08:00 to 07:00 and the right one back to 08:00. Each click adds two
    // entries, so the steps are entries 1 and 3.
    for (int k : { 0, 1 }) {
        const QPoint at = p->arrowRects[k].center();
        zyntest::hoverAt(p.get(), at);
        zyntest::mouseClick(p.get(), at);
    }
    ASSERT_EQ(page.changes.size(), 4u);
    EXPECT_EQ(std::get<1>(page.changes[1]), -3600);
    EXPECT_EQ(std::get<1>(page.changes[3]), 3600);
}

class TimePickerPicture : public zyntest::ToolkitTest, public ::testing::WithParamInterface<float>
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        zyntest::useBerlinServerZone();
    }
    void TearDown() override
    {
        CFTimeZone::instance().useClientZoneForServer();
        ToolkitTest::TearDown();
    }
};

TEST_P(TimePickerPicture, EveryStyleWithAndWithoutClock)
{
    {
        const float s = GetParam();
        // The theme is loaded at the tested scale before the sheet and the pickers are made. This
        // is why the page is local here and not created in SetUp.
        loadShippedTheme(s);
        Recorder sheet;
        ASSERT_TRUE(sheet.Create());
        const int w = int(260 * s), h = int(44 * s);
        QList<QWidget*> windows;
        std::vector<std::shared_ptr<UIWidgetTimePicker>> pickers;
        int y = int(50 * s);
        for (int style = 0; style < 4; ++style) {
            for (bool clock : { false, true }) {
                auto p = makeWidgetAt<UIWidgetTimePicker>(&sheet, 0, UIConstraint::fixed(int(12 * s)),
                    UIConstraint::fixed(y), UIConstraint::fixed(w), UIConstraint::fixed(h),
                    [&](const auto& made) {
                        made->arrowStyle = style;
                        made->clockShown = clock;
                        made->setBackdrop(&sheet.bodyFill);
                    });
                sheet.addChild(p);
                p->setTime(berlin(6, 1, 10, 9, 35));
                pickers.push_back(p);
                y += h + int(4 * s);
            }
        }
        // At scale 1 the eight rows of 48 start at 50 and end at 434, so the sheet becomes 454
        // high. It must grow before the layout and the picture, or the lower rows would be cut
        // off.
        sheet.dialogHeight = y + int(20 * s);
        sheet.resize(sheet.width(), y + int(20 * s));
        sheet.layoutClientArea();
        // The index is style * 2, plus 1 with a clock. Picker 1 is style 0 with a clock, shown
        // with its hours' down arrow hovered; picker 7 is style 3 with a clock.
        pickers[1]->hoverId = 101;
        pickers[7]->setDisabled(true);
        sheet.show();
        const QImage shot = zyntest::renderToPng(&sheet, QStringLiteral("picker-styles-x%1").arg(double(s)));
        EXPECT_FALSE(shot.isNull());
        // Digits paint in the text colour: some pixel of the first digit box is not the fill.
        const QRectF box
            = pickers[0]->digitBoxes[0].translated(pickers[0]->nodeRect.left, pickers[0]->nodeRect.top);
        const QColor fill = shot.pixelColor(box.topLeft().toPoint() - QPoint(2, 0));
        int ink = 0;
        for (int yy = int(box.top()); yy < int(box.bottom()); ++yy)
            for (int xx = int(box.left()); xx < int(box.right()); ++xx)
                ink += std::abs(shot.pixelColor(xx, yy).lightness() - fill.lightness()) > 60;
        EXPECT_GT(ink, 20);

        // Painted into the dialog, a disabled picker lies under a white veil.
        const auto intoDialog = [&](bool disabled) {
            // Picker 6 is style 3 without a clock. The disabled state set here stays after the
            // call, so the enabled image has to be asked for first.
            UIWidgetTimePicker& p = *pickers[6];
            p.setDisabled(disabled);
            QImage image(sheet.width(), sheet.height(), QImage::Format_ARGB32_Premultiplied);
            image.fill(0xFF000000);
            UIGr gr(&image);
            p.drawIntoDialog(gr);
            return image;
        };
        const QImage enabled = intoDialog(false), disabled = intoDialog(true);
        zyntest::savePng(disabled, QStringLiteral("picker-into-dialog-disabled-x%1").arg(double(s)));
        // A point near the corner holds no digit or arrow: it stays black when enabled and shows
        // the veil alone when disabled.
        const QPoint corner(pickers[6]->nodeRect.left + 2, pickers[6]->nodeRect.top + 2);
        EXPECT_LT(qGray(enabled.pixel(corner)), 10);
        EXPECT_NEAR(qGray(disabled.pixel(corner)), 100, 8); // white at alpha 100 over black
    }
}

// Test names may hold only letters, digits and underscores, so the scale is spelled out. The
// function gives every value but 1.0 the second name; a third scale needs a name of its own, since
// duplicates are refused.
INSTANTIATE_TEST_SUITE_P(Scales, TimePickerPicture, ::testing::Values(1.0f, 1.5f),
    [](const auto& info) { return info.param == 1.0f ? "Scale1_0" : "Scale1_5"; });

TEST_F(TimePicker, WeekdayRowTogglesAndReportsFlags)
{
    auto row = makeWidgetAt<UIWidgetWeekdays>(&page, 0, UIConstraint::fixed(20), UIConstraint::fixed(300),
        UIConstraint::fixed(7 * 27), UIConstraint::fixed(27),
        [&](const auto& made) { made->observer = &page; });
    page.addChild(row);
    page.layoutClientArea();
    ASSERT_FLOAT_EQ(row->cellWidth, 27.0f);
    const auto clickDay = [&](int day) {
        // Aims at the middle of a 27-pixel cell; day 3, for example, gives x = 3 * 27 + 13 = 94.
        const QPoint at(day * 27 + 13, 13);
        zyntest::hoverAt(row.get(), at);
        zyntest::mouseClick(row.get(), at);
    };
    clickDay(1);
    clickDay(3);
    zyntest::hoverAt(row.get(), QPoint(5 * 27 + 13, 13));
    const QImage shown = zyntest::renderToPng(row.get(), QStringLiteral("weekdays-mon-wed-hover-fri"));
    // Each day's name stays inside its own cell: no ink on the borders between cells.
    for (int day = 0; day < 7; ++day) {
        int ink = 0, onBorder = 0;
        for (int y = 0; y < 27; ++y)
            for (int x = day * 27; x < day * 27 + 27; ++x) {
                // Dark pixels count as ink. The first and last columns of each cell are counted
                // separately, to catch a name that runs into its neighbour.
                const bool dark = qGray(shown.pixel(x, y)) < 90;
                ink += dark;
                onBorder += dark && (x == day * 27 || x == day * 27 + 26);
            }
        EXPECT_GT(ink, 10) << day;
        EXPECT_EQ(onBorder, 0) << day;
    }
    clickDay(1);
    clickDay(3);
    using W = std::pair<std::wstring, bool>;
    // Each click reports the whole row, not just the day that changed. The second value stays true
    // while Wednesday is still on and becomes false only when the last day is cleared.
    EXPECT_EQ(page.weekdays,
        (std::vector<W> { { L"SUN:0/MON:1/TUE:0/WED:0/THU:0/FRI:0/SAT:0", true },
            { L"SUN:0/MON:1/TUE:0/WED:1/THU:0/FRI:0/SAT:0", true },
            { L"SUN:0/MON:0/TUE:0/WED:1/THU:0/FRI:0/SAT:0", true },
            { L"SUN:0/MON:0/TUE:0/WED:0/THU:0/FRI:0/SAT:0", false } }));
    // The last day too: Saturday's cell ends the row.
    clickDay(6);
    EXPECT_EQ(page.weekdays.back().first, L"SUN:0/MON:0/TUE:0/WED:0/THU:0/FRI:0/SAT:1");
}
