#include "platform/Window.h"

#include "platform/MouseCapture.h"
#include "platform/WindowOwner.h"

#include <QWindow>

#include <QPointer>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// The UI thread's running modal loops, outermost first, by the window that runs each.
std::vector<Window*>& modalStack()
{
    static std::vector<Window*> stack;
    return stack;
}

// A job waiting for the loops from `depth` on to end.
struct AfterLoops {
    std::size_t depth;
    QPointer<QObject> context;
    std::function<void()> job;
};
std::vector<AfterLoops>& afterLoops()
{
    static std::vector<AfterLoops> jobs;
    return jobs;
}

bool within(const QObject* object, const QObject* root)
{
    for (; object; object = object->parent())
        if (object == root)
            return true;
    return false;
}

void endLoopsFrom(std::size_t depth)
{
    auto& stack = modalStack();
    for (std::size_t i = stack.size(); i > depth; --i)
        stack[i - 1]->endModal(0);
}

void postWhenUnwound(AfterLoops waiting);

// After a loop returned: jobs whose loops all ended are posted, so that they run in the loop
// below once the code that ran the ended loops has returned to it.
void settleAfterLoops()
{
    auto& jobs = afterLoops();
    const std::size_t open = modalStack().size();
    for (std::size_t i = 0; i < jobs.size();) {
        if (jobs[i].depth < open) {
            ++i;
            continue;
        }
        AfterLoops ready = std::move(jobs[i]);
        jobs.erase(jobs.begin() + std::ptrdiff_t(i));
        postWhenUnwound(std::move(ready));
    }
}

void postWhenUnwound(AfterLoops waiting)
{
    QObject* context = waiting.context;
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context,
        [waiting]() mutable {
            // A loop opened meanwhile (by the code the ended loops returned to) still has its
            // caller on the stack: it ends too, and the job waits again.
            if (modalStack().size() > waiting.depth) {
                const std::size_t depth = waiting.depth;
                afterLoops().push_back(std::move(waiting));
                endLoopsFrom(depth);
                return;
            }
            waiting.job();
        },
        Qt::QueuedConnection);
}

} // namespace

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
    auto& stack = modalStack();
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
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
    modalStack().push_back(this);
    int code = m_modal.run();
    auto& stack = modalStack();
    if (const auto at = std::find(stack.rbegin(), stack.rend(), this); at != stack.rend())
        stack.erase(std::next(at).base());
    hide();
    settleAfterLoops();
    return code;
}

bool Window::endModalLoopsWithin(QWidget* root, QObject* context, std::function<void()> then)
{
    const auto& stack = modalStack();
    const auto first
        = std::find_if(stack.begin(), stack.end(), [root](const Window* w) { return within(w, root); });
    if (!root || first == stack.end())
        return false;
    const auto depth = std::size_t(first - stack.begin());
    afterLoops().push_back({ depth, context, std::move(then) });
    endLoopsFrom(depth);
    return true;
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
