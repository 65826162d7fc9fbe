#pragma once
// Fixtures and input helpers for the toolkit's tests: a private user folder (profile.ini lives
// there), and synthetic mouse input delivered the way the window system would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPoint>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace zyntest
{

// Points ZYNCLIENT_HOME at a fresh folder for the test and restores it afterwards.
class UserFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The profile file the program reads and writes.
    QSettings& profile();

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld = false;
    std::unique_ptr<QSettings> m_profile;
};

// Runs the event loop for about ms milliseconds.
void pumpEvents(int ms = 0);
// Runs the event loop until the condition holds; false after timeoutMs. The bound is only a
// backstop against a hang: a test waits for what it needs, not for a time.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

// Mouse input as the window system delivers it: to the top-level window that holds `window`,
// at a point in `window`'s coordinates (which may lie outside it, as under a mouse grab).
void mousePress(QWidget* window, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void mouseMove(QWidget* window, QPoint pos);
void mouseRelease(QWidget* window, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void mouseClick(QWidget* window, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void mouseDoubleClick(QWidget* window, QPoint pos);
// Points the cursor at a screen position (what polling timers read).
void setCursorPos(QPoint global);
// A click in the middle of a widget of a popover: the cursor rests there first, so that the
// popover's capture polling hands the mouse to the widget, as it does for a real pointer.
void clickAfterRest(QWidget* widget);
// Runs fn once the event loop runs (inside a modal loop started right after).
void whenIdle(std::function<void()> fn);

// The visible top-level window of type T, or none.
template <class T> T* visibleTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<T*>(w); window && window->isVisible())
            return window;
    return nullptr;
}
// Runs fn once find() gives a window (polled on the event loop, for at most 5 s; then fn gets
// null, so a test that waits for a window never hangs). With a context the polling ends with it.
template <class T>
void whenShown(std::function<T*()> find, std::function<void(T*)> fn, QObject* context = nullptr)
{
    auto tries = std::make_shared<int>(0);
    // Without a context the application owns it: a timer whose deferred delete never ran (a
    // test ending inside a modal loop) goes with the application, not into the leak report.
    auto timer = new QTimer(context ? context : QCoreApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, find, fn] {
        T* found = find();
        if (!found && ++*tries < 500)
            return;
        timer->stop();
        timer->deleteLater();
        fn(found);
    });
    timer->start();
}
// Once the event loop runs (inside the modal loop of a drag window): moves the cursor through
// the screen points over the window that `window` gives then, and releases at the last point.
void dragThroughWhenIdle(std::function<QWidget*()> window, std::vector<QPoint> path);

} // namespace zyntest
