/*
 * Checks that the startup window is frameless, paints its title bar and body in different shades,
 * and disappears when its close button is pressed.
 */
#include "app/StartupWindow.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

TEST(StartupWindow, RendersFramelessWithItsTitleBar)
{
    StartupWindow window;
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    QImage image = zyntest::renderToPng(&window, "app-startup-window");
    ASSERT_EQ(image.size(), window.size());
    // Title bar and body are painted in their own shades.
    EXPECT_NE(image.pixel(200, 5), image.pixel(200, 300));
}

TEST(StartupWindow, CloseButtonClosesTheWindow)
{
    StartupWindow window;
    window.show();
    QApplication::processEvents();
    QPointF at = window.closeButtonRect().center();
    // No release follows, so the press alone must close the window. sendEvent delivers it before
    // returning.
    QMouseEvent press(
        QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
    EXPECT_FALSE(window.isVisible());
}
