#pragma once
// One paint's off-screen surface: the owner's kept bitmap (made on first use at the area's
// size) receives the drawing and is copied to the target when this object goes away, so a
// steady repaint allocates nothing.
#include <QImage>
#include <QRect>

class QPainter;

class UIMemDCEx {
public:
    UIMemDCEx(QPainter& target, QImage* bitmapSlot, const QRect& area);
    ~UIMemDCEx();
    UIMemDCEx(const UIMemDCEx&) = delete;
    UIMemDCEx& operator=(const UIMemDCEx&) = delete;

    QImage* bitmap() const { return m_bitmap; }

private:
    QPainter& m_target;
    QImage* m_bitmap;
    QRect m_area;
};
