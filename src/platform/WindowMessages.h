#pragma once
// Stands in for PostMessage and the program's private window messages.
// Worker threads hold a WindowHandle, never a window pointer: a handle whose window is gone
// is simply not found, and the message is dropped, as posting to a dead window does.
#include <cstdint>
#include <functional>
#include <memory>

class QEvent;

class QObject;

namespace platform
{

using WindowHandle = std::uint64_t; // 0 names no window
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

constexpr std::uint32_t kMsgSystemTimer = 0x118; // the system timer message
constexpr std::uint32_t kMsgUser = 0x400;
constexpr std::uint32_t kMsgRunUiJobs = kMsgUser + 0xFFF; // 0x13FF: drain the window's UI-thread jobs
constexpr std::uint32_t kMsgStartupStage = kMsgUser + 1001; // splash stage reports
constexpr std::uint32_t kMsgServerStatus = 0x7EA;
constexpr std::uint32_t kMsgTimebeltReady = 0x7EC;
constexpr std::uint32_t kMsgTimebeltRefresh = 0x7ED;
constexpr std::uint32_t kMsgPtzResult = 0x7F2;

// Anything that can receive posted messages (windows, and test receivers).
class MessageTarget
{
public:
    virtual ~MessageTarget() = default;
    virtual LParam onMessage(std::uint32_t id, WParam wparam, LParam lparam) = 0;
};

// Registers a QObject that is also a MessageTarget; returns its new handle. Called by the
// target's constructor; unregisterTarget must run in its destructor before the QObject dies.
WindowHandle registerTarget(QObject* object, MessageTarget* target);
void unregisterTarget(WindowHandle handle);
bool isTargetAlive(WindowHandle handle);

// For event filters that read events before the message target's own filter does: tells the
// thread sanitizer that a posted message was handed over (nothing in other builds).
void takeOverPostedEvent(QEvent* event);

// Thread-safe; returns false when the window no longer exists. Delivery happens later on the
// thread that owns the window, in posting order.
bool postMessage(WindowHandle handle, std::uint32_t id, WParam wparam = 0, LParam lparam = 0);

// Calls the window's handler directly; only from the thread that owns the window.
LParam sendMessage(WindowHandle handle, std::uint32_t id, WParam wparam = 0, LParam lparam = 0);

// A message target without a window, for code that has none (tests, hidden helpers).
// Lives on the thread that creates it; the handler runs there.
class MessageReceiver : public MessageTarget
{
public:
    using Handler = std::function<LParam(std::uint32_t id, WParam wparam, LParam lparam)>;
    explicit MessageReceiver(Handler handler);
    ~MessageReceiver() override;
    WindowHandle handle() const { return m_handle; }
    LParam onMessage(std::uint32_t id, WParam wparam, LParam lparam) override;

private:
    std::unique_ptr<QObject> m_object;
    Handler m_handler;
    WindowHandle m_handle;
};

} // namespace platform
