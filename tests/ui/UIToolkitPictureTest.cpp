// The toolkit's windows together, as a person sees them: a page with its widgets and splitter,
// a docked and a floating tool window, an open popover, a context menu and the waiting dialog.
// The test checks what pixels can tell and leaves the pictures to look at.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "support/RenderToPng.h"
#include "ui/UIDialogWaiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace
{

QColor argb(std::uint32_t v)
{
    return QColor::fromRgba(v);
}

// Under a real display the windows stay up this long, so that a screenshot can be taken.
void holdForScreenshot()
{
    if (const char* ms = std::getenv("ZYN_HOLD_WINDOWS_MS"))
        zyntest::pumpEvents(std::atoi(ms));
}

} // namespace

class ToolkitPicture : public zyntest::ToolkitTest, public ::testing::WithParamInterface<float>
{
};

TEST_P(ToolkitPicture, PageWithToolsPopoverMenuAndWaitingDialog)
{
    const float scale = GetParam();
    loadShippedTheme(scale);
    const auto s = [scale](double n) { return n * scale; };
    SamplePage page;
    ASSERT_TRUE(page.Create());

    SampleTool docked(&page, L"Events");
    SampleTool floating(&page, L"PTZ");
    for (SampleTool* tool : { &docked, &floating }) {
        page.addSubDialog(tool);
        ASSERT_TRUE(tool->Create());
    }
    docked.dockConstraints.set(
        { 1.0, s(-205) }, UIConstraint::fixed(s(43)), UIConstraint::fixed(s(200)), { 1.0, s(-51) });
    docked.floatConstraints.set({}, {}, UIConstraint::fixed(s(200)), UIConstraint::fixed(s(300)));
    floating.dockConstraints = docked.dockConstraints;
    floating.floatConstraints.set({}, {}, UIConstraint::fixed(s(220)), UIConstraint::fixed(s(170)));
    floating.docked = false;
    floating.floatRect
        = UIRect::fromXYWH(page.windowRect().right - int(s(40)), page.windowRect().top + int(s(260)), 1, 1);
    docked.showTool(true);
    floating.showTool(true);
    page.updateLayout();
    // On a real display the window manager places the windows when it has mapped them.
    EXPECT_TRUE(zyntest::pumpUntil(
        [&] {
            const UIRect p = page.windowRect();
            return docked.windowRect() == docked.dockedRect.moved(p.left, p.top);
        },
        5000));

    // The docked tool sits in its dock area, where the page's layout left room for it.
    const UIRect pageRect = page.windowRect();
    EXPECT_EQ(docked.dockedRect.left, int(pageRect.width() - s(205)));
    EXPECT_EQ(docked.dockedRect.bottom, int(s(43) + pageRect.height() - s(51)));
    EXPECT_EQ(docked.windowRect(), docked.dockedRect.moved(pageRect.left, pageRect.top));
    EXPECT_EQ(floating.windowRect().width(), int(s(220)));

    SamplePopover popover(page.buttons[1].get());
    popover.popoverSize = QSize(int(s(180)), int(s(90)));
    popover.setAnchor(
        UIPopoverDialog::kSideBelow, { 0, 0, page.buttons[1]->width(), page.buttons[1]->height() }, false);
    ASSERT_TRUE(popover.Create());

    SampleMenu menu(page.videoPanel.get());
    menu.setAnchor(UIPopoverDialog::kSideLeft, { int(s(300)), int(s(120)), int(s(301)), int(s(121)) }, false);
    ASSERT_TRUE(menu.Create());

    // Static: the job runs on the shared worker and must never read a finished test's stack.
    static std::atomic<bool> release, reported;
    release = reported = false;
    UIDialogWaiting waiting(&page);
    waiting.messages = { L"Exporting temperatures", L"Almost done" };
    waiting.setJob([](std::atomic<int>* message, std::atomic<int>* percent) {
        *percent = 42;
        *message = 0;
        reported = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    ASSERT_TRUE(waiting.Create());
    waiting.move(pageRect.left + int(s(40)), pageRect.top + int(s(300)));
    // The picture waits for the job's report and a repaint after it, however slow the machine.
    ASSERT_TRUE(zyntest::pumpUntil([] { return reported.load(); }));
    zyntest::pumpEvents(2 * UIDialogWaiting::kAnimationPeriodMs);

    const QList<QWidget*> windows { &page, &docked, &floating, &popover, &menu, &waiting };
    QRect area;
    for (QWidget* w : windows)
        area |= w->geometry();
    area.adjust(-20, -20, 20, 20);
    QImage shot
        = zyntest::renderWindowsToPng(windows, area, QString("toolkit-sample-%1").arg(scale, 0, 'f', 1));
    holdForScreenshot();
    auto pixel = [&](QPoint screen) { return shot.pixelColor(screen - area.topLeft()); };

    // Pixels that must be so: the body colour inside the page and the popover, and the waiting
    // dialog's body; the arrow on the anchor; the video panel left of the docked tool.
    const QPoint pageBody = QPoint(pageRect.left + int(s(400)), pageRect.top + int(s(50)));
    EXPECT_EQ(pixel(pageBody), argb(RES->color("SUBDLG_BODY_BG")));
    EXPECT_LT(page.videoPanel->getWindowRect().right, docked.windowRect().left);
    const UIRect anchor = page.buttons[1]->getWindowRect();
    EXPECT_EQ(popover.geometry().topLeft() + popover.arrowPoints[0],
        QPoint((anchor.left + anchor.right) / 2, anchor.bottom));
    const QPoint popoverBody
        = popover.geometry().topLeft() + QPoint(int(s(5)), popover.contentArrowTop + int(s(40)));
    EXPECT_EQ(pixel(popoverBody), argb(RES->color("SUBDLG_BODY_BG")));
    EXPECT_EQ(menu.frameStyle, 5);
    EXPECT_TRUE(menu.items.size() == 7 && menu.items[2]->button->selected);
    const QPoint waitingEdge = waiting.geometry().topLeft() + QPoint(int(s(5)), waiting.height() / 2);
    EXPECT_EQ(pixel(waitingEdge), argb(RES->color("SUBDLG_BODY_BG")));

    release = true;
    EXPECT_TRUE(zyntest::pumpUntil([&] { return !waiting.isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(Scales, ToolkitPicture, ::testing::Values(1.0f, 1.5f),
    [](const auto& info) { return info.param == 1.0f ? "Scale1_0" : "Scale1_5"; });
