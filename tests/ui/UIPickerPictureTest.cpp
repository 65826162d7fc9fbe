// Pictures to look at, at UI scales 1.0 and 1.5: calendars with marks, a selection, a hovered
// day, a busy veil, mid-slide and mid-fade (on a hand-driven clock), and the date and list
// buttons with their open balloons.
#include "PickerTestSupport.h"
#include "SampleWindows.h"

#include "platform/Clock.h"
#include "support/RenderToPng.h"
#include "ui/pickers/UIWidgetButtonDate.h"
#include "ui/pickers/UIWidgetButtonList.h"
#include "ui/pickers/UIWidgetCalendar.h"

#include <gtest/gtest.h>

using zyntest::serverTime;

namespace
{

// Counts the pixels whose grey values differ by more than 24, so faint differences in shading do
// not count. The size comes from a alone: b has to be at least as large, and both must lie inside
// their images.
int differingPixels(const QImage& first, const UIRect& a, const QImage& second, const UIRect& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = first.pixel(a.left + x, a.top + y), q = second.pixel(b.left + x, b.top + y);
            n += std::abs(qGray(p) - qGray(q)) > 24;
        }
    return n;
}

// Runs fn once the button's balloon is in its modal loop, then ends the run.
template <class Button> void whileOpen(Button& button, std::function<void()> fn)
{
    // The callback keeps its own copy of fn because it runs after whileOpen has returned. A failed
    // ASSERT inside fn leaves only fn, so OnCancel still ends the modal run and the test cannot
    // hang there.
    zyntest::whenRunning(button, [fn](auto* balloon) {
        if (!balloon)
            return;
        fn();
        balloon->OnCancel();
    });
}

} // namespace

class PickerPicture : public zyntest::CalendarTest, public ::testing::WithParamInterface<float>
{
protected:
    void SetUp() override
    {
        CalendarTest::SetUp();
        // A fixed present, so that the marks for today and the months shown are the same in each
        // run.
        now = serverTime(2024, 6, 14, 10);
    }
    void TearDown() override
    {
        // A test that stops early at a failed ASSERT may leave a load waiting on the latch; it has
        // to be let go before the base class clears up.
        busyProvider.release();
        CalendarTest::TearDown();
    }

    // Animations stand still until a test advances this clock, which is what lets a picture catch
    // them half way.
    platform::ManualClock clock;
    zyntest::FakeCalendarProvider busyProvider;
};

TEST_P(PickerPicture, CalendarsInEveryState)
{
    const float s = GetParam();
    loadShippedTheme(s);
    provider.firstDate = serverTime(2024, 3, 10);
    provider.lastDate = serverTime(2024, 8, 20);
    PickerPage page;
    page.items = { L"AVI", L"MP4", L"MKV", L"GIF" };
    ASSERT_TRUE(page.Create());
    // Six calendars in three columns and two rows. At scale 1 number 4 sits at x = 12 + 248 = 260
    // and y = 45 + 198 = 243.
    const int w = int(236 * s), h = int(186 * s), gap = int(12 * s);
    std::vector<std::shared_ptr<UIWidgetCalendar>> cals;
    for (int i = 0; i < 6; ++i) {
        auto c = makeWidgetAt<UIWidgetCalendar>(&page, 0, UIConstraint::fixed(gap + (i % 3) * (w + gap)),
            UIConstraint::fixed(int(45 * s) + (i / 3) * (h + gap)), UIConstraint::fixed(w),
            UIConstraint::fixed(h), [&](const auto& made) {
                made->setBackgroundStyle(UIWidgetCalendar::kBackgroundOwn, "");
                made->setDataProvider(&provider);
                made->setBackdrop(&page.bodyFill);
            });
        page.addChild(c);
        cals.push_back(c);
    }
    page.resize(3 * w + 4 * gap, int(45 * s) + 2 * (h + gap) + gap);
    page.updateWindowRegion();
    page.layoutClientArea();
    // 0 marks, 1 marks and a selection, 2 a hovered day, 3 busy, 4 mid-slide, 5 mid-fade.
    for (int i = 0; i < 6; ++i) {
        // A date of 0 leaves the calendar without a selection; only number 1 gets one. Each load
        // is awaited, so that later only number 3 is busy.
        cals[i]->setDate(i == 1 ? serverTime(2024, 6, 20) : 0);
        cals[i]->showMonth(serverTime(2024, 6, 14));
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !cals[i]->busy; }));
    }
    // The next button starts the slide and the first button the fade. Both stay at their
    // beginning, as the clock does not move yet.
    for (int i : { 4, 5 }) {
        const QPoint at = cals[i]
                              ->button(i == 4 ? UIWidgetCalendar::kNextId : UIWidgetCalendar::kFirstId)
                              ->rect.toQRect()
                              .center();
        zyntest::hoverAt(cals[i].get(), at);
        zyntest::mouseClick(cals[i].get(), at);
        ASSERT_TRUE(cals[i]->isAnimating());
    }
    // The next load (two minutes on: a whole load, not a refresh) waits on the latch.
    busyProvider.hold();
    cals[3]->setDataProvider(&busyProvider);
    now += 120;
    cals[3]->showMonth(serverTime(2024, 6, 5));
    ASSERT_TRUE(zyntest::pumpUntil([&] { return busyProvider.loadsEntered == 1; }));
    // Last, so that no later move takes the hover away.
    zyntest::hoverAt(cals[2].get(), cals[2]->cellRect(6 + 12).toQRect().center());
    // June 2024 starts six cells into the grid, so cell 18 is the 13th.
    ASSERT_EQ(cals[2]->hoverIndex, 18);
    clock.advanceMs(150);
    page.show();
    // The checks that follow ask for more than a twentieth of a calendar's pixels to differ from
    // the idle one, about 2194 of 43896 at scale 1.
    const QImage shot = zyntest::renderToPng(&page, QStringLiteral("calendars-x%1").arg(double(s)));
    ASSERT_FALSE(shot.isNull());
    // Half way through, the slide and the fade look like neither month alone.
    for (int i : { 4, 5 })
        EXPECT_GT(differingPixels(shot, cals[0]->nodeRect, shot, cals[i]->nodeRect), w * h / 20) << i;
    // The busy calendar lies under the grey veil: darker than the idle one at the same place.
    EXPECT_NE(shot.pixel(cals[3]->nodeRect.left + w / 3, cals[3]->nodeRect.top + 5),
        shot.pixel(cals[0]->nodeRect.left + w / 3, cals[0]->nodeRect.top + 5));
    // The held load is let go and the animations run out before the page and its calendars go out
    // of scope.
    busyProvider.release();
    clock.advanceMs(300);
}

TEST_P(PickerPicture, DateAndListButtonsWithTheirBalloons)
{
    const float s = GetParam();
    loadShippedTheme(s);
    PickerPage page;
    page.items = { L"AVI", L"MP4", L"MKV", L"GIF" };
    ASSERT_TRUE(page.Create());
    const QFont* font = RES->font(kFontBody, 13, kStyleRegular);
    const auto style = [&](UIWidgetButton& b, const char* icon) {
        b.setTextStyle("FBOX_PLAIN_BTN", L"", "", font);
        b.setContentAlignment(1, 8 * s, 6 * s);
        b.setIconTextOverlay(font, icon, RES->color("SUBDLG_BODY_TEXT"), UIWidgetButton::kSameAsNormal,
            UIWidgetButton::kSameAsNormal, RES->color("$ACCENT"), RES->color("SUBDLG_BODY_TEXT_SUB"));
        b.setBackdrop(&page.bodyFill);
    };
    auto date = makeWidgetAt<UIWidgetButtonDate>(&page, 0, UIConstraint::fixed(int(200 * s)),
        UIConstraint::fixed(int(90 * s)), UIConstraint::fixed(int(160 * s)), UIConstraint::fixed(int(28 * s)),
        [&](const auto& made) {
            style(*made, "ICON_CALENDAR");
            made->setCalendarProvider(&provider);
        });
    auto list = makeWidgetAt<UIWidgetButtonList>(&page, 0, UIConstraint::fixed(int(200 * s)),
        UIConstraint::fixed(int(300 * s)), UIConstraint::fixed(int(160 * s)),
        UIConstraint::fixed(int(28 * s)), [&](const auto& made) {
            style(*made, "ICON_LIST_PLAIN");
            made->setDelegate(&page);
            made->setAnchorSide(4);
        });
    page.addChild(date);
    page.addChild(list);
    page.layoutClientArea();
    list->selectIndex(1);
    page.show();

    // Both windows are drawn into the page's screen rectangle, so the open and closed pictures
    // share their coordinates and the balloon's place only needs shifting by the area's corner.
    const QRect area = page.geometry();
    const QImage closed = zyntest::renderWindowsToPng(
        { &page }, area, QStringLiteral("picker-buttons-closed-x%1").arg(double(s)));
    // The callbacks do nothing if no balloon comes up, and an early ASSERT leaves them halfway;
    // the flags turn both into a failure.
    bool shotDate = false, shotList = false;
    whileOpen(*date, [&] {
        UIWidgetButtonDateCalendarDlg* pop = date->popover;
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !pop->calendar->busy; }));
        pop->repaint();
        const QImage shot = zyntest::renderWindowsToPng(
            { &page, pop }, area, QStringLiteral("date-button-open-x%1").arg(double(s)));
        // The balloon shows over the page, and the button shows its selected look meanwhile.
        EXPECT_TRUE(date->selected);
        const UIRect balloon = UIRect::fromQRect(pop->geometry().translated(-area.topLeft()));
        EXPECT_GT(differingPixels(shot, balloon, closed, balloon), balloon.width() * balloon.height() / 10);
        shotDate = true;
    });
    // Returns only when the callback has cancelled the balloon, so the flag can be checked on the
    // next line.
    date->openCalendar();
    EXPECT_TRUE(shotDate);

    whileOpen(*list, [&] {
        UIWidgetButtonListDlg* pop = list->popover;
        pop->repaint();
        zyntest::renderWindowsToPng(
            { &page, pop }, area, QStringLiteral("list-button-open-x%1").arg(double(s)));
        EXPECT_EQ(pop->table->itemCount, 4);
        shotList = true;
    });
    list->openList();
    EXPECT_TRUE(shotList);
}

// Test names allow letters, digits and underscores but no dot, hence the spelled-out scales.
INSTANTIATE_TEST_SUITE_P(Scales, PickerPicture, ::testing::Values(1.0f, 1.5f),
    [](const auto& info) { return info.param == 1.0f ? "Scale1_0" : "Scale1_5"; });
