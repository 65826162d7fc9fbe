#pragma once
// What a dialog needs of the tool windows attached to it: it shows and hides the docked ones
// around drags, refits them to its client size, and lets them paint their dock outline into
// its face. The tool window implements it, so the two build in either order.
class UIDialog;
class UIGr;

class UISubDialog {
public:
    virtual ~UISubDialog() = default;

    // Records the dialog that owns the tool window (also its parent window).
    virtual void attachToOwner(UIDialog* owner) = 0;
    // Shown by its owner's choice (not the window's momentary visibility).
    virtual bool isToolShown() const = 0;
    virtual bool isDocked() const = 0;
    // Shows or hides the window alone, leaving the shown state as it is.
    virtual void setToolWindowVisible(bool visible) = 0;
    virtual void fitToOwner(int ownerWidth, int ownerHeight) = 0;
    // Paints into the owner's face during the owner's paint.
    virtual void drawDocked(UIGr& gr) = 0;
};
