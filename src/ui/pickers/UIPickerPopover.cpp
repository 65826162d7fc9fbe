/*
 * Places a balloon beside the button that opens it and keeps the button's state right during the
 * modal run. The geometry functions turn a side number into an anchor point, a size and content
 * constraints, which createBalloon and placeBalloon apply to the dialog. UIPickerButton turns a
 * finished click into openPopover, and UIPickerPopoverRun sets the open flag and the selected
 * look, then undoes them in finish.
 */
#include "ui/pickers/UIPickerPopover.h"

#include "ui/UIDialogGeometry.h"
#include "ui/theme/UIResourceManager.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

namespace UIPickerPopoverGeometry
{

bool isAnchoredSide(int side)
{
    // The range test relies on the four anchored frame values being consecutive, with below first
    // and left last.
    return side >= UIDialogGeometry::kFrameBelow && side <= UIDialogGeometry::kFrameLeft;
}

QPoint anchorPoint(int side, const UIRect& b)
{
    const int middleX = b.left + b.width() / 2, middleY = b.top + b.height() / 2;
    switch (side) {
    case UIDialogGeometry::kFrameBelow:
        return { middleX, b.bottom };
    case UIDialogGeometry::kFrameAbove:
        return { middleX, b.top };
    case UIDialogGeometry::kFrameRight:
        return { b.right, middleY };
    case UIDialogGeometry::kFrameLeft:
        return { b.left, middleY };
    default:
        return { middleX, middleY };
    }
}

namespace
{
bool sideways(int side)
{
    return side == UIDialogGeometry::kFrameRight || side == UIDialogGeometry::kFrameLeft;
}
} // namespace

QSize dateSize(int side)
{
    // The arrow takes 10 units from the width when it points sideways and from the height
    // otherwise, so the body is 240 by 190 in both cases.
    return sideways(side) ? QSize(250, 190) : QSize(240, 200);
}

QSize listSize(int side, QSize units)
{
    // The given height already includes the arrow, so for a sideways balloon those units move to
    // the width: 200 by 300 becomes 210 by 290.
    return sideways(side) ? QSize(units.width() + kArrowUnits, units.height() - kArrowUnits) : units;
}

Content contentConstraints(int side, float s)
{
    // 2 units around the content, 12 on the arrow's side.
    double left = 2, top = 2, width = -4, height = -4;
    switch (side) {
    case UIDialogGeometry::kFrameBelow:
        top = 12;
        height = -14;
        break;
    case UIDialogGeometry::kFrameAbove:
        // The arrow is at the bottom here, so top stays 2 and only the height shrinks: 2 units
        // remain free above the content and 12 below. The left side works the same way with the
        // width.
        height = -14;
        break;
    case UIDialogGeometry::kFrameRight:
        left = 12;
        width = -14;
        break;
    case UIDialogGeometry::kFrameLeft:
        width = -14;
        break;
    default:
        break;
    }
    return { { 0.0, left * s }, { 0.0, top * s }, { 1.0, width * s }, { 1.0, height * s } };
}

} // namespace UIPickerPopoverGeometry

UIPickerPopover::UIPickerPopover(QWidget* button, int side, QPoint anchor)
    : UIPopoverDialog(button)
    , anchorSide(side)
    , buttonAnchor(anchor)
{
}

bool UIPickerPopover::createBalloon(QSize units, const char* bodyColor)
{
    if (UIDialog::OnCreate() == -1)
        return false;
    const float s = RES->scale();
    scale = s;
    setCornerRadius(RES->scaled(10));
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush(bodyColor);
    placeBalloon(QSize(int(units.width() * s), int(units.height() * s)));
    // The constraints depend on the side and the scale, so a subclass can place its content only
    // after this method has returned true.
    content = UIPickerPopoverGeometry::contentConstraints(anchorSide, s);
    return true;
}

void UIPickerPopover::placeBalloon(QSize size)
{
    using namespace UIDialogGeometry;
    resizable = false;
    draggable = false;
    titleHeight = 0;
    fitBounds = {};
    arrowShift = {};
    const int a = RES->scaled(UIPickerPopoverGeometry::kArrowUnits);
    contentInsetTop = contentArrowTop = contentInsetLeft = contentArrowLeft = 0;
    contentSize = size;
    if (UIPickerPopoverGeometry::isAnchoredSide(anchorSide)) {
        frameStyle = anchorSide;
        anchorPoint = buttonAnchor;
        noArrow = anchorNoArrow = false;
        // The popover's own outline names its sides the other way round: below the anchor is
        // its side 3, and so on.
        switch (anchorSide) {
        case kFrameBelow:
            side = kSideBelow;
            contentInsetTop = 10;
            contentArrowTop = a;
            contentSize.rheight() -= a;
            break;
        case kFrameAbove:
            side = kSideAbove;
            // With the arrow at the bottom or on the right the content's origin does not move;
            // only its size gives way. The below and right cases also need an inset.
            contentSize.rheight() -= a;
            break;
        case kFrameRight:
            side = kSideRight;
            contentInsetLeft = 10;
            contentArrowLeft = a;
            contentSize.rwidth() -= a;
            break;
        default:
            side = kSideLeft;
            contentSize.rwidth() -= a;
            break;
        }
    } else {
        frameStyle = kFrameCentred;
        // Moving back by half the size puts the balloon's middle on the button's centre: anchor
        // 500, 400 with 240 by 200 pixels gives 380, 300.
        anchorPoint = buttonAnchor - QPoint(size.width() / 2, size.height() / 2);
        noArrow = anchorNoArrow = true;
        side = -1;
    }
    popoverSize = size;
    dialogWidth = size.width();
    dialogHeight = size.height();
}

UIPickerButton::UIPickerButton()
{
    overlayEnabled = true;
}

void UIPickerButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The dialog hears of the click first and may drop this button, then or during the run.
    std::shared_ptr<UIPickerButton> self = weak_from_this().lock();
    // Read before buttonUp, so the decision rests on the states at the moment of release.
    const bool click = hoverState == 1 && pressState == 1;
    buttonUp();
    if (click && !selected)
        openPopover();
    // Dropped meanwhile: the button goes once its own event is over, not inside it.
    if (self && self.use_count() == 1)
        QTimer::singleShot(0, qApp, [self] {});
}

// The owner is null when the button's parent is not a UIDialog, and then no capture polling is
// suspended.
UIPickerPopoverRun::UIPickerPopoverRun(UIPickerButton& button, bool& openFlag)
    : m_button(button)
    , m_openFlag(openFlag)
    , m_keepAlive(button.weak_from_this().lock())
    , m_owner(dynamic_cast<UIDialog*>(button.parentWidget()))
{
    m_openFlag = true;
    m_button.setSelected(true);
}

UIPickerPopoverRun::~UIPickerPopoverRun()
{
    finish();
}

int UIPickerPopoverRun::run(UIDialog& popover)
{
    // finish() lifts the suspension.
    if (m_owner)
        m_owner->captureSuspended = true;
    return popover.DoModal();
}

void UIPickerPopoverRun::finish()
{
    // Both an explicit call and the destructor come here. The second must do nothing, or it could
    // clear an open flag that another balloon has set in between.
    if (m_finished)
        return;
    m_finished = true;
    // The QPointer is checked again because the owning dialog may have been destroyed during the
    // run.
    if (m_owner)
        m_owner->captureSuspended = false;
    // A click needs both states to be 1, so after this reset the button has to be entered and
    // pressed afresh.
    m_button.hoverState = m_button.pressState = -1;
    m_button.pressed = false;
    m_button.setSelected(false);
    m_button.update();
    m_openFlag = false;
}
