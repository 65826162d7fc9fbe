/*
 * Turns an anchor rectangle and a side into a window with room for an arrow, then strokes the body
 * and arrow as one outline. The side, anchor and content size have to be set before OnCreate runs,
 * because creation resolves them into a frame style, insets and the final window size. onDrawFrame
 * depends on that result: the resolved side picks the edge that carries the arrow, and contentSize
 * gives the body without it.
 */
#include "ui/UIPopoverDialog.h"

#include "ui/UIDialogGeometry.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace
{

// A null widget gives an empty rectangle, so callers can pass a missing anchor or parent
// unchecked.
UIRect screenRect(const QWidget* w)
{
    return w ? UIRect::fromQRect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())) : UIRect();
}

} // namespace

UIPopoverDialog::UIPopoverDialog(QWidget* anchor)
    : UIDialog(kTemplateId, anchor)
    , anchorWidget(anchor)
{
    closesOnOutsideClick = true;
    setOwnedWindowStyle();
}

void UIPopoverDialog::setAnchor(int newSide, const UIRect& rect, bool withoutArrow)
{
    side = newSide;
    anchorRect = rect;
    anchorNoArrow = withoutArrow;
}

// Any look other than kLookChoice gets the sub-dialog colours. The radius is cut to whole pixels:
// a scale of 1.25 gives 12.5, so 12.
void UIPopoverDialog::applyLook(Look look)
{
    const bool choice = look == kLookChoice;
    scale = RES->scale();
    setCornerRadius(static_cast<int>(10 * scale));
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = choice ? RES->brush("CHOICEDLG_BG") : RES->brush("SUBDLG_BODY_BG");
    setFrameColors(choice ? RES->color("CHOICEDLG_BORDER_MAIN") : RES->color("SUBDLG_BORDER_MAIN"),
        choice ? RES->color("CHOICEDLG_BORDER_SECONDARY") : RES->color("SUBDLG_BORDER_SECONDARY"));
}

int UIPopoverDialog::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    resizable = false;
    draggable = false;
    const UIRect holder = anchorWidget ? screenRect(anchorWidget->parentWidget()) : UIRect();
    const UIRect w = screenRect(anchorWidget);
    const UIRect bounds = ignoreParentBounds ? UIRect() : holder;
    const int a = RES->scaled(10);
    // Kept first, since the next line overwrites side with the resolved one.
    requestedSide = side;
    side = UIDialogGeometry::resolvePopoverSide(side, anchorRect, w, bounds, popoverSize.width(), a);

    const UIDialogGeometry::PopoverFrame frame = UIDialogGeometry::popoverFrame(side, anchorRect, w);
    // Without a valid frame, the frame style, anchor point and fit bounds keep their earlier
    // values.
    if (frame.valid) {
        frameStyle = frame.frameStyle;
        anchorPoint = frame.anchorPoint;
        arrowShift = {};
        noArrow = anchorNoArrow;
        fitBounds = bounds;
        titleHeight = 0;
    }
    // Only an arrow at the top or left pushes the content away from the window's origin; for the
    // other two styles the window just grows at the far edge.
    contentInsetTop = contentArrowTop = contentInsetLeft = contentArrowLeft = 0;
    if (frameStyle == UIDialogGeometry::kFrameBelow) {
        contentInsetTop = 10;
        contentArrowTop = a;
    } else if (frameStyle == UIDialogGeometry::kFrameRight) {
        contentInsetLeft = 10;
        contentArrowLeft = a;
    }
    // Must be saved before the arrow is added. With a = 15, content of 300 x 200 in a frame below
    // the anchor gives a 300 x 215 window, while contentSize stays 300 x 200.
    contentSize = popoverSize;
    if (frameStyle == UIDialogGeometry::kFrameBelow || frameStyle == UIDialogGeometry::kFrameAbove)
        popoverSize.rheight() += a;
    else if (frameStyle == UIDialogGeometry::kFrameRight || frameStyle == UIDialogGeometry::kFrameLeft)
        popoverSize.rwidth() += a;
    dialogWidth = popoverSize.width();
    dialogHeight = popoverSize.height();
    return 0;
}

void UIPopoverDialog::onDrawFrame(UIGr& gr)
{
    QPainter* p = gr.graphics();
    if (!p || !outerFramePen || !innerFramePen)
        return;
    // A radiusTopLeft of 10 gives m = 7, so each corner arc lies in a 14 x 14 box.
    const int m = radiusTopLeft / 2 + 2;
    const double o = 2.0 * m;
    const double x0 = contentArrowLeft - 0.5;
    const double y0 = contentArrowTop - 0.5;
    const double x1 = x0 + contentSize.width() - 1;
    const double y1 = y0 + contentSize.height() - 1;
    // p0 is the tip; p1 is the upper or left end of the arrow's base and p2 the lower or right
    // one. The base ends take their other coordinate from the edge, so the outline stays joined.
    const QPointF p0 = arrowPoints[0], p1 = arrowPoints[1], p2 = arrowPoints[2];
    const bool arrow = !noArrow;

    // One closed path, counter-clockwise from the top-left corner, with the arrow drawn into
    // the edge it sits on. Qt's arc angles run the other way from the screen's y-down ones.
    QPainterPath path;
    path.arcMoveTo(QRectF(x0, y0, o, o), 90);
    path.arcTo(QRectF(x0, y0, o, o), 90, 90);
    path.lineTo(x0, y0 + m);
    // The arrow sits on the edge facing the anchor: a popover on the right has it on its left
    // edge.
    if (side == kSideRight && arrow) {
        path.lineTo(x0, p1.y());
        path.lineTo(p0);
        path.lineTo(x0, p2.y());
    }
    path.lineTo(x0, y1 - m);
    path.arcTo(QRectF(x0, y1 - o, o, o), 180, 90);
    path.lineTo(x0 + m, y1);
    if (side == kSideAbove && arrow) {
        path.lineTo(p1.x(), y1);
        path.lineTo(p0);
        path.lineTo(p2.x(), y1);
    }
    path.lineTo(x1 - m, y1);
    path.arcTo(QRectF(x1 - o, y1 - o, o, o), 270, 90);
    path.lineTo(x1, y1 - m);
    if (side == kSideLeft && arrow) {
        path.lineTo(x1, p2.y());
        path.lineTo(p0);
        path.lineTo(x1, p1.y());
    }
    path.lineTo(x1, y0 + m);
    path.arcTo(QRectF(x1 - o, y0, o, o), 0, 90);
    path.lineTo(x1 - m, y0);
    if (side == kSideBelow && arrow) {
        path.lineTo(p2.x(), y0);
        path.lineTo(p0);
        path.lineTo(p1.x(), y0);
    }
    path.lineTo(x0 + m, y0);
    path.closeSubpath();
    gr.strokePath(path, *outerFramePen);
    // Same path again, so the inner pen paints over the middle of the outer stroke.
    gr.strokePath(path, *innerFramePen);
}

void UIPopoverDialog::endOnEnterOrEscape(QEvent* e)
{
    // The cast below relies on this check.
    if (e->type() != QEvent::KeyPress)
        return;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        OnOK();
    else if (key == Qt::Key_Escape)
        OnCancel();
}
