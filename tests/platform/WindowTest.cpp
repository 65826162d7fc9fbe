#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class RecordingWindow : public platform::Window {
public:
    using platform::Window::Window;
    std::vector<std::pair<std::uint32_t, platform::WParam>> messages;
    std::vector<std::uint32_t> timers;

    platform::LParam onMessage(std::uint32_t id, platform::WParam w, platform::LParam l) override
    {
        messages.emplace_back(id, w);
        return l;
    }

protected:
    void onTimer(std::uint32_t id) override { timers.push_back(id); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x20, 0x24, 0x2b));
        p.setPen(QColor(0xe0, 0xe0, 0xe0));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("zynClient"));
    }
};

void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Pumps until the condition holds or a generous limit passes (a loaded machine runs late).
bool pumpUntil(const std::function<bool()>& condition, int limitMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

} // namespace

TEST(WindowMessages, PostedFromWorkersArriveInOrderOnTheUiThread)
{
    RecordingWindow window;
    std::thread worker([h = window.handle()] {
        for (platform::WParam i = 0; i < 50; ++i)
            EXPECT_TRUE(platform::postMessage(h, platform::kMsgRunUiJobs, i));
    });
    worker.join();
    pumpUntil([&] { return window.messages.size() >= 50u; });
    pumpFor(20);
    ASSERT_EQ(window.messages.size(), 50u);
    for (platform::WParam i = 0; i < 50; ++i) {
        EXPECT_EQ(window.messages[i].first, platform::kMsgRunUiJobs);
        EXPECT_EQ(window.messages[i].second, i);
    }
}

TEST(WindowMessages, PostingToAGoneWindowIsRefused)
{
    platform::WindowHandle handle;
    {
        RecordingWindow window;
        handle = window.handle();
        EXPECT_TRUE(platform::postMessage(handle, 0x7EA));
    }
    // The pending event died with the window; a new post is refused.
    EXPECT_FALSE(platform::postMessage(handle, 0x7EA));
    EXPECT_FALSE(platform::isTargetAlive(handle));
    pumpFor(5);
}

TEST(WindowMessages, SendCallsTheHandlerAtOnce)
{
    RecordingWindow window;
    EXPECT_EQ(platform::sendMessage(window.handle(), 0x7F2, 3, 42), 42);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(platform::sendMessage(0, 0x7F2, 3, 42), 0);
}

TEST(WindowTimers, FireByProgramIdAndStopWhenKilled)
{
    RecordingWindow window;
    window.setTimer(7, 5);
    window.setTimer(7, 5); // setting again restarts, not duplicates
    window.setTimer(9, 60000); // never due while the test runs, however slow the machine
    EXPECT_TRUE(pumpUntil([&] { return window.timers.size() >= 3u; }));
    for (auto id : window.timers)
        EXPECT_EQ(id, 7u);
    EXPECT_EQ(window.timerPeriodMs(9), 60000);
    window.setTimer(9, 30000); // a restart takes the new period
    EXPECT_EQ(window.timerPeriodMs(9), 30000);
    window.killTimer(7);
    EXPECT_FALSE(window.hasTimer(7));
    EXPECT_EQ(window.timerPeriodMs(7), 0);
    EXPECT_TRUE(window.hasTimer(9));
    auto count = window.timers.size();
    pumpFor(30);
    EXPECT_EQ(window.timers.size(), count);
}

TEST(ModalLoop, NestedLoopsReturnTheirOwnCodes)
{
    RecordingWindow outer;
    RecordingWindow inner;
    int innerCode = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(inner.isInModalLoop());
            EXPECT_TRUE(outer.isInModalLoop());
            inner.endModal(2);
        });
        innerCode = inner.doModal();
        outer.endModal(1);
    });
    EXPECT_EQ(outer.doModal(), 1);
    EXPECT_EQ(innerCode, 2);
    EXPECT_FALSE(outer.isVisible());
}

// A page (a window of the main one) runs a dialog, the dialog a popup of its own. Ending the
// loops within the page ends both; the job runs only after the page's code that ran the dialog
// has returned, even when that code opened one more loop on its way out (ended as well).
TEST(ModalLoop, LoopsWithinAWindowEndBeforeTheJobRuns)
{
    RecordingWindow main;
    auto* page = new RecordingWindow(&main);
    std::vector<std::string> log;
    EXPECT_FALSE(platform::Window::endModalLoopsWithin(page, &main, [&] { log.push_back("never"); }));
    QTimer::singleShot(0, [&] {
        RecordingWindow dialog(page);
        QTimer::singleShot(0, [&] {
            RecordingWindow popup(&dialog);
            QTimer::singleShot(0, [&] {
                // Unrelated to the page: the main window's own loop is left running.
                EXPECT_TRUE(platform::Window::endModalLoopsWithin(page, &main, [&] {
                    log.push_back("job");
                    delete page;
                    main.endModal(7);
                }));
            });
            log.push_back("popup " + std::to_string(popup.doModal()));
        });
        log.push_back("dialog " + std::to_string(dialog.doModal()));
        // The page's code opens one more loop before it returns.
        RecordingWindow message(nullptr);
        log.push_back("message " + std::to_string(message.doModal()));
        log.push_back("page code done");
    });
    EXPECT_EQ(main.doModal(), 7);
    EXPECT_EQ(
        log, (std::vector<std::string> { "popup 0", "dialog 0", "message 0", "page code done", "job" }));
}

TEST(ModalLoop, EndBeforeRunReturnsAtOnce)
{
    RecordingWindow window;
    window.endModal(5);
    EXPECT_EQ(window.doModal(), 5);
}

TEST(Window, FramelessTopLevelRendersToPng)
{
    RecordingWindow window;
    window.resize(320, 180);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    window.setRegion(QRegion(0, 0, 320, 180, QRegion::Ellipse));
    QImage image = zyntest::renderToPng(&window, "platform-window");
    ASSERT_EQ(image.size(), QSize(320, 180));
    EXPECT_EQ(QColor(image.pixel(160, 10)), QColor(0x20, 0x24, 0x2b));
}

TEST(Window, CaptureFollowsTheLastCaller)
{
    RecordingWindow a, b;
    a.show();
    b.show();
    a.setCapture();
    EXPECT_TRUE(a.hasCapture());
    b.setCapture();
    EXPECT_FALSE(a.hasCapture());
    EXPECT_TRUE(b.hasCapture());
    b.releaseCapture();
    EXPECT_FALSE(b.hasCapture());
}
