/*
 * Keeps a weak pointer to the capturing widget, so a destroyed one reads as null; a hidden widget
 * is recorded but gets no mouse grab.
 */
#include "platform/MouseCapture.h"

#include <QPointer>
#include <QWidget>

namespace platform {
namespace {
QPointer<QWidget> g_capture;
}

void setCapture(QWidget* window)
{
    if (g_capture == window)
        return;
    releaseCapture();
    g_capture = window;
    if (window && window->isVisible())
        window->grabMouse();
}

void releaseCapture()
{
    if (g_capture) {
        QWidget* old = g_capture;
        g_capture = nullptr;
        old->releaseMouse();
    }
}

QWidget* captureWindow()
{
    return g_capture;
}

} // namespace platform
