#pragma once
// Event-driven worker threads. A worker sleeps on a manual-reset event, runs its work once per
// wake-up and ends when its stop flag is set. Owners stop a worker by setting the flag and the
// event, then waiting in 10 ms steps up to a bound (about 10 s); a worker that has not ended by
// then is abandoned and the owner carries on.
#include "platform/CriticalSection.h"
#include "platform/ManualResetEvent.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// The wake-up event of a worker; other owners (packet buffers, display items) embed one too.
class CFThreadSync
{
public:
    static constexpr int kInfinite = platform::ManualResetEvent::kInfinite;

    CFThreadSync() = default;
    virtual ~CFThreadSync() = default;
    CFThreadSync(const CFThreadSync&) = delete;
    CFThreadSync& operator=(const CFThreadSync&) = delete;

    void set() { m_event.set(); }
    void reset() { m_event.reset(); }
    bool isSet() const { return m_event.isSet(); }
    // True when the event was set before the time-out ran out.
    bool wait(int timeoutMs = kInfinite) { return m_event.wait(timeoutMs); }

private:
    platform::ManualResetEvent m_event;
};

// All locks of the program are re-entrant critical sections.
using CFScopedLock = platform::ScopedLock;

namespace cfthread_detail
{
class Worker;
}

// What CFThread and CFThreadRunnable share: the worker's event, its name and stopping it.
class CFThreadBase
{
public:
    static constexpr int kStopStepMs = 10;
    static constexpr int kDefaultStopWaits = 1000;

    CFThreadBase(const CFThreadBase&) = delete;
    CFThreadBase& operator=(const CFThreadBase&) = delete;

    // Sets the stop flag and the event, then waits in 10 ms steps; returns once the worker has
    // ended, or after the stop bound with the worker still running.
    void stop();
    void wake() { sync().set(); }
    CFThreadSync& sync();
    const std::wstring& name() const { return m_name; }
    bool isRunning() const;

    // How many 10 ms waits stop() makes before it abandons a worker (process-wide; tests shorten it).
    static void setStopWaits(int waits);
    static int stopWaits();

protected:
    CFThreadBase();
    ~CFThreadBase();

    std::unique_ptr<cfthread_detail::Worker> m_worker;
    std::wstring m_name;
};

// Runs a job once per wake-up on a named thread. The job receives the stop flag so that a long
// job can end early when its owner stops the thread.
//
// A worker that outlives the stop bound is detached: everything it touches (event, flags, job)
// lives in state that the worker shares, so destroying the CFThread never frees memory under it.
class CFThread : public CFThreadBase
{
public:
    using StopFlag = std::atomic<bool>;
    using Job = std::function<void(StopFlag* stop)>;

    CFThread() = default;
    virtual ~CFThread();

    // Replaces the job; the previous one is destroyed once no run uses it any more.
    void setJob(Job job);
    // Clears the stop flag and starts the worker; the job first runs on the first wake-up.
    void start(const std::wstring& name);
    // True exactly while the job runs.
    bool isBusy() const;
};

// Runs the virtual step run() once per wake-up. Unlike CFThread, start() keeps the stop flag,
// so a runnable is started once in its life: started again after a stop, its worker ends at once.
//
// The worker calls into this object, so it cannot be detached from it: a subclass calls
// stopAndWait() in its own destructor, before any of its members go, since a worker that outlived
// the stop bound may still be using them.
class CFThreadRunnable : public CFThreadBase
{
public:
    CFThreadRunnable() = default;
    virtual ~CFThreadRunnable();

    void start(const std::wstring& name);

protected:
    // One unit of work per wake-up; it may look at stopRequested() to end a long step early.
    virtual void run() = 0;
    bool stopRequested() const;
    // stop(), then waits for the worker however long it takes.
    void stopAndWait();
};
