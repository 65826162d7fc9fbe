// The date and list balloons under real input on an X server: the balloon holds a real mouse
// grab, so a click on a day or a row only arrives once its polling has handed the mouse to the
// calendar or the list. Runs on the xcb platform with xdotool (scripts/x11-session); skipped on
// the offscreen platform.
#include "PickerTestSupport.h"
#include "SampleWindows.h"
#include "X11TestSupport.h"

#include "ui/pickers/UIWidgetButtonDate.h"
#include "ui/pickers/UIWidgetButtonList.h"

#include <gtest/gtest.h>

#include <QTimer>

using zyntest::pointerTo;
using zyntest::serverTime;
using zyntest::xdotool;

class X11InputPickers : public zyntest::CalendarTest
{
protected:
    void SetUp() override
    {
        if (!zyntest::canSendRealInput())
            GTEST_SKIP() << "needs an X server (xcb) and xdotool";
        CalendarTest::SetUp();
        m_running = true;
        now = serverTime(2024, 6, 14, 10);
        page = std::make_unique<PickerPage>();
        page->items = { L"Item 0", L"Item 1", L"Item 2", L"Item 3" };
        ASSERT_TRUE(page->Create());
        zyntest::pumpEvents(300);
    }
    void TearDown() override
    {
        if (!m_running)
            return;
        page.reset();
        CalendarTest::TearDown();
    }
    template <class T> std::shared_ptr<T> add(int y)
    {
        auto b = makeWidgetAt<T>(page.get(), 0, UIConstraint::fixed(300), UIConstraint::fixed(y),
            UIConstraint::fixed(160), UIConstraint::fixed(28), [&](const auto& made) {
                made->setTextStyle("FBOX_PLAIN_BTN", L"", "", RES->defaultFont());
                made->setIconTextOverlay(RES->font(kFontBody, 13, kStyleRegular), "", 0xFFFFFFFF,
                    UIWidgetButton::kSameAsNormal, UIWidgetButton::kSameAsNormal, 0xFFFFFFFF, 0xFF808080);
                made->setDelegate(page.get());
            });
        page->addChild(b);
        page->layoutClientArea();
        zyntest::pumpEvents(100);
        return b;
    }
    // Clicks the button with the real pointer; once its balloon runs (within 5 s), `inside` gives
    // the point (screen) to click in it. A run that input never ends is ended after 10 s.
    template <class Button> void clickThrough(Button& button, std::function<QPoint()> inside)
    {
        // The balloon may open only after this returns; every step is timed against the
        // button, so none outlives the test.
        zyntest::whenRunning(button, [&button, inside](auto* balloon) {
            if (!balloon)
                return;
            const QPoint p = inside();
            xdotool(pointerTo(p + QPoint(3, 0)));
            zyntest::pumpEvents(250); // the balloon's polling lets the widget under the pointer have it
            xdotool(pointerTo(p) << "click"
                                 << "1");
            QTimer::singleShot(10000, &button, [&button] {
                if (button.popover && button.popover->isInModalLoop())
                    button.popover->OnCancel();
            });
        });
        xdotool(pointerTo(button.getWindowRect().toQRect().center()) << "click"
                                                                     << "1");
    }

    std::unique_ptr<PickerPage> page;

private:
    bool m_running = false;
};

TEST_F(X11InputPickers, ADayClickedInTheDateBalloonReachesTheDelegate)
{
    auto b = add<UIWidgetButtonDate>(80);
    b->setCalendarProvider(&provider);
    clickThrough(*b, [&] {
        UIWidgetCalendar& cal = *b->popover->calendar;
        EXPECT_TRUE(zyntest::pumpUntil([&] { return !cal.busy; }, 10000));
        const UIRect day = cal.cellRect(6 + 20 - 1); // June 2024 starts on a Saturday
        return cal.mapToGlobal(QPoint((day.left + day.right) / 2, (day.top + day.bottom) / 2));
    });
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !UIWidgetButtonDate::isPopoverOpen(); }, 15000));
    EXPECT_EQ(page->dates, std::vector<std::int64_t> { serverTime(2024, 6, 20, 12) });
    EXPECT_FALSE(b->selected);
}

TEST_F(X11InputPickers, ARowClickedInTheListBalloonIsChosen)
{
    auto b = add<UIWidgetButtonList>(80);
    b->selectIndex(0);
    clickThrough(*b, [&] {
        UIWidgetQuickTable& table = *b->popover->table;
        return table.mapToGlobal(QPoint(table.width() / 2, 2 * table.rowHeight + table.cellHeight / 2));
    });
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !UIWidgetButtonList::isPopoverOpen(); }, 15000));
    EXPECT_EQ(page->chosen, std::vector<int> { 2 });
    EXPECT_EQ(b->overlayText, L"Item 2");
}
