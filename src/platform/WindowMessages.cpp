#include "platform/WindowMessages.h"
#include "platform/PostCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <mutex>
#include <unordered_map>

namespace platform
{
namespace
{

struct Entry {
    QObject* object;
    MessageTarget* target;
};

std::mutex g_mutex;
std::unordered_map<WindowHandle, Entry> g_targets;
WindowHandle g_nextHandle = 1;

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Qt hands a posted event to the receiving thread under its own lock, which the thread
// sanitizer cannot see (Qt is not built with it): tell it about that hand-over.
// GCC defines __SANITIZE_THREAD__; clang answers __has_feature(thread_sanitizer).
#if defined(__SANITIZE_THREAD__)
#define ZYN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZYN_THREAD_SANITIZER 1
#endif
#endif
#if defined(ZYN_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
inline void handOverEvent(QEvent* event)
{
    __tsan_release(event);
}
inline void takeOverEvent(QEvent* event)
{
    __tsan_acquire(event);
}
#else
inline void handOverEvent(QEvent*) { }
inline void takeOverEvent(QEvent*) { }
#endif

class MessageEvent : public QEvent
{
public:
    MessageEvent(WindowHandle handle, std::uint32_t id, WParam w, LParam l)
        : QEvent(kMessageEventType)
        , handle(handle)
        , id(id)
        , wparam(w)
        , lparam(l)
    {
    }
    WindowHandle handle;
    std::uint32_t id;
    WParam wparam;
    LParam lparam;
};

// Sits between Qt's event delivery and the target so that windows need no event() override.
class MessageFilter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        takeOverEvent(event);
        if (event->type() != kMessageEventType)
            return false;
        auto* message = static_cast<MessageEvent*>(event);
        MessageTarget* target = nullptr;
        {
            std::lock_guard lock(g_mutex);
            auto it = g_targets.find(message->handle);
            if (it != g_targets.end())
                target = it->second.target;
        }
        if (target)
            target->onMessage(message->id, message->wparam, message->lparam);
        return true;
    }
};

MessageFilter& filter()
{
    static MessageFilter instance;
    return instance;
}

const QEvent::Type kCallEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent
{
public:
    explicit CallEvent(std::function<void()> call)
        : QEvent(kCallEventType)
        , call(std::move(call))
    {
    }
    // Qt drops the calls still queued at exit on its own thread: taken over there too.
    ~CallEvent() override { takeOverEvent(this); }
    std::function<void()> call;
};

// Lives on the application's thread and runs the calls posted to it.
class CallTarget : public QObject
{
public:
    bool event(QEvent* event) override
    {
        takeOverEvent(event);
        if (event->type() != kCallEventType)
            return QObject::event(event);
        if (auto& call = static_cast<CallEvent*>(event)->call)
            call();
        return true;
    }
};

// Made by whichever thread posts first and moved to the application's thread; kept for the
// process (posted calls may still be queued at exit).
CallTarget* callTarget()
{
    static CallTarget* const target = [] {
        auto* made = new CallTarget;
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return target;
}

} // namespace

WindowHandle registerTarget(QObject* object, MessageTarget* target)
{
    object->installEventFilter(&filter());
    std::lock_guard lock(g_mutex);
    WindowHandle handle = g_nextHandle++;
    g_targets.emplace(handle, Entry { object, target });
    return handle;
}

void unregisterTarget(WindowHandle handle)
{
    QObject* object = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_targets.find(handle);
        if (it == g_targets.end())
            return;
        object = it->second.object;
        g_targets.erase(it);
    }
    object->removeEventFilter(&filter());
}

bool isTargetAlive(WindowHandle handle)
{
    std::lock_guard lock(g_mutex);
    return g_targets.count(handle) != 0;
}

void takeOverPostedEvent(QEvent* event)
{
    // Before anything reads the event: an acquire on an event nobody posted is harmless.
    if (event)
        takeOverEvent(event);
}

bool postMessage(WindowHandle handle, std::uint32_t id, WParam wparam, LParam lparam)
{
    // The lock is held across postEvent so the object cannot be destroyed in between.
    std::lock_guard lock(g_mutex);
    auto it = g_targets.find(handle);
    if (it == g_targets.end())
        return false;
    auto* event = new MessageEvent(handle, id, wparam, lparam);
    handOverEvent(event);
    QCoreApplication::postEvent(it->second.object, event);
    return true;
}

bool postCall(std::function<void()> call)
{
    if (!QCoreApplication::instance())
        return false;
    auto* event = new CallEvent(std::move(call));
    handOverEvent(event);
    QCoreApplication::postEvent(callTarget(), event);
    return true;
}

LParam sendMessage(WindowHandle handle, std::uint32_t id, WParam wparam, LParam lparam)
{
    MessageTarget* target = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_targets.find(handle);
        if (it == g_targets.end())
            return 0;
        target = it->second.target;
    }
    return target->onMessage(id, wparam, lparam);
}

MessageReceiver::MessageReceiver(Handler handler)
    : m_object(std::make_unique<QObject>())
    , m_handler(std::move(handler))
    , m_handle(registerTarget(m_object.get(), this))
{
}

MessageReceiver::~MessageReceiver()
{
    unregisterTarget(m_handle);
}

LParam MessageReceiver::onMessage(std::uint32_t id, WParam wparam, LParam lparam)
{
    return m_handler ? m_handler(id, wparam, lparam) : 0;
}

} // namespace platform
