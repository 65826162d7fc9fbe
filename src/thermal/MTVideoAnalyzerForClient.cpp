/*
 * Keeps the regions of live events and draws them over a tile. applyEvent, on the event reader's
 * thread, adds a region or updates a running one; drawOverlay clears out expired regions and draws
 * the rest. Both work on m_active under m_lock. Items that leave m_active go to one of two stacks
 * by shape kind, from which applyEvent takes them again before it creates new ones.
 */
#include "thermal/MTVideoAnalyzerForClient.h"

#include "server/MTEventItem.h"
#include "shapes/UIShapeDrawer.h"
#include "thermal/XARVideoAnalyzerItem.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace
{
constexpr std::uint8_t kEllipseRegion = 3;

// An item without a shape counts as a rectangle.
bool isEllipse(const MTVideoAnalyzerItem& item)
{
    return item.shape && item.shape->type == UIShapeDrawer::kTypeOval;
}
} // namespace

MTVideoAnalyzerForClient::MTVideoAnalyzerForClient(WallClock wallClock)
    : m_wallClock(wallClock ? std::move(wallClock) : WallClock([] { return std::int64_t(std::time(nullptr)); }))
{
}

MTVideoAnalyzerForClient::~MTVideoAnalyzerForClient()
{
    resetItems();
}

// Drops the regions on show as well as the items waiting for reuse, so the next event starts with
// a new item.
void MTVideoAnalyzerForClient::resetItems()
{
    std::lock_guard guard(m_lock);
    m_active.clear();
    m_recycledRects.clear();
    m_recycledEllipses.clear();
}

// Call with m_lock held and an item already moved out of m_active. Sorting by shape type lets
// applyEvent reuse the shape as it is.
void MTVideoAnalyzerForClient::recycle(ItemPtr item)
{
    (isEllipse(*item) ? m_recycledEllipses : m_recycledRects).push_back(std::move(item));
}

// Type, start time and sub id together identify a running region. An update changes just its end
// state and duration; the bounds stay those of the first event. An ended region no longer matches,
// so a further event with the same identity gets a region of its own.
void MTVideoAnalyzerForClient::applyEvent(const MTEventItem& event)
{
    std::lock_guard guard(m_lock);
    for (auto& item : m_active) {
        if (!item->ended && item->eventType == event.type && item->eventStart == event.startTime
            && item->itemIndex == int(event.subId)) {
            item->ended = event.active == 0;
            item->eventDuration = event.duration;
            return;
        }
    }
    // Checked after the search, since updating a known region needs no coordinates. The clamp
    // below would not turn a NaN into a usable one.
    const float values[4] = { event.regionX, event.regionY, event.regionWidth, event.regionHeight };
    if (!std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); }))
        return;
    if (m_active.size() >= kMaxRegions) {
        // New regions are appended, so this finds the longest-held ended region and, if none has
        // ended, the longest-held of all.
        auto victim = std::find_if(m_active.begin(), m_active.end(), [](const ItemPtr& i) { return i->ended; });
        if (victim == m_active.end())
            victim = m_active.begin();
        ItemPtr out = std::move(*victim);
        m_active.erase(victim);
        recycle(std::move(out));
    }
    const bool ellipse = event.regionShape == kEllipseRegion;
    auto& stack = ellipse ? m_recycledEllipses : m_recycledRects;
    ItemPtr item;
    if (!stack.empty()) {
        item = std::move(stack.back());
        stack.pop_back();
    } else {
        item = std::make_unique<MTVideoAnalyzerForClientItem>();
        item->shape = UIShapeDrawer::createOfType(ellipse ? UIShapeDrawer::kTypeOval : UIShapeDrawer::kTypeRect);
        XARVideoAnalyzerItem::setThermalMarkers(*item->shape);
    }
    // Each value is clamped by itself: -0.2 becomes 0 and 1.4 becomes 1.
    auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    item->shape->setBounds(unit(values[0]), unit(values[1]), unit(values[2]), unit(values[3]));
    // A reused item still carries its former event's values, so every event field has to be set
    // again here.
    item->ended = event.active == 0;
    item->eventType = event.type;
    item->eventStart = event.startTime;
    item->itemIndex = event.subId;
    item->eventDuration = event.duration;
    item->frameWidth = m_frameWidth;
    item->frameHeight = m_frameHeight;
    m_active.push_back(std::move(item));
}

// Call with m_lock held. A region that started at 1000 and lasted 30 seconds stays through 1030
// and goes at 1031; one that has not ended stays whatever its duration. The order of the others is
// kept, which applyEvent relies on to find the oldest.
void MTVideoAnalyzerForClient::prune(std::int64_t now)
{
    std::vector<ItemPtr> kept;
    for (auto& item : m_active) {
        if (item->ended && item->eventStart + item->eventDuration < now)
            recycle(std::move(item));
        else
            kept.push_back(std::move(item));
    }
    m_active.swap(kept);
    m_lastPrune = now;
}

void MTVideoAnalyzerForClient::drawOverlay(QPainter& p, const MTAnalyzerBox& box, const MTAnalyzerBox& picture,
    const MTAnalyzerBox& zoom, bool singleView, const MTOverlayTools& tools)
{
    const MTOverlayGeometry g = MTOverlayGeometry::from(picture, zoom);
    const std::int64_t now = m_wallClock();
    std::lock_guard guard(m_lock);
    m_overlay = g;
    // The clock counts whole seconds, so this runs at most once per second however many frames are
    // drawn.
    if (now != m_lastPrune)
        prune(now);
    if (m_active.empty())
        return;
    // Rounded up so that a fractional tile is not cut: a width of 200.4 gives a surface of 201.
    const int tileW = int(std::ceil(box.right - box.left)), tileH = int(std::ceil(box.bottom - box.top));
    UID2D* surface = m_surface.begin(tileW, tileH);
    if (!surface)
        return;
    std::vector<ShapeScreenRect> placed;
    for (auto& item : m_active) {
        // The surface begins at the tile's corner, so the tile's position is subtracted: a picture
        // at 110 in a tile at 100 starts at 10. The icons below add it back.
        item->shape->setCanvasGeometry(int(g.left - g.offsetX - box.left), int(g.top - g.offsetY - box.top),
            int(g.zoom * g.width), int(g.zoom * g.height), 1.0f);
        item->showValueLabels = singleView;
        placed.push_back(item->shape->drawD2D(*surface, false, true));
    }
    m_surface.end(p, box.left, box.top);
    if (!tools.drawEventIcon)
        return;
    // placed runs parallel to m_active, which the lock keeps unchanged. The icons go straight to
    // the painter after the surface was laid down, so they lie on top of the regions.
    for (std::size_t i = 0; i < m_active.size(); ++i)
        tools.drawEventIcon(p, box, placed[i].left + box.left, placed[i].top + box.top, m_active[i]->eventType);
}

// Returns copies that stay valid without the lock. Ended regions not yet pruned are included, with
// ended set.
std::vector<MTVideoAnalyzerForClient::Region> MTVideoAnalyzerForClient::activeRegions() const
{
    std::lock_guard guard(m_lock);
    std::vector<Region> out;
    for (const auto& item : m_active)
        out.push_back({ item->eventType, item->eventStart, item->itemIndex, isEllipse(*item), item->ended,
            item->shape->x, item->shape->y, item->shape->w, item->shape->h });
    return out;
}

std::size_t MTVideoAnalyzerForClient::recycledCount() const
{
    std::lock_guard guard(m_lock);
    return m_recycledRects.size() + m_recycledEllipses.size();
}
