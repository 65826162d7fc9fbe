#include "core/CFJobGuard.h"

#include "core/CFThread.h"
#include "platform/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr int kHangMs = 20000;

// A job that holds a pass until its gate opens, then writes into its owner.
struct HeldJob {
    platform::ManualResetEvent entered, gate, done;
    std::thread thread;

    void start(CFJobGuard::Token token, std::vector<int>* owned)
    {
        thread = std::thread([this, token, owned] {
            CFJobGuard::Pass pass = token.enter();
            entered.set();
            gate.wait(kHangMs);
            if (pass)
                owned->push_back(1);
            done.set();
            pass.release();
        });
    }
    ~HeldJob()
    {
        gate.set();
        if (thread.joinable())
            thread.join();
    }
};

struct GateOnClose {
    explicit GateOnClose(platform::ManualResetEvent& gate)
    {
        CFJobGuard::closeWaitHook() = [&gate] { gate.set(); };
    }
    ~GateOnClose() { CFJobGuard::closeWaitHook() = nullptr; }
};

} // namespace

// The owner's members go right after close(): a job held at its gate on another thread has
// finished its write by then (the thread sanitizer sees the order), and a later job gets no pass.
TEST(CFJobGuard, CloseWaitsForTheHeldJobAndRefusesLaterOnes)
{
    auto owned = std::make_unique<std::vector<int>>();
    auto guard = std::make_unique<CFJobGuard>();
    HeldJob job;
    GateOnClose opener(job.gate);
    job.start(guard->token(), owned.get());
    ASSERT_TRUE(job.entered.wait(kHangMs));
    EXPECT_EQ(guard->held(), 1);
    const CFJobGuard::Token later = guard->token();
    EXPECT_TRUE(guard->close());
    EXPECT_TRUE(job.done.isSet());
    EXPECT_EQ(*owned, std::vector<int> { 1 });
    owned.reset();
    EXPECT_FALSE(later.enter());
    EXPECT_TRUE(later.closed());
    guard.reset();
}

// A close runs the abort hooks of the passes held (a blocked receive shut down) and none of a
// pass that has ended; a hook set once the close has begun runs at once.
TEST(CFJobGuard, CloseRunsTheHooksOfHeldPassesOnly)
{
    CFJobGuard guard;
    int endedHook = 0, heldHook = 0, lateHook = 0;
    {
        CFJobGuard::Pass ended = guard.enter();
        ended.onClose([&] { ++endedHook; });
    }
    CFJobGuard::Pass held = guard.enter();
    held.onClose([&] { ++heldHook; });
    EXPECT_FALSE(held.closing());
    std::thread releaser;
    CFJobGuard::closeWaitHook() = [&] {
        EXPECT_TRUE(held.closing());
        held.onClose([&] { ++lateHook; });
        releaser = std::thread([&] { held.release(); });
    };
    EXPECT_TRUE(guard.close());
    CFJobGuard::closeWaitHook() = nullptr;
    releaser.join();
    EXPECT_EQ(endedHook, 0);
    EXPECT_EQ(heldHook, 1);
    EXPECT_EQ(lateHook, 1);
    EXPECT_EQ(guard.held(), 0);
}

// A job that never ends does not hang its owner: the close gives up after the stop bound.
TEST(CFJobGuard, CloseGivesUpAfterTheStopBound)
{
    const int waits = CFThreadBase::stopWaits();
    CFThreadBase::setStopWaits(2);
    CFJobGuard guard;
    CFJobGuard::Pass stuck = guard.enter();
    EXPECT_FALSE(guard.close());
    EXPECT_TRUE(guard.isClosed());
    stuck.release();
    EXPECT_TRUE(guard.close());
    CFThreadBase::setStopWaits(waits);
}
