/*
 * Joins a platform window with a tree of widgets that the dialog lays out and paints itself.
 * Create and DoModal both go through createWindowPart, which runs OnCreate and then OnInitDialog
 * to place the window. A new size goes through updateWindowRegion, which rebuilds the window shape
 * and lays the children out. Moving, resizing and handle dragging each have a flag set on press,
 * read on every move and cleared on release. A dialog that closes on an outside click captures the
 * mouse, and a polling timer lends it to the widget under the cursor.
 */
#include "ui/UIDialog.h"

#include "core/CFSharedThread.h"
#include "ui/UIDialogGeometry.h"
#include "ui/UIMemDCEx.h"
#include "ui/UISubDialog.h"
#include "ui/UIWidget.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

namespace
{

// Without a screen a fixed size stands in, so centring and edge snapping still get a usable
// rectangle.
QSize primaryScreenSize()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1920, 1080);
}

// Win32 key-state flags of a wheel message, which the widgets' wheel handlers read.
int wheelFlags(const QWheelEvent* e)
{
    // The bits add up: the left button held together with Control gives 0x1 + 0x8 = 0x9.
    int flags = 0;
    if (e->buttons() & Qt::LeftButton)
        flags |= 0x1;
    if (e->buttons() & Qt::RightButton)
        flags |= 0x2;
    if (e->modifiers() & Qt::ShiftModifier)
        flags |= 0x4;
    if (e->modifiers() & Qt::ControlModifier)
        flags |= 0x8;
    if (e->buttons() & Qt::MiddleButton)
        flags |= 0x10;
    return flags;
}

} // namespace

UIDialog::UIDialog(int, QWidget* parentWindow)
    : platform::Window(parentWindow, platform::Window::Kind::TopLevel)
{
    kind = kKindRoot;
    // The root spans its parent's full width and height: factor 1 and no pixel offset.
    setConstraints({ 0, 0 }, { 0, 0 }, { 1.0, 0 }, { 1.0, 0 });
    gripSize = RES->scaled(15);
    gripPen = QPen(QColor(Qt::black), 1.0);
    setMouseTracking(true);
    // The dialog paints its whole face itself, so Qt need not erase the background first, which
    // would only flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

// A virtual call from a destructor stops at this class, so a derived OnDestroy does not run here.
// After DoModal m_created is false and the teardown is not repeated.
UIDialog::~UIDialog()
{
    if (m_created)
        OnDestroy();
    // The widgets go with the node part; windows with other owners outlive this one.
    childNodes.clear();
    detachSelfDrawnChildren(this);
}

// m_created is set only once OnCreate has succeeded, so a failed attempt leaves nothing for the
// destructor to tear down and can be repeated. The result of OnInitDialog is not used.
bool UIDialog::createWindowPart()
{
    if (OnCreate() == -1)
        return false;
    m_created = true;
    OnInitDialog();
    return true;
}

// A second call returns true at once and does not show a hidden window again.
bool UIDialog::Create()
{
    if (m_created)
        return true;
    if (!createWindowPart())
        return false;
    if (showOnCreate)
        platform::Window::setVisible(true);
    return true;
}

// Blocks until the dialog ends and returns its code, or -1 if OnCreate failed. A window already
// made by Create is used as it is. OnDestroy runs before the return, so callers read results from
// plain members, and the next call creates the window part anew.
int UIDialog::DoModal()
{
    if (!m_created && !createWindowPart())
        return -1;
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    // endDialog reads this flag to choose between ending the modal loop and hiding the window, so
    // it is set just around the loop.
    m_modal = true;
    const int code = platform::Window::doModal();
    m_modal = false;
    OnDestroy();
    m_created = false;
    return code;
}

// Replaces a title height given to setFrameStyle before creation; a different one has to be set
// after this call.
int UIDialog::OnCreate()
{
    gripPen.setColor(QColor::fromRgba(RES->color("DLG_DRAG_HANDLE")));
    titleHeight = RES->scaled(35);
    return 0;
}

bool UIDialog::OnInitDialog()
{
    if (startOffScreen) {
        // Puts the window just beyond the top-left of the origin: 400 by 300 goes to (-400, -300).
        // Region and layout are left out on this path.
        setGeometry(-dialogWidth, -dialogHeight, dialogWidth, dialogHeight);
    } else {
        QPoint topLeft;
        if (frameStyle == UIDialogGeometry::kFrameMain || frameStyle == UIDialogGeometry::kFrameSecondary) {
            // Main and secondary frames are centred on the parent window, or on the primary screen
            // if there is none.
            UIRect around { 0, 0, primaryScreenSize().width(), primaryScreenSize().height() };
            if (QWidget* p = parentWidget())
                around = UIRect::fromQRect(QRect(p->mapToGlobal(QPoint(0, 0)), p->size()));
            topLeft = UIDialogGeometry::centredTopLeft(around, dialogWidth, dialogHeight);
        } else {
            const UIDialogGeometry::AnchoredPlacement placed = UIDialogGeometry::placeAnchored(
                frameStyle, anchorPoint, arrowShift, fitBounds, dialogWidth, dialogHeight);
            topLeft = placed.topLeft;
            // The placement may change the arrow shift. It is stored before updateWindowRegion,
            // which shapes the arrow from it.
            arrowShift = placed.arrowShift;
        }
        setGeometry(topLeft.x(), topLeft.y(), dialogWidth, dialogHeight);
        updateWindowRegion();
        layoutClientArea();
    }
    if (closesOnOutsideClick) {
        setTimer(kTimerCapturePolling, kCapturePollingMs);
        captureMouse();
    }
    return true;
}

void UIDialog::OnDestroy()
{
    if (closesOnOutsideClick)
        killTimer(kTimerCapturePolling);
    // A window that goes away no longer holds the mouse (a last polling tick may have taken it
    // again after OnCancel).
    releaseMouseCapture();
    backBuffer = QImage();
    // activeHandle points into handles, so it is cleared before they are destroyed.
    activeHandle = nullptr;
    handles.clear();
}

// Outside a modal run the window is only hidden: it stays created, with its widgets and handles,
// until the destructor.
void UIDialog::endDialog(int code)
{
    if (m_modal)
        endModal(code);
    else
        platform::Window::setVisible(false);
}

void UIDialog::OnOK()
{
    if (closesOnOutsideClick)
        releaseMouseCapture();
    endDialog(kIdOk);
}

void UIDialog::OnCancel()
{
    if (closesOnOutsideClick)
        releaseMouseCapture();
    endDialog(kIdCancel);
}

// Applies the keyboard and double-click rules for the dialog itself, through event(), and for its
// child widgets, through eventFilter(). Returning true consumes the event, so a filtered child
// does not receive it.
bool UIDialog::PreTranslateMessage(QObject*, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true; // Enter never closes a dialog
        case Qt::Key_Escape:
            if (resizable && maximised && canRestoreOnEscape(e))
                toggleMaximize();
            return true; // nor does Escape
        case Qt::Key_F4:
            return (key->modifiers() & Qt::AltModifier) != 0; // nor Alt+F4
        default:
            return false;
        }
    }
    if (e->type() == QEvent::MouseButtonDblClick && resizable) {
        auto* mouse = static_cast<QMouseEvent*>(e);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QPoint global = mouse->globalPosition().toPoint();
        // Only the title band counts, and only where no widget lies: with a titleHeight of 35,
        // rows 0 to 34 of the window. The event is not consumed, so normal handling goes on after
        // the toggle.
        const int below = global.y() - windowRect().top;
        if (!widgetAtScreenPoint(global) && below >= 0 && below < titleHeight && canMaximizeOnDoubleClick())
            toggleMaximize();
    }
    return false;
}

void UIDialog::onWidgetClicked(UIWidget*) { }
void UIDialog::onMaximizedChanged(bool) { }
bool UIDialog::canMaximizeOnDoubleClick()
{
    return true;
}
bool UIDialog::canRestoreOnEscape(QEvent*)
{
    return true;
}

// Turns widget redraw off until onLayout turns it on again, so a call here has to be followed by
// layoutClientArea.
void UIDialog::onBeginLayout()
{
    forEachWidget([](UIWidgetConstraintsReady* w) {
        w->setRedraw(false);
        return true;
    });
}

void UIDialog::onLayout(int w, int h)
{
    forEachWidget([](UIWidgetConstraintsReady* widget) {
        widget->setRedraw(true);
        return true;
    });
    rootRect = { 0, 0, w, h };
    layoutChildren();
    // A pending rectangle limits the repaint to that area once; without one the whole window is
    // repainted.
    if (!pendingInvalidRect.isEmpty()) {
        update(pendingInvalidRect.toQRect());
        pendingInvalidRect = {};
    } else {
        update();
    }
    for (auto& handle : handles)
        handle->updateRect();
}

// The lighter step taken by updateWindowRegion, also on each move of a resize drag: it lays the
// children out but leaves their redraw setting alone.
void UIDialog::onResize(int w, int h)
{
    for (auto& handle : handles)
        handle->updateRect();
    rootRect = { 0, 0, w, h };
    layoutChildren();
}

void UIDialog::onDrawBackground(UIGr&) { }
void UIDialog::onDraw(UIGr&) { }
void UIDialog::onDragMove(const UIRect&) { }
bool UIDialog::onDragEnd()
{
    return false;
}
bool UIDialog::canCloseOnOutsideClick()
{
    return true;
}

void UIDialog::onDrawFrame(UIGr& gr)
{
    QPainter* p = gr.graphics();
    if (!p || !outerFramePen || !innerFramePen)
        return;
    const float w = clientWidth - 2.0f;
    const float h = clientHeight - 2.0f;
    // The arc radius is half the stored value plus 0.8: 36 gives 18.8, an arc box 37.6 wide.
    auto half = [](int r) { return r * 0.5f + 0.8f; };
    const float tl = half(radiusTopLeft), tr = half(radiusTopRight), bl = half(radiusBottomLeft),
                br = half(radiusBottomRight);
    // Counter-clockwise from the top-left corner; Qt's angles turn the other way from the
    // screen's y-down ones.
    QPainterPath path;
    path.arcMoveTo(QRectF(0, 0, 2 * tl, 2 * tl), 90);
    path.arcTo(QRectF(0, 0, 2 * tl, 2 * tl), 90, 90);
    path.lineTo(0, h - tl);
    path.arcTo(QRectF(0, h - 2 * bl, 2 * bl, 2 * bl), 180, 90);
    path.lineTo(w - bl, h);
    path.arcTo(QRectF(w - 2 * br, h - 2 * br, 2 * br, 2 * br), 270, 90);
    path.lineTo(w, br);
    path.arcTo(QRectF(w - 2 * tr, 0, 2 * tr, 2 * tr), 0, 90);
    path.lineTo(tr, 0);
    path.closeSubpath();
    // Both strokes follow one path, the wider first. With the widths from setFrameColors, 4 and 2,
    // the outer colour stays visible for one pixel on each side of the inner one.
    gr.strokePath(path, *outerFramePen);
    gr.strokePath(path, *innerFramePen);
}

// Clears the anchor, arrow shift, bounds and arrow choice too, so it has to be called before those
// are set.
void UIDialog::setFrameStyle(int style, int height)
{
    frameStyle = style;
    titleHeight = height;
    anchorPoint = {};
    arrowShift = {};
    fitBounds = {};
    noArrow = false;
}

void UIDialog::setFrameColors(std::uint32_t outerArgb, std::uint32_t innerArgb)
{
    frameEnabled = true;
    outerFramePen = RES->pen(outerArgb, 4.0f);
    innerFramePen = RES->pen(innerArgb, 2.0f);
}

void UIDialog::setCornerRadius(int r)
{
    radiusTopLeft = radiusTopRight = radiusBottomLeft = radiusBottomRight = r;
}

// Only the pointer is kept, and layout and painting follow it, so the tool must be taken out with
// removeSubDialog before it is destroyed.
void UIDialog::addSubDialog(UISubDialog* tool)
{
    if (!tool)
        return;
    tool->attachToOwner(this);
    subDialogs.push_back(tool);
}

void UIDialog::removeSubDialog(UISubDialog* tool)
{
    std::erase(subDialogs, tool);
}

// The dialog owns the handle. The returned pointer stays valid when more handles are added, since
// each is allocated separately, but not after OnDestroy clears the list.
UIDialogLayoutAdjustHandle* UIDialog::addLayoutAdjustHandle(const std::wstring& name, int type,
    UIWidgetConstraintsReady* node, const UIConstraint& x, const UIConstraint& y, int maximum, int minimum)
{
    handles.push_back(std::make_unique<UIDialogLayoutAdjustHandle>(
        name, type, node ? &node->constraints : nullptr, x, y, maximum, minimum));
    hasHandles = true;
    return handles.back().get();
}

UIRect UIDialog::windowRect() const
{
    return UIRect::fromQRect(geometry());
}

void UIDialog::showDockedSubDialogs(bool show)
{
    for (UISubDialog* sub : subDialogs)
        if (sub->isToolShown() && sub->isDocked())
            sub->setToolWindowVisible(show);
}

void UIDialog::refitSubDialogs(bool onlyShownDocked)
{
    for (UISubDialog* sub : subDialogs)
        if (!onlyShownDocked || (sub->isToolShown() && sub->isDocked()))
            sub->fitToOwner(width(), height());
}

// Has to follow each setGeometry that changes the size: the recorded client size, the window shape
// and the layout are all taken from the new width and height. inLayout holds painting off while
// they disagree.
void UIDialog::updateWindowRegion()
{
    const int w = width();
    const int h = height();
    inLayout = true;
    // A buffer of the old size is dropped here; one of the right size is kept for the next paint.
    if (!backBuffer.isNull() && backBuffer.size() != QSize(w, h))
        backBuffer = QImage();
    backBufferSize = QSize(w, h);
    clientWidth = w;
    clientHeight = h;

    UIDialogGeometry::RegionShape shape;
    shape.frameStyle = frameStyle;
    shape.width = w;
    shape.height = h;
    shape.radiusTopLeft = radiusTopLeft;
    shape.radiusBottomLeft = radiusBottomLeft;
    shape.radiusBottomRight = radiusBottomRight;
    shape.maximised = maximised;
    shape.noArrow = noArrow;
    shape.arrowShift = arrowShift;
    shape.scale = RES->scale();
    const UIDialogGeometry::Region region = UIDialogGeometry::buildRegion(shape);
    windowRegion = region.region;
    // Only the anchored styles have an arrow; the others leave the stored points as they were.
    if (frameStyle >= UIDialogGeometry::kFrameBelow && frameStyle <= UIDialogGeometry::kFrameLeft)
        arrowPoints = region.arrowPoints;
    setRegion(windowRegion);
    update();

    onResize(w, h);
    refitSubDialogs(true);
    inLayout = false;
}

// Ends what onBeginLayout began: shown docked tools become visible again, all sub-dialogs are
// fitted, even hidden ones, and onLayout turns widget redraw back on.
void UIDialog::layoutClientArea()
{
    for (UISubDialog* sub : subDialogs) {
        if (sub->isToolShown() && sub->isDocked())
            sub->setToolWindowVisible(true);
        sub->fitToOwner(width(), height());
    }
    onLayout(width(), height());
}

void UIDialog::updateLayout()
{
    refitSubDialogs(true);
    showDockedSubDialogs(true);
    inLayout = true;
    onBeginLayout();
    layoutClientArea();
    inLayout = false;
}

void UIDialog::toggleMaximize()
{
    inLayout = true;
    onBeginLayout();
    showDockedSubDialogs(false);
    UIRect target;
    if (maximised) {
        maximised = false;
        target = restoreRect;
    } else {
        maximised = true;
        // The current rectangle is saved before the geometry changes, so the next toggle can
        // return to it.
        restoreRect = windowRect();
        const QRect here = geometry();
        // Maximises on the screen that holds the window's centre, so a window on a second screen
        // stays there. A centre that lies on no screen falls back to the primary one.
        QScreen* s = QGuiApplication::screenAt(here.center());
        if (!s)
            s = QGuiApplication::primaryScreen();
        target = UIRect::fromQRect(s ? s->geometry() : QRect(QPoint(), primaryScreenSize()));
        target.right += 1;
        target.bottom += 1;
    }
    setGeometry(target.toQRect());
    updateWindowRegion();
    layoutClientArea();
    inLayout = false;
    // repaint draws at once, so inLayout must already be false or paintEvent would return without
    // painting.
    repaint();
    onMaximizedChanged(maximised);
}

// Returns the first widget in walk order whose rectangle holds the point, or null; returning false
// from the visitor ends the walk.
UIWidgetConstraintsReady* UIDialog::widgetAtScreenPoint(QPoint global)
{
    UIWidgetConstraintsReady* found = nullptr;
    forEachWidget([&](UIWidgetConstraintsReady* w) {
        if (w->getWindowRect().contains(global)) {
            found = w;
            return false;
        }
        return true;
    });
    return found;
}

void UIDialog::captureMouse()
{
    setCapture();
    // Before the window is visible only the capture itself is noted; showEvent takes the actual
    // grab.
    if (!platform::Window::isVisible())
        return;
    if (QWidget::mouseGrabber() != this) {
        grabMouse();
        // The widget grab in Qt and the window system's grab are separate, so a fresh widget grab
        // makes the code below ask for the second one again.
        m_windowGrabbed = false;
    }
    // The window system refuses a grab for a window it has not mapped yet (the first one comes
    // right after show); asking again until it holds makes the capture real, as SetCapture is.
    if (!m_windowGrabbed && windowHandle() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        m_windowGrabbed = windowHandle()->setMouseGrabEnabled(true);
}

void UIDialog::releaseMouseCapture()
{
    // Cleared so that the next captureMouse asks the window system again.
    m_windowGrabbed = false;
    releaseCapture();
}

void UIDialog::setCursorShape(Qt::CursorShape shape)
{
    setCursor(shape);
}

void UIDialog::onLButtonDown(QPoint p)
{
    gripHover = false;
    pressPoint = p;
    if (draggable && !maximised && p.y() < titleHeight) {
        draggingWindow = true;
        captureMouse();
        setCursorShape(Qt::PointingHandCursor);
        showDockedSubDialogs(false);
    }
    // The grip is a square in the bottom-right corner: at 400 by 300 with a gripSize of 15 it
    // starts beyond x = 385 and y = 285.
    if (resizable && !maximised && p.x() > width() - gripSize && p.y() > height() - gripSize) {
        resizing = true;
        captureMouse();
        onBeginLayout();
        setCursorShape(Qt::SizeFDiagCursor);
        showDockedSubDialogs(false);
        update();
    }
    // activeHandle is set by hovering in onMouseMove, so a handle drag starts only after the
    // cursor has moved onto a handle.
    if (hasHandles && activeHandle) {
        draggingHandle = true;
        activeHandle->beginDrag(p);
        lastHandlePoint = p;
        captureMouse();
        onBeginLayout();
        activeHandle->setCursor(this);
        showDockedSubDialogs(false);
        update();
    }
}

void UIDialog::onMouseMove(QPoint p, bool leftDown)
{
    if (!leftDown) {
        // A drag whose release never arrived ends here, without the release's work.
        draggingWindow = resizing = draggingHandle = false;
    }
    if (!draggingWindow && !resizing && !draggingHandle) {
        if (rect().contains(p)) {
            if (resizable && !maximised) {
                const bool inGrip = p.x() > width() - gripSize && p.y() > height() - gripSize;
                if (inGrip && !gripHover) {
                    gripHover = true;
                    setCursorShape(Qt::SizeFDiagCursor);
                    // The capture lets the dialog see the cursor leave the window straight from
                    // the grip, so it can restore the arrow cursor.
                    captureMouse();
                } else if (!inGrip && gripHover) {
                    gripHover = false;
                    setCursorShape(Qt::ArrowCursor);
                    // A dialog that closes on outside clicks keeps its capture, because it has to
                    // receive clicks made beyond its edges.
                    if (!closesOnOutsideClick)
                        releaseMouseCapture();
                }
            }
            if (hasHandles) {
                UIDialogLayoutAdjustHandle* over = nullptr;
                for (auto& h : handles)
                    if (h->rect.contains(p)) {
                        over = h.get();
                        break;
                    }
                if (over) {
                    // The first handle entered stays active until the cursor is over none of them,
                    // even when it passes onto an overlapping one.
                    if (!handleHover) {
                        activeHandle = over;
                        handleHover = true;
                        over->setCursor(this);
                        captureMouse();
                    }
                } else if (handleHover) {
                    handleHover = false;
                    activeHandle = nullptr;
                    setCursorShape(Qt::ArrowCursor);
                    if (!closesOnOutsideClick)
                        releaseMouseCapture();
                }
            }
        } else {
            if (!closesOnOutsideClick)
                releaseMouseCapture();
            if (gripHover) {
                gripHover = false;
                setCursorShape(Qt::ArrowCursor);
            }
        }
        return;
    }
    if (draggingWindow) {
        if (maximised)
            return;
        // p is relative to the window, which follows the cursor, so the press point stays fixed.
        // Pressed at (50, 10), a move to (58, 10) shifts the window 8 pixels right, and the
        // resting cursor then reads (50, 10) again.
        const QPoint d = p - pressPoint;
        const UIRect moved = UIDialogGeometry::snapToScreenEdges(
            windowRect().moved(d.x(), d.y()), primaryScreenSize(), clientWidth, clientHeight);
        setGeometry(moved.toQRect());
        onDragMove(moved);
    } else if (resizing) {
        if (maximised)
            return;
        const UIRect r = UIDialogGeometry::resizeByGrip(
            windowRect(), p, pressPoint, QSize(dialogWidth, dialogHeight), primaryScreenSize());
        setGeometry(r.toQRect());
        updateWindowRegion();
        update();
        // Unlike in a move, the press point advances here, so the next step adds only the distance
        // since this one.
        pressPoint = p;
    } else if (draggingHandle && activeHandle) {
        // Every handle step lays out the whole window, so a move event at the same point is
        // skipped.
        if (p == lastHandlePoint)
            return;
        activeHandle->dragTo(p);
        lastHandlePoint = p;
        updateWindowRegion();
        update();
    }
}

void UIDialog::onLButtonUp(QPoint, QPoint global)
{
    // Both the press and the release must lie outside, so a drag that begins inside and ends
    // beyond the edge does not close the dialog.
    if (closesOnOutsideClick && !windowRect().contains(global) && !rect().contains(pressPoint)) {
        if (canCloseOnOutsideClick())
            OnCancel();
        return;
    }
    if (draggingWindow || resizing || draggingHandle) {
        bool docked = false;
        if (draggingWindow) {
            showDockedSubDialogs(true);
            refitSubDialogs(true);
            docked = onDragEnd();
        }
        if (resizing || draggingHandle) {
            // The press turned widget redraw off through onBeginLayout; this layout turns it on
            // again.
            layoutClientArea();
            update();
        }
        draggingWindow = resizing = draggingHandle = false;
        if (activeHandle) {
            activeHandle = nullptr;
            handleHover = false;
        }
        setCursorShape(Qt::ArrowCursor);
        // After docking, the owner is repainted as well, because a dialog draws its docked tools
        // in its own face.
        if (docked) {
            update();
            if (UIDialog* owner = owningDialog())
                owner->update();
        }
    }
    if (!closesOnOutsideClick)
        releaseMouseCapture();
}

// Only the release position counts here, since pressPoint is recorded for the left button alone.
void UIDialog::onRButtonUp(QPoint, QPoint global)
{
    if (closesOnOutsideClick && !windowRect().contains(global)) {
        if (canCloseOnOutsideClick())
            OnCancel();
    }
}

void UIDialog::onMouseWheel(int flags, int delta, QPoint global)
{
    // Screen to window to widget coordinates: with the window at (100, 100) and a widget at (20,
    // 30), the screen point (150, 160) becomes (50, 60) and then (30, 30). The first visible
    // widget that takes the wheel ends the search.
    const QPoint q = global - windowRect().topLeft();
    forEachWidget([&](UIWidgetConstraintsReady* w) {
        if (w->receivesWheel && w->isVisible() && w->nodeRect.contains(q)) {
            w->onMouseWheel(flags, delta, q - w->nodeRect.topLeft());
            return false;
        }
        return true;
    });
}

// While the dialog holds the mouse, its widgets get no direct input. Each tick therefore releases
// the capture once when the cursor enters a widget, and takes it again when the cursor is over
// none or outside the window.
void UIDialog::onTimer(std::uint32_t id)
{
    if (id != kTimerCapturePolling || !closesOnOutsideClick || captureSuspended)
        return;
    const QPoint cursor = QCursor::pos();
    if (windowRect().contains(cursor)) {
        if (UIWidgetConstraintsReady* w = widgetAtScreenPoint(cursor)) {
            // The widget under the cursor gets the mouse directly until the cursor leaves it.
            if (w != hoveredWidget) {
                hoveredWidget = w;
                releaseMouseCapture();
            }
            return;
        }
    }
    hoveredWidget = nullptr;
    captureMouse();
}

platform::LParam UIDialog::onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    if (id == platform::kMsgRunUiJobs) {
        drainUiJobs(handle());
        return 0;
    }
    return platform::Window::onMessage(id, wparam, lparam);
}

// Node and window keep separate visibility, so both are set; Create and endDialog change the
// window's alone.
void UIDialog::setVisible(bool v)
{
    UIWidgetConstraintsReady::setVisible(v);
    platform::Window::setVisible(v);
}

// Paints from back to front: fills, onDrawBackground, widgets, docked tools, grip, handles, frame,
// and onDraw last, on top of everything.
void UIDialog::paintFace(QPainter& target)
{
    const int w = width();
    const int h = height();
    if (!backBuffer.isNull() && backBuffer.size() != QSize(w, h))
        backBuffer = QImage();
    UIMemDCEx mem(target, &backBuffer, QRect(0, 0, w, h));
    UIGr gr(mem.bitmap());
    gr.setDefaultBrush(RES->brushForArgb(0xFF000000));

    if (frameStyle == UIDialogGeometry::kFrameMain || frameStyle == UIDialogGeometry::kFrameSecondary) {
        // The title fill reaches one row into the body, which is painted over it, so no gap can
        // show at the seam.
        titleFill.fill(gr, { 0, 0, w, titleHeight + 1 });
        bodyFill.fill(gr, { 0, titleHeight, w, h });
    } else {
        bodyFill.fill(gr, { 0, 0, w, h });
    }
    onDrawBackground(gr);
    drawChildrenIntoDialog(gr);
    for (UISubDialog* sub : subDialogs)
        if (sub->isToolShown() && sub->isDocked())
            sub->drawDocked(gr);
    if (resizable && !maximised) {
        const float scale = RES->scale();
        const float gw = w - 1.0f;
        const float gh = h - 1.0f;
        QPainterPath grip;
        // The step stays 2 pixels at any scale, so the line count grows: five lines at scale 1 (g
        // = 2 to 10) and nine at scale 2 (g = 4 to 20).
        for (float g = 2 * scale; g < 11 * scale; g += 2.0f) {
            grip.moveTo(gw, gh - g);
            grip.lineTo(gw - g, gh);
        }
        gr.strokePath(grip, gripPen);
    }
    if (hasHandles)
        for (auto& handle : handles)
            handle->draw(gr);
    if (frameEnabled)
        onDrawFrame(gr);
    onDraw(gr);
}

void UIDialog::paintEvent(QPaintEvent*)
{
    // Geometry and layout may disagree at this moment; the layout functions request a repaint of
    // their own.
    if (inLayout)
        return;
    QPainter target(this);
    paintFace(target);
}

bool UIDialog::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ChildAdded:
        // The keyboard rules see the children's input before the children do.
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()); w && !w->isWindow())
            w->installEventFilter(this);
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonDblClick:
        if (PreTranslateMessage(this, e))
            return true;
        break;
    default:
        break;
    }
    return platform::Window::event(e);
}

bool UIDialog::eventFilter(QObject* watched, QEvent* e)
{
    platform::takeOverPostedEvent(e);
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonDblClick)
        return PreTranslateMessage(watched, e);
    return platform::Window::eventFilter(watched, e);
}

void UIDialog::mousePressEvent(QMouseEvent* e)
{
    // A popup holds the mouse and hands it to the child window under the cursor only once the
    // cursor rests there (the hover polling). A press that comes first, on a field that takes
    // the focus by a click, belongs to that field all the same: typing right after it goes in.
    if (closesOnOutsideClick && (hasCapture() || QWidget::mouseGrabber() == this)) {
        QWidget* child = childAt(e->position().toPoint());
        if (child && child != this && !child->isWindow() && child->isEnabled()
            && (child->focusPolicy() & Qt::ClickFocus)) {
            // Noted as hovered, so the next polling tick does not treat the widget as newly
            // entered.
            hoveredWidget = widgetAtScreenPoint(e->globalPosition().toPoint());
            releaseMouseCapture();
            // A grab still held here would send the following moves and the release to the dialog
            // and not to the child.
            if (QWidget::mouseGrabber() == this)
                releaseMouse();
            child->setFocus(Qt::MouseFocusReason); // what the application does for a press it delivers
            // The child expects the position in its own coordinates. Returning after the send
            // keeps the same press from also starting a drag of the dialog.
            QMouseEvent forwarded(e->type(), child->mapFrom(this, e->position()), e->scenePosition(),
                e->globalPosition(), e->button(), e->buttons(), e->modifiers());
            QCoreApplication::sendEvent(child, &forwarded);
            return;
        }
    }
    if (e->button() == Qt::LeftButton)
        onLButtonDown(e->position().toPoint());
}

void UIDialog::mouseMoveEvent(QMouseEvent* e)
{
    onMouseMove(e->position().toPoint(), e->buttons() & Qt::LeftButton);
}

void UIDialog::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        onLButtonUp(e->position().toPoint(), e->globalPosition().toPoint());
    else if (e->button() == Qt::RightButton)
        onRButtonUp(e->position().toPoint(), e->globalPosition().toPoint());
}

void UIDialog::mouseDoubleClickEvent(QMouseEvent*)
{
    // The second press of a double click starts no drag; the rules ran in PreTranslateMessage.
}

void UIDialog::wheelEvent(QWheelEvent* e)
{
    onMouseWheel(wheelFlags(e), e->angleDelta().y(), e->globalPosition().toPoint());
}

void UIDialog::closeEvent(QCloseEvent* e)
{
    // Ignored in every case, so Qt does not close the window itself; closing goes through
    // OnCancel, which ends the modal loop or hides the window.
    e->ignore();
    // A close request from the window system (a window manager's Alt+F4, a task-bar entry) never
    // ends a dialog; only the program's own close does.
    if (e->spontaneous())
        return;
    if (closable)
        OnCancel();
}

// Qt hides a visible widget when its window flags change, so this belongs before the window is
// shown.
void UIDialog::setOwnedWindowStyle()
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
}

void UIDialog::showEvent(QShowEvent* e)
{
    // A capture taken before the window was shown holds from now on.
    if (hasCapture() && QWidget::mouseGrabber() != this)
        grabMouse();
    platform::Window::showEvent(e);
}
