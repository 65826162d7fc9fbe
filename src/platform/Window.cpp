#include "platform/Window.h"

#include "platform/MouseCapture.h"
#include "platform/WindowOwner.h"

#include <QWindow>

namespace platform {

namespace {

// A top-level window with an owner is a dialog to the window system: Qt marks it transient for
// its owner's window only then, and the window manager keeps it above the owner and brings it
// along when the owner is clicked. A window without an owner is a main window.
Qt::WindowFlags windowFlagsFor(const QWidget* parent, Window::Kind kind)
{
    if (kind == Window::Kind::Child)
        return Qt::Widget;
    return (parent ? Qt::Dialog : Qt::Window) | Qt::FramelessWindowHint;
}

} // namespace

Window::Window(QWidget* parent, Kind kind)
    : QWidget(parent, windowFlagsFor(parent, kind)),
      m_handle(registerTarget(this, this)), m_timers([this](std::uint32_t id) { onTimer(id); })
{
}

Window::~Window()
{
    unregisterTarget(m_handle);
    if (captureWindow() == this)
        platform::releaseCapture();
    if (m_modal.isRunning())
        m_modal.end(0);
}

LParam Window::onMessage(std::uint32_t, WParam, LParam)
{
    return 0;
}

bool Window::postMessage(std::uint32_t id, WParam wparam, LParam lparam) const
{
    return platform::postMessage(m_handle, id, wparam, lparam);
}

int Window::doModal()
{
    show();
    raise();
    int code = m_modal.run();
    hide();
    return code;
}

void Window::endModal(int code)
{
    m_modal.end(code);
}

void Window::setCapture()
{
    platform::setCapture(this);
}

void Window::releaseCapture()
{
    if (captureWindow() == this)
        platform::releaseCapture();
}

bool Window::hasCapture() const
{
    return captureWindow() == this;
}

void setWindowOwner(QWidget& window, const QWidget* owner)
{
    if (!owner || !window.isWindow())
        return;
    QWidget* top = owner->window();
    if (top == &window)
        return;
    window.winId();
    top->winId();
    if (QWindow* handle = window.windowHandle())
        handle->setTransientParent(top->windowHandle());
}

} // namespace platform
