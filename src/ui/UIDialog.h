#pragma once
// The base of every window of the program: a frameless top-level window shaped by a region,
// whose face the program paints itself (title band, body, widgets that paint into it, docked
// tool outlines, resize grip, splitter handles, border, the subclass's own drawing). It is the
// root of its widget tree and lays it out on every size change; it moves by its title band,
// resizes at its grip, maximises onto its monitor, and can act as a popup that closes when the
// user clicks outside it. Enter, Escape and Alt+F4 never close it by themselves.
#include "platform/Window.h"
#include "ui/UIDialogLayoutAdjustHandle.h"
#include "ui/UIFillStyle.h"
#include "ui/UIWidgetConstraintsReady.h"

#include <QImage>
#include <QPen>
#include <QRegion>

#include <array>
#include <memory>
#include <string>
#include <vector>

class UISubDialog;
class UIWidget;

class UIDialog : public platform::Window, public UIWidgetConstraintsReady
{
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr std::uint32_t kTimerCapturePolling = 99999;
    static constexpr int kCapturePollingMs = 100;

    UIDialog(int templateId, QWidget* parentWindow);
    ~UIDialog() override;

    // Modeless: creates the window (OnCreate, OnInitDialog) and shows it unless OnCreate hid it.
    bool Create();
    // Creates the window, runs it modally until OnOK or OnCancel, and destroys the window part.
    int DoModal();
    bool isCreated() const { return m_created; }

    // The window's life, in order. Subclasses call the base first.
    virtual int OnCreate();
    virtual bool OnInitDialog();
    virtual void OnDestroy();
    virtual void OnOK();
    virtual void OnCancel();
    // The keyboard and double-click rules; true swallows the event.
    virtual bool PreTranslateMessage(QObject* target, QEvent* event);

    // Notifications, in the order of the program's dialogs.
    virtual void onWidgetClicked(UIWidget* widget);
    virtual void onMaximizedChanged(bool maximised);
    virtual bool canMaximizeOnDoubleClick();
    virtual bool canRestoreOnEscape(QEvent* message);
    virtual void onBeginLayout();
    virtual void onLayout(int width, int height);
    virtual void onResize(int width, int height);
    virtual void onDrawBackground(UIGr& gr);
    virtual void onDrawFrame(UIGr& gr);
    virtual void onDraw(UIGr& gr);
    virtual void onDragMove(const UIRect& windowRect);
    virtual bool onDragEnd();
    virtual bool canCloseOnOutsideClick();

    // Mouse handlers (client coordinates; the global point is where the cursor was).
    virtual void onLButtonDown(QPoint p);
    virtual void onMouseMove(QPoint p, bool leftDown);
    virtual void onLButtonUp(QPoint p, QPoint global);
    virtual void onRButtonUp(QPoint p, QPoint global);
    // flags: 1 left, 2 right, 4 shift, 8 control, 0x10 middle; delta in 120ths of a notch.
    virtual void onMouseWheel(int flags, int delta, QPoint global);

    void setFrameStyle(int style, int titleHeight);
    void setFrameColors(std::uint32_t outerArgb, std::uint32_t innerArgb);
    void setCornerRadius(int radius);
    void addSubDialog(UISubDialog* tool);
    void removeSubDialog(UISubDialog* tool);
    UIDialogLayoutAdjustHandle* addLayoutAdjustHandle(const std::wstring& name, int type,
        UIWidgetConstraintsReady* node, const UIConstraint& x, const UIConstraint& y, int maximum,
        int minimum);
    void updateWindowRegion();
    void layoutClientArea();
    void updateLayout();
    void toggleMaximize();
    // While set, the 100 ms hover and capture polling leaves the widgets' hover alone (a
    // nested popup, message box or drag of this dialog's own is running).
    void suspendHoverTracking(bool suspend) { captureSuspended = suspend; }

    // The window's rectangle on the screen.
    UIRect windowRect() const;
    // Paints the face into a surface of the client size (what a paint shows).
    void paintFace(QPainter& target);
    void onTimer(std::uint32_t id) override;
    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;
    void setVisible(bool visible) override;
    bool isVisible() const override { return platform::Window::isVisible(); }

    UIRect pendingInvalidRect; // when not empty, the next onLayout repaints only this
    UIFillStyle titleFill;
    UIFillStyle bodyFill;
    int frameStyle = 0;
    bool inLayout = false; // no painting while the region or the layout is rebuilt
    bool maximised = false;
    bool startOffScreen = false;
    bool closable = true;
    int radiusTopLeft = 23, radiusTopRight = 23, radiusBottomLeft = 0, radiusBottomRight = 0;
    UIRect restoreRect;
    std::vector<UISubDialog*> subDialogs; // not owned
    bool draggingWindow = false, resizing = false, draggingHandle = false;
    std::array<QPoint, 3> arrowPoints {};
    bool frameEnabled = false;
    const QPen* outerFramePen = nullptr;
    const QPen* innerFramePen = nullptr;
    bool closesOnOutsideClick = false;
    bool captureSuspended = false;
    bool noArrow = false;
    int titleHeight = 0;
    QRegion windowRegion;
    bool resizable = true, draggable = true;
    bool showOnCreate = true; // the template's visible style; a subclass's OnCreate may clear it
    QPoint pressPoint;
    bool gripHover = false, handleHover = false;
    QImage backBuffer;
    QSize backBufferSize;
    QPoint anchorPoint; // screen
    QPoint arrowShift;
    UIRect fitBounds; // screen
    QPoint lastHandlePoint;
    int dialogWidth = 800, dialogHeight = 600; // size at creation and the smallest resize
    int clientWidth = 0, clientHeight = 0;
    int gripSize = 0;
    QPen gripPen;
    UIWidgetConstraintsReady* hoveredWidget = nullptr;
    bool hasHandles = false;
    std::vector<std::unique_ptr<UIDialogLayoutAdjustHandle>> handles;
    UIDialogLayoutAdjustHandle* activeHandle = nullptr;

protected:
    // Popovers, menus, tool windows and the waiting dialog belong to their owner: no task-bar or
    // window-switcher entry of their own (a utility window kept over its owner under X11).
    void setOwnedWindowStyle();
    const UIFillStyle* areaFill(bool titleArea) const override { return titleArea ? &titleFill : &bodyFill; }
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Capture that also holds when the window is shown later.
    void captureMouse();
    void releaseMouseCapture();
    void setCursorShape(Qt::CursorShape shape);
    void showDockedSubDialogs(bool show);
    void refitSubDialogs(bool onlyShownDocked);
    UIWidgetConstraintsReady* widgetAtScreenPoint(QPoint global);
    void endDialog(int code);

    // The dialog that owns this one as a tool window (repainted when it docks); none by default.
    virtual UIDialog* owningDialog() const { return nullptr; }

private:
    bool createWindowPart();

    bool m_created = false;
    bool m_modal = false;
    bool m_windowGrabbed = false; // the window system holds the grab for this window
};
