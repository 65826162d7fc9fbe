/*
 * Keeps a list of analyzer items behind one lock and supplies the surface and geometry for drawing
 * over a picture. Each list method locks only for its own step, so an index or count can be out of
 * date by the next call. Drawing goes through MTOverlaySurface: begin, draw into the returned
 * renderer, then end.
 */
#include "thermal/MTAnalyzerItems.h"

#include "shapes/UIShapeDrawer.h"
#include "ui/render/UID2D.h"

#include <QPainter>

MTOverlaySurface::MTOverlaySurface() = default;
MTOverlaySurface::~MTOverlaySurface() = default;

UID2D* MTOverlaySurface::begin(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // The surface is kept between frames and rebuilt only when the size changes. A failed create
    // drops it, so the next call tries again.
    if (!m_d2d || m_d2d->width() != width || m_d2d->height() != height) {
        m_d2d = std::make_unique<UID2D>();
        if (!m_d2d->create(width, height)) {
            m_d2d.reset();
            return nullptr;
        }
    }
    if (!m_d2d->beginDraw())
        return nullptr;
    m_d2d->clear({ 0, 0, 0, 0 });
    return m_d2d.get();
}

void MTOverlaySurface::end(QPainter& painter, float left, float top)
{
    // Requires a begin that returned a renderer. Drawing must be ended before the pixels are read.
    m_d2d->endDraw();
    painter.drawImage(QPointF(left, top), m_d2d->pixels());
}

MTOverlayGeometry MTOverlayGeometry::from(const MTAnalyzerBox& picture, const MTAnalyzerBox& visible)
{
    MTOverlayGeometry g;
    g.left = picture.left;
    g.top = picture.top;
    g.width = picture.right - picture.left;
    g.height = picture.bottom - picture.top;
    const float extent = visible.right - visible.left;
    // visible is in fractions of the picture. For a picture 400 wide showing 0.25 to 0.75, the
    // zoom is 2 and offsetX is 400 x 0.25 x 2 = 200. The horizontal extent alone sets the zoom; an
    // empty one gives 1.
    g.zoom = extent > 0.0f ? 1.0f / extent : 1.0f;
    g.offsetX = g.width * visible.left * g.zoom;
    g.offsetY = g.height * visible.top * g.zoom;
    return g;
}

MTAnalyzerItems::~MTAnalyzerItems()
{
    std::lock_guard guard(m_lock);
    m_items.clear();
}

void MTAnalyzerItems::setFrameSize(int width, int height)
{
    std::lock_guard guard(m_lock);
    m_frameWidth = width;
    m_frameHeight = height;
    for (auto& item : m_items) {
        item->frameWidth = width;
        item->frameHeight = height;
    }
}

int MTAnalyzerItems::itemCount() const
{
    std::lock_guard guard(m_lock);
    return int(m_items.size());
}

MTVideoAnalyzerItem* MTAnalyzerItems::itemAt(int index) const
{
    std::lock_guard guard(m_lock);
    // The list keeps ownership, so the pointer is good only until the item is removed.
    return index >= 0 && index < int(m_items.size()) ? m_items[std::size_t(index)].get() : nullptr;
}

void MTAnalyzerItems::removeItemAt(int index)
{
    std::lock_guard guard(m_lock);
    if (index >= 0 && index < int(m_items.size()))
        m_items.erase(m_items.begin() + index);
}

void MTAnalyzerItems::clearItems()
{
    std::lock_guard guard(m_lock);
    m_items.clear();
}

bool MTAnalyzerItems::moveItem(int from, int to)
{
    std::lock_guard guard(m_lock);
    const int n = int(m_items.size());
    if (from < 0 || from >= n || to < 0 || to >= n)
        return false;
    auto moved = std::move(m_items[std::size_t(from)]);
    m_items.erase(m_items.begin() + from);
    // to is the position in the finished list: moving 0 to 2 in A B C D gives B C A D.
    m_items.insert(m_items.begin() + to, std::move(moved));
    return true;
}

int MTAnalyzerItems::indexOfShape(const UIShapeDrawer* shape) const
{
    std::lock_guard guard(m_lock);
    // Compares addresses, not contents; -1 means no item holds this shape.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->shape.get() == shape)
            return int(i);
    return -1;
}

int MTAnalyzerItems::frameWidth() const
{
    std::lock_guard guard(m_lock);
    return m_frameWidth;
}

int MTAnalyzerItems::frameHeight() const
{
    std::lock_guard guard(m_lock);
    return m_frameHeight;
}

MTOverlayGeometry MTAnalyzerItems::overlayGeometry() const
{
    std::lock_guard guard(m_lock);
    // Returned as a copy, so the caller can use it after the lock is released.
    return m_overlay;
}
