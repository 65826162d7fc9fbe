#include "core/CFSharedThread.h"

#include <cstdio>
#include <exception>

namespace
{

// A failing job must not hold up the jobs queued behind it.
void runJob(const CFSharedThread::Job& job)
{
    if (!job)
        return;
    try {
        job();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Shared Thread: job failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Shared Thread: job failed\n");
    }
}

} // namespace

CFSharedThread& CFSharedThread::instance()
{
    static CFSharedThread shared;
    return shared;
}

CFSharedThread::CFSharedThread()
{
    m_worker.start(L"Shared Thread");
    // Safe after start: nothing sets the event before the first post.
    m_worker.setJob([this](CFThread::StopFlag* stop) { drain(stop); });
}

CFSharedThread::~CFSharedThread()
{
    m_worker.stop();
    std::map<platform::WindowHandle, std::unique_ptr<CFThreadSharedMainThreadWorker>> windows;
    std::deque<Job> jobs;
    {
        CFScopedLock lock(m_windowLock);
        windows.swap(m_windows);
    }
    {
        CFScopedLock lock(m_jobLock);
        jobs.swap(m_jobs);
    }
    // Dropped here, outside the locks, without running.
}

void CFSharedThread::postJob(Job job)
{
    {
        CFScopedLock lock(m_jobLock);
        m_jobs.push_back(std::move(job));
    }
    m_worker.wake();
}

void CFSharedThread::drain(CFThread::StopFlag* stop)
{
    // Checks the flag before touching this object: a worker abandoned at exit may come back
    // here after the object is gone, and must leave at once.
    while (!*stop) {
        Job job;
        {
            CFScopedLock lock(m_jobLock);
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        runJob(job);
    }
}

void CFSharedThread::postToUiThread(platform::WindowHandle window, Job job)
{
    std::unique_ptr<CFThreadSharedMainThreadWorker> orphaned;
    {
        CFScopedLock lock(m_windowLock);
        auto& entry = m_windows[window];
        if (!entry)
            entry = std::make_unique<CFThreadSharedMainThreadWorker>();
        {
            CFScopedLock entryLock(entry->lock);
            entry->jobs.push_back(std::move(job));
        }
        if (!platform::postMessage(window, platform::kMsgRunUiJobs, 0, 0)) {
            orphaned = std::move(entry);
            m_windows.erase(window);
        }
    }
    // The jobs of a window that is gone are destroyed here, outside the locks.
}

bool CFSharedThread::isUiQueueEmpty(platform::WindowHandle window)
{
    CFScopedLock lock(m_windowLock);
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return true;
    CFScopedLock entryLock(it->second->lock);
    return it->second->jobs.empty();
}

CFSharedThread::Job CFSharedThread::popUiJob(platform::WindowHandle window)
{
    std::unique_ptr<CFThreadSharedMainThreadWorker> emptied;
    Job job;
    {
        CFScopedLock lock(m_windowLock);
        auto it = m_windows.find(window);
        if (it == m_windows.end())
            return {};
        bool nowEmpty = false;
        {
            CFScopedLock entryLock(it->second->lock);
            auto& jobs = it->second->jobs;
            if (!jobs.empty()) {
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            nowEmpty = jobs.empty();
        }
        if (nowEmpty) {
            emptied = std::move(it->second);
            m_windows.erase(it);
        }
    }
    return job;
}

void CFSharedThread::drainUiJobs(platform::WindowHandle window)
{
    while (!isUiQueueEmpty(window)) {
        if (Job job = popUiJob(window))
            job();
    }
}

void drainUiJobs(platform::WindowHandle window)
{
    CFSharedThread::instance().drainUiJobs(window);
}
