#include "core/CFThread.h"

#include "core/CFEncoding.h"
#include "platform/ThreadName.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace cfthread_detail
{

// What a worker thread touches. The thread holds its own reference, so a worker abandoned after
// the stop bound keeps it alive however long it still runs.
struct WorkerState {
    CFThreadSync sync;
    CFThread::StopFlag stop { false };
    std::atomic<bool> busy { false };
    std::atomic<int> workers { 0 }; // changes only under mutex
    std::mutex mutex;
    std::shared_ptr<const CFThread::Job> job; // under mutex
};

using Step = std::function<void(WorkerState&)>;

// The start/stop machinery shared by CFThread and CFThreadRunnable.
class Worker
{
public:
    std::shared_ptr<WorkerState> state = std::make_shared<WorkerState>();

    ~Worker()
    {
        if (!m_thread.joinable())
            return;
        if (state->workers.load() == 0)
            m_thread.join();
        else
            m_thread.detach();
    }

    void start(const std::wstring& name, bool clearStop, Step step)
    {
        {
            std::lock_guard lock(state->mutex);
            if (clearStop)
                state->stop.store(false);
            // A worker that is still alive (one that outlived a stop) carries on; never two at once.
            if (state->workers.load() > 0) {
                m_abandoned = false;
                return;
            }
            state->workers.store(1);
        }
        m_abandoned = false;
        if (m_thread.joinable())
            m_thread.join(); // the previous worker has ended already
        try {
            m_thread = std::thread(&Worker::loop, state, name, std::move(step));
        } catch (const std::exception&) {
            // Behaves as stopped: nothing runs and stop() returns at once.
            std::lock_guard lock(state->mutex);
            state->workers.store(0);
        }
    }

    void stop()
    {
        if (state->workers.load() == 0)
            return;
        state->stop.store(true);
        state->sync.set();
        if (m_abandoned)
            return; // waited for once already (an owner's stop, then its destructor's)
        int waits = 0;
        while (state->workers.load() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(CFThreadBase::kStopStepMs));
            if (++waits > CFThreadBase::stopWaits()) {
                m_abandoned = true; // the caller carries on
                return;
            }
            state->sync.set();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    // For owners whose worker runs their own code: never leave while it runs.
    void waitForEnd()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    static void loop(std::shared_ptr<WorkerState> state, std::wstring name, Step step)
    {
        platform::setCurrentThreadName(name);
        for (;;) {
            if (!state->stop.load()) {
                state->sync.wait();
                // Reset before the work: sets that arrive while it runs cause exactly one more run.
                state->sync.reset();
                if (!state->stop.load()) {
                    step(*state);
                    continue;
                }
            }
            // A start() that came meanwhile may have cleared the flag to keep this worker.
            std::lock_guard lock(state->mutex);
            if (state->stop.load()) {
                state->workers.store(0);
                return;
            }
        }
    }

    std::thread m_thread;
    bool m_abandoned = false; // the running worker outlived a stop's bound
};

namespace
{

std::atomic<int> g_stopWaits { CFThreadBase::kDefaultStopWaits };

// No exception leaves a worker thread: report it and keep the worker alive.
template <typename Work> void runGuarded(const std::wstring& name, Work&& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "worker \"%s\": job failed: %s\n", wideToUtf8(name).c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "worker \"%s\": job failed\n", wideToUtf8(name).c_str());
    }
}

} // namespace
} // namespace cfthread_detail

using cfthread_detail::WorkerState;

CFThreadBase::CFThreadBase()
    : m_worker(std::make_unique<cfthread_detail::Worker>())
{
}

CFThreadBase::~CFThreadBase() = default;

void CFThreadBase::stop()
{
    m_worker->stop();
}

CFThreadSync& CFThreadBase::sync()
{
    return m_worker->state->sync;
}

bool CFThreadBase::isRunning() const
{
    return m_worker->state->workers.load() > 0;
}

CFThread::~CFThread()
{
    stop();
}

void CFThread::setJob(Job job)
{
    auto shared = std::make_shared<const Job>(std::move(job));
    std::lock_guard lock(m_worker->state->mutex);
    m_worker->state->job = std::move(shared);
}

void CFThread::start(const std::wstring& name)
{
    m_name = name;
    m_worker->start(name, true, [name](WorkerState& state) {
        std::shared_ptr<const Job> job;
        {
            std::lock_guard lock(state.mutex);
            job = state.job;
        }
        if (!job || !*job)
            return; // woken before setJob: nothing to do
        state.busy.store(true);
        cfthread_detail::runGuarded(name, [&] { (*job)(&state.stop); });
        state.busy.store(false);
    });
}

bool CFThread::isBusy() const
{
    return m_worker->state->busy.load();
}

void CFThreadBase::setStopWaits(int waits)
{
    cfthread_detail::g_stopWaits.store(waits < 0 ? 0 : waits);
}

int CFThreadBase::stopWaits()
{
    return cfthread_detail::g_stopWaits.load();
}

CFThreadRunnable::~CFThreadRunnable()
{
    stop();
    m_worker->waitForEnd();
}

void CFThreadRunnable::start(const std::wstring& name)
{
    m_name = name;
    m_worker->start(
        name, false, [this, name](WorkerState&) { cfthread_detail::runGuarded(name, [this] { run(); }); });
}

void CFThreadRunnable::stopAndWait()
{
    stop();
    m_worker->waitForEnd();
}

bool CFThreadRunnable::stopRequested() const
{
    return m_worker->state->stop.load();
}
