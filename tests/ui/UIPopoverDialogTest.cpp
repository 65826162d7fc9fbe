// Popovers and the context menu under synthetic input: side choice, size, outside clicks,
// capture polling, menu rows and choices.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include "platform/MouseCapture.h"
#include "ui/UIDialogGeometry.h"

// Opens popovers and context menus over a sample page and checks where they land, how big they are
// and how they end. Tests of geometry set the size and the anchor first and then call Create,
// after which position, insets and arrow can be read. Tests of clicks queue a callback with
// whenIdle before DoModal, because DoModal returns only once that callback has closed the window.
// The row layout is checked separately through static functions of the menu that need no window,
// and the page and its buttons come from the base fixture.
class Popover : public SamplePageTest
{
protected:
    UIWidgetButton* anchor() const { return page->buttons[1].get(); }
    // The anchor rectangle is in the anchor widget's own coordinates, so it starts at 0, 0. The
    // four numbers of a UIRect are edges (left, top, right, bottom), not a position and a size.
    UIRect anchorRect() const { return { 0, 0, anchor()->width(), anchor()->height() }; }
};

// The requested size describes the content alone. Opening below adds the arrow's room to the
// height and leaves the width as it was.
TEST_F(Popover, OpensBelowWithTheArrowInItsSize)
{
    SamplePopover p(anchor());
    p.popoverSize = QSize(200, 100);
    p.setAnchor(UIPopoverDialog::kSideBelow, anchorRect(), false);
    ASSERT_TRUE(p.Create());
    const int a = RES->scaled(10);
    EXPECT_EQ(p.frameStyle, 2);
    EXPECT_EQ(p.size(), QSize(200, 100 + a));
    EXPECT_EQ(p.contentSize, QSize(200, 100));
    EXPECT_EQ(p.contentArrowTop, a);
    // The inset is kept in unscaled units, while contentArrowTop above is the same 10 after
    // scaling. The two agree only at a scale of 1.
    EXPECT_EQ(p.contentInsetTop, 10);
    EXPECT_EQ(p.titleHeight, 0);
    EXPECT_FALSE(p.resizable || p.draggable);
    const UIRect w = anchor()->getWindowRect();
    // arrowPoints[0] is the arrow's tip in window coordinates. Adding the window's top left corner
    // gives a screen point, which must be the middle of the anchor's bottom edge.
    EXPECT_EQ(p.geometry().topLeft() + p.arrowPoints[0], QPoint((w.left + w.right) / 2, w.bottom));
}

// The arrow's room moves from the height to the width here: 200 becomes 200 + a while the height
// stays 100.
TEST_F(Popover, OpensRightWithTheArrowOnTheLeftAndTheContentBesideIt)
{
    SamplePopover p(anchor());
    p.popoverSize = QSize(200, 100);
    p.setAnchor(UIPopoverDialog::kSideRight, anchorRect(), false);
    ASSERT_TRUE(p.Create());
    const int a = RES->scaled(10);
    EXPECT_EQ(p.size(), QSize(200 + a, 100));
    EXPECT_EQ(p.contentArrowLeft, a);
    EXPECT_EQ(p.contentInsetLeft, 10);
    EXPECT_EQ(p.contentArrowTop, 0);

    // A menu opened right places its buttons and images after the arrow's room.
    SampleMenu menu(page->videoPanel.get());
    // The edges 200, 100, 201, 101 make an anchor one pixel wide and high, as for a menu opened at
    // a point of the panel.
    menu.setAnchor(UIPopoverDialog::kSideRight, { 200, 100, 201, 101 }, false);
    ASSERT_TRUE(menu.Create());
    ASSERT_EQ(menu.frameStyle, UIDialogGeometry::kFrameRight);
    // The offsets are summed before scaling: 29 for the button column plus 10 for the arrow.
    // Scaling the two parts separately could round to a different pixel.
    EXPECT_EQ(menu.items[1]->button->nodeRect.left, RES->scaled(29 + 10));
    EXPECT_EQ(menu.items[0]->imageX, RES->scaled(14 + 10));
}

// Sides 4, 5 and 6 leave the choice to the popover. Side 6 picks above or below and side 4 looks
// at the half of the anchor widget the rectangle lies in, while side 5 looks at the room left in
// the page.
TEST_F(Popover, AutomaticSidesFollowTheRoomAndTheAnchorsHalf)
{
    struct Case {
        const char* what;
        int side;
        UIRect rect; // in the anchor widget
        int width;
        // Resolved sides are 0 left, 1 right, 2 above and 3 below. The frame style is 5 minus the
        // side, so above (2) gives style 3 and right (1) gives style 4.
        int resolved, style;
    };
    const int aw = anchor()->width();
    const int ah = anchor()->height();
    const Case cases[] = {
        { "6, lower half: above", 6, { 0, ah - 4, aw, ah }, 120, 2, 3 },
        { "6, upper half: below", 6, { 0, 0, aw, 4 }, 120, 3, 2 },
        { "4, right half: left", 4, { aw - 4, 0, aw, ah }, 120, 0, 5 },
        { "5, room on the right", 5, anchorRect(), 120, 1, 4 },
        // Wider than what is left of the page right of the anchor: it opens to the left.
        { "5, no room on the right", 5, anchorRect(), page->width(), 0, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SamplePopover p(anchor());
        p.popoverSize = QSize(c.width, 80);
        p.setAnchor(c.side, c.rect, false);
        ASSERT_TRUE(p.Create());
        // The request is kept beside the resolved side, so choosing a side must not overwrite the
        // 4, 5 or 6 that was asked for.
        EXPECT_EQ(p.requestedSide, c.side);
        EXPECT_EQ(p.side, c.resolved);
        EXPECT_EQ(p.frameStyle, c.style);
    }
}

TEST_F(Popover, PushedInsideItsWindowItsArrowStillPointsAtTheAnchor)
{
    // Anchored at the first button near the page's left edge, a wide popover below it would
    // start left of the page: it is pushed right and the arrow moves back by as much.
    UIWidgetButton* first = page->buttons[0].get();
    SamplePopover p(first);
    p.popoverSize = QSize(400, 80);
    // Centred on the button, a width of 400 would put the left edge 200 pixels left of the
    // button's middle, which is beyond the page's edge.
    p.setAnchor(UIPopoverDialog::kSideBelow, { 0, 0, first->width(), first->height() }, false);
    ASSERT_TRUE(p.Create());
    const UIRect w = first->getWindowRect();
    EXPECT_EQ(p.geometry().left(), page->geometry().left());
    EXPECT_GT(p.arrowShift.x(), 0);
    // The push and the arrow shift have to cancel out: the window's left edge plus the tip's x
    // still gives the middle of the button.
    EXPECT_EQ(p.geometry().left() + p.arrowPoints[0].x(), (w.left + w.right) / 2);
    // The window's shape has to follow the shifted arrow too. The probe lies three pixels below
    // the tip, within the arrow and away from its very edge.
    EXPECT_TRUE(p.windowRegion.contains(p.arrowPoints[0] + QPoint(0, 3)));
}

// The last argument of setAnchor turns the arrow off. Its 10 units stay in the height, so the
// content sits where it would with an arrow, but the window region leaves that strip out.
TEST_F(Popover, WithoutArrowTheSpaceStaysButTheShapeHasNone)
{
    SamplePopover p(anchor());
    p.popoverSize = QSize(200, 100);
    p.setAnchor(UIPopoverDialog::kSideBelow, anchorRect(), true);
    ASSERT_TRUE(p.Create());
    EXPECT_EQ(p.height(), 100 + RES->scaled(10));
    EXPECT_FALSE(p.windowRegion.contains(p.arrowPoints[0] + QPoint(0, 3)));
    // This point is the middle of the body: half of 200 across, and half of 100 below the strip
    // kept for the arrow. It shows that the region is not simply empty.
    EXPECT_TRUE(p.windowRegion.contains(QPoint(100, RES->scaled(10) + 50)));
}

// What counts is where the press happened, not the release: a press inside that is dragged out and
// released outside keeps the popover open. Either mouse button closes it, unless allowOutsideClose
// is off.
TEST_F(Popover, ClickOutsideCancelsAndAPressInsideDoesNot)
{
    struct Case {
        const char* what;
        QPoint press, release; // in the popover's coordinates
        Qt::MouseButton button;
        bool allowClose;
        bool closes;
    };
    const QPoint inside(100, 60);
    const QPoint outside(-40, -30);
    const Case cases[] = {
        { "click outside", outside, outside, Qt::LeftButton, true, true },
        { "press inside, release outside", inside, outside, Qt::LeftButton, true, false },
        { "click inside", inside, inside, Qt::LeftButton, true, false },
        { "click outside, closing refused", outside, outside, Qt::LeftButton, false, false },
        { "right click outside", outside, outside, Qt::RightButton, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new popover, so the cancel count starts at zero and no capture or press
        // carries over from the case before.
        SamplePopover p(anchor());
        p.popoverSize = QSize(200, 100);
        p.allowOutsideClose = c.allowClose;
        p.setAnchor(UIPopoverDialog::kSideBelow, anchorRect(), false);
        zyntest::whenIdle([&] {
            // Under the popup's mouse capture the window system hands it every click, also
            // those outside it.
            EXPECT_EQ(platform::captureWindow(), &p);
            zyntest::mousePress(&p, c.press, c.button);
            zyntest::mouseRelease(&p, c.release, c.button);
            // Cases that must not close would leave DoModal waiting for ever, so they are ended
            // with OK. The return code then tells the two outcomes apart: kIdCancel for an outside
            // click, kIdOk for a popover that stayed open.
            if (p.cancels == 0)
                p.OnOK();
        });
        const int code = p.DoModal();
        EXPECT_EQ(code, c.closes ? UIDialog::kIdCancel : UIDialog::kIdOk);
        EXPECT_EQ(p.cancels, c.closes ? 1 : 0);
        EXPECT_NE(platform::captureWindow(), &p) << "the capture ends with the popover";
    }
}

// Each poll compares the cursor with the child widgets. Over a child the popover gives up the
// capture so that the child gets the mouse itself; anywhere else it takes the capture back, which
// it needs to notice clicks outside. The test calls onTimer directly instead of waiting for the
// timer.
TEST_F(Popover, CapturePollingLetsWidgetsHaveTheMouse)
{
    SamplePopover p(anchor());
    p.popoverSize = QSize(200, 100);
    p.setAnchor(UIPopoverDialog::kSideBelow, anchorRect(), false);
    ASSERT_TRUE(p.Create());
    ASSERT_TRUE(p.hasTimer(UIDialog::kTimerCapturePolling));
    ASSERT_EQ(p.childNodes.size(), 1u);
    auto* panel = dynamic_cast<UIWidget*>(p.childNodes[0].get());
    ASSERT_NE(panel, nullptr);
    const QPoint overPanel = panel->mapToGlobal(QPoint(5, 5));
    // Three pixels in from the lower left corner: inside the popover but not over its panel.
    const QPoint overBody = p.mapToGlobal(QPoint(3, p.height() - 3));
    const QPoint away = p.mapToGlobal(QPoint(-50, -50));

    zyntest::setCursorPos(overPanel);
    p.onTimer(UIDialog::kTimerCapturePolling);
    EXPECT_EQ(p.hoveredWidget, panel);
    EXPECT_EQ(platform::captureWindow(), nullptr);

    zyntest::setCursorPos(overBody);
    p.onTimer(UIDialog::kTimerCapturePolling);
    EXPECT_EQ(p.hoveredWidget, nullptr);
    EXPECT_EQ(platform::captureWindow(), &p);

    zyntest::setCursorPos(overPanel);
    // The cursor is over the panel again, which would normally release the capture. With tracking
    // suspended, the state of the previous poll over the body has to stay.
    p.suspendHoverTracking(true);
    p.onTimer(UIDialog::kTimerCapturePolling);
    EXPECT_EQ(p.hoveredWidget, nullptr) << "suspended: nothing changes";
    EXPECT_EQ(platform::captureWindow(), &p);
    p.suspendHoverTracking(false);

    // This poll, with the cursor still over the panel, hands the mouse to the panel again. The
    // next one therefore tests taking the capture back from outside the window, not merely keeping
    // it.
    p.onTimer(UIDialog::kTimerCapturePolling);
    zyntest::setCursorPos(away);
    p.onTimer(UIDialog::kTimerCapturePolling);
    EXPECT_EQ(p.hoveredWidget, nullptr);
    EXPECT_EQ(platform::captureWindow(), &p);
    p.OnCancel();
    EXPECT_EQ(platform::captureWindow(), nullptr);
}

class ContextMenu : public Popover
{
};

// Checks the layout arithmetic on bare items. Two cells share a row and a row button fills one
// alone, so three buttons give two rows.
TEST_F(ContextMenu, RowsAndSizeFollowTheItems)
{
    std::vector<std::unique_ptr<UIContextMenuItem>> items;
    auto add = [&](int kind, int layout) {
        auto item = std::make_unique<UIContextMenuItem>();
        item->kind = kind;
        item->layout = layout;
        items.push_back(std::move(item));
    };
    using I = UIContextMenuItem;
    add(I::kButton, I::kCell);
    add(I::kButton, I::kCell);
    add(I::kButton, I::kRow);
    EXPECT_EQ(UIContextMenuDialog::rowCount(items), 2);
    const UIContextMenuDialog::Metrics m;
    EXPECT_EQ(UIContextMenuDialog::menuSize(m, 2, 1.0f), QSize(183, 68));
    // The scaled size is cut down to whole pixels: 183 * 1.5 is 274.5 and becomes 274, while 68 *
    // 1.5 is exactly 102.
    EXPECT_EQ(UIContextMenuDialog::menuSize(m, 2, 1.5f), QSize(274, 102));
    std::vector<UIContextMenuDialog::Placement> at = UIContextMenuDialog::place(m, items, 0, 0, 1.0f);
    EXPECT_EQ(at[0].x, 29);
    // The second cell starts 74 after the first: its width of 70 and a gap of 4. A row button
    // spans both cells and the gap, 70 + 4 + 70 = 144.
    EXPECT_EQ(at[1].x, 29 + 74);
    EXPECT_EQ(at[1].width, 70);
    EXPECT_EQ(at[2].y, 10 + 26) << "the row button lies in the second row";
    EXPECT_EQ(at[2].width, 144);

    // An image before a row button sits in the left column at that row's height, shifted by
    // the arrow's room on the left.
    items.clear();
    add(I::kButton, I::kCell);
    add(I::kButton, I::kCell);
    add(I::kImage, 0);
    add(I::kButton, I::kRow);
    EXPECT_EQ(UIContextMenuDialog::rowCount(items), 2);
    at = UIContextMenuDialog::place(m, items, 10, 0, 1.0f);
    EXPECT_EQ(at[1].x, 29 + 10 + 74);
    EXPECT_EQ(at[2].imageX, 14 + 10);
    // The second row starts at 10 + 26 = 36, and half the row height of 22 adds 11, so the image
    // is centred at 47. The image itself takes up no row.
    EXPECT_EQ(at[2].imageY, 26 + 11 + 10);
    EXPECT_EQ(at[3].y, 10 + 26);
    at = UIContextMenuDialog::place(m, items, 0, 10, 1.5f);
    // The fourth argument is room for an arrow at the top, in unscaled units. It is added before
    // scaling, and the result is cut: 57 * 1.5 = 85.5 becomes 85.
    EXPECT_EQ(at[2].imageY, int((26 + 11 + 10 + 10) * 1.5f));
}

// Guards against overlapping rows. A row button that follows a single cell must not share that
// cell's row, so cell, row, cell needs three rows, at 10, 36 and 62.
TEST_F(ContextMenu, EveryButtonHasARowBandOfItsOwnInsideTheWindow)
{
    using I = UIContextMenuItem;
    const int C = I::kCell, R = I::kRow, M = -1; // M: an image
    struct Case {
        const char* what;
        std::vector<int> layout;
        int rows;
        std::vector<QRect> buttons; // unscaled, in item order (images left out)
    };
    const Case cases[] = {
        { "one lone cell", { C }, 1, { { 29, 10, 70, 22 } } },
        { "a row button after a single cell starts the next row", { C, R, C }, 3,
            { { 29, 10, 70, 22 }, { 29, 36, 144, 22 }, { 29, 62, 70, 22 } } },
        { "three cells", { C, C, C }, 2, { { 29, 10, 70, 22 }, { 103, 10, 70, 22 }, { 29, 36, 70, 22 } } },
        { "pair, then a row", { C, C, R }, 2,
            { { 29, 10, 70, 22 }, { 103, 10, 70, 22 }, { 29, 36, 144, 22 } } },
        { "an image between a cell and a row button", { C, M, R }, 2,
            { { 29, 10, 70, 22 }, { 29, 36, 144, 22 } } },
    };
    const UIContextMenuDialog::Metrics m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<UIContextMenuItem>> items;
        for (int l : c.layout) {
            auto item = std::make_unique<UIContextMenuItem>();
            item->kind = l == M ? I::kImage : I::kButton;
            item->layout = l == M ? 0 : l;
            items.push_back(std::move(item));
        }
        EXPECT_EQ(UIContextMenuDialog::rowCount(items), c.rows);
        const QSize size = UIContextMenuDialog::menuSize(m, UIContextMenuDialog::rowCount(items), 1.0f);
        const auto at = UIContextMenuDialog::place(m, items, 0, 0, 1.0f);
        std::vector<QRect> buttons;
        // Placements match the items by index, images included, while the list of buttons skips
        // images. An image reads the placement after its own, so in this table a button has to
        // follow it.
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i]->kind == I::kButton)
                buttons.emplace_back(at[i].x, at[i].y, at[i].width, m.rowHeight);
            else
                // In the left column, at the height of the next button's row.
                EXPECT_EQ(at[i].imageY, at[i + 1].y + m.rowHeight / 2);
        }
        EXPECT_EQ(buttons, c.buttons);
        for (size_t i = 0; i < buttons.size(); ++i) {
            // The bottom of the window is raised by edgeTop before the check, so the last row must
            // keep the same margin below as the first has above.
            EXPECT_TRUE(QRect(QPoint(0, 0), size).adjusted(0, 0, 0, -m.edgeTop).contains(buttons[i]))
                << "button " << i << " lies inside the window, clear of the bottom edge";
            for (size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(buttons[i].intersects(buttons[j])) << "buttons " << i << " and " << j;
        }
    }
}

// Runs the same menu on all four sides. Only side 0 gets the horizontal gradient; the other three
// use the vertical one.
TEST_F(ContextMenu, GradientFollowsTheSideAndTheCheckedCellStartsSelected)
{
    for (int side : { 0, 1, 2, 3 }) {
        SCOPED_TRACE(side);
        SampleMenu menu(page->videoPanel.get());
        menu.setAnchor(side, { 200, 100, 201, 101 }, false);
        ASSERT_TRUE(menu.Create());
        EXPECT_EQ(menu.bodyFill.kind, side == 0 ? UIFillStyle::kGradientX : UIFillStyle::kGradientY);
        // For the left and right sides the menu's popoverSize already includes the arrow's room,
        // which is taken off here before comparing with the plain width of 183.
        EXPECT_EQ(menu.popoverSize.width() - (side <= 1 ? RES->scaled(10) : 0), RES->scaled(183));
        ASSERT_EQ(menu.items.size(), 7u);
        EXPECT_TRUE(menu.items[2]->button->selected);
        EXPECT_FALSE(menu.items[3]->button->selected);
        EXPECT_EQ(menu.items[1]->button->textColorSet[0], "TC_CHOICEDLG_BTN");
        // The image is centred in the left column at the height of the row button after it.
        const UIRect row = menu.items[1]->button->nodeRect;
        EXPECT_EQ(menu.items[0]->imageY, (row.top + row.bottom) / 2);
    }
}

// Follows a choice from the pointer to the result: item 3 ends the loop with OK and leaves 22 in
// result. An outside click ends it with Cancel and result stays 0.
TEST_F(ContextMenu, AClickChoosesTheItemAndAClickOutsideChoosesNothing)
{
    SampleMenu menu(page->videoPanel.get());
    menu.setAnchor(UIPopoverDialog::kSideRight, { 200, 100, 201, 101 }, false);
    zyntest::whenIdle([&] {
        UIWidgetButton* choice = menu.items[3]->button.get();
        const QPoint centre = choice->rect().center();
        // The pointer comes to rest on the button; the menu's polling lets the button have it.
        zyntest::setCursorPos(choice->mapToGlobal(centre));
        // Without this poll the menu would still hold the capture taken when it opened, and the
        // button would not be the one to receive the mouse.
        menu.onTimer(UIDialog::kTimerCapturePolling);
        zyntest::mouseMove(choice, centre - QPoint(2, 0));
        zyntest::mouseMove(choice, centre);
        zyntest::mousePress(choice, centre);
        zyntest::mouseRelease(choice, centre);
    });
    EXPECT_EQ(menu.DoModal(), UIDialog::kIdOk);
    EXPECT_EQ(menu.result, 22);

    SampleMenu other(page->videoPanel.get());
    other.setAnchor(UIPopoverDialog::kSideRight, { 200, 100, 201, 101 }, false);
    zyntest::whenIdle([&] { zyntest::mouseClick(&other, QPoint(-20, -20)); });
    EXPECT_EQ(other.DoModal(), UIDialog::kIdCancel);
    EXPECT_EQ(other.result, 0);
}

// Clicking the cell that is already selected must neither choose it nor close the menu.
TEST_F(ContextMenu, ASelectedCellReportsNoClick)
{
    SampleMenu menu(page->videoPanel.get());
    menu.setAnchor(UIPopoverDialog::kSideRight, { 200, 100, 201, 101 }, false);
    // Starts as false, so the last check also fails if the callback never ran.
    bool open = false;
    zyntest::whenIdle([&] {
        UIWidgetButton* checked = menu.items[2]->button.get();
        const QPoint centre = checked->rect().center();
        zyntest::setCursorPos(checked->mapToGlobal(centre));
        menu.onTimer(UIDialog::kTimerCapturePolling);
        zyntest::mouseMove(checked, centre - QPoint(2, 0));
        zyntest::mouseMove(checked, centre);
        zyntest::mousePress(checked, centre);
        zyntest::mouseRelease(checked, centre);
        // Lets anything the click may have queued be handled first. Otherwise the menu could look
        // open merely because its closing was still pending.
        zyntest::pumpEvents(5);
        open = menu.isInModalLoop();
        // The click is expected to leave the menu open, so the callback has to end the loop
        // itself. Had the click chosen the cell, DoModal would not report a cancel.
        menu.OnCancel();
    });
    EXPECT_EQ(menu.DoModal(), UIDialog::kIdCancel);
    EXPECT_TRUE(open);
}
