// Tool windows: docking by dragging the title, following the owner's size, hover polling.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "platform/MouseCapture.h"

#include <gtest/gtest.h>

#include <QPainter>

// Gives each test a page with one floating tool already shown. The tests drive it with synthetic
// mouse events, direct layout calls and hand-made timer ticks, then read its rectangles and the
// calls that the sample tool recorded.
class ToolDialog : public SamplePageTest
{
protected:
    void SetUp() override
    {
        SamplePageTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // lines below would run on a page that may not exist.
        if (HasFatalFailure())
            return;
        tool = std::make_unique<SampleTool>(page.get(), L"Events");
        page->addSubDialog(tool.get());
        ASSERT_TRUE(tool->Create());
        ASSERT_EQ(tool->owner, page.get());
        // Docked in a 200-wide column at the right; floating 220 x 40 % of the owner's height.
        tool->dockConstraints.set(
            { 1.0, -205 }, UIConstraint::fixed(43), UIConstraint::fixed(200), { 1.0, -51 });
        // Left and top stay empty because a floating tool takes its place from floatRect; only the
        // width and height are computed here.
        tool->floatConstraints.set({}, {}, UIConstraint::fixed(220), { 0.4, 0 });
        tool->docked = false;
        // Just the corner counts. The 1 x 1 size is a placeholder that the floating constraints
        // replace.
        tool->floatRect = UIRect::fromXYWH(page->windowRect().left + 60, page->windowRect().top + 120, 1, 1);
        tool->showTool(true);
        page->updateLayout();
    }
    void TearDown() override
    {
        // The tool has to go before the base fixture is taken down; as a member it would otherwise
        // live until the fixture's destructor.
        tool.reset();
        SamplePageTest::TearDown();
    }
    // The dock area's top centre on the screen.
    QPoint dockTopCentre() const
    {
        // dockedRect is relative to the owner's window, so the owner's corner is added to reach
        // screen coordinates.
        const UIRect o = page->windowRect();
        return { o.left + (tool->dockedRect.left + tool->dockedRect.right) / 2,
            o.top + tool->dockedRect.top };
    }
    // Moves the dragged window so that its top centre lands at `topCentre` (screen).
    void dragTopCentreTo(QPoint topCentre)
    {
        // The position sent is relative to the tool's window, which follows the pointer. Sending
        // pressPoint would move nothing, and any distance added to it moves the window by that
        // much. The rectangle is therefore read afresh for every step of a drag.
        const UIRect r = tool->windowRect();
        const QPoint now((r.left + r.right) / 2, r.top);
        zyntest::mouseMove(tool.get(), tool->pressPoint + (topCentre - now));
    }

    // Owned by the test, while the page just lists it among its subDialogs.
    std::unique_ptr<SampleTool> tool;
};

TEST_F(ToolDialog, FloatsAtItsRememberedPlaceWithItsFloatingSize)
{
    EXPECT_EQ(tool->shownCalls, 1);
    EXPECT_TRUE(tool->isVisible());
    // The height is 0.4 of the page's height with the fraction cut off: a page 601 high gives 240.
    EXPECT_EQ(tool->windowRect(),
        UIRect::fromXYWH(tool->floatRect.left, tool->floatRect.top, 220, int(page->height() * 0.4)));
    EXPECT_EQ(tool->titleHeight, RES->scaled(30));
    EXPECT_FALSE(tool->resizable);
}

// Walks one drag through the zone's horizontal limits without releasing the button. Offsets -8 and
// 9 from the dock's centre line dock the tool, -11 and 10 undock it, and each crossing adds one
// entry to dockChanges.
TEST_F(ToolDialog, DraggingAcrossTheDockZoneDocksAndUndocks)
{
    // Eight pixels down lies inside the title, which is where a press starts a window drag.
    const QPoint grab(tool->width() / 2, 8);
    zyntest::mousePress(tool.get(), grab);
    ASSERT_TRUE(tool->draggingWindow);

    // 8 left of the dock's centre line and 150 below its top (the zone adds 5 to the top).
    dragTopCentreTo(dockTopCentre() + QPoint(-8, 145));
    // Docking takes effect while the button is still held, not on release.
    ASSERT_EQ(tool->dockChanges, std::vector<bool> { true });
    EXPECT_TRUE(tool->docked);
    EXPECT_TRUE(page->toolArea->isVisible()) << "the owner was laid out for the docked tool";
    EXPECT_TRUE(tool->hasTimer(UIToolDialog::kTimerRepaintAfterDock));

    dragTopCentreTo(dockTopCentre() + QPoint(-11, 145));
    EXPECT_EQ(tool->dockChanges, (std::vector<bool> { true, false }));
    EXPECT_FALSE(tool->docked);

    dragTopCentreTo(dockTopCentre() + QPoint(9, 100));
    EXPECT_EQ(tool->dockChanges.size(), 3u);
    EXPECT_TRUE(tool->docked);
    dragTopCentreTo(dockTopCentre() + QPoint(10, 100));
    EXPECT_EQ(tool->dockChanges.size(), 4u) << "the zone's right edge is exclusive";

    // Docked again, but the window still hangs 20 below the dock's top, so the release has a
    // visible distance to snap.
    dragTopCentreTo(dockTopCentre() + QPoint(0, 20));
    ASSERT_TRUE(tool->docked);
    zyntest::mouseRelease(tool.get(), grab);
    EXPECT_FALSE(tool->draggingWindow);
    const UIRect o = page->windowRect();
    EXPECT_EQ(tool->windowRect(), tool->dockedRect.moved(o.left, o.top))
        << "released docked: exactly in the dock";
}

TEST_F(ToolDialog, ReleasedFloatingItStaysWhereItWasLeft)
{
    const QPoint grab(tool->width() / 2, 8);
    zyntest::mousePress(tool.get(), grab);
    zyntest::mouseMove(tool.get(), grab + QPoint(-30, 40));
    // Taken before the release, to show that letting go neither moves the window nor changes its
    // size.
    const UIRect left = tool->windowRect();
    zyntest::mouseRelease(tool.get(), grab); // the pointer sits at the grab point of the moved window
    EXPECT_TRUE(tool->dockChanges.empty());
    // The release stores the whole rectangle as the remembered floating place.
    EXPECT_EQ(tool->floatRect, left);
    EXPECT_EQ(tool->windowRect(), left);
}

TEST_F(ToolDialog, FollowsTheOwnersSize)
{
    const UIRect floatingAt = tool->windowRect();
    // The page grows by 120 x 60. The region and layout calls that follow make the new size take
    // effect at once, without waiting for events.
    page->setGeometry(page->geometry().adjusted(0, 0, 120, 60));
    page->updateWindowRegion();
    page->layoutClientArea();
    EXPECT_EQ(tool->windowRect().topLeft(), floatingAt.topLeft());
    EXPECT_EQ(tool->height(), int(page->height() * 0.4)) << "a floating tool takes the new floating size";

    // Setting the flag directly skips the drag; the next layout reads it and moves the tool to the
    // dock.
    tool->docked = true;
    page->layoutClientArea();
    const UIRect o = page->windowRect();
    // Factor 1.0 with offset -205 puts the left edge at the owner's width less 205. An owner of
    // 1000 x 600 gives a tool at 795, 43 that is 200 x 549.
    EXPECT_EQ(
        tool->windowRect(), UIRect::fromXYWH(o.left + o.width() - 205, o.top + 43, 200, o.height() - 51));
}

TEST_F(ToolDialog, TheOwnerShowsTheDockOutlineOnlyDuringTheDrag)
{
    tool->docked = true;
    page->layoutClientArea();
    // Paints the page into an image, so no repaint of the real window is needed. The outline is
    // dashed, so the sampled row matters: a point in a gap would show no difference.
    auto outlinePixel = [&] {
        QImage face(page->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&face);
        page->paintFace(painter);
        painter.end();
        // On the dashed outline's left edge, halfway down.
        return face.pixelColor(
            tool->dockedRect.left, (tool->dockedRect.top + tool->dockedRect.bottom) / 2 + 2);
    };
    const QColor before = outlinePixel();
    // Only this flag differs between the two pictures, so a changed pixel can come from nothing
    // but the outline.
    tool->draggingWindow = true;
    const QColor during = outlinePixel();
    tool->draggingWindow = false;
    EXPECT_NE(before, during);
    EXPECT_EQ(during, QColor::fromRgba(RES->color("SUBDLG_TITLE_BG")));
}

TEST_F(ToolDialog, HoverPollingTakesTheMouseAndStopsAfterHiding)
{
    // Every tick is driven by hand: the polling timer stays set but with a period that never
    // comes during the test, so a slow machine cannot slip a real tick in between.
    tool->setTimer(UIToolDialog::kTimerHoverPolling, 24 * 3600 * 1000);
    const QPoint inBody = tool->mapToGlobal(QPoint(4, tool->height() - 4));
    const QPoint away = tool->mapToGlobal(QPoint(-100, -100));
    zyntest::setCursorPos(inBody);
    // A tick with the pointer over the tool makes it take the mouse capture.
    tool->onTimer(UIToolDialog::kTimerHoverPolling);
    EXPECT_TRUE(tool->capturing);
    EXPECT_EQ(platform::captureWindow(), tool.get());

    // Suspended while the tool runs a popup of its own.
    zyntest::setCursorPos(away);
    tool->suspendHoverTracking(true);
    // The pointer has already left, yet a suspended tick changes nothing. The same tick gives up
    // the capture once tracking resumes.
    tool->onTimer(UIToolDialog::kTimerHoverPolling);
    EXPECT_TRUE(tool->capturing);
    tool->suspendHoverTracking(false);
    tool->onTimer(UIToolDialog::kTimerHoverPolling);
    EXPECT_FALSE(tool->capturing);
    EXPECT_EQ(platform::captureWindow(), nullptr);

    tool->showTool(false);
    EXPECT_EQ(tool->hiddenCalls, 1);
    EXPECT_FALSE(tool->isVisible());
    // Hiding leaves the polling timer running; the next tick finds the tool hidden and stops it.
    EXPECT_TRUE(tool->hasTimer(UIToolDialog::kTimerHoverPolling));
    tool->onTimer(UIToolDialog::kTimerHoverPolling);
    EXPECT_FALSE(tool->hasTimer(UIToolDialog::kTimerHoverPolling));
}

TEST_F(ToolDialog, ClosingHidesTheToolState)
{
    // In contrast to showTool(false), closing removes the polling timer at once, without a further
    // tick.
    tool->close();
    EXPECT_FALSE(tool->shown);
    EXPECT_FALSE(tool->hasTimer(UIToolDialog::kTimerHoverPolling));
}

TEST_F(ToolDialog, EitherOfToolAndOwnerMayGoFirst)
{
    ASSERT_EQ(page->subDialogs.size(), 1u);
    // The destructor has to take the tool off the page's list, because both layout and painting go
    // through the listed tools.
    tool.reset();
    EXPECT_TRUE(page->subDialogs.empty());
    page->layoutClientArea(); // reaches no tool that is gone
    QImage face(page->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&face);
    page->paintFace(painter);
    painter.end();

    tool = std::make_unique<SampleTool>(page.get(), L"Again");
    page->addSubDialog(tool.get());
    ASSERT_TRUE(tool->Create());
    // Qt deletes child widgets together with their parent, but this tool belongs to a unique_ptr.
    // The page must therefore release it and clear its owner first, or the tool would be deleted
    // twice.
    page.reset();
    EXPECT_EQ(tool->owner, nullptr);
    EXPECT_EQ(tool->parentWidget(), nullptr) << "the window outlives its Qt parent";
}
