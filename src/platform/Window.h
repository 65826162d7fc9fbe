#pragma once
// Stands in for a CWnd: a frameless top-level window or a child window that receives posted
// messages (onMessage), timers by the program's own ids (onTimer), can run a nested modal
// loop (doModal / endModal), capture the mouse and be shaped by a region.
#include "platform/ModalLoop.h"
#include "platform/WindowMessages.h"
#include "platform/WindowTimers.h"

#include <QWidget>

#include <functional>

namespace platform {

class Window : public QWidget, public MessageTarget {
public:
    enum class Kind { TopLevel, Child };

    // A top-level window is frameless (the program draws its own frame); a child lives in parent.
    explicit Window(QWidget* parent = nullptr, Kind kind = Kind::TopLevel);
    ~Window() override;

    WindowHandle handle() const { return m_handle; }

    LParam onMessage(std::uint32_t id, WParam wparam, LParam lparam) override;
    bool postMessage(std::uint32_t id, WParam wparam = 0, LParam lparam = 0) const;

    void setTimer(std::uint32_t id, int periodMs) { m_timers.set(id, periodMs); }
    void killTimer(std::uint32_t id) { m_timers.kill(id); }
    bool hasTimer(std::uint32_t id) const { return m_timers.isSet(id); }
    int timerPeriodMs(std::uint32_t id) const { return m_timers.periodMs(id); }

    // Shows the window and runs a nested loop until endModal; the window is hidden afterwards.
    int doModal();
    void endModal(int code);
    bool isInModalLoop() const { return m_modal.isRunning(); }

    // Before a window that owns running modal loops goes: ends every loop run by `root` or a
    // window below it (by parent), and every loop nested in those, with code 0. `then` runs
    // once they have returned and the code that ran them has gone back to the loop below (a
    // job posted for `context`, dropped when it is gone); true. False, and nothing done, when
    // no such loop runs.
    static bool endModalLoopsWithin(QWidget* root, QObject* context, std::function<void()> then);

    void setCapture();
    void releaseCapture();
    bool hasCapture() const;

    void setRegion(const QRegion& region) { setMask(region); }

protected:
    virtual void onTimer(std::uint32_t id) { (void)id; }

private:
    WindowHandle m_handle;
    WindowTimers m_timers;
    ModalLoop m_modal;
};

} // namespace platform
