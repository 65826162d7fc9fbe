// The toolkit's windows together, as a person sees them: a page with its widgets and splitter,
// a docked and a floating tool window, an open popover, a context menu and the waiting dialog.
// The test checks what pixels can tell and leaves the pictures to look at.
#include "SampleWindows.h"

#include "support/RenderToPng.h"
#include "ToolkitTestSupport.h"
#include "ui/UIDialogWaiting.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <cstdlib>

namespace {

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

class ToolkitPicture : public zyntest::ToolkitTest {};

TEST_F(ToolkitPicture, PageWithToolsPopoverMenuAndWaitingDialog)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());

    SampleTool docked(&page, L"Events");
    SampleTool floating(&page, L"PTZ");
    for (SampleTool* tool : { &docked, &floating }) {
        page.addSubDialog(tool);
        ASSERT_TRUE(tool->Create());
    }
    docked.dockConstraints.set({ 1.0, -205 }, UIConstraint::fixed(43), UIConstraint::fixed(200), { 1.0, -51 });
    docked.floatConstraints.set({}, {}, UIConstraint::fixed(200), UIConstraint::fixed(300));
    floating.dockConstraints = docked.dockConstraints;
    floating.floatConstraints.set({}, {}, UIConstraint::fixed(220), UIConstraint::fixed(170));
    floating.docked = false;
    floating.floatRect = UIRect::fromXYWH(page.windowRect().right - 40, page.windowRect().top + 260, 220, 170);
    docked.showTool(true);
    floating.showTool(true);
    page.updateLayout();
    zyntest::pumpEvents(20);

    // The docked tool sits in its dock area, where the page's layout left room for it.
    const UIRect pageRect = page.windowRect();
    EXPECT_EQ(docked.windowRect(), UIRect::fromXYWH(pageRect.left + pageRect.width() - 205, pageRect.top + 43, 200,
                                                    pageRect.height() - 51));
    EXPECT_EQ(floating.windowRect().width(), 220);

    SamplePopover popover(page.buttons[1].get());
    popover.popoverSize = QSize(180, 90);
    popover.setAnchor(UIPopoverDialog::kSideBelow, { 0, 0, page.buttons[1]->width(), page.buttons[1]->height() },
                      false);
    ASSERT_TRUE(popover.Create());

    SampleMenu menu(page.videoPanel.get());
    menu.setAnchor(UIPopoverDialog::kSideLeft, { 300, 120, 301, 121 }, false);
    ASSERT_TRUE(menu.Create());

    // Static: the job runs on the shared worker and must never read a finished test's stack.
    static std::atomic<bool> release;
    release = false;
    UIDialogWaiting waiting(&page);
    waiting.messages = { L"Exporting temperatures", L"Almost done" };
    waiting.setJob([&](std::atomic<int>* message, std::atomic<int>* percent) {
        *percent = 42;
        *message = 0;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    ASSERT_TRUE(waiting.Create());
    waiting.move(pageRect.left + 40, pageRect.top + 300);
    zyntest::pumpEvents(60);

    const QRect area(0, 0, 1040, 640);
    QImage shot = zyntest::renderWindowsToPng({ &page, &docked, &floating, &popover, &menu, &waiting }, area,
                                              "toolkit-sample");
    holdForScreenshot();

    // Pixels that must be so: the body colour inside the page, the popover's body below its
    // arrow tip, the menu's frame colour on its border, the waiting dialog's body.
    const QPoint pageBody = QPoint(pageRect.left + 400, pageRect.top + 50);
    EXPECT_EQ(shot.pixelColor(pageBody), argb(RES->color("SUBDLG_BODY_BG")));
    EXPECT_LT(page.videoPanel->getWindowRect().right, docked.windowRect().left);
    const UIRect anchor = page.buttons[1]->getWindowRect();
    EXPECT_EQ(popover.geometry().topLeft() + popover.arrowPoints[0],
              QPoint((anchor.left + anchor.right) / 2, anchor.bottom));
    const QPoint popoverBody = popover.geometry().topLeft() + QPoint(5, popover.contentArrowTop + 40);
    EXPECT_EQ(shot.pixelColor(popoverBody), argb(RES->color("SUBDLG_BODY_BG")));
    EXPECT_EQ(menu.frameStyle, 5);
    EXPECT_TRUE(menu.items.size() == 7 && menu.items[2]->button->selected);
    const QPoint waitingCentre = waiting.geometry().topLeft() + QPoint(5, waiting.height() / 2);
    EXPECT_EQ(shot.pixelColor(waitingCentre), argb(RES->color("SUBDLG_BODY_BG")));

    release = true;
    QElapsedTimer t;
    t.start();
    while (waiting.isVisible() && t.elapsed() < 2000)
        zyntest::pumpEvents(5);
    EXPECT_FALSE(waiting.isVisible());
}
