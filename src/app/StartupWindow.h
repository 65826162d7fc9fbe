#pragma once
// The program's first window: a frameless, self-drawn window with its own title bar.
// Closing it ends the application.
#include "platform/Window.h"

class StartupWindow : public platform::Window {
public:
    StartupWindow();

    static constexpr int kTitleHeightPx = 32;
    QRect closeButtonRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint m_dragOffset;
    bool m_dragging = false;
};
