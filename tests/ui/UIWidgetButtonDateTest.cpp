// The date and list buttons: the date text in the server's zone, the balloon's size, place and
// content per side, a day chosen in the calendar balloon (12:00 server time to the delegate),
// an outside click that changes nothing, a balloon closed while its month still loads, a button
// dropped by its dialog during the run, and a choice in the list balloon with its outline and rows' look.
#include "PickerTestSupport.h"
#include "SampleWindows.h"

#include "support/RenderToPng.h"
#include "ui/pickers/UIWidgetButtonDate.h"
#include "ui/pickers/UIWidgetButtonList.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

using zyntest::serverTime;

namespace
{

// A click inside a running balloon: the pointer rests there, the balloon's polling hands the
// mouse to the widget under it, then press and release.
void clickInPopover(UIDialog& popover, QWidget* widget, QPoint p)
{
    zyntest::setCursorPos(widget->mapToGlobal(p));
    popover.onTimer(UIDialog::kTimerCapturePolling);
    zyntest::hoverAt(widget, p);
    zyntest::mousePress(widget, p);
    zyntest::mouseRelease(widget, p);
}

QPoint centre(const UIRect& r)
{
    return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
}

} // namespace

class PickerButtons : public zyntest::CalendarTest
{
protected:
    void SetUp() override
    {
        CalendarTest::SetUp();
        now = serverTime(2024, 6, 14, 0, 30); // still the 13th in UTC
        ASSERT_TRUE(page.Create());
    }
    template <class T> std::shared_ptr<T> addButton(int x, int y, const char* icon, int side)
    {
        const float s = RES->scale();
        const QFont* font = RES->font(kFontBody, 13, kStyleRegular);
        auto b = makeWidgetAt<T>(&page, 0, UIConstraint::fixed(x * s), UIConstraint::fixed(y * s),
            UIConstraint::fixed(160 * s), UIConstraint::fixed(28 * s), [&](const auto& made) {
                made->setTextStyle("FBOX_PLAIN_BTN", L"", "", font);
                made->setContentAlignment(1, 8 * s, 6 * s);
                made->setIconTextOverlay(font, icon, RES->color("SUBDLG_BODY_TEXT"),
                    UIWidgetButton::kSameAsNormal, UIWidgetButton::kSameAsNormal, RES->color("$ACCENT"),
                    RES->color("SUBDLG_BODY_TEXT_SUB"));
                made->setAnchorSide(side);
                made->setBackdrop(&page.bodyFill);
            });
        page.addChild(b);
        page.layoutClientArea();
        return b;
    }
    std::shared_ptr<UIWidgetButtonDate> addDateButton(int side = 2, int x = 300, int y = 80)
    {
        auto b = addButton<UIWidgetButtonDate>(x, y, "ICON_CALENDAR", side);
        b->setCalendarProvider(&provider);
        b->setDelegate(&page);
        return b;
    }
    std::shared_ptr<UIWidgetButtonList> addListButton(int side = 2, int x = 300, int y = 80)
    {
        auto b = addButton<UIWidgetButtonList>(x, y, "ICON_LIST_PLAIN", side);
        b->setDelegate(&page);
        return b;
    }
    // Clicks the button; `during` runs inside the balloon's modal run.
    template <class Button> void clickAndRun(Button& button, const std::function<void()>& during)
    {
        // 0 waiting for the balloon, 1 ran, 2 the click is over: a late balloon does nothing.
        auto state = std::make_shared<int>(0);
        zyntest::whenRunning(button, [&button, &during, state](auto* balloon) {
            if (!balloon || *state != 0)
                return;
            *state = 1;
            during();
            // A run that `during` did not end is cancelled once the loop is back (an end it did
            // ask for only takes effect then).
            QTimer::singleShot(0, &button, [&button, state] {
                if (*state == 1 && button.popover && button.popover->isInModalLoop())
                    button.popover->OnCancel();
            });
        });
        const QPoint c = button.rect().center();
        zyntest::hoverAt(&button, c);
        zyntest::mouseClick(&button, c);
        EXPECT_EQ(*state, 1) << "the balloon never ran";
        *state = 2;
    }
    void expectClosedCleanly(UIWidgetButton& button)
    {
        EXPECT_FALSE(UIWidgetButtonDate::isPopoverOpen());
        EXPECT_FALSE(UIWidgetButtonList::isPopoverOpen());
        EXPECT_FALSE(button.selected);
        EXPECT_EQ(button.hoverState, -1);
        EXPECT_FALSE(page.captureSuspended);
    }

    PickerPage page;
};

TEST_F(PickerButtons, DateTextIsTheServerZoneDayWithItsWeekday)
{
    struct Case {
        int year, month, day;
        const wchar_t* text;
    };
    const Case cases[] = {
        { 2024, 6, 13, L"2024/06/13(Thu)" },
        { 2024, 3, 31, L"2024/03/31(Sun)" },
        { 1970, 1, 1, L"1970/01/01(Thu)" },
        { 9999, 12, 31, L"9999/12/31(Fri)" },
    };
    for (const Case& c : cases) {
        CFZonedTime t;
        ASSERT_TRUE(t.setServerTime(c.year, c.month, c.day, 12, 0, 0));
        EXPECT_EQ(UIWidgetButtonDate::dateText(t.serverTime), c.text);
    }
    // Made with date 0, the button shows today in the server's zone (the 14th, while UTC still
    // has the 13th) and keeps its noon.
    auto b = addDateButton();
    EXPECT_EQ(b->date(), serverTime(2024, 6, 14, 12));
    EXPECT_EQ(b->overlayText, L"2024/06/14(Fri)");
    b->setDate(serverTime(2024, 10, 27, 1)); // the 25-hour day
    EXPECT_EQ(b->date(), serverTime(2024, 10, 27, 12));
    EXPECT_EQ(b->overlayText, L"2024/10/27(Sun)");
}

TEST_F(PickerButtons, BalloonSizesAnchorsAndContentPerSide)
{
    using namespace UIPickerPopoverGeometry;
    struct Case {
        int side;
        QSize date, list;
        QPoint anchor;
        double left, top, width, height; // content offsets in units
    };
    const UIRect button { 300, 200, 460, 228 };
    const Case cases[] = {
        { 2, { 240, 200 }, { 240, 200 }, { 380, 228 }, 2, 12, -4, -14 },
        { 3, { 240, 200 }, { 240, 200 }, { 380, 200 }, 2, 2, -4, -14 },
        { 4, { 250, 190 }, { 250, 190 }, { 460, 214 }, 12, 2, -14, -4 },
        { 5, { 250, 190 }, { 250, 190 }, { 300, 214 }, 2, 2, -14, -4 },
        { 0, { 240, 200 }, { 240, 200 }, { 380, 214 }, 2, 2, -4, -4 },
        { 7, { 240, 200 }, { 240, 200 }, { 380, 214 }, 2, 2, -4, -4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side);
        EXPECT_EQ(dateSize(c.side), c.date);
        EXPECT_EQ(listSize(c.side, { 240, 200 }), c.list);
        EXPECT_EQ(anchorPoint(c.side, button), c.anchor);
        for (float s : { 1.0f, 1.5f }) {
            const Content k = contentConstraints(c.side, s);
            EXPECT_DOUBLE_EQ(k.left.factor, 0.0);
            EXPECT_DOUBLE_EQ(k.top.factor, 0.0);
            EXPECT_DOUBLE_EQ(k.width.factor, 1.0);
            EXPECT_DOUBLE_EQ(k.height.factor, 1.0);
            EXPECT_DOUBLE_EQ(k.left.offset, c.left * s);
            EXPECT_DOUBLE_EQ(k.top.offset, c.top * s);
            EXPECT_DOUBLE_EQ(k.width.offset, c.width * s);
            EXPECT_DOUBLE_EQ(k.height.offset, c.height * s);
        }
    }
}

TEST_F(PickerButtons, AChosenDayGivesTheDelegateNoonServerTime)
{
    for (int side : { 2, 4 }) {
        SCOPED_TRACE(testing::Message() << "side " << side);
        auto b = addDateButton(side);
        page.dates.clear();
        clickAndRun(*b, [&] {
            UIWidgetButtonDateCalendarDlg* pop = b->popover;
            EXPECT_TRUE(UIWidgetButtonDate::isPopoverOpen());
            EXPECT_TRUE(b->selected);
            EXPECT_TRUE(page.captureSuspended);
            // The balloon hangs below (or right of) the button at its side's size.
            const QPoint anchor = UIPickerPopoverGeometry::anchorPoint(side, b->getWindowRect());
            if (side == 2) {
                EXPECT_EQ(pop->geometry(), QRect(anchor.x() - 120, anchor.y(), 240, 200));
                EXPECT_EQ(pop->calendar->nodeRect, UIRect(2, 12, 238, 198));
            } else {
                EXPECT_EQ(pop->geometry(), QRect(anchor.x(), anchor.y() - 95, 250, 190));
                EXPECT_EQ(pop->calendar->nodeRect, UIRect(12, 2, 248, 188));
            }
            UIWidgetCalendar& cal = *pop->calendar;
            ASSERT_TRUE(zyntest::pumpUntil([&] { return !cal.busy; }));
            EXPECT_EQ(cal.shownMonth.serverTime.month, 6);
            EXPECT_EQ(cal.dayMarks[9], 7);
            const int cell = 6 + 20 - 1; // June 2024 starts on a Saturday
            clickInPopover(*pop, &cal, centre(cal.cellRect(cell)));
        });
        EXPECT_EQ(page.dates, std::vector<std::int64_t> { serverTime(2024, 6, 20, 12) });
        EXPECT_EQ(b->date(), serverTime(2024, 6, 20, 12));
        EXPECT_EQ(b->overlayText, L"2024/06/20(Thu)");
        EXPECT_EQ(b->popover, nullptr);
        expectClosedCleanly(*b);
        std::erase(page.childNodes, b);
    }
}

TEST_F(PickerButtons, AnOutsideClickChangesNothingAndTellsNobody)
{
    auto b = addDateButton();
    const std::int64_t before = b->date();
    clickAndRun(*b, [&] { zyntest::mouseClick(b->popover, QPoint(-20, -20)); });
    EXPECT_TRUE(page.dates.empty());
    EXPECT_EQ(b->date(), before);
    expectClosedCleanly(*b);
    // A second click opens it again: the flags were cleared.
    bool reopened = false;
    clickAndRun(*b, [&] {
        reopened = true;
        b->popover->OnCancel();
    });
    EXPECT_TRUE(reopened);
    expectClosedCleanly(*b);
}

TEST_F(PickerButtons, ABalloonClosedWhileItsMonthLoadsLeavesNothingBehind)
{
    provider.hold();
    auto b = addDateButton();
    // Watched without a weak pointer, which would keep the calendar's memory (made together
    // with its count) and hide a late write from the address sanitizer.
    QPointer<UIWidgetCalendar> calendar;
    clickAndRun(*b, [&] {
        calendar = b->popover->calendar.get();
        ASSERT_TRUE(zyntest::pumpUntil([&] { return provider.loadsEntered == 1; }));
        EXPECT_TRUE(b->popover->calendar->busy);
        zyntest::mouseClick(b->popover, QPoint(-20, -20));
    });
    EXPECT_TRUE(calendar.isNull()) << "the calendar went with its balloon";
    expectClosedCleanly(*b);
    // The load ends after its calendar is gone; its result goes nowhere.
    provider.release();
    ASSERT_TRUE(zyntest::pumpUntil([&] { return provider.loadsReturned == 1; }));
    zyntest::drainSharedThread();
    EXPECT_TRUE(page.dates.empty());
}

TEST_F(PickerButtons, AButtonDroppedDuringItsRunLivesUntilTheRunEnds)
{
    std::shared_ptr<UIWidget> held = addDateButton();
    std::weak_ptr<UIWidget> watch = held;
    auto* b = static_cast<UIWidgetButtonDate*>(held.get());
    // Dropped when the dialog hears of the click, before the balloon opens.
    page.dropOnClick = &held;
    bool ran = false;
    clickAndRun(*b, [&] {
        ran = true;
        EXPECT_FALSE(held);
        EXPECT_FALSE(watch.expired());
        zyntest::mouseClick(b->popover, QPoint(-20, -20));
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(UIWidgetButtonDate::isPopoverOpen());
    ASSERT_TRUE(zyntest::pumpUntil([&] { return watch.expired(); }));

    // Dropped by the owner while the balloon runs.
    auto list = addListButton();
    page.items = { L"AVI", L"MP4" };
    std::weak_ptr<UIWidgetButtonList> listWatch = list;
    UIWidgetButtonList* raw = list.get();
    clickAndRun(*raw, [&] {
        std::erase(page.childNodes, list);
        list.reset();
        EXPECT_FALSE(listWatch.expired());
        zyntest::mouseClick(raw->popover, QPoint(-20, -20));
    });
    EXPECT_FALSE(UIWidgetButtonList::isPopoverOpen());
    ASSERT_TRUE(zyntest::pumpUntil([&] { return listWatch.expired(); }));
}

TEST_F(PickerButtons, AListChoiceTellsTheDelegateAndShowsTheEntry)
{
    auto b = addListButton();
    page.items = { L"AVI", L"MP4", L"MKV", L"GIF" };
    b->selectIndex(1);
    EXPECT_EQ(b->overlayText, L"MP4");
    for (int outside : { -1, 4, 100 }) {
        b->selectIndex(outside);
        EXPECT_EQ(b->overlayText, L"Not Defined") << outside;
    }
    b->setEmptyText(L"None");
    b->selectIndex(-1);
    EXPECT_EQ(b->overlayText, L"None");
    b->selectIndex(1);

    clickAndRun(*b, [&] {
        UIWidgetButtonListDlg* pop = b->popover;
        EXPECT_TRUE(UIWidgetButtonList::isPopoverOpen());
        EXPECT_EQ(pop->geometry().size(), QSize(240, 200));
        UIWidgetQuickTable& table = *pop->table;
        EXPECT_EQ(table.itemCount, 4);
        EXPECT_EQ(pop->selectedIndex, 1);
        // The sub-dialog's look: its body with its outline.
        EXPECT_EQ(pop->bodyFill.brush, RES->brush("SUBDLG_BODY_BG"));
        EXPECT_TRUE(pop->outerFramePen && pop->innerFramePen) << "no outline is drawn";
        if (pop->outerFramePen && pop->innerFramePen) {
            EXPECT_EQ(pop->outerFramePen->color().rgba(), RES->color("SUBDLG_BORDER_MAIN"));
            EXPECT_EQ(pop->innerFramePen->color().rgba(), RES->color("SUBDLG_BORDER_SECONDARY"));
        }
        const QPoint row2(table.width() / 2, 2 * table.rowHeight + table.cellHeight / 2);
        clickInPopover(*pop, &table, row2);
    });
    EXPECT_EQ(page.chosen, std::vector<int> { 2 });
    EXPECT_EQ(b->selectedIndex(), 2);
    EXPECT_EQ(b->overlayText, L"MKV");
    expectClosedCleanly(*b);

    // Without a delegate: the placeholder, and a balloon without rows; leaving it tells nobody.
    auto bare = addListButton(4, 300, 140);
    bare->setDelegate(nullptr);
    bare->selectIndex(0);
    EXPECT_EQ(bare->overlayText, L"Not Defined");
    clickAndRun(*bare, [&] {
        EXPECT_EQ(bare->popover->table->itemCount, 0);
        EXPECT_EQ(bare->popover->geometry().size(), QSize(250, 190));
        zyntest::mouseClick(bare->popover, QPoint(-20, -20));
    });
    EXPECT_EQ(page.chosen.size(), 1u);
    expectClosedCleanly(*bare);
}

TEST_F(PickerButtons, ListRowsDrawTheChosenEntryWithTheNormalIconAndFourthBrush)
{
    auto b = addListButton();
    page.items = { L"WWWW", L"WWWW" };
    QImage normalIcon(8, 8, QImage::Format_ARGB32), selectedIcon(8, 8, QImage::Format_ARGB32);
    normalIcon.fill(0xFF0000FF);
    selectedIcon.fill(0xFFFFFF00);
    UIWidgetButtonListDlg dlg(b.get(), 2, {}, b.get(), 1, { 240, 200 });
    dlg.selectedRowIcon = &normalIcon; // the overlay's state 0
    dlg.rowIcon = &selectedIcon; // the overlay's state 4
    dlg.brushes[0] = RES->brushForArgb(0xFFFF0000);
    dlg.brushes[3] = RES->brushForArgb(0xFF00FF00);
    dlg.cellBrush = RES->brushForArgb(0xFF000000);
    dlg.font = RES->font(kFontBody, 14, kStyleRegular);
    const auto draw = [&](int index) {
        UIWidgetTable::Row row;
        row.index = index;
        row.bitmap = QImage(200, 30, QImage::Format_RGB32);
        dlg.drawRow(nullptr, row);
        int red = 0, green = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 30; x < 200; ++x) {
                const QRgb p = row.bitmap.pixel(x, y);
                red += qRed(p) > 100 && qGreen(p) < 60;
                green += qGreen(p) > 100 && qRed(p) < 60;
            }
        return std::tuple { row.bitmap.pixel(15, 15), red, green };
    };
    const auto [chosenIcon, chosenRed, chosenGreen] = draw(1);
    EXPECT_EQ(chosenIcon, 0xFF0000FFu);
    EXPECT_GT(chosenGreen, 20);
    EXPECT_EQ(chosenRed, 0);
    const auto [otherIcon, otherRed, otherGreen] = draw(0);
    EXPECT_EQ(otherIcon, 0xFFFFFF00u);
    EXPECT_GT(otherRed, 20);
    EXPECT_EQ(otherGreen, 0);
}
