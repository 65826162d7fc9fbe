#pragma once
// A tool window of a page: docked in an area of the owner's client rectangle, or floating as
// a window the user drags by its title band. While it is dragged, the owner shows a dashed
// outline of the dock area, and it docks when its top centre comes close to the top centre of
// that area. The docked place and the floating size are constraint sets over the owner's
// client size, so both follow the owner's size.
#include "ui/UIDialog.h"
#include "ui/UISubDialog.h"

#include <QPainterPath>
#include <QPen>
#include <QPointer>

#include <string>

class QBrush;
class QFont;

class UIToolDialog : public UIDialog, public UISubDialog
{
public:
    static constexpr std::uint32_t kTimerHoverPolling = 99998;
    static constexpr int kHoverPollingMs = 100;
    static constexpr std::uint32_t kTimerRepaintAfterDock = 99997;
    static constexpr int kRepaintAfterDockMs = 200;

    explicit UIToolDialog(UIDialog* owner);
    // Leaves its owner's list, so the owner never reaches a tool window that is gone.
    ~UIToolDialog() override;

    // Shows the tool (and starts its hover polling) or hides it.
    void showTool(bool show);
    bool isOverDockZone(const UIRect& windowRect) const;

    // The owner's side.
    void attachToOwner(UIDialog* ownerDialog) override { owner = ownerDialog; }
    bool isToolShown() const override { return shown; }
    bool isDocked() const override { return docked; }
    void setToolWindowVisible(bool visible) override;
    void fitToOwner(int width, int height) override;
    void drawDocked(UIGr& gr) override;

    virtual void onToolShown() = 0;
    virtual void onToolHidden() = 0;
    // The docked state changed during a drag.
    virtual void onDockChanged(bool docked) = 0;

    int OnCreate() override;
    void onDraw(UIGr& gr) override;
    void onDragMove(const UIRect& windowRect) override;
    bool onDragEnd() override;
    void onTimer(std::uint32_t id) override;

    QPointer<UIDialog> owner; // cleared when the owner goes first
    UIRect dockedRect; // owner client coordinates
    bool outlineDirty = true;
    UIConstraintSet dockConstraints;
    UIConstraintSet floatConstraints; // its computed size is the floating size
    const QFont* titleFont = nullptr;
    const QBrush* titleBrush = nullptr;
    std::wstring title;
    float titleLeft = 0.0f;
    QPainterPath dockOutline;
    QPen outlinePen;
    bool shown = false;
    bool capturing = false;
    bool docked = true;
    UIRect floatRect; // screen; the last floating window rectangle
    int ownerWidth = 0, ownerHeight = 0;

protected:
    UIDialog* owningDialog() const override { return owner; }
    // Where the title's room ends (the title buttons start there).
    virtual float titleRight() const { return static_cast<float>(clientWidth); }
    void closeEvent(QCloseEvent* event) override;

private:
    // Relays the owner around the dock area, repainting only the area near it.
    void relayoutOwnerAroundDock();
};
