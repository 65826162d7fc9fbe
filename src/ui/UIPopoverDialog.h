#pragma once
// A small modal balloon that points at a widget. The owner gives it an anchor rectangle in
// that widget and a side (fixed or chosen automatically) and the content size; it places
// itself beside the anchor, stays inside the window that holds the anchor (moving its arrow
// back so it still points at the anchor) and closes when the user clicks outside it.
#include "ui/UIDialog.h"

#include <QSize>

class UIPopoverDialog : public UIDialog
{
public:
    // Sides: 0 left of the anchor, 1 right, 2 above, 3 below; 4 left or right and 6 above or
    // below by where the anchor lies in its widget, 5 right when there is room, else left.
    enum Side : int { kSideLeft = 0, kSideRight = 1, kSideAbove = 2, kSideBelow = 3 };

    explicit UIPopoverDialog(QWidget* anchorWidget);

    // Called by the owner before the popover is run.
    virtual void setAnchor(int side, const UIRect& anchorRect, bool noArrow);

    // The themed looks of the small popovers: a list of choices, or a sub-dialog's panel.
    enum Look : int { kLookChoice = 0, kLookSubDialog = 1 };

    int OnCreate() override;
    void onDrawFrame(UIGr& gr) override;
    // Takes the UI scale, corners of 10 x scale and the look's body and frame colours (creation).
    void applyLook(Look look);

    QWidget* anchorWidget = nullptr;
    int side = 0; // the requested side, the resolved one after creation
    int requestedSide = 0; // as given to setAnchor
    UIRect anchorRect; // in the anchor widget's window coordinates
    bool anchorNoArrow = false;
    int contentInsetLeft = 0, contentArrowLeft = 0; // the arrow's room on the left (unscaled, pixels)
    int contentInsetTop = 0, contentArrowTop = 0; // the arrow's room at the top
    QSize popoverSize; // the content size, grown by the arrow at creation: the window size
    QSize contentSize;
    bool ignoreParentBounds = false;

protected:
    // The forms' keyboard: a key press of Enter ends the run with OnOK, one of Escape with
    // OnCancel; the dialog's own rules still see the key afterwards.
    void endOnEnterOrEscape(QEvent* event);
};
