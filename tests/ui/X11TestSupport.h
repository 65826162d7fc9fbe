#pragma once
// Real input on a real X server for the toolkit's tests: xdotool command lines, and a fixture that
// skips without the xcb platform or xdotool (scripts/x11-check provides both on Xvfb).
#include "ToolkitTestSupport.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace zyntest
{

// True on the xcb platform with xdotool at hand.
inline bool canSendRealInput()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// One xdotool command line; the events it makes wait in the X server until the loop runs.
inline void xdotool(const QStringList& args)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
    pumpEvents(150);
}

// xdotool's words that move the pointer to a screen point.
inline QStringList pointerTo(QPoint p)
{
    return { "mousemove", QString::number(p.x()), QString::number(p.y()) };
}

class X11Test : public ToolkitTest
{
protected:
    // Derived fixtures return at once when IsSkipped() after this.
    void SetUp() override
    {
        if (!canSendRealInput())
            GTEST_SKIP() << "needs an X server (xcb) and xdotool";
        ToolkitTest::SetUp();
    }
};

} // namespace zyntest
