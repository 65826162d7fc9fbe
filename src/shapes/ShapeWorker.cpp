/*
 * Jobs travel from post() through a queue guarded by m_lock to run(), where a single thread takes
 * them oldest first.
 */
#include "shapes/ShapeWorker.h"

ShapeWorker::~ShapeWorker()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

ShapeWorker& ShapeWorker::shared()
{
    static ShapeWorker worker;
    return worker;
}

void ShapeWorker::post(std::function<void()> job)
{
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void ShapeWorker::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
            // An empty queue here means stopping, so jobs still queued at destruction run before
            // the thread ends.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run outside the lock, so a job may itself call post().
        job();
    }
}
