#include "app/live/WorkWhilePainting.h"

#include "platform/ThreadName.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

namespace live
{

namespace
{
constexpr int kPollMs = 5;
}

void runWhilePainting(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::atomic<bool> done { false };
    std::thread worker([&] {
        platform::setCurrentThreadName(L"ConnectSequence");
        work();
        done.store(true);
    });
    // The loop looks for the end itself: nothing crosses from the worker to the UI thread but the
    // flag, and the join below hands over what the work wrote.
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done.load())
            loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

} // namespace live
