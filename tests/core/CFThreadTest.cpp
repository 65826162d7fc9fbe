/*
 * Drives a worker thread through setJob, start, wake and stop, and counts how often its job runs.
 * Wake-ups that arrive during a run merge into one further run, and stop raises a flag and waits
 * in short steps up to a bound. Jobs and tests share atomics and events captured by reference, so
 * these are declared before the thread and outlive it. Most tests wait for a known state before
 * the next step, because a wake or stop that comes too early would exercise another path.
 */
#include "core/CFThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Polls until the condition holds or a generous limit passes (sanitizer builds are slow).
template <typename Condition> bool eventually(Condition condition, milliseconds limit = milliseconds(5000))
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        // The time is checked after the condition has failed, so the condition is tried at least
        // once, and once more after the last sleep.
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// Shortens the stop bound for one test.
class StopWaits
{
public:
    // The bound is static and applies to every CFThread. The destructor restores it even when an
    // ASSERT leaves the test early.
    explicit StopWaits(int waits) { CFThread::setStopWaits(waits); }
    ~StopWaits() { CFThread::setStopWaits(CFThread::kDefaultStopWaits); }
};

} // namespace

TEST(CFThread, StopOfAThreadThatNeverStartedReturnsAtOnce)
{
    CFThread thread;
    thread.setJob([](CFThread::StopFlag*) {});
    const auto start = Clock::now();
    thread.stop();
    EXPECT_LT(msSince(start), CFThread::kStopStepMs); // a step sleeps at least this long: none was taken
    EXPECT_FALSE(thread.isRunning());
}

TEST(CFThread, WakeUpsWhileTheJobRunsCauseExactlyOneMoreRun)
{
    std::atomic<int> runs { 0 };
    platform::ManualResetEvent entered, release;
    CFThread thread;
    thread.setJob([&](CFThread::StopFlag*) {
        ++runs;
        entered.set();
        release.wait();
    });
    thread.start(L"FiveWakes");
    thread.wake();
    // All five wake-ups have to land inside the first run. Sent earlier, they could merge with the
    // wake above and the job would run just once.
    ASSERT_TRUE(entered.wait(5000));
    for (int i = 0; i < 5; ++i)
        thread.wake();
    EXPECT_TRUE(thread.isBusy());
    // The event stays set, so the second run passes its wait without blocking.
    release.set();
    ASSERT_TRUE(eventually([&] { return runs == 2 && !thread.isBusy(); }));
    // The condition above is already met at two runs. The pause gives a surplus third run time to
    // show up.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(runs.load(), 2);
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
}

TEST(CFThread, AWakeUpBeforeStartRunsTheJobOnceAtStart)
{
    std::atomic<int> runs { 0 };
    CFThread thread;
    thread.setJob([&](CFThread::StopFlag*) { ++runs; });
    // There is no worker yet, so the request has to be remembered until start.
    thread.wake();
    thread.start(L"EarlyWake");
    EXPECT_TRUE(eventually([&] { return runs == 1; }));
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(runs.load(), 1);
}

TEST(CFThread, ALoopingJobEndsPromptlyWhenStopped)
{
    std::atomic<bool> looping { false };
    CFThread thread;
    thread.setJob([&](CFThread::StopFlag* stop) {
        looping = true;
        while (!*stop)
            std::this_thread::sleep_for(milliseconds(1));
    });
    thread.start(L"Looper");
    thread.wake();
    // Without this wait, stop could arrive before the job begins and its loop would not be tested.
    ASSERT_TRUE(eventually([&] { return looping.load(); }));
    const auto start = Clock::now();
    thread.stop();
    // A few 10 ms steps; a stop that missed the flag would wait out the whole bound (10 s).
    EXPECT_LT(msSince(start), CFThread::kDefaultStopWaits * CFThread::kStopStepMs / 2);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.isBusy());
}

TEST(CFThread, AJobThatIgnoresTheFlagIsAbandonedAfterTheBoundAndOutlivesItsOwner)
{
    StopWaits shortBound(5);
    // These live outside the inner block because the worker still writes to them after its
    // CFThread is gone.
    platform::ManualResetEvent entered, release;
    std::atomic<bool> sawStop { false };
    std::atomic<bool> finished { false };
    {
        CFThread thread;
        thread.setJob([&](CFThread::StopFlag* stop) {
            entered.set();
            release.wait();
            sawStop = stop->load(); // the flag must still be valid memory here
            finished = true;
        });
        thread.start(L"Stubborn");
        thread.wake();
        ASSERT_TRUE(entered.wait(5000));
        const auto start = Clock::now();
        thread.stop();
        const auto waited = msSince(start);
        // The lower limit shows that all five steps were used up before the worker was given up.
        EXPECT_GE(waited, 5 * CFThread::kStopStepMs);
        EXPECT_LT(waited, 20000) << "abandoned, not waited for until the job ends";
        EXPECT_TRUE(thread.isRunning());
        EXPECT_TRUE(thread.isBusy());
        const auto again = Clock::now();
        thread.stop(); // an abandoned worker is not waited for twice
        EXPECT_LT(msSince(again), CFThread::kStopStepMs);
    } // destroyed while its worker still runs the job
    // Released after the destructor has run, so the job reads the stop flag when its owner no
    // longer exists. This holds only if the flag's memory does not belong to the CFThread object
    // alone.
    release.set();
    ASSERT_TRUE(eventually([&] { return finished.load(); }));
    // The job sets sawStop before finished, so the value is final once finished has been seen.
    EXPECT_TRUE(sawStop.load());
}

TEST(CFThread, StartAfterStopRunsTheJobAgain)
{
    std::atomic<int> runs { 0 };
    CFThread thread;
    thread.setJob([&](CFThread::StopFlag*) { ++runs; });
    thread.start(L"Restart");
    thread.wake();
    ASSERT_TRUE(eventually([&] { return runs == 1; }));
    thread.stop();
    ASSERT_FALSE(thread.isRunning());
    // Stop has raised the flag, so start must begin with a lowered one, or the new worker would
    // end without running the job.
    thread.start(L"Restart");
    EXPECT_TRUE(thread.isRunning());
    thread.wake();
    EXPECT_TRUE(eventually([&] { return runs == 2; }));
}

TEST(CFThread, TheWorkerCarriesTheNameAndSurvivesAFailingJob)
{
    std::atomic<int> runs { 0 };
    // A plain array is enough: it is written in the first run and read here after the second run
    // has been counted.
    char seen[32] = {};
    CFThread thread;
    thread.setJob([&](CFThread::StopFlag*) {
        if (++runs == 1) {
            pthread_getname_np(pthread_self(), seen, sizeof seen);
            throw std::runtime_error("first run fails");
        }
    });
    thread.start(L"Shared Thread");
    EXPECT_EQ(thread.name(), L"Shared Thread");
    thread.wake();
    // The count rises before the exception is thrown, so the test also waits for the worker to be
    // idle. Otherwise the next wake might still fall into the failing run.
    ASSERT_TRUE(eventually([&] { return runs == 1 && !thread.isBusy(); }));
    thread.wake();
    EXPECT_TRUE(eventually([&] { return runs == 2; }));
    EXPECT_STREQ(seen, "Shared Thread");
}

namespace
{

class CountingRunnable : public CFThreadRunnable
{
public:
    // Stops the worker while this class is still whole. In the base destructor, run() and the
    // counter would already be gone.
    ~CountingRunnable() override { stop(); }
    std::atomic<int> runs { 0 };

protected:
    void run() override { ++runs; }
};

} // namespace

TEST(CFThreadRunnable, RunsOncePerWakeUpAndCannotBeStartedAgain)
{
    CountingRunnable runnable;
    runnable.start(L"Runnable");
    runnable.wake();
    ASSERT_TRUE(eventually([&] { return runnable.runs == 1; }));
    runnable.stop();
    EXPECT_FALSE(runnable.isRunning());

    runnable.start(L"Runnable"); // the flag stays set: this worker ends at once
    EXPECT_TRUE(eventually([&] { return !runnable.isRunning(); }));
    // No worker is left to take this wake-up, so the count must stay at 1.
    runnable.wake();
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(runnable.runs.load(), 1);
}
