// The belt under the mouse: clicks, drags and the popovers, with every page call recorded.
#include "TimebeltTestSupport.h"

#include "core/CFMessageBox.h"
#include "platform/Clock.h"
#include "playback/MTTimebeltPopovers.h"
#include "ui/UIWidgetButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

using belttest::berlin;
using belttest::TimebeltTest;

namespace
{

const std::int64_t kDay = berlin(2024, 6, 12);
constexpr std::int64_t kH = 3600;

class TimebeltInput : public TimebeltTest
{
protected:
    // A belt with recordings all day, paused at noon.
    void ready(const std::function<void(MTTimebeltSlim&)>& configure = {})
    {
        makeBelt(800, 140, 1.0f, configure);
        page.setSpans(0, { { kDay + kH, kDay + 23 * kH } });
        loadDay(kDay, kDay + 86400, { 0 });
        ASSERT_TRUE(belt->hasRecordings);
        page.calls.clear();
    }
    QPoint centreOf(int id) { return belt->button(id)->rect.toQRect().center(); }
    void click(QPoint p)
    {
        zyntest::mouseMove(belt.get(), p);
        zyntest::mouseClick(belt.get(), p);
    }
    std::string at(std::int64_t t, const char* call) { return std::string(call) + " " + std::to_string(t); }
};

// Runs act once a visible popover of type T shows while open() runs (open returns after it closed).
template <class T> bool whileShown(const std::function<void(T*)>& act, const std::function<void()>& open)
{
    auto state = std::make_shared<int>(0);
    zyntest::whenShown<T>(zyntest::visibleTopLevel<T>, [state, act](T* dialog) {
        if (!dialog || *state != 0)
            return;
        *state = 1;
        act(dialog);
    });
    open();
    const bool seen = *state == 1;
    *state = 2;
    return seen;
}

TEST_F(TimebeltInput, PressAndReleaseOnDifferentButtonsDoesNothing)
{
    ready();
    zyntest::mouseMove(belt.get(), centreOf(1024));
    zyntest::mousePress(belt.get(), centreOf(1024));
    zyntest::mouseMove(belt.get(), centreOf(1023));
    zyntest::mouseRelease(belt.get(), centreOf(1023));
    zyntest::pumpEvents(20);
    EXPECT_TRUE(page.calls.empty());
    EXPECT_FALSE(belt->hasTimer(12));
    click(centreOf(1024));
    EXPECT_EQ(page.calls, (std::vector<std::string> { "showBookmarkList 1" }));
}

TEST_F(TimebeltInput, APressOnEmptySpacePlaysFromTheCentreAtTheNextTick)
{
    ready();
    const std::int64_t centre = belt->viewDayStart + std::int64_t(belt->scale.viewCentre);
    click(QPoint(400, 110));
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !page.calls.empty(); }));
    EXPECT_EQ(page.calls, (std::vector<std::string> { at(centre, "playFrom") }));
    EXPECT_FALSE(belt->paused());
    EXPECT_TRUE(belt->playingNormal());
    EXPECT_FALSE(belt->hasTimer(12));
}

// A click on the body's rows, away from the centre and from the buttons, starts a drag that
// did not move: it plays from the centre time; a click on the overview strip jumps to the time
// under the pointer and plays from there.
TEST_F(TimebeltInput, ABodyClickPlaysFromTheCentreAndAnOverviewClickFromItsTime)
{
    ready();
    const std::int64_t centre = belt->viewDayStart + std::int64_t(belt->scale.viewCentre);
    const QPoint body(600, 40);
    ASSERT_TRUE(belt->bodyArea.contains(body));
    click(body);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return page.called(at(centre, "playFrom")); }));
    EXPECT_FALSE(belt->hasTimer(12));
    EXPECT_FALSE(belt->bodyDrag);

    page.calls.clear();
    const QPoint strip(600, 5);
    ASSERT_TRUE(belt->overviewArea.contains(strip));
    const std::int64_t under = belt->viewDayStart + belt->scale.offsetAtOverviewX(strip.x());
    click(strip);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return page.called(at(under, "playFrom")); }));
    EXPECT_EQ(belt->cursorTime, under);
}

TEST_F(TimebeltInput, DraggingTheBodySeeksAsTheSecondChangesAndPlaysFromTheRelease)
{
    ready();
    belt->setZoom(93600.0f / (800 * 36)); // 36 s a pixel
    ASSERT_NEAR(belt->scale.secondsPerPixel, 36.0, 1e-6);
    const std::int64_t noon = kDay + 12 * kH;
    belt->setCursorTime(noon);
    zyntest::mouseMove(belt.get(), QPoint(400, 110));
    zyntest::mousePress(belt.get(), QPoint(400, 110));
    zyntest::mouseMove(belt.get(), QPoint(300, 110));
    ASSERT_TRUE(zyntest::pumpUntil([&] { return page.called(at(noon + kH, "seekTo")); }));
    // A loaded machine may tick once before the move arrives: that seeks to where the press was.
    const auto seeks = [&] {
        std::vector<std::string> s;
        for (const std::string& c : page.calls)
            if (c.rfind("seekTo", 0) == 0)
                s.push_back(c);
        return s;
    };
    const std::vector<std::string> before = seeks();
    zyntest::pumpEvents(30); // more ticks without movement seek nothing more
    EXPECT_EQ(seeks(), before);
    EXPECT_EQ(before.back(), at(noon + kH, "seekTo"));
    EXPECT_LE(before.size(), 2u);
    if (before.size() == 2)
        EXPECT_EQ(before.front(), at(noon, "seekTo"));
    zyntest::mouseRelease(belt.get(), QPoint(300, 110));
    ASSERT_TRUE(zyntest::pumpUntil([&] { return page.called(at(noon + kH, "playFrom")); }));
    EXPECT_EQ(belt->cursorTime, noon + kH);

    // The drag stops at both ends of the range.
    struct End {
        int to;
        std::int64_t expected;
    } ends[] = { { 400 + 10000, kDay - kH }, { 400 - 10000, kDay + 90000 } };
    for (const End& e : ends) {
        page.calls.clear();
        zyntest::mouseMove(belt.get(), QPoint(400, 110));
        zyntest::mousePress(belt.get(), QPoint(400, 110));
        zyntest::mouseMove(belt.get(), QPoint(e.to, 110));
        zyntest::mouseRelease(belt.get(), QPoint(e.to, 110));
        ASSERT_TRUE(zyntest::pumpUntil([&] { return page.called(at(e.expected, "playFrom")); })) << e.to;
    }
}

TEST_F(TimebeltInput, WithoutRecordingsOnlyExportAndBookmarksAct)
{
    makeBelt(800, 140, 1.0f, [](MTTimebeltSlim& b) { b.showSpeedButton = true; });
    loadDay(kDay, kDay + 86400, { 0 });
    ASSERT_FALSE(belt->hasRecordings);
    struct Case {
        int id;
        std::string call; // "" for none
    } cases[] = { { 1001, "" }, { 1002, "" }, { 1005, "" }, { 1020, "" }, { 1021, "" }, { 1024, "showBookmarkList 1" },
        { 1022, "exportVideo 0 0" }, { 1023, "exportImage" } };
    std::vector<std::int32_t> custom;
    for (const Case& c : cases) {
        page.calls.clear();
        click(centreOf(c.id));
        zyntest::pumpEvents(10);
        EXPECT_EQ(page.last(), c.call) << c.id;
        if (c.call.empty())
            custom.push_back(c.id);
    }
    EXPECT_EQ(belt->custom, custom);
    EXPECT_EQ(belt->exportMarkStart, 0);
}

TEST_F(TimebeltInput, TheSpeedPopoverPausesAndResumesAtTheNewSpeed)
{
    ready([](MTTimebeltSlim& b) { b.showSpeedButton = true; });
    belt->resumePlay();
    page.calls.clear();
    bool sized = false;
    const bool seen = whileShown<MTTimebeltSpeedChangeDlg>(
        [&](MTTimebeltSpeedChangeDlg* popover) {
            sized = popover->contentSize == QSize(4 * 42 + 8, 32);
            ASSERT_EQ(popover->speedButtons.size(), 4u);
            EXPECT_TRUE(popover->speedButtons[1]->isDisabled()); // the current one shows selected
            zyntest::renderToPng(popover, "timebelt-speed-popover");
            popover->onWidgetClicked(popover->speedButtons[2].get());
        },
        [&] { click(centreOf(1005)); });
    ASSERT_TRUE(seen);
    EXPECT_TRUE(sized);
    EXPECT_EQ(page.calls, (std::vector<std::string> { "pausePlayback", "setPlaySpeed 2.00",
                              at(belt->cursorTime, "resumePlayback") }));
    EXPECT_FLOAT_EQ(belt->speeds.currentSpeed(), 2.0f);
    EXPECT_FALSE(belt->playingNormal());
    EXPECT_FALSE(belt->paused());
}

TEST_F(TimebeltInput, TheSpeedPopoverShowsTwentyButtonsButIsSizedForEverySpeed)
{
    std::wstring text;
    for (int i = 1; i <= 22; ++i)
        text += std::to_wstring(i) + L",";
    struct Sink : CFMessageBoxSink {
        std::vector<std::wstring> texts;
        int show(const std::wstring& t, std::uint32_t) override
        {
            texts.push_back(t);
            return kMessageBoxIdOk;
        }
    };
    auto sink = std::make_shared<Sink>();
    setMessageBoxSink(sink);
    ready([&](MTTimebeltSlim& b) {
        b.showSpeedButton = true;
        b.playSpeedsText = text;
    });
    std::size_t buttons = 0;
    QSize size;
    const bool seen = whileShown<MTTimebeltSpeedChangeDlg>(
        [&](MTTimebeltSpeedChangeDlg* popover) {
            buttons = popover->speedButtons.size();
            size = popover->contentSize;
            popover->OnCancel();
        },
        [&] { click(centreOf(1005)); });
    setMessageBoxSink(nullptr);
    EXPECT_EQ(sink->texts,
        (std::vector<std::wstring> { L"The number of speed button in the Timebelt is more then 20.\nPlease check base.ini." }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(buttons, 20u);
    EXPECT_EQ(size, QSize(22 * 42 + 8, 32));
    EXPECT_FLOAT_EQ(belt->speeds.currentSpeed(), 1.0f); // closed without a choice
    EXPECT_EQ(page.calls, (std::vector<std::string> { "setPlaySpeed 1.00" }));
}

TEST_F(TimebeltInput, TheClockPopoverSeeksPerChangeThenPlaysThePickOrTheOpeningTime)
{
    for (bool picked : { true, false }) {
        ready();
        const std::int64_t start = belt->cursorTime;
        const bool seen = whileShown<MTTimebeltClockDigitalDlg>(
            [&](MTTimebeltClockDigitalDlg* popover) {
                EXPECT_EQ(popover->minTime, belt->rangeStart);
                EXPECT_EQ(popover->maxTime, belt->rangeEnd);
                popover->onTimeChanged(popover->picker.get(), start + 60, 60, 0);
                popover->onTimeChanged(popover->picker.get(), start + 60, 0, 2); // release: no change
                popover->onTimeChanged(popover->picker.get(), start + 3660, 3600, 0);
                if (picked)
                    zyntest::renderToPng(popover, "timebelt-clock-popover");
                if (picked)
                    popover->onWidgetClicked(popover->playButton.get());
                else
                    zyntest::mouseClick(popover, QPoint(-40, -40)); // outside the popover
            },
            [&] { click(belt->clockArea.toQRect().center()); });
        ASSERT_TRUE(seen);
        const std::vector<std::string> expected
            = { at(start + 60, "seekTo"), at(start + 3660, "seekTo"), at(picked ? start + 3660 : start, "playFrom") };
        EXPECT_EQ(page.calls, expected) << picked;
        EXPECT_EQ(belt->cursorTime, picked ? start + 3660 : start);
        EXPECT_FALSE(belt->paused());
    }
}

TEST_F(TimebeltInput, TheZoomMenuMarksTheCurrentZoomAndAnimatesToTheChoice)
{
    ready();
    struct Case {
        float zoom;
        std::int32_t marked; // the value of the checked entry, 0 none
    } cases[] = { { 1.0f, -1 }, { 10000.0f, -2 }, { 26.0f, 3600 }, { 27.0f, 0 } };
    for (const Case& c : cases) {
        belt->setZoom(c.zoom);
        MTTimebeltContextMenuDlg menu(belt.get());
        menu.currentPreset = static_cast<std::int32_t>(belt->scale.menuPreset(belt->rangeEnd - belt->rangeStart));
        menu.setAnchor(UIPopoverDialog::kSideBelow, UIRect(10, 10, 11, 11), false);
        std::vector<std::wstring> order;
        std::int32_t checked = 0;
        for (const auto& item : menu.items)
            if (item->kind == UIContextMenuItem::kButton) {
                order.push_back(item->text);
                if (item->checked)
                    checked = static_cast<std::int32_t>(static_cast<std::uint64_t>(item->id) >> 32);
            }
        EXPECT_EQ(order, (std::vector<std::wstring> { L"Max", L"30m", L"12h", L"10m", L"6h", L"5m", L"1h", L"Min" }));
        EXPECT_EQ(checked, c.marked) << c.zoom;
    }
    belt->setZoom(1.0f);
    platform::ManualClock clock;
    const bool seen = whileShown<MTTimebeltContextMenuDlg>(
        [&](MTTimebeltContextMenuDlg* menu) {
            zyntest::renderToPng(menu, "timebelt-zoom-menu");
            for (const auto& item : menu->items)
                if (item->button && item->text == L"1h")
                    menu->onWidgetClicked(item->button.get());
        },
        [&] {
            zyntest::mouseMove(belt.get(), QPoint(400, 110));
            zyntest::mouseClick(belt.get(), QPoint(400, 110), Qt::RightButton);
        });
    ASSERT_TRUE(seen);
    ASSERT_TRUE(belt->zoomAnimating);
    clock.advanceMs(250); // half way
    ASSERT_TRUE(zyntest::pumpUntil([&] { return std::abs(belt->zoom() - 13.5f) < 1e-3f; }));
    clock.advanceMs(300);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->zoomAnimating; }));
    EXPECT_FLOAT_EQ(belt->zoom(), 26.0f);
    EXPECT_FALSE(belt->button(1026)->disabled);
}

TEST_F(TimebeltInput, PlusAndMinusStepThroughTheSpansAndTheWheelZoomsWithoutAnimation)
{
    ready();
    platform::ManualClock clock;
    click(centreOf(1025));
    ASSERT_TRUE(belt->zoomAnimating);
    clock.advanceMs(600);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->zoomAnimating; }));
    EXPECT_FLOAT_EQ(belt->zoom(), 4.0f);
    EXPECT_FALSE(belt->button(1026)->disabled);
    for (float expected : { 2.0f, 1.0f }) { // 6.5 h visible -> 12 h -> the whole range
        click(centreOf(1026));
        clock.advanceMs(600);
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->zoomAnimating; }));
        EXPECT_FLOAT_EQ(belt->zoom(), expected);
    }
    EXPECT_TRUE(belt->button(1026)->disabled);
    QWheelEvent wheel(QPointF(400, 60), belt->mapToGlobal(QPointF(400, 60)), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(belt.get(), &wheel);
    EXPECT_FLOAT_EQ(belt->zoom(), 1.1f);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->button(1026)->disabled; }));
}

} // namespace
