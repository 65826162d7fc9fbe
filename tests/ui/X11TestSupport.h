#pragma once
// Real input for the x11-labelled toolkit tests: xdotool commands against the X server the xcb
// platform talks to, and whether the test can run at all.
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

inline QStringList pointerTo(QPoint p)
{
    return { "mousemove", QString::number(p.x()), QString::number(p.y()) };
}

} // namespace zyntest
