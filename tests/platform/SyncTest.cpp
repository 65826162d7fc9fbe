/*
 * Exercises the platform layer's event, critical section and clock, using zero timeouts as polls
 * and helper threads that are joined before their results are read.
 */
#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(ManualResetEvent, StaysSetUntilResetAndWakesEveryWaiter)
{
    platform::ManualResetEvent event;
    EXPECT_FALSE(event.wait(0));
    std::atomic<int> woken{0};
    std::thread a([&] { if (event.wait()) ++woken; });
    std::thread b([&] { if (event.wait()) ++woken; });
    // The pause lets both threads reach their wait, but the outcome does not hang on it: a late
    // thread still finds the event set.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    event.set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_TRUE(event.wait(0)); // manual reset: still set
    event.reset();
    EXPECT_FALSE(event.wait(5));
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    platform::CriticalSection section;
    platform::ScopedLock outer(section);
    {
        platform::ScopedLock inner(section); // same thread: must not deadlock
    }
    bool otherGotIn = true;
    // The outer lock is still held here, even after the inner one has gone, so an attempt from
    // another thread has to be refused.
    std::thread other([&] { otherGotIn = section.tryEnter(); if (otherGotIn) section.leave(); });
    other.join();
    EXPECT_FALSE(otherGotIn);
}

TEST(Clock, ManualClockReplacesAndRestoresTheSource)
{
    std::int64_t real = platform::Clock::nowUs();
    {
        platform::ManualClock clock;
        auto t0 = platform::Clock::nowUs();
        clock.advanceMs(250);
        EXPECT_EQ(platform::Clock::nowUs() - t0, 250'000);
    }
    EXPECT_GE(platform::Clock::nowUs(), real);
}
