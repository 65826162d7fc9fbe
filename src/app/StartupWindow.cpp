/*
 * Paints a frameless window with a title bar and a close cross, and does the dragging and closing
 * a system frame would do. closeButtonRect() serves both painting and hit testing, so the cross
 * and its click area cannot drift apart. A left press in the title bar starts a drag that lasts
 * until a button is released.
 */
#include "app/StartupWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

StartupWindow::StartupWindow()
{
    setWindowTitle(QStringLiteral("zynClient"));
    resize(960, 600);
    setMinimumSize(320, 200);
}

QRect StartupWindow::closeButtonRect() const
{
    return QRect(width() - kTitleHeightPx - 4, 0, kTitleHeightPx + 4, kTitleHeightPx);
}

void StartupWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x1b, 0x1e, 0x24));
    p.fillRect(QRect(0, 0, width(), kTitleHeightPx), QColor(0x26, 0x2a, 0x33));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0xd8, 0xdc, 0xe4));
    p.drawText(QRect(12, 0, width() - 60, kTitleHeightPx), Qt::AlignVCenter | Qt::AlignLeft, windowTitle());
    // The 36 by 32 button area shrinks by 12 at the sides and 10 above and below, which leaves a
    // 12 by 12 square for the cross.
    QRect close = closeButtonRect().adjusted(12, 10, -12, -10);
    p.setPen(QPen(QColor(0xd8, 0xdc, 0xe4), 2));
    p.drawLine(close.topLeft(), close.bottomRight());
    p.drawLine(close.topRight(), close.bottomLeft());
    p.setPen(QColor(0x4a, 0x50, 0x5c));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void StartupWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Tested before the drag, because the button lies inside the title bar.
    if (closeButtonRect().contains(event->position().toPoint())) {
        close();
        return;
    }
    if (event->position().y() < kTitleHeightPx) {
        m_dragging = true;
        // The grabbed point relative to the window's corner; subtracting it on each move keeps
        // that point under the pointer.
        m_dragOffset = event->globalPosition().toPoint() - pos();
        setCapture();
    }
}

void StartupWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void StartupWindow::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
    releaseCapture();
}

void StartupWindow::keyPressEvent(QKeyEvent* event)
{
    // Alt+F4 closes the main window, as on the original desktop.
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier))
        close();
}
