#include "platform/Window.h"

#include "platform/MouseCapture.h"

namespace platform {

Window::Window(QWidget* parent, Kind kind)
    : QWidget(parent, kind == Kind::TopLevel ? Qt::Window | Qt::FramelessWindowHint : Qt::Widget),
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

} // namespace platform
