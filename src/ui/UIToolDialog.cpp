/*
 * Keeps a tool window either docked in a rectangle of its owner or floating on the screen, and
 * switches between the two while the user drags it. fitToOwner() works out both placements from
 * the owner's client size and remembers that size, which onDragEnd() passes back in to snap the
 * window into place. onDragMove() flips the docked flag as the window enters or leaves the dock
 * zone and has the owner laid out again around dockedRect. A timer started by showTool() takes and
 * releases the mouse capture by the cursor's position.
 */
#include "ui/UIToolDialog.h"

#include "ui/UIDialogGeometry.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QCloseEvent>
#include <QCursor>
#include <QPainter>
#include <QPen>

UIToolDialog::UIToolDialog(UIDialog* ownerDialog)
    : UIDialog(kTemplateId, ownerDialog)
    , owner(ownerDialog)
{
    setOwnedWindowStyle();
}

UIToolDialog::~UIToolDialog()
{
    if (owner)
        owner->removeSubDialog(this);
}

int UIToolDialog::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    setFrameStyle(UIDialogGeometry::kFrameSecondary, RES->scaled(30));
    resizable = false;
    draggable = true;
    dialogWidth = 800;
    dialogHeight = 600;
    startOffScreen = false;
    closable = true;
    showOnCreate = false;

    titleFill.kind = UIFillStyle::kSolid;
    titleFill.brush = RES->brush("SUBDLG_TITLE_BG");
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    setCornerRadius(RES->scaled(30));
    setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));
    titleFont = RES->font(kFontBody, 16.0f, kStyleBold);
    titleBrush = RES->brush("SUBDLG_TITLE_TEXT");

    const float scale = RES->scale();
    // Qt counts dash lengths in pen widths: at scale 1 the pen is 6 wide, so 5 units make dashes
    // and gaps of 30 pixels.
    static const QList<qreal> dashes { 5.0 * scale, 5.0 * scale };
    outlinePen = QPen(QColor::fromRgba(RES->color("SUBDLG_TITLE_BG")), 6.0 * scale);
    outlinePen.setDashPattern(dashes);
    return 0;
}

void UIToolDialog::showTool(bool show)
{
    shown = show;
    if (show) {
        // The subclass hook runs while the window is still hidden, so what it prepares is in place
        // when the window appears.
        onToolShown();
        platform::Window::setVisible(true);
        setTimer(kTimerHoverPolling, kHoverPollingMs);
    } else {
        // The polling timer is not stopped here; onTimer() ends it at its next tick, when it finds
        // shown false.
        onToolHidden();
        platform::Window::setVisible(false);
    }
}

void UIToolDialog::setToolWindowVisible(bool v)
{
    platform::Window::setVisible(v);
}

bool UIToolDialog::isOverDockZone(const UIRect& windowRect) const
{
    // Without an owner there is no dock zone, so a drag then ends with the window floating.
    return owner && UIDialogGeometry::isOverDockZone(windowRect, owner->windowRect(), dockedRect);
}

void UIToolDialog::fitToOwner(int w, int h)
{
    ownerWidth = w;
    ownerHeight = h;
    dockConstraints.compute(w, h);
    dockedRect = dockConstraints.computed;
    outlineDirty = true;
    const UIRect o = owner ? owner->windowRect() : UIRect();
    UIRect target;
    if (docked) {
        // dockedRect is relative to the owner and the window needs screen coordinates: with the
        // owner at (100, 50), a dock area at (10, 20) puts the window at (110, 70).
        target = dockedRect.moved(o.left, o.top);
    } else {
        // A floating window stays where the user left it, but its size follows the owner's.
        floatConstraints.compute(w, h);
        target = UIRect::fromXYWH(
            floatRect.left, floatRect.top, floatConstraints.width, floatConstraints.height);
    }
    setGeometry(target.left, target.top, std::max(0, target.width()), std::max(0, target.height()));
    updateWindowRegion();
    layoutClientArea();
}

void UIToolDialog::drawDocked(UIGr& gr)
{
    // Only while the user drags this window: the outline shows where it will dock.
    QPainter* p = gr.graphics();
    if (!draggingWindow || !p)
        return;
    // The path is built again only after fitToOwner() has set a new dockedRect; other paints
    // during the drag reuse it.
    if (outlineDirty) {
        outlineDirty = false;
        dockOutline = QPainterPath();
        addRoundRectPath(dockOutline, dockedRect.left, dockedRect.top, dockedRect.width(),
            dockedRect.height(), 10.0f * RES->scale());
    }
    // The owner repaints its face on every paint, so the area is filled each time.
    gr.fillPath(dockOutline, *RES->brush("SUBDLG_BODY_BG"));
    gr.strokePath(dockOutline, outlinePen);
}

void UIToolDialog::relayoutOwnerAroundDock()
{
    if (!owner)
        return;
    // inLayout stays set for the whole pass. The invalid rectangle, the dock area plus 10 pixels
    // on each side, has to be in place before layoutClientArea() runs.
    owner->inLayout = true;
    owner->onBeginLayout();
    owner->pendingInvalidRect = dockedRect.grown(10);
    owner->layoutClientArea();
    owner->inLayout = false;
}

void UIToolDialog::onDragMove(const UIRect& r)
{
    // Acts only when the window crosses the edge of the zone, so the owner is not laid out again
    // at every move. The window itself stays under the pointer; onDragEnd() snaps it.
    const bool over = isOverDockZone(r);
    if (over && !docked) {
        docked = true;
        onDockChanged(true);
        relayoutOwnerAroundDock();
        // Asks for one more repaint a little later; onTimer() stops this timer at its first tick.
        setTimer(kTimerRepaintAfterDock, kRepaintAfterDockMs);
    } else if (!over && docked) {
        // The position is saved when the window leaves the zone, so floatRect holds a real place
        // from the first moment of floating.
        floatRect = windowRect();
        docked = false;
        onDockChanged(false);
        relayoutOwnerAroundDock();
    }
}

bool UIToolDialog::onDragEnd()
{
    const UIRect r = windowRect();
    if (isOverDockZone(r)) {
        docked = true;
        relayoutOwnerAroundDock();
    } else {
        // fitToOwner() below takes a floating window's position from floatRect, so the drop
        // position has to be stored first.
        floatRect = r;
    }
    fitToOwner(ownerWidth, ownerHeight);
    return docked;
}

void UIToolDialog::onDraw(UIGr& gr)
{
    gr.drawTextElided(title, QRectF(titleLeft, 0.0, titleRight() - titleLeft, 30.0 * RES->scale()), kAlignStart,
        kAlignCenter, titleFont, titleBrush);
}

void UIToolDialog::onTimer(std::uint32_t id)
{
    if (id == kTimerHoverPolling) {
        if (!shown) {
            killTimer(kTimerHoverPolling);
        } else if (!captureSuspended) {
            const QPoint cursor = QCursor::pos();
            if (windowRect().contains(cursor)) {
                if (!capturing) {
                    captureMouse();
                    capturing = true;
                } else {
                    // A child under the cursor gets the mouse; the capture comes back only after
                    // the cursor has left the window and returned.
                    for (QObject* child : children()) {
                        // The cursor is in screen coordinates, so the child's rectangle is mapped
                        // there too. Children that are windows of their own do not count.
                        auto* w = qobject_cast<QWidget*>(child);
                        if (w && !w->isWindow()
                            && UIRect::fromQRect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))
                                   .contains(cursor)) {
                            releaseMouseCapture();
                            break;
                        }
                    }
                }
            } else if (capturing) {
                releaseMouseCapture();
                capturing = false;
            }
        }
    } else if (id == kTimerRepaintAfterDock) {
        killTimer(kTimerRepaintAfterDock);
        update();
    }
    UIDialog::onTimer(id);
}

void UIToolDialog::closeEvent(QCloseEvent* e)
{
    // Closing ends the shown state and the polling directly, without a call to onToolHidden().
    if (shown) {
        killTimer(kTimerHoverPolling);
        shown = false;
    }
    UIDialog::closeEvent(e);
}
