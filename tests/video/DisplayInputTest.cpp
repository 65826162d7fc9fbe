// The display's mouse handling on the offscreen platform: clicks, hover, featured tiles, zoom,
// the e-map, the context menu's entries and the aspect popover.
#include "DisplayControlSupport.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "ui/UIWidgetButton.h"
#include "video/display/CVideoDisplayAspectRatioCtrlDlg.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using displaytest::DisplayHost;

namespace
{
// Press and release with the hover code the move would set.
void clickAt(CVideoDisplayCtrl& c, QPoint down, QPoint up)
{
    // The move must come before the press because the button handlers act on the hover code that
    // the move leaves behind. The distance between down and up then decides between click and
    // drag.
    c.handleMouseMove(down);
    c.handleLButtonDown(down);
    c.handleMouseMove(up);
    c.handleLButtonUp(up);
}
} // namespace

TEST(DisplayInput, ASecondTileClickNeedsOneSecond)
{
    platform::ManualClock clock;
    DisplayHost host(8, 800, 600);
    ASSERT_TRUE(host.showAll(clock, 2, 0));
    auto& c = *host.ctrl;
    // In layout 2 at 800 x 600, x = 600 and y = 100 lie in the top right tile.
    clickAt(c, { 600, 100 }, { 609, 100 }); // 9 px: a click on position 1
    EXPECT_EQ(host.recorder.clicked, std::vector<int>({ 1 }));
    clock.advanceMs(500);
    clickAt(c, { 100, 400 }, { 100, 400 });
    EXPECT_EQ(host.recorder.clicked.size(), 1u); // ignored
    clock.advanceMs(500);
    // 1000 ms after the first click the wait is over, so this one is dropped for its distance
    // alone.
    clickAt(c, { 100, 400 }, { 110, 400 }); // 10 px: a drag
    EXPECT_EQ(host.recorder.clicked.size(), 1u);
    // Accepted without moving the clock: neither the ignored click at 500 ms nor the drag
    // restarted the one-second wait.
    clickAt(c, { 100, 400 }, { 100, 400 });
    EXPECT_EQ(host.recorder.clicked, std::vector<int>({ 1, 2 }));
}

TEST(DisplayInput, HoverIsReportedOncePerChange)
{
    DisplayHost host(8, 800, 600);
    // The page starts at position 4, so the reports name 4 and 5 while the slots under the mouse
    // are 0 and 1.
    host.ctrl->showAllChannels(2, 4);
    ASSERT_TRUE(host.settle());
    auto& c = *host.ctrl;
    c.handleMouseMove({ 100, 100 });
    c.handleMouseMove({ 120, 110 });
    c.handleMouseMove({ 500, 100 });
    c.handleMouseMove({ -5, 100 });
    c.handleMouseMove({ -6, 100 });
    // Five moves make three reports: the second stays in the same tile, and the last is still
    // outside.
    EXPECT_EQ(host.recorder.hovered, std::vector<int>({ 4, 5, -1 }));
    EXPECT_EQ(c.hoverCode.load(), -1);
    // The audio button of a hovered grid tile has a hit area, and its click switches the audio.
    c.handleMouseMove({ 370, 30 });
    // The hover code is slot x 10 + button: slot 0, button 1. It counts slots, not channels,
    // although the tile here is channel 4.
    EXPECT_EQ(c.hoverCode.load(), 1);
    c.handleLButtonDown({ 370, 30 });
    c.handleLButtonUp({ 370, 30 });
    EXPECT_EQ(c.audioChannel.load(), 4);
    EXPECT_EQ(c.audioSkip.load(), 1);
    // Without audio allowed the same place is the picture.
    c.audioAllowed = false;
    // The hover code is worked out on a move, so the mouse has to move a pixel before the change
    // shows.
    c.handleMouseMove({ 371, 30 });
    EXPECT_EQ(c.hoverCode.load(), 0);
}

TEST(DisplayInput, ASmallTileOfLayout8BecomesFeaturedWithoutAClickReport)
{
    platform::ManualClock clock;
    DisplayHost host(10, 800, 800);
    ASSERT_TRUE(host.showAll(clock, 8, 0));
    auto& c = *host.ctrl;
    // The small slots are 200 pixels square here; x = 700 and y = 300 fall in the second one of
    // the right column.
    clickAt(c, { 700, 300 }, { 700, 300 }); // right column, slot 2: position 2
    EXPECT_TRUE(host.recorder.clicked.empty());
    // Position 2 takes the big slot, 0 and 1 move to slots 1 and 2, and 3 stays where it was.
    EXPECT_EQ(c.renderer.positionOfSlot(0), 2);
    EXPECT_EQ(c.renderer.positionOfSlot(1), 0); // the others move down one slot
    EXPECT_EQ(c.renderer.positionOfSlot(3), 3);
    clock.advanceMs(1000);
    ASSERT_TRUE(host.settle());
    clickAt(c, { 300, 300 }, { 300, 300 }); // the featured slot
    // The report names the position shown in the big slot, 2, not the slot's number, 0.
    EXPECT_EQ(host.recorder.clicked, std::vector<int>({ 2 }));
}

TEST(DisplayInput, WheelOnTheSingleViewZoomsThenLeaves)
{
    platform::ManualClock clock;
    DisplayHost host(4, 800, 450);
    ASSERT_TRUE(host.showAll(clock, 1, 2));
    host.feed({ 2 }, 3);
    host.shot(); // the pass fits the picture rectangle
    auto& c = *host.ctrl;
    ASSERT_EQ(c.selectedTile, c.tiles[2].get());
    c.handleWheel(120, { 400, 225 });
    // One notch in on the control gives 0.9 x 0.9 = 0.81.
    EXPECT_NEAR(c.renderer.zoomRect.width(), 0.81f, 1e-4f);
    // The manual clock stands still unless advanced, so each notch gets a second to settle before
    // the next one.
    clock.advanceMs(1000);
    ASSERT_TRUE(host.settle());
    c.handleWheel(-120, { 400, 225 });
    clock.advanceMs(1000);
    ASSERT_TRUE(host.settle());
    // One notch out multiplies by 1.1: 0.81 becomes 0.891. The next gives 0.9801, and the one
    // after would pass 1, so it ends at the whole picture.
    EXPECT_NEAR(c.renderer.zoomRect.width(), 0.891f, 1e-4f);
    // Back out to the whole picture, then one more notch leaves through the host.
    for (int i = 0; i < 2; ++i) {
        c.handleWheel(-120, { 400, 225 });
        clock.advanceMs(1000);
        ASSERT_TRUE(host.settle());
    }
    EXPECT_FALSE(c.renderer.zoomed);
    c.handleWheel(-120, { 400, 225 });
    // Zooming out with nothing left to zoom is reported as a click on the tile, the same way a
    // user leaves the single view.
    EXPECT_EQ(host.recorder.clicked, std::vector<int>({ 2 }));
}

TEST(DisplayInput, EmapZoomStaysInItsRangeAndKeepsThePointUnderTheMouse)
{
    platform::ManualClock clock;
    QImage plan(640, 480, QImage::Format_RGB32);
    plan.fill(QColor(60, 60, 60));
    DisplayHost host(4, 800, 600, 0, plan);
    host.ctrl->showGroup(true, 0, -1);
    clock.advanceMs(1000);
    ASSERT_TRUE(host.settle());
    auto& c = *host.ctrl;
    // Layout 11 is the e-map view; it has no tile slots, so the mouse is tested against the map's
    // items instead.
    ASSERT_EQ(c.renderer.layoutCode, 11);
    const QPoint m(700, 560); // empty e-map area
    c.handleMouseMove(m);
    ASSERT_EQ(c.hoverCode.load(), -1);
    // Turns the mouse position back into a point of the plan: a plan point is drawn at the view's
    // origin plus the point times the zoom.
    auto imagePoint = [&] {
        return QPointF((m.x() - c.renderer.emapView.x) / c.renderer.emapZoom,
            (m.y() - c.renderer.emapView.y) / c.renderer.emapZoom);
    };
    const QPointF before = imagePoint();
    // More notches than the range has room for: the zoom must stop at 2.0, and the notches after
    // that must not shift the plan under the mouse either.
    for (int i = 0; i < 12; ++i)
        c.handleWheel(120, m);
    EXPECT_FLOAT_EQ(c.renderer.emapZoom, 2.0f);
    EXPECT_NEAR(imagePoint().x(), before.x(), 0.05);
    EXPECT_NEAR(imagePoint().y(), before.y(), 0.05);
    for (int i = 0; i < 40; ++i)
        c.handleWheel(-120, m);
    EXPECT_FLOAT_EQ(c.renderer.emapZoom, 0.1f);
    EXPECT_NEAR(imagePoint().x(), before.x(), 0.05);
    // An item under the mouse opens its camera alone.
    c.handleWheel(120, m);
    {
        // The render thread reads the renderer under the control's lock.
        platform::ScopedLock l(c.lock);
        c.renderer.emapZoom = 1.0f;
        c.renderer.setEmapGroup(0);
    }
    clock.advanceMs(1000);
    // The target is taken from the renderer's own rectangle for item 1, so the click lands on it
    // whatever size the items are drawn at.
    const DisplayRect v = c.renderer.emapItemRect(host.setup->groups[0]->emapItems[1]);
    const QPoint onItem(int(v.x + v.width / 2), int(v.y + v.height / 2));
    c.handleMouseMove(onItem);
    // Same code as for tiles: item 1 x 10, plus 0 for the picture rather than a button.
    EXPECT_EQ(c.hoverCode.load(), 10);
    c.handleLButtonDown(onItem);
    c.handleLButtonUp(onItem);
    // The layout and the selected tile change within the click itself, so no settling is needed
    // before checking them.
    EXPECT_EQ(c.renderer.layoutCode, 1);
    EXPECT_EQ(c.selectedTile, c.tiles[1].get());
    EXPECT_EQ(host.recorder.clicked, std::vector<int>({ 1 }));
}

TEST(DisplayInput, ContextMenuEntriesByKindAndTheirActions)
{
    // Reduces the entries to their ids, so that both the selection and the order are compared.
    auto ids = [](const std::vector<DisplayMenuEntry>& entries) {
        std::vector<int> out;
        for (const auto& e : entries)
            out.push_back(e.id);
        return out;
    };
    // The kind picks the base entries and the last argument adds entry 3, but kind 5 does not
    // offer it even when that argument is true.
    EXPECT_EQ(ids(displayMenuEntries(2, false, true)), std::vector<int>({ 0, 3 }));
    EXPECT_EQ(ids(displayMenuEntries(2, false, false)), std::vector<int>({ 0 }));
    EXPECT_EQ(ids(displayMenuEntries(3, false, true)), std::vector<int>({ 2, 3 }));
    EXPECT_EQ(ids(displayMenuEntries(5, true, true)), std::vector<int>({ 0, 1 }));
    // The second argument says whether audio is on, and the text names the opposite action.
    EXPECT_STREQ(displayMenuEntries(5, true, false)[0].textKey, "LiveVideoContextMenuAudioOff");
    EXPECT_STREQ(displayMenuEntries(2, false, false)[0].textKey, "LiveVideoContextMenuAudioOn");

    platform::ManualClock clock;
    DisplayHost host(4, 640, 360);
    auto& c = *host.ctrl;
    // Set before the single view opens, so the menu is of kind 3, where entry 2 asks for full
    // frames; once they run, the kind turns to 2 and the audio entry takes its place.
    c.iFrameOnlyLive = true;
    ASSERT_TRUE(host.showAll(clock, 1, 0));
    EXPECT_EQ(c.menuKind(), 3);
    c.applyMenuChoice(2);
    EXPECT_EQ(host.recorder.fullFrames, std::vector<int>({ 0 }));
    EXPECT_EQ(c.menuKind(), 2);
    c.applyMenuChoice(0);
    EXPECT_EQ(c.audioChannel.load(), 0);
    c.applyMenuChoice(3);
    // Entry 3 reaches the host as the pair 0 and 2, so an entry's id is not the action number.
    EXPECT_EQ(host.recorder.actions, (std::vector<std::pair<int, int>>({ { 0, 2 } })));
    // A layout change in key-frames-only mode ends full frames and silences the audio.
    c.setLayout(2, 0, false, -1);
    EXPECT_FALSE(c.fullFrameActive.load());
    EXPECT_EQ(c.audioChannel.load(), -1);
}

TEST(DisplayInput, AspectPopoverSetsTheModeAndTheProfile)
{
    QTemporaryDir home;
    // Points the profile at a temporary folder before the host is built, so that the test neither
    // reads nor changes the user's own settings.
    setenv("ZYNCLIENT_HOME", home.path().toLocal8Bit().constData(), 1);
    DisplayHost host(2, 640, 360);
    CVideoDisplayAspectRatioCtrlDlg popover(host.ctrl.get());
    // Has to be set before Create, which marks the button of the current choice as selected.
    popover.choice = 1;
    popover.setAnchor(3, UIRect { 0, 0, 20, 20 }, false);
    ASSERT_TRUE(popover.Create());
    ASSERT_TRUE(popover.buttons[3]);
    EXPECT_TRUE(popover.buttons[1]->selected);
    popover.onWidgetClicked(popover.buttons[3].get());
    EXPECT_EQ(popover.choice, 3);
    host.ctrl->setAspectRatioMode(popover.choice);
    EXPECT_EQ(host.ctrl->renderer.aspectRatioMode, 3);
    // The default of -1 is no mode used here, so a missing entry cannot pass for a stored one.
    EXPECT_EQ(platform::Profile::readInt(L"General", L"AspectRatio0", -1), 3);
    host.ctrl->init(0); // read back at the next start
    EXPECT_EQ(host.ctrl->renderer.aspectRatioMode, 3);
    unsetenv("ZYNCLIENT_HOME");
}
