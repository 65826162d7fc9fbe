#include "app/live/WorkWhilePainting.h"

#include "platform/ThreadName.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <thread>

namespace live
{

void runWhilePainting(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::thread worker([&] {
        platform::setCurrentThreadName(L"ConnectSequence");
        work();
        // Queued: the loop may not have started yet; it quits once it takes this.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

} // namespace live
