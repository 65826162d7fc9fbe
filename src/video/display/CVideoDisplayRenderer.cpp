/*
 * Computes where tiles sit in the view and turns changes of layout, page, group and zoom into
 * start and end states for an animation. A tile's position is mapped to a slot, which differs only
 * in layouts 7 to 10, where a chosen position takes the big slot; the slot then indexes a table of
 * fractions that is scaled to view units. applyLayout ties this together: it records where tiles
 * start, stores the new layout, first position and group, works out where tiles end, then
 * refreshes visibility and decode boxes and drops any zoom. The zoom methods work in fractions of
 * the picture, after undoing the tile's rotation. Pixel sizes are divided by dpiScale to get view
 * units, so the size must be set before geometry is asked for.
 */
#include "video/display/CVideoDisplayRenderer.h"

#include "platform/Clock.h"
#include "server/CSetupData.h"
#include "server/CSetupDeviceGroup.h"
#include "video/display/VideoDisplayItem.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float k3 = 0.33333f, k23 = 0.66666f, k6 = 0.16666f, k56 = 0.83333f;

// Builds a c by c table row by row, so slot = row * c + column. The second offset doubles as the
// tile side, because the first tile starts at 0; steps needs at least c entries.
std::vector<DisplayRect> grid(int c, const std::vector<float>& steps)
{
    std::vector<DisplayRect> t;
    const float side = steps.size() > 1 ? steps[1] : 1.0f;
    for (int r = 0; r < c; ++r)
        for (int col = 0; col < c; ++col)
            t.push_back({ steps[col], steps[r], side, side });
    return t;
}

std::vector<DisplayRect> featuredTable(float big, const std::vector<float>& steps, float small)
{
    // Featured slot, then the right column top to bottom, then the bottom row left to right.
    std::vector<DisplayRect> t { { 0.0f, 0.0f, big, big } };
    // The small margin keeps the step that equals big out of the column even with float rounding;
    // that corner belongs to the bottom row, and would otherwise appear twice.
    for (float y : steps)
        if (y < big - 0.0001f)
            t.push_back({ big, y, small, small });
    for (float x : steps)
        t.push_back({ x, big, small, small });
    return t;
}

std::vector<std::vector<DisplayRect>> buildTables()
{
    // Indexed directly by layout code. Entries 0 and 11 stay empty, as the e-map layout 11 has no
    // fixed slots.
    std::vector<std::vector<DisplayRect>> t(12);
    t[1] = { { 0.0f, 0.0f, 1.0f, 1.0f } };
    t[2] = grid(2, { 0.0f, 0.5f });
    t[3] = grid(3, { 0.0f, k3, k23 });
    t[4] = grid(4, { 0.0f, 0.25f, 0.5f, 0.75f });
    t[5] = grid(5, { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f });
    t[6] = grid(6, { 0.0f, k6, k3, 0.5f, k23, k56 });
    t[7] = { { 0.0f, 0.0f, k23, k23 }, { k23, 0.0f, k3, k3 }, { k23, k3, k3, k3 }, { 0.0f, k23, k3, k3 },
        { k3, k23, k3, k3 }, { k23, k23, k3, k3 } };
    t[8] = featuredTable(0.75f, { 0.0f, 0.25f, 0.5f, 0.75f }, 0.25f);
    t[9] = featuredTable(0.8f, { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f }, 0.2f);
    t[10] = featuredTable(k56, { 0.0f, k6, k3, 0.5f, k23, k56 }, k6);
    return t;
}

// Stands for "no place": given to tiles that are not placed or have no valid e-map item.
const DisplayRect kZero {};
} // namespace

// The tables are built once, on first use, and live as long as the program, so callers may keep
// the reference. Codes outside 1 to 10 give an empty table.
const std::vector<DisplayRect>& layoutRects(int code)
{
    static const std::vector<std::vector<DisplayRect>> tables = buildTables();
    static const std::vector<DisplayRect> none;
    return code >= 1 && code <= 10 ? tables[code] : none;
}

// Must agree with the table sizes, since slots are taken modulo this count and used as table
// indexes. Layout 3 gives 9 and layout 9 gives 2 * 9 - 8 = 10; layout 11 gives 0, so callers must
// check before dividing.
int layoutTileCount(int code)
{
    if (code < 1 || code > 10)
        return 0;
    return code <= 6 ? code * code : 2 * code - 8;
}

D2DRectF fitPictureRect(const D2DRectF& box, int rotation, int aspectMode, int streamWidth,
    int streamHeight, int bitmapWidth, int bitmapHeight, bool hasBitmap)
{
    D2DRectF b = box;
    // An odd rotation is a quarter turn, so width and height swap around the same centre: a box
    // 0,0 to 200,100 becomes 50,-50 to 150,150, which covers the original box once turned.
    if (rotation & 1) {
        const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
        const float hw = box.height() / 2, hh = box.width() / 2;
        b = { cx - hw, cy - hh, cx + hw, cy + hh };
    }
    if (aspectMode == 0 || !hasBitmap)
        return b;
    float r;
    switch (aspectMode) {
    case 1:
        // A stream that has not announced its size keeps the picture's own ratio.
        r = streamWidth > 0 && streamHeight > 0 ? float(streamWidth) / float(streamHeight)
                                                : float(bitmapWidth) / float(std::max(1, bitmapHeight));
        break;
    case 2:
        r = 4.0f / 3.0f;
        break;
    case 3:
        r = 16.0f / 9.0f;
        break;
    default:
        r = float(bitmapWidth) / float(std::max(1, bitmapHeight));
        break;
    }
    // Written as a negated test so that a NaN ratio is caught too, along with zero and negative
    // ones.
    if (!(r > 0.0f))
        return b;
    const float w = b.width(), h = b.height();
    // The box is wider than the picture, so the height is kept and the sides are left free: 200 by
    // 100 at 4:3 gives a width of 133.3 starting 33.3 in. Testing h first avoids dividing by zero.
    if (h > 0 && w / h > r) {
        const float nw = h * r;
        const float l = b.left + (w - nw) / 2;
        return { l, b.top, l + nw, b.bottom };
    }
    // The box is too tall, so the width is kept and the picture is centred vertically: 100 by 100
    // at 16:9 gives a height of 56.25, starting 21.875 down.
    const float nh = w / r;
    const float t = b.top + (h - nh) / 2;
    return { b.left, t, b.right, t + nh };
}

CVideoDisplayRenderer::CVideoDisplayRenderer() = default;
CVideoDisplayRenderer::~CVideoDisplayRenderer() = default;

// Shares ownership of the setup. A null setup is allowed; showFps then keeps its last value.
void CVideoDisplayRenderer::setSetup(std::shared_ptr<const CSetupData> setup)
{
    m_setup = std::move(setup);
    if (m_setup)
        showFps = m_setup->base.showFps;
}

// View units are pixels divided by the scale: 1920 pixels at 1.5 give a viewWidth of 1280. A scale
// of zero or less counts as 1.
void CVideoDisplayRenderer::setPixelSize(int w, int h, float dpi)
{
    pixelWidth = w;
    pixelHeight = h;
    dpiScale = dpi > 0.0f ? dpi : 1.0f;
    viewWidth = float(w) / dpiScale;
    viewHeight = float(h) / dpiScale;
}

// Sizes the page tables and the wrap of automatic switching. Without a setup, or with no channels
// in it, 256 is assumed so the result stays positive.
int CVideoDisplayRenderer::highestChannelNumber() const
{
    const int n = m_setup ? m_setup->highestChannelId : 0;
    return n > 0 ? n : 256;
}

// The setup goes in first because the page tables depend on its highest channel. Featured choices
// made earlier are discarded: each page starts again with its first position in the big slot.
void CVideoDisplayRenderer::create(int w, int h, std::shared_ptr<const CSetupData> setup)
{
    setSetup(std::move(setup));
    setPixelSize(w, h, dpiScale);
    rebuildOverlayBitmaps();
    buildEmapGeometry(m_emapGroup, dpiScale, emapZoom);
    featuredPositions.clear();
    const int highest = highestChannelNumber();
    for (int layout = 7; layout <= 10; ++layout) {
        const int n = layoutTileCount(layout);
        auto& pages = featuredPositions[layout];
        // One page more than the whole division, so the page holding position highest exists: 256
        // channels with 6 tiles give 43 pages, the last starting at 252.
        pages.resize(highest / n + 1);
        for (std::size_t j = 0; j < pages.size(); ++j)
            pages[j] = int(j) * n;
    }
}

// Returns the absolute position, not an offset in the page, that fills the big slot.
int CVideoDisplayRenderer::featuredOf(int layout, int page) const
{
    const int n = layoutTileCount(layout);
    auto it = featuredPositions.find(layout);
    if (page < 0 || it == featuredPositions.end() || page >= int(it->second.size()))
        return page * n; // pages beyond the tables keep their first position in the big slot
    return it->second[page];
}

bool CVideoDisplayRenderer::horizontalPaging(bool layoutChanged) const
{
    if (!m_setup)
        return false;
    return layoutChanged ? m_setup->base.animateLayoutChangeHorizontally
                         : m_setup->base.animatePageMoveHorizontally;
}

// Returns null for an index outside the setup's groups, which includes the -1 used for "no group".
// The pointer is owned by the setup and must not outlive it.
const CSetupDeviceGroup* CVideoDisplayRenderer::groupAt(int index) const
{
    if (!m_setup || index < 0 || index >= int(m_setup->groups.size()))
        return nullptr;
    return m_setup->groups[index].get();
}

// Takes pixels and returns the slot within the page, or -1 when nothing is hit. Dividing by the
// pixel size gives table fractions directly, so the dpi scale plays no part; outRect receives
// fractions as well.
int CVideoDisplayRenderer::tileAt(float px, float py, D2DRectF* outRect) const
{
    if (layoutCode == 11 || pixelWidth <= 0 || pixelHeight <= 0)
        return -1;
    const float x = px / float(pixelWidth), y = py / float(pixelHeight);
    const auto& table = layoutRects(layoutCode);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const DisplayRect& e = table[i];
        // Right and bottom edges are excluded, so a point on a shared edge goes to one tile.
        if (x >= e.x && x < e.x + e.width && y >= e.y && y < e.y + e.height) {
            if (outRect)
                *outRect = d2dRectOf(e);
            return int(i);
        }
    }
    return -1;
}

// Also gives rectangles for slots on other pages, which lie whole view widths or heights away so
// that pages can slide. With 4 tiles and first position 0, slot 5 has index 1 on the next page;
// paging horizontally, its x is (1 + 0.5) * viewWidth.
DisplayRect CVideoDisplayRenderer::tileRect(
    int slot, int firstPosition, const std::vector<DisplayRect>& table, int count, bool layoutChanged) const
{
    if (count <= 0 || table.empty())
        return kZero;
    // The second modulo keeps the index in range for negative slots: -5 with 4 tiles gives 3.
    const int index = ((slot % count) + count) % count;
    // Negative slots are numbered so that -1 to -n fall on page 0 and -n-1 to -2n on page -1.
    // applyLayout subtracts an extra n to suit this when the last page slides out; change the two
    // together.
    const int slotPage = slot >= 0 ? slot / count : (slot + 1) / count;
    const int pageOffset = slotPage - firstPosition / count;
    const DisplayRect& e = table[std::min<std::size_t>(index, table.size() - 1)];
    DisplayRect r { e.x * viewWidth, e.y * viewHeight, e.width * viewWidth, e.height * viewHeight };
    // Just one axis is shifted by whole pages; the other keeps the value from the table.
    if (horizontalPaging(layoutChanged))
        r.x = (float(pageOffset) + e.x) * viewWidth;
    else
        r.y = (float(pageOffset) + e.y) * viewHeight;
    return r;
}

// The featured position moves to the page's first slot and those before it shift up by one. With 6
// tiles and position 8 featured on page 1, position 8 goes to slot 6, 6 to 7 and 7 to 8, while 9
// stays. Inside a group, positions and slots are the same. It reads the current group field, so
// its result can change once applyLayout stores a new group.
int CVideoDisplayRenderer::slotOfPosition(int layout, int position) const
{
    if (position < 0)
        return -1;
    if (layout < 7 || layout > 10 || group != -1)
        return position;
    const int n = layoutTileCount(layout);
    const int page = position / n;
    const int f = featuredOf(layout, page);
    if (position == f)
        return page * n;
    if (position < f)
        return position + 1;
    return position;
}

// The inverse of slotOfPosition for the page that first is on; the slot is absolute and must
// belong to that page. With position 8 featured on the page starting at 6, slot 6 gives 8, 7 gives
// 6 and 9 stays 9.
int CVideoDisplayRenderer::positionOfSlot(int slot) const
{
    if (layoutCode < 7 || layoutCode > 10 || group != -1)
        return slot;
    const int n = layoutTileCount(layoutCode);
    const int f = featuredOf(layoutCode, first / n);
    if (slot % n == 0)
        return f;
    return slot <= f ? slot - 1 : slot;
}

// The same inverse with both numbers relative to the page, taking first as the page's start. With
// first 6 and position 8 featured, slots 0, 1, 2, 3 give 2, 0, 1, 3.
int CVideoDisplayRenderer::pagePositionOfSlot(int slotInPage) const
{
    if (layoutCode < 7 || layoutCode > 10 || group != -1)
        return slotInPage;
    const int n = layoutTileCount(layoutCode);
    const int f = featuredOf(layoutCode, first / n);
    if (slotInPage == 0)
        return f - first;
    return first + slotInPage <= f ? slotInPage - 1 : slotInPage;
}

// Item rectangles are fractions of the map. The zoom scales the map's size but not its origin, so
// emapView.x and y must already hold the origin for the current zoom.
D2DRectF CVideoDisplayRenderer::emapRectToView(const DisplayRect& r) const
{
    const float w = emapZoom * emapView.width, h = emapZoom * emapView.height;
    return { w * r.x + emapView.x, h * r.y + emapView.y, w * (r.x + r.width) + emapView.x,
        h * (r.y + r.height) + emapView.y };
}

DisplayRect CVideoDisplayRenderer::emapItemRect(const CSetupEmapItem& item) const
{
    float y = item.videoY, h = item.videoHeight;
    // Until the fitted height is settled, the configured box is used as it stands.
    if (!item.aspectFixPending.load()) {
        const float fitted = item.fittedVideoHeight.load();
        if (fitted > 0.0f) {
            // A window whose shortened box would end above the camera keeps its bottom edge
            // instead of its top. With videoY 0.1, height 0.3, camY 0.5 and a fitted height of
            // 0.2, y becomes 0.2 and the bottom stays at 0.4.
            if (item.videoY + fitted < item.camY)
                y = item.videoY + (item.videoHeight - fitted);
            h = fitted;
        }
    }
    const D2DRectF b = emapRectToView({ item.videoX, y, item.videoWidth, h });
    return { b.left, b.top, b.width(), b.height() };
}

// Sets the from and to rectangles and alphas of the tiles; it does not start the animation.
// featured is a position for the big slot, or -1 to leave it alone. Returns false when nothing was
// asked to change; passing a featured position counts as a change even if it was already set.
bool CVideoDisplayRenderer::applyLayout(Tiles& tiles, int L, int F, int G, int featured)
{
    previousEmapZoom = emapZoom;
    previousEmapView = emapView;
    const int L0 = layoutCode, F0 = first, G0 = group;
    previousLayoutCode = L0;
    previousGroup = G0;
    // Saved before it is cleared, because leaving the single view needs to know which tile filled
    // it.
    VideoDisplayItem* T0 = transitionTile;
    transitionTile = nullptr;
    emapLabelAlphaFrom = emapLabelAlphaTo = 0.0f;
    const int n = layoutTileCount(L);
    const auto& table = layoutRects(L);
    const int n0 = layoutTileCount(L0);
    const auto& table0 = layoutRects(L0);
    const bool layoutChanged = L != L0;
    // Automatic switching that returns to the first page should look like moving forward, so the
    // first page is treated as following the last one.
    const bool wrap = autoSwitchActive && F == 0 && n > 0;
    const int highest = highestChannelNumber();
    // Rounded up to whole pages: 10 channels with 4 tiles give 12, so the last page starts at 8.
    const int total = n > 0 ? n * ((highest + n - 1) / n) : 0;
    const int lastPage = total - n;
    const bool sameGroup = G == G0;
    const DisplayRect whole = wholeView();
    auto itemOf = [](const VideoDisplayItem& t) -> const CSetupEmapItem* {
        return t.emapItem && t.emapItem->valid ? t.emapItem : nullptr;
    };

    // 1. Where each tile starts.
    for (auto& tp : tiles) {
        VideoDisplayItem& t = *tp;
        const int pos = t.position.load();
        const bool placed = pos >= 0;
        t.fromRect = kZero;
        t.fromAlpha = 0.0f;
        // Leaving the single view: its tile shrinks from the whole view, while the others fade in
        // from their places in the new layout.
        if (sameGroup && L0 == 1 && L != 1) {
            if (&t == T0) {
                transitionTile = &t;
                t.fromRect = whole;
                t.fromAlpha = 1.0f;
            } else if (placed) {
                if (L == 11)
                    t.fromRect = itemOf(t) ? emapItemRect(*itemOf(t)) : kZero;
                else
                    t.fromRect = tileRect(slotOfPosition(L, pos), F0, table, n, layoutChanged);
            }
        } else if (sameGroup && L0 == 11) {
            if (G == -1) {
                if (placed)
                    t.fromRect = tileRect(pos, F, table, n, false);
            } else if (itemOf(t)) {
                t.fromRect = emapItemRect(*itemOf(t));
                t.fromAlpha = 1.0f;
            }
            emapLabelAlphaFrom = 1.0f;
        } else if (sameGroup) {
            if (placed) {
                const int slot = slotOfPosition(L0, pos);
                t.fromAlpha = 1.0f;
                // The incoming first page starts one page beyond the last. With 4 tiles and 256
                // channels, slot 0 starts as slot 256, one page after the one at 252; pages in
                // between get no rectangle and so do not sweep across the view.
                if (wrap && slot < n)
                    t.fromRect = tileRect(total + slot, F0, table0, n0, layoutChanged);
                else if (wrap && slot >= n && slot < lastPage)
                    t.fromRect = kZero;
                else
                    t.fromRect = tileRect(slot, F0, table0, n0, layoutChanged);
            }
        } else if (L != 11) {
            t.toRect = kZero;
            t.toAlpha = 0.0f;
            if (placed) {
                const DisplayRect r = L == 1
                    ? tileRect(slotOfPosition(1, pos), F, layoutRects(1), 1, layoutChanged)
                    : tileRect(slotOfPosition(L, pos), F, table, n, layoutChanged);
                // When the group changes, a tile has no meaningful path from its old place, so
                // start and end are the same and it fades in there. Step 4 is skipped in that
                // case, which is why the end state is set here.
                t.fromRect = t.toRect = r;
                t.toAlpha = 1.0f;
                if (L == 1) {
                    t.toAlpha = slotOfPosition(1, pos) == F ? 1.0f : 0.0f;
                    if (slotOfPosition(1, pos) == F)
                        transitionTile = &t;
                }
            }
        } else {
            t.toRect = kZero;
            t.toAlpha = 0.0f;
            if (itemOf(t)) {
                t.fromRect = t.toRect = emapItemRect(*itemOf(t));
                t.toAlpha = 1.0f;
            }
            emapLabelAlphaTo = 1.0f;
        }
    }

    // 2. The featured position of the new page.
    if (featured != -1 && L >= 7 && L <= 10 && F >= 0) {
        // Done after step 1, so a tile's start comes from the old featured choice and its end from
        // the new one; within a group-less layout that makes the two tiles visibly trade places.
        auto& pages = featuredPositions[L];
        const std::size_t page = std::size_t(F / n);
        // The page may lie beyond the table made by create; the added pages get their first
        // position as the default.
        if (pages.size() <= page) {
            const std::size_t old = pages.size();
            pages.resize(page + 1);
            for (std::size_t j = old; j < pages.size(); ++j)
                pages[j] = int(j) * n;
        }
        pages[page] = featured;
    }

    // 3. The result.
    const bool changed = !(L == L0 && F == F0 && G == G0 && featured == -1);
    // Stored after the start states are known and before the end states, because slotOfPosition
    // and updateDecodeSizes read these fields.
    layoutCode = L;
    first = F;
    group = G;

    // Into the single view: the tile at the first position fills it; coming from slots of a
    // layout, every other placed tile fades out in its slot.
    const auto showSingle = [&](VideoDisplayItem& t) {
        t.toRect = whole;
        t.toAlpha = 1.0f;
        transitionTile = &t;
    };
    const auto fromSlotsToSingle = [&](int layout, const std::vector<DisplayRect>& rects, int count) {
        for (auto& tp : tiles) {
            const int pos = tp->position.load();
            tp->toRect = kZero;
            tp->toAlpha = 0.0f;
            if (pos < 0)
                continue;
            if (slotOfPosition(1, pos) == F)
                showSingle(*tp);
            else
                tp->toRect = tileRect(slotOfPosition(layout, pos), F, rects, count, layoutChanged);
        }
    };

    // 4. Where each tile ends, when the group stays.
    if (sameGroup) {
        // Covers all changes within the group except entering the single view from another layout,
        // which needs the other tiles to fade out where they are.
        if (L != 1 || L0 == 1) {
            for (auto& tp : tiles) {
                VideoDisplayItem& t = *tp;
                const int pos = t.position.load();
                t.toRect = kZero;
                t.toAlpha = 0.0f;
                if (L == 11) {
                    if (itemOf(t)) {
                        t.toRect = emapItemRect(*itemOf(t));
                        t.toAlpha = 1.0f;
                    }
                } else if (pos >= 0) {
                    const int slot = slotOfPosition(L, pos);
                    t.toAlpha = 1.0f;
                    if (wrap && slot >= n && slot < lastPage) {
                        t.toAlpha = 0.0f;
                    } else if (wrap && slot >= lastPage) {
                        // The outgoing last page ends one page before the first. With 4 tiles and
                        // 256 slots, slot 252 becomes 252 - 4 - 256 = -8, which tileRect puts at
                        // index 0 of page -1.
                        t.toRect = tileRect(slot - n - total, F, table, n, layoutChanged);
                    } else {
                        t.toRect = tileRect(slot, F, table, n, layoutChanged);
                    }
                    if (L == 1 && slot == F)
                        transitionTile = &t;
                }
            }
            if (L == 11)
                emapLabelAlphaTo = 1.0f;
        } else if (L0 == 11) {
            // Cleared for all tiles first, as the loop below touches just the tiles bound to a
            // valid item of the group.
            for (auto& tp : tiles) {
                tp->toRect = kZero;
                tp->toAlpha = 0.0f;
            }
            const CSetupDeviceGroup* g = groupAt(G);
            if (g) {
                for (std::size_t j = 0; j < g->emapItems.size(); ++j) {
                    const CSetupEmapItem& item = g->emapItems[j];
                    if (!item.valid)
                        continue;
                    for (auto& tp : tiles) {
                        if (tp->emapItem != &item)
                            continue;
                        // Coming from the map, the first position is an index into the group's
                        // items, not a channel position.
                        if (int(j) == F) {
                            showSingle(*tp);
                        } else {
                            tp->toRect = emapItemRect(item);
                        }
                    }
                }
            } else {
                fromSlotsToSingle(1, layoutRects(1), 1);
            }
        } else {
            fromSlotsToSingle(L0, table0, n0);
        }
    }

    // 5. Visibility and decode boxes.
    updateDecodeSizes(tiles);

    // 6. A layout change ends any zoom.
    resetZoom();
    return changed;
}

// Works from the stored layout, first position and group, so it can be called again after a size
// change without a new layout. Hidden tiles keep their last decode box.
void CVideoDisplayRenderer::updateDecodeSizes(Tiles& tiles)
{
    const int L = layoutCode, F = first, G = group;
    const int n = layoutTileCount(L);
    const auto& table = layoutRects(L);
    for (auto& tp : tiles) {
        VideoDisplayItem& t = *tp;
        if (G >= 0 && L == 11) {
            const bool shown = t.emapItem && t.emapItem->valid;
            t.visible.store(shown);
            if (shown)
                t.setDecodeBox(0, 0);
            continue;
        }
        const int pos = t.position.load();
        if (pos < 0 || n <= 0) {
            t.visible.store(false);
            continue;
        }
        const int k = (L >= 7 && L <= 10 && G == -1) ? slotOfPosition(L, pos) : pos;
        // Shown when the slot falls in the page's range: first position 4 with 4 tiles shows slots
        // 4 to 7.
        const bool shown = k >= F && k < F + n;
        t.visible.store(shown);
        if (!shown)
            continue;
        if (L == 1) {
            t.setDecodeBox(0, 0);
            continue;
        }
        const DisplayRect& e = table[std::size_t(k % n)];
        int bw = int(e.width * viewWidth), bh = int(e.height * viewHeight);
        // A box with one zero side becomes 0 by 0, the same value the map and the single view use,
        // so a half-empty size is not passed on.
        if (bw == 0 || bh == 0)
            bw = bh = 0;
        t.setDecodeBox(bw, bh);
    }
}

// Restarts the progress and picks the duration by kind. Kind 1 reads both zoom rectangles, so they
// must be set before the call.
void CVideoDisplayRenderer::startAnimation(int kind)
{
    animating = true;
    animationKind = kind;
    animationStartUs = platform::Clock::nowUs();
    animationProgress = 0.0f;
    switch (kind) {
    case 3:
        animationDuration = 2.0f;
        break;
    case 2:
        animationDuration = 1.0f;
        break;
    case 1:
        // Proportional to the change in width: zooming from width 1 to 0.5 takes 0.25, and a move
        // at equal width takes none.
        animationDuration = std::fabs(previousZoomRect.width() - zoomRect.width()) * 0.5f;
        break;
    default:
        animationDuration = 0.5f;
        break;
    }
}

// Resets the zoom and places the map before its geometry is built, since that depends on the zoom.
// It leaves the group field alone; applyLayout sets that. A negative group skips the reset but
// still rebuilds the geometry.
void CVideoDisplayRenderer::setEmapGroup(int g)
{
    if (g >= 0 && !groupAt(g))
        return; // not a group of this setup
    if (g >= 0) {
        emapZoom = 1.0f;
        const QImage* image = emapImage(g);
        if (image && !image->isNull()) {
            const float w = float(image->width()) / dpiScale, h = float(image->height()) / dpiScale;
            // The map keeps its own size and is centred, so a larger one starts outside the view:
            // 2000 units wide in a view of 1600 gives x = -200.
            emapView = { (viewWidth - w) / 2, (viewHeight - h) / 2, w, h };
        } else {
            emapView = wholeView();
        }
    }
    buildEmapGeometry(g, dpiScale, emapZoom);
}

// Turns a point in the view back into the picture's unrotated frame, around the centre of
// pictureRectSingle. With rotation 1 and centre 100,100, the point 150,100 becomes 100,50: the
// right side of the view is the picture's top. Other codes and a null tile leave the point
// unchanged.
void CVideoDisplayRenderer::rotatePoint(const VideoDisplayItem* tile, int& x, int& y) const
{
    if (!tile)
        return;
    const int cx = int((pictureRectSingle.left + pictureRectSingle.right) / 2);
    const int cy = int((pictureRectSingle.top + pictureRectSingle.bottom) / 2);
    const int dx = x - cx, dy = y - cy;
    switch (tile->rotation.load()) {
    case 1:
        x = cx + dy, y = cy - dx;
        break;
    case 2:
        x = cx - dx, y = cy - dy;
        break;
    case 3:
        x = cx - dy, y = cy + dx;
        break;
    default:
        break;
    }
}

// Converts pixels to view units, undoes the rotation, then gives fractions of the drawn picture.
// Points outside are clamped to its edge, and an empty rectangle gives 0 instead of a division by
// zero. The fractions refer to what is on screen, so a zoomed caller must still map them through
// zoomRect.
void CVideoDisplayRenderer::normalisedPicturePoint(
    const VideoDisplayItem* tile, float px, float py, float& nx, float& ny) const
{
    int x = int(px / dpiScale), y = int(py / dpiScale);
    rotatePoint(tile, x, y);
    const D2DRectF& r = pictureRectSingle;
    nx = r.width() > 0 ? std::clamp((float(x) - r.left) / r.width(), 0.0f, 1.0f) : 0.0f;
    ny = r.height() > 0 ? std::clamp((float(y) - r.top) / r.height(), 0.0f, 1.0f) : 0.0f;
}

// Remembers the zoom window and the unrotated start point, so that a drag can be measured from a
// fixed origin. Any unfinished selection is dropped.
void CVideoDisplayRenderer::beginZoomPan(const VideoDisplayItem* tile, bool panning, float px, float py)
{
    selectionRect = {};
    zoomPanning = panning;
    panStartZoomRect = zoomRect;
    int x = int(px / dpiScale), y = int(py / dpiScale);
    rotatePoint(tile, x, y);
    panStartX = x;
    panStartY = y;
}

bool CVideoDisplayRenderer::updateZoomSelection(VideoDisplayItem* tile, float px, float py)
{
    if (!tile)
        return false;
    bool sized = false;
    // The bitmap is examined inside the callback, and just the yes or no result is carried out of
    // it.
    tile->withCurrentFrame([&](VideoFrameBitmaps* f) {
        const QImage* b = nullptr;
        if (f)
            b = f->scale == 0   ? f->bitmapFull
                : f->scale == 1 ? f->bitmap960
                : f->scale == 2 ? f->bitmap480
                                : nullptr;
        sized = b && b->width() > 0 && b->height() > 0;
    });
    if (!sized)
        return false;
    float x, y;
    normalisedPicturePoint(tile, px, py, x, y);
    const float ax = selectionAnchorX, ay = selectionAnchorY;
    const float dx = x - ax, dy = y - ay;
    // The longer drag axis sets the side for both, and equal fractions on both axes keep the
    // picture's proportions when zoomed.
    float side = std::max(std::fabs(dx), std::fabs(dy));
    const float sx = dx < 0 ? -1.0f : 1.0f, sy = dy < 0 ? -1.0f : 1.0f;
    // Room to the picture's edge in the pointer's direction on each axis.
    const float roomX = sx > 0 ? 1.0f - ax : ax, roomY = sy > 0 ? 1.0f - ay : ay;
    // Cut to the smaller room so the square stays inside the picture. From anchor 0.7,0.5 to
    // pointer 0.9,0.9 the side is 0.4, but the room of 0.3 on the right limits it, giving 0.7,0.5
    // to 1.0,0.8.
    side = std::min({ side, roomX, roomY });
    const float ex = ax + sx * side, ey = ay + sy * side;
    selectionRect = { std::min(ax, ex), std::min(ay, ey), std::max(ax, ex), std::max(ay, ey) };
    return true;
}

// Zooms around the point under the pointer by scaling the distance to each edge of the window:
// from the whole picture with the pointer at the centre, one step in gives 0.05 to 0.95. A delta
// of zero or less zooms out.
void CVideoDisplayRenderer::wheelZoom(const VideoDisplayItem* tile, float px, float py, int wheelDelta)
{
    const float factor = wheelDelta >= 1 ? 0.9f : 1.1f;
    float nx, ny;
    normalisedPicturePoint(tile, px, py, nx, ny);
    const D2DRectF z = zoomRect;
    const float zx = z.left + nx * z.width(), zy = z.top + ny * z.height();
    // Stops before the window gets as narrow as a twentieth of the picture.
    if (z.width() * factor <= 0.05f)
        return;
    D2DRectF r { zx - (zx - z.left) * factor, zy - (zy - z.top) * factor, zx + (z.right - zx) * factor,
        zy + (z.bottom - zy) * factor };
    if (r.left >= 0 && r.top >= 0 && r.right < 1 && r.bottom < 1) {
        zoomTo(r);
        return;
    }
    if (r.width() < 1.0f) {
        // A window that crosses an edge is slid back rather than cut, which keeps its size: left
        // -0.05 and right 0.5 become 0 and 0.55.
        if (r.left < 0) {
            r.right -= r.left;
            r.left = 0;
        }
        if (r.right >= 1) {
            r.left -= r.right - 0.9999f;
            r.right = 0.9999f;
        }
        if (r.top < 0) {
            r.bottom -= r.top;
            r.top = 0;
        }
        if (r.bottom >= 1) {
            r.top -= r.bottom - 0.9999f;
            r.bottom = 0.9999f;
        }
    } else {
        // Uses the constant itself, because setZoomRect tests for exact equality to decide that
        // the picture is no longer zoomed.
        r = kWholePicture;
    }
    zoomTo(r);
}

void CVideoDisplayRenderer::zoomTo(const D2DRectF& rect)
{
    // The order matters: the old window is saved before it is replaced, and the animation takes
    // its duration from the two.
    previousZoomRect = zoomRect;
    setZoomRect(rect);
    startAnimation(1);
}

// Jumps to the window without animation, and ends any selection or pan in progress.
void CVideoDisplayRenderer::setZoomRect(const D2DRectF& rect)
{
    zoomed = !(rect == kWholePicture);
    zoomSelecting = zoomPanning = false;
    zoomRect = rect;
    selectionRect = {};
}

// Returns to the whole picture at once; previousZoomRect is left as it was, since no zoom
// animation is started here.
void CVideoDisplayRenderer::resetZoom()
{
    zoomRect = kWholePicture;
    zoomed = zoomSelecting = zoomPanning = false;
    selectionRect = {};
}
