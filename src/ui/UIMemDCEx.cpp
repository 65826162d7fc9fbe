#include "ui/UIMemDCEx.h"

#include <QPainter>

UIMemDCEx::UIMemDCEx(QPainter& target, QImage* bitmapSlot, const QRect& area)
    : m_target(target)
    , m_bitmap(bitmapSlot)
    , m_area(area)
{
    if (m_bitmap->isNull()) {
        *m_bitmap = QImage(
            std::max(1, area.width()), std::max(1, area.height()), QImage::Format_ARGB32_Premultiplied);
        // A new surface holds whatever the allocator left there; a first paint that does not
        // cover a pixel fully would blend with it.
        m_bitmap->fill(Qt::transparent);
    }
}

UIMemDCEx::~UIMemDCEx()
{
    // A straight copy, as a blit would do: the surface already holds every pixel of the area.
    const QPainter::CompositionMode old = m_target.compositionMode();
    m_target.setCompositionMode(QPainter::CompositionMode_Source);
    m_target.drawImage(m_area.topLeft(), *m_bitmap, QRect(m_area.topLeft(), m_area.size()));
    m_target.setCompositionMode(old);
}
