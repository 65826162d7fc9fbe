/*
 * Gives tests a private settings folder and synthetic mouse input. The mouse functions translate a
 * widget's point into its top-level window and send the event to that window, so Qt picks the
 * receiving widget as it does for real input. What must act inside a modal loop is queued with
 * whenIdle() before the loop starts; the pump functions run events from the test's own code.
 */
#include "support/UiTestSupport.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace zyntest
{

void UserFolderTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_hadOld = qEnvironmentVariableIsSet("ZYNCLIENT_HOME");
    m_old = qgetenv("ZYNCLIENT_HOME");
    qputenv("ZYNCLIENT_HOME", m_dir.path().toLocal8Bit());
}

void UserFolderTest::TearDown()
{
    // Destroying the settings writes pending changes, which needs the folder; m_dir goes only with
    // the fixture.
    m_profile.reset();
    if (m_hadOld)
        qputenv("ZYNCLIENT_HOME", m_old);
    else
        qunsetenv("ZYNCLIENT_HOME");
}

QSettings& UserFolderTest::profile()
{
    if (!m_profile)
        m_profile = std::make_unique<QSettings>(m_dir.path() + "/profile.ini", QSettings::IniFormat);
    return *m_profile;
}

void pumpEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    // Runs at least once, so 0 still handles what is pending.
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

namespace
{

// The top-level window and the point in its coordinates.
std::pair<QWindow*, QPoint> target(QWidget* w, QPoint pos)
{
    // windowHandle() is null until the native window exists, so the widget must have been shown
    // before.
    QWidget* top = w->window();
    return { top->windowHandle(), w->mapTo(top, pos) };
}

} // namespace

void mousePress(QWidget* window, QPoint pos, Qt::MouseButton button)
{
    auto [w, p] = target(window, pos);
    QTest::mousePress(w, button, Qt::NoModifier, p);
}

void mouseMove(QWidget* window, QPoint pos)
{
    auto [w, p] = target(window, pos);
    QTest::mouseMove(w, p);
}

void mouseRelease(QWidget* window, QPoint pos, Qt::MouseButton button)
{
    auto [w, p] = target(window, pos);
    QTest::mouseRelease(w, button, Qt::NoModifier, p);
}

void mouseClick(QWidget* window, QPoint pos, Qt::MouseButton button)
{
    mousePress(window, pos, button);
    mouseRelease(window, pos, button);
}

void mouseDoubleClick(QWidget* window, QPoint pos)
{
    auto [w, p] = target(window, pos);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, p);
}

void setCursorPos(QPoint global)
{
    QCursor::setPos(global);
    QCoreApplication::processEvents();
}

void whenIdle(std::function<void()> fn)
{
    QTimer::singleShot(0, std::move(fn));
}

void clickAfterRest(QWidget* widget)
{
    const QPoint centre = widget->rect().center();
    setCursorPos(widget->mapToGlobal(centre));
    // Time for polling timers to see the cursor at rest. The first move then goes 2 pixels to the
    // left, so that the second is a real change of position.
    pumpEvents(150);
    mouseMove(widget, centre - QPoint(2, 0));
    mouseMove(widget, centre);
    mouseClick(widget, centre);
}

void dragThroughWhenIdle(std::function<QWidget*()> window, std::vector<QPoint> path)
{
    whenIdle([window = std::move(window), path = std::move(path)] {
        // Asked for only now, because the window may not exist yet when this is queued. A failed
        // ASSERT leaves just this lambda.
        QWidget* w = window();
        ASSERT_NE(w, nullptr);
        ASSERT_FALSE(path.empty());
        for (const QPoint& g : path) {
            setCursorPos(g);
            // Mapped anew for each point, since the window may move while it is dragged.
            mouseMove(w, w->mapFromGlobal(g));
        }
        mouseRelease(w, w->mapFromGlobal(path.back()));
    });
}

} // namespace zyntest
