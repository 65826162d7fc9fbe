/*
 * Exercises two kinds of job queue: one run by a worker thread, and one addressed by window that
 * the window's own thread drains when a posted message arrives. The worker tests use a local
 * instance, so that its destruction can be part of the test, while the UI tests go through the
 * shared instance(), which UiWindow asks for its work. UI jobs move only when
 * deliverPostedMessages() runs Qt's events, so a test posts, delivers and then checks. Work on
 * other threads is awaited by polling with eventually().
 */
#include "core/CFSharedThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using std::chrono::milliseconds;

// Tests the condition before the clock, so one that already holds succeeds whatever the limit; the
// limit only ends a run of failures.
template <typename Condition> bool eventually(Condition condition, milliseconds limit = milliseconds(5000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// A windowless target that drains its UI jobs on 0x13FF, as every dialog and widget does,
// and counts the messages that found work.
class UiWindow
{
public:
    // The handler captures this, so the window must stay at its address for as long as the
    // receiver can call it.
    UiWindow()
        : m_receiver([this](std::uint32_t id, platform::WParam, platform::LParam) -> platform::LParam {
            if (id != platform::kMsgRunUiJobs)
                return 0;
            // Counted before the drain, so a job can read the number of the message it runs in.
            // The queue is also looked at first, since the drain empties it.
            ++messages;
            if (!CFSharedThread::instance().isUiQueueEmpty(handle()))
                ++messagesWithWork;
            drainUiJobs(handle());
            return 0;
        })
    {
    }
    platform::WindowHandle handle() const { return m_receiver.handle(); }

    int messages = 0;
    int messagesWithWork = 0;

private:
    platform::MessageReceiver m_receiver;
};

// Posted messages wait in this thread's Qt event queue, so no window sees its message until this
// is called.
void deliverPostedMessages()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(CFSharedThread, JobsFromSeveralThreadsRunOneAtATimeInPostingOrder)
{
    CFSharedThread shared;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    std::mutex orderMutex;
    std::vector<std::pair<int, int>> order; // (poster, sequence) as run
    constexpr int kPerPoster = 50;

    std::vector<std::thread> posters;
    for (int poster = 0; poster < 3; ++poster) {
        posters.emplace_back([&, poster] {
            for (int n = 0; n < kPerPoster; ++n) {
                shared.postJob([&, poster, n] {
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    // Holding the job open for a moment gives a second worker, if there were one,
                    // time to enter and find inside above zero.
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    {
                        std::lock_guard lock(orderMutex);
                        order.emplace_back(poster, n);
                    }
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : posters)
        t.join();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(orderMutex);
        return order.size() == 3 * kPerPoster;
    }));
    EXPECT_FALSE(overlapped.load());
    // Only the order within one poster is fixed; how the three interleave is up to the scheduler.
    // (0,0), (2,0), (0,1) passes, but (0,1) ahead of (0,0) fails.
    int next[3] = { 0, 0, 0 };
    for (auto [poster, n] : order)
        EXPECT_EQ(n, next[poster]++) << "poster " << poster;
}

TEST(CFSharedThread, AJobPostedByAJobRunsAfterItReturns)
{
    CFSharedThread shared;
    std::atomic<bool> firstDone { false };
    std::atomic<bool> secondSawFirstDone { false };
    std::atomic<bool> secondRan { false };
    shared.postJob([&] {
        shared.postJob([&] {
            secondSawFirstDone = firstDone.load();
            secondRan = true;
        });
        // The inner job is already queued here, so the pause would let it see firstDone still
        // false if it could start early.
        std::this_thread::sleep_for(milliseconds(20));
        firstDone = true;
    });
    ASSERT_TRUE(eventually([&] { return secondRan.load(); }));
    EXPECT_TRUE(secondSawFirstDone.load());
}

TEST(CFSharedThread, JobsStillQueuedWhenItEndsAreDroppedWithoutRunning)
{
    CFThread::setStopWaits(3);
    // Shared with the job, which outlives both the instance and this test's frame.
    struct Gate {
        platform::ManualResetEvent entered, release;
        std::atomic<bool> laterRan { false };
    };
    auto gate = std::make_shared<Gate>();
    // The use count shows whether the queued job still exists: 2 while the queue holds the job's
    // copy, 1 once the job is destroyed.
    auto sentinel = std::make_shared<int>(0);
    {
        CFSharedThread shared;
        shared.postJob([gate] {
            gate->entered.set();
            gate->release.wait();
        });
        shared.postJob([gate, sentinel] { gate->laterRan = true; });
        // Once the first job has entered, the worker is blocked in it and the second can only be
        // waiting in the queue.
        ASSERT_TRUE(gate->entered.wait(5000));
        EXPECT_EQ(sentinel.use_count(), 2);
    } // the first job is still running: the worker is abandoned after the bound
    // The bound is a static setting, so it is put back for the tests that follow.
    CFThread::setStopWaits(CFThread::kDefaultStopWaits);
    EXPECT_EQ(sentinel.use_count(), 1); // the queued job was destroyed
    gate->release.set();
    // Gives the released worker time to take another job, which would show in laterRan.
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_FALSE(gate->laterRan.load());
}

TEST(CFSharedThread, TenUiJobsRunInOrderFromTheFirstMessage)
{
    UiWindow window;
    std::vector<int> ran;
    std::vector<int> ranInMessage;
    for (int i = 0; i < 10; ++i) {
        CFSharedThread::instance().postToUiThread(window.handle(), [&, i] {
            ran.push_back(i);
            ranInMessage.push_back(window.messages);
        });
    }
    EXPECT_FALSE(CFSharedThread::instance().isUiQueueEmpty(window.handle()));
    deliverPostedMessages();
    EXPECT_EQ(ran, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    // Ten posts make ten messages, but the first drain takes all ten jobs. The other nine messages
    // find an empty queue, hence one message with work.
    EXPECT_EQ(ranInMessage, std::vector<int>(10, 1));
    EXPECT_EQ(window.messages, 10);
    EXPECT_EQ(window.messagesWithWork, 1);
    EXPECT_TRUE(CFSharedThread::instance().isUiQueueEmpty(window.handle()));
    EXPECT_FALSE(CFSharedThread::instance().popUiJob(window.handle()));
}

TEST(CFSharedThread, AUiJobPostedByARunningUiJobRunsInTheSameDrain)
{
    UiWindow window;
    std::vector<std::pair<char, int>> ran; // (job, message it ran in)
    CFSharedThread::instance().postToUiThread(window.handle(), [&] {
        ran.emplace_back('a', window.messages);
        CFSharedThread::instance().postToUiThread(
            window.handle(), [&] { ran.emplace_back('b', window.messages); });
    });
    deliverPostedMessages();
    EXPECT_EQ(ran, (std::vector<std::pair<char, int>> { { 'a', 1 }, { 'b', 1 } }));
    // The second post still sends its own message, which arrives after its job has run and finds
    // nothing.
    EXPECT_EQ(window.messages, 2);
    EXPECT_EQ(window.messagesWithWork, 1);
}

TEST(CFSharedThread, UiJobsPostedFromAWorkerRunOnTheWindowsThread)
{
    UiWindow window;
    // A default id belongs to no thread, so it also means that the job has not run yet.
    std::thread::id ranOn;
    const platform::WindowHandle handle = window.handle();
    CFSharedThread::instance().postJob([&ranOn, handle] {
        CFSharedThread::instance().postToUiThread(handle, [&ranOn] { ranOn = std::this_thread::get_id(); });
    });
    // The worker posts at an unknown moment, so messages are delivered again on each poll.
    ASSERT_TRUE(eventually([&] {
        deliverPostedMessages();
        return ranOn != std::thread::id();
    }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(CFSharedThread, JobsForAWindowThatIsGoneAreDropped)
{
    platform::WindowHandle gone;
    {
        UiWindow window;
        gone = window.handle();
    }
    auto sentinel = std::make_shared<int>(0);
    bool ran = false;
    CFSharedThread::instance().postToUiThread(gone, [&ran, sentinel] { ran = true; });
    // Checked before any message is delivered: the job was destroyed by the posting call itself,
    // not by a later drain.
    EXPECT_EQ(sentinel.use_count(), 1);
    EXPECT_TRUE(CFSharedThread::instance().isUiQueueEmpty(gone));
    deliverPostedMessages();
    EXPECT_FALSE(ran);
}
