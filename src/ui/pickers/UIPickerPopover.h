#pragma once
// The balloon that a date or list button opens beside itself, and what the button does around
// its modal run. The balloon points at the button from a fixed side (2 below, 3 above, 4 right,
// 5 left; any other side centres it on the button without an arrow), is as large as its side
// asks and closes on a click outside it. Its content leaves 10 units more on the arrow's side.
#include "ui/UIConstraint.h"
#include "ui/UIPopoverDialog.h"
#include "ui/UIWidgetButton.h"

#include <QPoint>
#include <QPointer>
#include <QSize>

#include <memory>

namespace UIPickerPopoverGeometry
{

constexpr int kArrowUnits = 10;

bool isAnchoredSide(int side);
// Screen point the balloon points at: the middle of the button's edge on that side, or its centre.
QPoint anchorPoint(int side, const UIRect& buttonOnScreen);
// Size in units (times the UI scale): the calendar balloon, and a list balloon of the given size.
QSize dateSize(int side);
QSize listSize(int side, QSize units);

struct Content {
    UIConstraint left, top, width, height;
};
// The content's constraints in the balloon, offsets times the scale.
Content contentConstraints(int side, float scale);

} // namespace UIPickerPopoverGeometry

class UIPickerPopover : public UIPopoverDialog
{
public:
    // An anchor side outside 2..5 becomes this frame: a plain rectangle centred on the point.
    static constexpr int kFrameCentred = 6;

    UIPickerPopover(QWidget* button, int anchorSide, QPoint anchor);

    int anchorSide = 2;
    QPoint buttonAnchor; // screen

protected:
    // The subclass's OnCreate starts with this in place of the popover's own step (the place
    // comes from the button's side): the dialog's step, the body fill, frame, place and size
    // (units times the scale). False when the dialog's step failed.
    bool createBalloon(QSize units, const char* bodyColor);

    UIPickerPopoverGeometry::Content content; // where the content goes, for the side

private:
    void placeBalloon(QSize pixels);
};

// The base of the date and list buttons: a click (press and release on the enabled button)
// first reaches the dialog, then opens the button's balloon.
class UIPickerButton : public UIWidgetButton, public std::enable_shared_from_this<UIPickerButton>
{
public:
    UIPickerButton();

    void setAnchorSide(int side) { anchorSide = side; }

    int anchorSide = 2; // 2 below the button, 3 above, 4 right, 5 left, others centred on it

protected:
    virtual void openPopover() = 0;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// One picker button's modal run: the process-wide "open" flag of its kind, the button's
// selected look, the owning dialog's suspended capture polling and the button itself stay
// set or held until finish() or the end of the scope, whichever comes first.
class UIPickerPopoverRun
{
public:
    UIPickerPopoverRun(UIPickerButton& button, bool& openFlag);
    ~UIPickerPopoverRun();
    UIPickerPopoverRun(const UIPickerPopoverRun&) = delete;
    UIPickerPopoverRun& operator=(const UIPickerPopoverRun&) = delete;

    // Runs the popover modally with the owner's capture polling suspended; its end code.
    int run(UIDialog& popover);
    void finish();

private:
    UIPickerButton& m_button;
    bool& m_openFlag;
    std::shared_ptr<UIPickerButton> m_keepAlive; // empty when no shared pointer owns the button
    QPointer<UIDialog> m_owner;
    bool m_finished = false;
};
