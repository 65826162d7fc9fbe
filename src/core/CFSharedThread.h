#pragma once
// The process-wide "Shared Thread" that runs short background jobs one at a time in posting
// order, and the per-window queues of jobs that must run on the UI thread. A UI job is queued
// for a window and the window is posted message 0x13FF; its handler calls drainUiJobs, which
// runs every queued job in order, including jobs posted while the drain runs.
#include "core/CFThread.h"
#include "platform/CriticalSection.h"
#include "platform/WindowMessages.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>

// One window's queue of UI-thread jobs.
class CFThreadSharedMainThreadWorker
{
public:
    using Job = std::function<void()>;

    virtual ~CFThreadSharedMainThreadWorker() = default;

    std::deque<Job> jobs;
    platform::CriticalSection lock;
};

class CFSharedThread
{
public:
    using Job = std::function<void()>;

    // The process-wide instance, made on first use and stopped at process exit.
    static CFSharedThread& instance();

    // Tests make their own; the program uses instance().
    CFSharedThread();
    // Stops the worker (with its bound); jobs not yet run are dropped without running.
    ~CFSharedThread();
    CFSharedThread(const CFSharedThread&) = delete;
    CFSharedThread& operator=(const CFSharedThread&) = delete;

    // Queues a job for the "Shared Thread"; never waits for running jobs.
    void postJob(Job job);

    // Queues a job for the window and posts it one 0x13FF message. When the window is gone
    // the post fails, and its queued jobs are dropped: nothing could ever run them.
    void postToUiThread(platform::WindowHandle window, Job job);
    bool isUiQueueEmpty(platform::WindowHandle window);
    // Removes and returns the window's oldest job (empty when there is none).
    Job popUiJob(platform::WindowHandle window);
    // The window's side of 0x13FF: runs its jobs one at a time until its queue is empty.
    void drainUiJobs(platform::WindowHandle window);

private:
    void drain(CFThread::StopFlag* stop);

    CFThread m_worker;
    platform::CriticalSection m_jobLock;
    platform::CriticalSection m_windowLock;
    std::deque<Job> m_jobs;
    std::map<platform::WindowHandle, std::unique_ptr<CFThreadSharedMainThreadWorker>> m_windows;
};

// What every window calls from onMessage(0x13FF): CFSharedThread::instance().drainUiJobs(window).
void drainUiJobs(platform::WindowHandle window);
