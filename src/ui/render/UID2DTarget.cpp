/*
 * Keeps the image that drawing goes into and opens a painter on it for the length of one frame. An
 * image must be created first, then each frame runs from beginDraw to endDraw. The open painter is
 * itself the drawing state: while it exists, create and resize are refused, so the pixels cannot
 * be replaced under it.
 */
#include "ui/render/UID2DTarget.h"

#include <QPainter>

#include <algorithm>

UID2DTarget::UID2DTarget() = default;
UID2DTarget::~UID2DTarget()
{
    if (m_painter)
        m_painter->end();
}

bool UID2DTarget::sizeAllowed(int width, int height)
{
    // The cast makes the product 64-bit. Both limits apply: 16384 x 4096 is exactly the largest
    // area and passes, 16384 x 4097 does not.
    return width > 0 && height > 0 && width <= kMaxSidePixels && height <= kMaxSidePixels
        && static_cast<long long>(width) * height <= kMaxAreaPixels;
}

bool UID2DTarget::create(int width, int height)
{
    if (m_painter)
        return false;
    m_image = QImage();
    if (!sizeAllowed(width, height))
        return false;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return false;
    image.fill(Qt::transparent);
    m_image = std::move(image);
    return true;
}

bool UID2DTarget::resize(int width, int height)
{
    if (m_painter)
        return false;
    // An unchanged size keeps the pixels as they are; only a real change goes through create and
    // starts transparent.
    if (width == m_image.width() && height == m_image.height())
        return true;
    return create(width, height);
}

bool UID2DTarget::beginDraw()
{
    if (m_painter || m_image.isNull())
        return false;
    m_painter = std::make_unique<QPainter>(&m_image);
    m_painter->setRenderHint(QPainter::Antialiasing, true);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    return true;
}

long UID2DTarget::endDraw()
{
    if (!m_painter)
        return kD2DErrWrongState;
    m_painter->end();
    m_painter.reset();
    return 0;
}

void UID2DTarget::clear(const D2DColor& colour)
{
    if (!m_painter)
        return;
    // Clear ignores the transform and blending, as a target's clear does.
    m_painter->save();
    m_painter->resetTransform();
    m_painter->setClipping(false);
    m_painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_painter->fillRect(m_image.rect(), toQColor(colour));
    m_painter->restore();
}

void UID2DTarget::setTransform(const QTransform& transform)
{
    if (m_painter)
        m_painter->setTransform(transform);
}

QTransform UID2DTarget::transform() const
{
    return m_painter ? m_painter->transform() : QTransform();
}

QColor toQColor(const D2DColor& c)
{
    // Out-of-range components are pulled to the nearest end, so 1.2 becomes 1.0.
    auto clamp = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
    return QColor::fromRgbF(clamp(c.r), clamp(c.g), clamp(c.b), clamp(c.a));
}
