#pragma once
// One background thread that runs jobs in the order they came, for the slow parts of drawing a
// shape (a super-resolution run, decoding a picture file): the drawing thread hands them over
// and draws what it has until the result is there, so the shape-list lock is never held for
// them. The destructor finishes the queued jobs and joins the thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ShapeWorker
{
public:
    ShapeWorker() = default;
    ~ShapeWorker();
    ShapeWorker(const ShapeWorker&) = delete;
    ShapeWorker& operator=(const ShapeWorker&) = delete;

    // The process-wide worker for jobs that own everything they touch (picture decoding).
    static ShapeWorker& shared();

    // Queues job; the thread starts with the first one.
    void post(std::function<void()> job);

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};
