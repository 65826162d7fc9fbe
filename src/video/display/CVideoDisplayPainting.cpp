// Painting of the tiles into the display's back buffer (render thread, control's lock held).
#include "video/display/CVideoDisplayRenderer.h"

#include "platform/Clock.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "server/MTVideoAnalyzer.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"
#include "video/display/VideoDisplayItem.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
// Joins the float corner rectangles to Qt's types. Going through two corner points keeps right and
// bottom as coordinates, where the four-number QRectF constructor would take them as width and
// height.
QRectF qrect(const D2DRectF& b)
{
    return QRectF(QPointF(b.left, b.top), QPointF(b.right, b.bottom));
}
// Inverted boxes, with right left of left or bottom above top, count as empty too.
bool isNone(const D2DRectF& b)
{
    return b.width() <= 0.0f || b.height() <= 0.0f;
}
MTAnalyzerBox abox(const D2DRectF& b)
{
    return { b.left, b.top, b.right, b.bottom };
}
} // namespace

// The values are button ids and their order is the order on screen: drawButtons places the entry
// at index r in row r and compares the id with the last digit of the hover code. Ids must
// therefore stay between 1 and 9, as 0 there means no button. A live single view with everything
// allowed gives 1, 2, 4; without audio it gives 2, 4 and both move up a row.
std::vector<int> tileButtonRows(
    bool singleView, bool live, bool ptzCapable, bool analyserSettings, bool audioAllowed)
{
    std::vector<int> rows;
    if (audioAllowed)
        rows.push_back(1);
    if (singleView) {
        // Ids 2 and 3 exclude each other: 2 needs live and ptzCapable, 3 needs playback. A live
        // view that is not ptzCapable gets neither, and id 4 then takes the free row.
        if (live && ptzCapable)
            rows.push_back(2);
        else if (!live)
            rows.push_back(3);
        if (analyserSettings)
            rows.push_back(4);
    }
    return rows;
}

void CVideoDisplayRenderer::drawBackground(QPainter& p, const D2DRectF& box)
{
    if (isNone(box))
        return;
    // The bitmap is stretched to the box without keeping its proportions; black stands in while
    // none is loaded.
    if (!m_backgroundBitmap.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(qrect(box), m_backgroundBitmap);
    } else {
        p.fillRect(qrect(box), Qt::black);
    }
}

// Target is in view units and source in image pixels. The painter is left at full opacity whatever
// it had before, so callers can go on with opaque lines but must set their own opacity again if
// they need another.
void CVideoDisplayRenderer::drawBitmap(
    QPainter& p, const QImage& image, const QRectF& target, const QRectF& source, float opacity)
{
    p.setOpacity(opacity);
    // A picture decoded at the size it is shown is copied as it is; others are scaled linearly.
    p.setRenderHint(QPainter::SmoothPixmapTransform,
        std::lround(target.width() * dpiScale) != std::lround(source.width())
            || std::lround(target.height() * dpiScale) != std::lround(source.height()));
    p.drawImage(target, image, source);
    p.setOpacity(1.0);
}

// With no bitmap at hand the fit gets zero sizes and a false flag, next to the width and height
// the tile itself reports.
D2DRectF CVideoDisplayRenderer::pictureRect(
    const VideoDisplayItem& tile, const VideoFrameBitmaps* frames, const D2DRectF& box) const
{
    const QImage* b = frames ? frames->pick() : nullptr;
    return fitPictureRect(box, tile.rotation.load(), aspectRatioMode, tile.width.load(), tile.height.load(),
        b ? b->width() : 0, b ? b->height() : 0, b != nullptr);
}

// Blackens the box, then draws the current frame through the zoom rectangle, which is in fractions
// of the picture. Returns true only if a bitmap was drawn; otherwise the box stays black. It also
// leaves the fitted rectangle in lastPictureRect, which drawTileOverlay reads to place shapes, so
// a tile's overlay has to follow its own picture before another tile is drawn. Opacity affects the
// bitmap, not the black fill.
bool CVideoDisplayRenderer::drawPicture(
    QPainter& p, VideoDisplayItem& tile, const D2DRectF& box, const D2DRectF& zoom, float opacity)
{
    p.fillRect(qrect(box), Qt::black);
    bool drawn = false;
    // The bitmap pointer is used only inside this callback, so all drawing that needs it, the
    // inset included, happens here.
    tile.withCurrentFrame([&](VideoFrameBitmaps* frames) {
        const D2DRectF pr = pictureRect(tile, frames, box);
        lastPictureRect = pr;
        const QImage* bitmap = frames ? frames->pick() : nullptr;
        if (!bitmap || bitmap->isNull())
            return;
        tile.drawnTimeMs.store(frames->timeMs);
        const float bw = float(bitmap->width()), bh = float(bitmap->height());
        const bool isZoomed = !(zoom == kWholePicture) || (animating && animationKind == 1);
        QRectF source(0, 0, bw, bh), target = qrect(pr);
        float extL = 0, extR = 0, extT = 0, extB = 0;
        const float pw = pr.width(), ph = pr.height(), zw = zoom.width(), zh = zoom.height();
        if (isZoomed && pw > 0 && ph > 0 && zw > 0 && zh > 0) {
            // A zoomed picture may spread into the black margins beside the fitted rectangle. ex
            // and ey are those margins turned into picture fractions at the current zoom. With a
            // box 1000 wide, a picture 800 wide and a zoom width of 0.5, the margin of 100 gives
            // 100 / 800 * 0.5 = 0.0625.
            const float ex = ((box.width() - pw) * 0.5f / pw) * zw,
                        ey = ((box.height() - ph) * 0.5f / ph) * zh;
            // Each side is extended by no more than the picture still has beyond the zoom. With
            // zoom.left at 0.25 the full 0.0625 is used; with 0.02 only 0.02 is, and the rest of
            // the margin stays black.
            extL = std::max(0.0f, std::min(ex, zoom.left));
            extR = std::max(0.0f, std::min(ex, 1.0f - zoom.right));
            extT = std::max(0.0f, std::min(ey, zoom.top));
            extB = std::max(0.0f, std::min(ey, 1.0f - zoom.bottom));
            source = QRectF(QPointF((zoom.left - extL) * bw, (zoom.top - extT) * bh),
                QPointF((zoom.right + extR) * bw, (zoom.bottom + extB) * bh));
            // The target grows by the same share as the source, which keeps the scale unchanged.
            // An extension of 0.0625 at zoom width 0.5 and picture width 800 moves the edge by
            // 100, exactly to the box edge of the example above.
            target = QRectF(QPointF(pr.left - extL / zw * pw, pr.top - extT / zh * ph),
                QPointF(pr.right + extR / zw * pw, pr.bottom + extB / zh * ph));
        }
        // The mask keeps the turn within 0 to 3 quarter turns, so a stored 5 acts as 1, or 90
        // degrees.
        const int rot = tile.rotation.load() & 3;
        const QPointF centre((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        p.save();
        // The clip is set before the rotation, so it stays the upright tile box and a turned
        // picture can't spill into neighbouring tiles.
        p.setClipRect(qrect(box));
        if (rot) {
            // Qt rotates about the origin, so the box centre is moved there first and back
            // afterwards.
            p.translate(centre);
            p.rotate(rot * 90.0);
            p.translate(-centre);
        }
        drawBitmap(p, *bitmap, target, source, opacity);
        p.restore();
        if (!(zoom == kWholePicture)) {
            // The inset: the whole picture small in the bottom-right corner, the shown part outlined.
            const float iw = pw / 6, ih = ph / 6;
            const QRectF inset(box.right - 10 - iw, box.bottom - 10 - ih, iw, ih);
            p.save();
            if (rot) {
                p.translate(inset.center());
                p.rotate(rot * 90.0);
                p.translate(-inset.center());
            }
            QRectF r = inset;
            if (rot & 1)
                r = QRectF(inset.center().x() - ih / 2, inset.center().y() - iw / 2, ih, iw);
            p.fillRect(r, Qt::black);
            drawBitmap(p, *bitmap, r, QRectF(0, 0, bw, bh), 0.5f);
            p.setPen(QPen(QColor(255, 0, 0), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
            // The outline includes the extensions, so it marks what is really visible and not just
            // the requested zoom: a zoom.left of 0.25 extended by 0.0625 is outlined from 0.1875.
            if (bw > 0 && bh > 0)
                p.drawRect(QRectF(QPointF((zoom.left - extL) * r.width() + r.left(),
                                      (zoom.top - extT) * r.height() + r.top()),
                    QPointF((zoom.right + extR) * r.width() + r.left(),
                        (zoom.bottom + extB) * r.height() + r.top())));
            p.restore();
        } else if (zoomSelecting) {
            // The selection is held in fractions of the picture, so it is placed on the target and
            // turned with it. It is offered only while the whole picture is shown.
            const D2DRectF& s = selectionRect;
            const QRectF sel(
                QPointF(target.left() + s.left * target.width(), target.top() + s.top * target.height()),
                QPointF(target.left() + s.right * target.width(), target.top() + s.bottom * target.height()));
            p.save();
            if (rot) {
                p.translate(centre);
                p.rotate(rot * 90.0);
                p.translate(-centre);
            }
            // A selection narrower than 5 % of the picture is drawn faintly.
            p.setOpacity(s.width() < 0.05f ? 0.2 : 1.0);
            p.setPen(QPen(QColor(255, 0, 0), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(sel);
            p.restore();
        }
        drawn = true;
    });
    return drawn;
}

// Paints the one-tile view. When nothing changed and no full redraw is asked for, the back buffer
// keeps its earlier contents and the overlay is left alone too.
void CVideoDisplayRenderer::drawSingle(QPainter& p, VideoDisplayItem* tile, bool redrawAll)
{
    const D2DRectF box { 0, 0, viewWidth, viewHeight };
    if ((view && !view->connected) || !tile) {
        drawBackground(p, box);
        return;
    }
    // pictureRectSingle is measured once and kept until pictureRectValid is cleared. The drawing
    // below doesn't depend on it, since drawPicture fits the frame anew.
    if (!pictureRectValid && tile->hasVideo.load()) {
        tile->withCurrentFrame([&](VideoFrameBitmaps* f) { pictureRectSingle = pictureRect(*tile, f, box); });
        pictureRectValid = true;
    }
    bool pictureDrawn = false, overlay = redrawAll;
    // Taken, not read: a picture presented while this pass draws keeps its flag for the next.
    const bool changed = tile->changed.exchange(false);
    if (tile->hasPicture() && (redrawAll || changed)) {
        if (tile->hasVideo.load()) {
            pictureDrawn = drawPicture(p, *tile, box, zoomed ? zoomRect : kWholePicture, 1.0f);
            // A full redraw of a picture already shown is not counted, so the drawn rate follows
            // new pictures and not repaints.
            if (changed)
                tile->noteDrawn(showFps);
        } else {
            drawBackground(p, box);
        }
        overlay = true;
    } else if (!tile->hasVideo.load() && (redrawAll || changed)) {
        drawBackground(p, box);
        overlay = true;
    } else {
        // Reached with the flag taken only when the tile has video but no picture yet. Without
        // putting the flag back, that change would be lost for the next pass.
        if (changed)
            tile->changed.store(true); // no picture drawn: still to do
        if (showNoVideoSign && !(tile->statusByte.load() & 1))
            pictureDrawn = true;
    }
    // Overlays are translucent: drawn again only over a freshly drawn picture.
    if (overlay)
        drawTileOverlay(p, *tile, false, 0, box, pictureDrawn);
}

// Walks the map positions from first to first + n - 1 and gives each its box in the layout.
// Positions without a channel get the background; tiles without news are left as the buffer has
// them unless redrawAll is set.
void CVideoDisplayRenderer::drawGrid(QPainter& p, Tiles& tiles, const int* map, bool redrawAll)
{
    const int n = layoutTileCount(layoutCode);
    const auto& table = layoutRects(layoutCode);
    auto boxOf = [&](int index) {
        // The table holds fractions of the view: x 0.5 and width 0.5 in a view 1280 wide give a
        // box from 640 to 1280.
        const DisplayRect& e = table[std::size_t(index)];
        return D2DRectF { e.x * viewWidth, e.y * viewHeight, (e.x + e.width) * viewWidth,
            (e.y + e.height) * viewHeight };
    };
    if (view && !view->connected) {
        for (int i = 0; i < n; ++i)
            drawBackground(p, boxOf(i));
        return;
    }
    const bool featuredLayout = layoutCode >= 7 && layoutCode <= 10 && group == -1;
    for (int pos = first; pos < first + n; ++pos) {
        // Keeps the read of map[pos] between entries 0 and 1023, so a map that is passed in must
        // have 1024 entries.
        if (pos < 0 || pos >= 1024)
            continue;
        // In these layouts the place on screen differs from the position in the map:
        // slotOfPosition picks the box, while the channel is still read with pos. Elsewhere both
        // are the same, so with first at 16, position 18 goes to box 2.
        const int slot = featuredLayout ? slotOfPosition(layoutCode, pos) : pos;
        const int index = slot - first;
        if (index < 0 || index >= n)
            continue;
        const D2DRectF box = boxOf(index);
        // Without a map every position counts as unassigned and shows the background.
        const int channel = map ? map[pos] : -1;
        if (channel == -1) {
            drawBackground(p, box);
            continue;
        }
        if (channel < 0 || channel >= int(tiles.size()))
            continue;
        VideoDisplayItem& tile = *tiles[std::size_t(channel)];
        // A tile being released is passed over entirely, and its box keeps what was last painted
        // there.
        if (tile.releasing.load())
            continue;
        bool drawnSomething = true, pictureDrawn = false;
        if (!tile.hasVideo.load()) {
            drawBackground(p, box);
        } else {
            const bool changed = tile.changed.exchange(false);
            if (tile.hasPicture() && (redrawAll || changed)) {
                pictureDrawn = drawPicture(p, tile, box, kWholePicture, 1.0f);
                if (changed)
                    tile.noteDrawn(showFps);
            } else if (isLive && tile.statusByte.load() == 0) {
                drawBackground(p, box);
            } else {
                drawnSomething = false;
            }
        }
        if (drawnSomething) {
            // The hover code packs the tile and the button: code / 10 is the box index within this
            // page and code % 10 the button id. Code 32 means button 2 on box 3, and a negative
            // code means no hover.
            const int code = view ? view->hoverCode.load() : -1;
            const bool highlighted = code >= 0 && code / 10 == index;
            drawTileOverlay(p, tile, highlighted, index, box, pictureDrawn);
        }
    }
}

// Repaints the whole map on each pass: image first, then for each tile its cone, camera icon,
// video box and label. Later tiles cover earlier ones where they overlap. An unknown group leaves
// the buffer untouched.
void CVideoDisplayRenderer::drawEmap(QPainter& p, Tiles& tiles)
{
    const CSetupDeviceGroup* g = groupAt(group);
    if (!g)
        return;
    // Starting from black lets the translucent cones and labels be drawn on every pass without
    // building up.
    p.fillRect(QRectF(0, 0, viewWidth, viewHeight), Qt::black);
    if (const QImage* image = emapImage(group)) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(
            QRectF(emapView.x, emapView.y, emapZoom * emapView.width, emapZoom * emapView.height), *image);
    }
    const double seconds = double(platform::Clock::nowUs() - emapClockStartUs) / 1e6;
    // Fifteen steps a second in a cycle of 30 make the cone animation repeat every two seconds: at
    // 2.5 s the step is 37 % 30 = 7. The value later indexes m_coneBrushes, so that list must be
    // empty or hold at least 30 brushes.
    const int phase = int(std::trunc(seconds * 15)) % 30;
    const int code = view ? view->hoverCode.load() : -1;
    for (auto& tp : tiles) {
        VideoDisplayItem& tile = *tp;
        const CSetupEmapItem* item = tile.emapItem;
        if (!item)
            continue;
        // Here the tens of the hover code are matched with the item's order, not with a box index
        // as in drawGrid.
        const bool highlighted = code >= 0 && code / 10 == item->order;
        // Camera positions are fractions of the map. The result is relative to the map's corner,
        // so emapView.x and y still have to be added: camX 0.25 on a map 800 wide at zoom 2 gives
        // 400.
        const float ix = item->camX * emapView.width * emapZoom, iy = item->camY * emapView.height * emapZoom;
        {
            // The lock covers the lookup and the fill, because both the path and the brushes are
            // used in place.
            platform::ScopedLock guard(m_conesLock);
            auto it = m_emapCones.find(item->channel);
            if (it != m_emapCones.end() && !m_coneBrushes.empty()) {
                const float radius = item->camRange * emapView.width * emapZoom;
                // The remainder is negative if the clock reads earlier than the start time; max
                // keeps the index valid.
                QBrush brush = m_coneBrushes[std::size_t(std::max(0, phase))];
                // The transform moves and scales only the brush's pattern, not the path, so the
                // pattern is centred on the camera and sized by its range. The lower limit of 1
                // prevents a zero scale, which could not be inverted.
                QTransform t;
                t.translate(ix, iy);
                t.scale(std::max(radius, 1.0f), std::max(radius, 1.0f));
                brush.setTransform(t);
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(emapView.x, emapView.y);
                p.fillPath(it->second, brush);
                p.restore();
            }
        }
        {
            const QImage& icon = m_videoIcons[highlighted ? 1 : 0];
            if (!icon.isNull()) {
                const QPointF m(ix + emapView.x, iy + emapView.y);
                // The icon shows at its own pixel size and shrinks with the map below zoom 1, but
                // doesn't grow above it. An icon 32 pixels wide at dpiScale 2 has a half side of
                // 8, and 4 at zoom 0.5.
                float half = float(icon.width()) / 2 / dpiScale;
                if (emapZoom < 1)
                    half *= emapZoom;
                p.save();
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.translate(m);
                p.rotate(item->camDirection);
                p.drawImage(QRectF(-half, -half, 2 * half, 2 * half), icon);
                p.restore();
            }
        }
        // Stays pending until the stream's size is known. The result is a fraction of the map's
        // height: videoWidth 0.2 on a 1000 by 500 map with a 1920 by 1080 stream gives 0.225,
        // which is 112.5 high for 200 wide, or 16:9. The height is stored before the flag is
        // cleared, so whoever sees the flag down finds the new value.
        if (item->aspectFixPending.load()) {
            const int sw = tile.width.load(), sh = tile.height.load();
            if (sw > 0 && sh > 0 && emapView.height > 0) {
                item->fittedVideoHeight.store(
                    item->videoWidth * emapView.width * float(sh) / (float(sw) * emapView.height));
                item->aspectFixPending.store(0);
            }
        }
        const DisplayRect r = emapItemRect(*item);
        const D2DRectF box = d2dRectOf(r);
        if (tile.releasing.load())
            continue;
        // Taken before drawing: a picture presented during the pass keeps its flag.
        tile.changed.exchange(false);
        if (!tile.hasVideo.load()) {
            drawBackground(p, box);
        } else if (tile.hasPicture()) {
            // Dividing by dpiScale makes the frame one device pixel wide, or two when highlighted.
            // It is a filled rectangle under the picture, so only its rim stays visible.
            const float w = (highlighted ? 2.0f : 1.0f) / dpiScale;
            p.fillRect(QRectF(QPointF(box.left - w, box.top - w), QPointF(box.right + w, box.bottom + w)),
                highlighted ? QColor(255, 0, 0) : QColor(0, 0, 0));
            tile.withCurrentFrame([&](VideoFrameBitmaps* f) {
                const QImage* b = f ? f->pick() : nullptr;
                if (b)
                    drawBitmap(p, *b, qrect(box), QRectF(0, 0, b->width(), b->height()), 1.0f);
            });
        } else if (isLive && tile.statusByte.load() == 0) {
            drawBackground(p, box);
        }
        drawEmapLabel(p, tile, highlighted, box);
    }
}

// Fades the old and new map images over each other, then moves each tile between its two
// rectangles. At progress 0 everything stands at its from value, at 1 at its to value.
void CVideoDisplayRenderer::drawLayoutAnimation(QPainter& p, Tiles& tiles)
{
    const float t = animationProgress;
    p.fillRect(QRectF(0, 0, viewWidth, viewHeight), Qt::black);
    if (previousLayoutCode == 11)
        if (const QImage* image = emapImage(previousGroup)) {
            p.setOpacity(1.0 - t);
            p.drawImage(
                QRectF(previousEmapView.x, previousEmapView.y, previousEmapZoom * previousEmapView.width,
                    previousEmapZoom * previousEmapView.height),
                *image);
            p.setOpacity(1.0);
        }
    if (layoutCode == 11)
        if (const QImage* image = emapImage(group)) {
            p.setOpacity(t);
            p.drawImage(QRectF(emapView.x, emapView.y, emapZoom * emapView.width, emapZoom * emapView.height),
                *image);
            p.setOpacity(1.0);
        }
    // Moving from 0 to 640 at progress 0.25 gives 160.
    auto lerp = [t](float a, float b) { return a + (b - a) * t; };
    // All rectangles are computed before any tile is drawn, because the covering test below needs
    // the transition tile's place in this same step.
    for (auto& tp : tiles) {
        VideoDisplayItem& tile = *tp;
        tile.rect = { lerp(tile.fromRect.x, tile.toRect.x), lerp(tile.fromRect.y, tile.toRect.y),
            lerp(tile.fromRect.width, tile.toRect.width), lerp(tile.fromRect.height, tile.toRect.height) };
        tile.alpha = lerp(tile.fromAlpha, tile.toAlpha);
    }
    const D2DRectF cover = transitionTile ? d2dRectOf(transitionTile->rect) : D2DRectF {};
    for (auto& tp : tiles) {
        VideoDisplayItem& tile = *tp;
        if (&tile == transitionTile)
            continue;
        const D2DRectF b = d2dRectOf(tile.rect);
        // Tiles lying wholly behind the transition tile are not drawn, since that tile is painted
        // last and on top.
        if (transitionTile && b.left >= cover.left && b.top >= cover.top && b.right <= cover.right
            && b.bottom <= cover.bottom)
            continue;
        drawAnimatedTile(p, tile);
    }
    if (transitionTile)
        drawAnimatedTile(p, *transitionTile);
}

void CVideoDisplayRenderer::drawAnimatedTile(QPainter& p, VideoDisplayItem& tile)
{
    const D2DRectF box = d2dRectOf(tile.rect);
    // Boxes that merely touch the edge of the view from outside are skipped along with those
    // farther out.
    if (isNone(box) || box.right <= 0 || box.bottom <= 0 || box.left >= viewWidth || box.top >= viewHeight
        || tile.releasing.load())
        return;
    if (tile.hasVideo.load())
        drawPicture(p, tile, box, kWholePicture, tile.alpha);
    else
        drawBackground(p, box);
    // The map label is used when either end of the animation is the map layout, provided the tile
    // has an item on it.
    if (tile.emapItem && (layoutCode == 11 || previousLayoutCode == 11))
        drawEmapLabel(p, tile, false, box);
    else
        drawTileOverlay(p, tile, false, 0, box, tile.hasVideo.load());
}

// Centres the message with its lower edge 40 units above the bottom of the box. It reads
// animationProgress, so it makes sense only during an animation.
void CVideoDisplayRenderer::drawMessage(QPainter& p, const QImage& bitmap, const D2DRectF& box)
{
    if (bitmap.isNull())
        return;
    const float w = float(bitmap.width()) / dpiScale, h = float(bitmap.height()) / dpiScale;
    const float x = (box.left + box.right - w) / 2, y = box.bottom - 40 - h;
    // Fully visible for the first half of the animation, then fading: at progress 0.75 the opacity
    // is 0.5, at 1 it is 0.
    p.setOpacity(std::min(1.0f, (1.0f - animationProgress) * 2));
    p.drawImage(QRectF(x, y, w, h), bitmap);
    p.setOpacity(1.0);
}

// Entry point for one pass. It scales the painter once, so the drawing methods work in view units
// and divide by dpiScale where they want device pixels. An animation takes precedence over the
// normal layouts.
void CVideoDisplayRenderer::paintPass(QPainter& p, Tiles& tiles, const int* map, VideoDisplayItem* selected,
    bool redrawAll, const QImage* kind2Message)
{
    p.save();
    p.scale(dpiScale, dpiScale);
    if (animating) {
        // An animated pass draws every shown tile's picture: what was presented is taken, and
        // counted as drawn like any other pass's picture.
        for (auto& t : tiles)
            if (t->changed.exchange(false) && t->visible.load() && t->hasVideo.load() && t->hasPicture())
                t->noteDrawn(showFps);
        switch (animationKind) {
        case 0:
            drawLayoutAnimation(p, tiles);
            break;
        case 1:
            if (selected) {
                const float t = animationProgress;
                // Each edge moves on its own, so the zoom pans and scales at once: a left edge
                // going from 0 to 0.5 stands at 0.25 halfway.
                const D2DRectF z { previousZoomRect.left + (zoomRect.left - previousZoomRect.left) * t,
                    previousZoomRect.top + (zoomRect.top - previousZoomRect.top) * t,
                    previousZoomRect.right + (zoomRect.right - previousZoomRect.right) * t,
                    previousZoomRect.bottom + (zoomRect.bottom - previousZoomRect.bottom) * t };
                const D2DRectF box { 0, 0, viewWidth, viewHeight };
                const bool drawn = drawPicture(p, *selected, box, z, 1.0f);
                drawTileOverlay(p, *selected, false, 0, box, drawn);
            }
            break;
        case 3:
            // Forces a full redraw because the overlay carries a fading message in this kind,
            // which needs a fresh picture under it at each step.
            drawSingle(p, selected, true);
            break;
        default:
            break;
        }
    } else if (layoutCode == 1) {
        drawSingle(p, selected, redrawAll);
    } else if (layoutCode == 11) {
        drawEmap(p, tiles);
    } else {
        drawGrid(p, tiles, map, redrawAll);
    }
    if (animating && animationKind == 2)
        drawMessage(p, kind2Message ? *kind2Message : m_noChannelMessage, { 0, 0, viewWidth, viewHeight });
    p.restore();
}

// Buttons are stacked down the right edge. With uiFactor 1 the squares are 50 wide with gaps of 5,
// so the rows start 5, 60 and 115 below the top of the box. The slot must be numbered as the hover
// code's tens are, or hovering is missed.
void CVideoDisplayRenderer::drawButtons(QPainter& p, VideoDisplayItem& tile, int slot, const D2DRectF& box)
{
    const float W = 50.0f / uiFactor, m = 5.0f / uiFactor;
    const int code = view ? view->hoverCode.load() : -1;
    const bool tileHovered = code >= 0 && code / 10 == slot;
    const int hoveredButton = tileHovered ? code % 10 : 0;
    const bool single = layoutCode == 1;
    const bool audioAllowed = view ? view->audioAllowed.load() : true;
    const bool iFrameOnly = view && view->iFrameOnlyLive.load() && !view->fullFrameActive.load();
    // The analyzer pointer is read once, so the null test and the call use the same object.
    MTVideoAnalyzer* an = tile.analyzer.load();
    const auto rows
        = tileButtonRows(single, isLive, tile.ptzCapable != 0, an && an->offersSettings(), audioAllowed);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int b = rows[r];
        const QRectF square(box.right - m - W, box.top + m + float(r) * (W + m), W, W);
        int image = -1;
        bool hot = hoveredButton == b;
        if (b == 1) {
            // When live delivers only I-frames and no full-frame view is active, the audio row
            // shows images 4 and 5 instead, and only in the single view under the pointer.
            if (iFrameOnly && isLive) {
                if (single && tileHovered)
                    image = hot ? 5 : 4;
            } else if (view && view->audioChannel.load() == tile.channelIndex) {
                image = 1, hot = true;
            } else if (tileHovered) {
                image = hot ? 1 : 0;
            }
        } else if (tileHovered) {
            if (b == 2) {
                // An open control for this channel keeps the button lit, though it is still shown
                // only while the tile is hovered.
                hot = hot || (view && view->ptzOpenChannel.load() == tile.channelIndex);
                image = hot ? 3 : 2;
            } else if (b == 3) {
                image = hot ? 7 : 6;
            } else if (b == 4) {
                image = hot ? 9 : 8;
            }
        }
        // Images come in pairs, even for idle and odd for hot. Idle ones are drawn at half
        // opacity, and -1 means the row stays empty.
        if (image >= 0 && !m_buttonBitmaps[std::size_t(image)].isNull()) {
            p.setOpacity(hot ? 1.0 : 0.5);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(square, m_buttonBitmaps[std::size_t(image)]);
            p.setOpacity(1.0);
        }
    }
}

// Draws from left to right with x as a cursor: marks, title, preset name. Then come the sign,
// rates, buttons and shapes. Without a title bitmap nothing at all is drawn. withShapes tells
// whether a picture was just drawn, since shapes are placed by lastPictureRect.
void CVideoDisplayRenderer::drawTileOverlay(
    QPainter& p, VideoDisplayItem& tile, bool highlighted, int slot, const D2DRectF& box, bool withShapes)
{
    const QImage* title = titleBitmap(tile.channelIndex);
    if (!title)
        return;
    const float H = float(m_maxTitleHeight) / uiFactor;
    const std::uint8_t status = tile.statusByte.load();
    float x = box.left + 10 / dpiScale - 0.5f;
    const float y = box.top + 10 / dpiScale;
    p.save();
    p.setClipRect(qrect(box));
    p.setRenderHint(QPainter::Antialiasing);
    auto drawMarks = [&] {
        const QPointF c(x + H / 2, y + H / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 0, 0));
        p.drawEllipse(c, 0.4 * H, 0.4 * H);
        if (tile.eventFlag.load() && !m_motionIcon.isNull()) {
            const float half = float(m_motionIcon.width()) * 0.5f / uiFactor;
            p.drawImage(QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half), m_motionIcon);
        }
        // The dot is 0.8 H wide and the cursor moves on by 1.1 H: with H at 20, a dot of 16 and a
        // step of 22.
        x += 1.1f * H;
    };
    // Live needs both low status bits set; playback goes by the event flag alone.
    if (isLive && (status & 3) == 3)
        drawMarks();
    else if (!isLive && tile.eventFlag.load())
        drawMarks();
    const float opacity = isLive && !(status & 1) ? 0.5f : 1.0f;
    // Draws a bitmap at the cursor, cutting it at the box edge instead of squeezing it. With x at
    // 250, the edge at 300 and a width of 80, 50 units are drawn, taken from the first 100 pixels
    // at dpiScale 2. The cut flag tells the caller that no room is left.
    auto drawCut = [&](const QImage& bitmap, bool& cut) {
        const float w = float(bitmap.width()) / dpiScale, h = float(bitmap.height()) / dpiScale;
        const float top = y + H / 2 - h / 2;
        float dw = w;
        cut = x + w > box.right;
        if (cut)
            dw = std::max(0.0f, box.right - x);
        p.setOpacity(opacity);
        p.drawImage(QRectF(x, top, dw, h), bitmap, QRectF(0, 0, dw * dpiScale, bitmap.height()));
        p.setOpacity(1.0);
        x += dw;
    };
    // The plate goes down before the title so that the text lies on it.
    if (highlighted) {
        const float w = float(title->width()) / dpiScale, h = float(title->height()) / dpiScale;
        QPainterPath r;
        r.addRoundedRect(QRectF(x - 2, y + H / 2 - h / 2 - 2, w + 4, h + 4), 5, 5);
        p.fillPath(r, QColor::fromRgbF(1, 1, 1, 0.8));
        p.strokePath(r, QPen(QColor::fromRgbF(0.50196, 0.50196, 0.50196, 0.8), 1));
    }
    bool cut = false;
    drawCut(*title, cut);
    const std::uint8_t preset = tile.presetCode.load();
    // The top bit marks a preset and the lower seven hold its number, so 0x85 is preset 5. The
    // value 255 has the top bit set as well and must be excluded by name. A cut title leaves no
    // room for the name.
    if (!cut && (preset & 0x80) && preset != 255)
        if (const QImage* name = presetTitleBitmap(tile.channelIndex, preset & 0x7F)) {
            bool cut2 = false;
            drawCut(*name, cut2);
        }
    if (showNoVideoSign && !(status & 1)) {
        // A mobile device gets no sign; a channel with no device found does.
        const CSetupDevice* device = m_setup ? m_setup->channel(tile.channelIndex) : nullptr;
        if (!device || device->kind != CSetupDevice::kKindMobile)
            drawNoVideoSign(p, box);
    }
    // Such a live tile ends here, without rates, buttons or shapes. This early return needs its
    // own restore to match the save above.
    if (isLive && status == 0) {
        p.restore();
        return;
    }
    if (showFps) {
        // The font is built on first use and kept. Its pixel size is held at 1 or more, since Qt
        // rejects a size of zero.
        if (!m_rateTextFormat) {
            QFont f(QStringLiteral("Arial"));
            f.setPixelSize(std::max(1, int(std::lround(12 * RES->scale()))));
            m_rateTextFormat = f;
        }
        // The three figures are the last counts of received, decoded and drawn pictures, in that
        // order.
        const QString text = QString::asprintf("%d / %d / %d", tile.receivedRate.lastCount.load(),
            tile.decodedRate.lastCount.load(), tile.drawnRate.lastCount.load());
        // The band grows with the text's UI scale, so larger text is not cut.
        const float band = 14.0f * std::max(1.0f, RES->scale());
        p.fillRect(QRectF(QPointF(box.left, box.bottom - band), QPointF(box.right, box.bottom)),
            QColor::fromRgbF(0, 0, 0.545098, 0.6));
        p.setFont(*m_rateTextFormat);
        p.setPen(Qt::white);
        p.drawText(QRectF(QPointF(box.left, box.bottom - band), QPointF(box.right - 2, box.bottom)),
            Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    if (!animating)
        drawButtons(p, tile, slot, box);
    if (animating && animationKind == 3)
        drawMessage(p, m_fullFrameMessage, box);
    if (withShapes && !animating) {
        if (MTVideoAnalyzer* an = tile.analyzer.load())
            an->drawOverlay(p, abox(box), abox(lastPictureRect), abox(zoomRect), layoutCode == 1, overlayTools());
        if (!isLive)
            if (DisplayEventStore* store = tile.eventStore.load())
                if (DisplayEventStore::Entry* entry = store->entryOf(tile.channelIndex)) {
                    std::vector<MTEventItem> events;
                    {
                        // The events are copied under the entry's lock and drawn from the copy, so
                        // the lock isn't held while painting.
                        std::lock_guard<std::mutex> guard(entry->lock);
                        events = entry->events;
                    }
                    for (const MTEventItem& e : events) {
                        // Regions are outlined until the shape classes draw them.
                        const D2DRectF& P = lastPictureRect;
                        const D2DRectF& Z = zoomRect;
                        // cx and cy are where the whole picture's corner would lie at this zoom.
                        // With P from 0 to 800 and Z starting at 0.25 with width 0.5, s is 2 and
                        // cx is -400, so a region at 0.25 lands on 0. The small lower limit avoids
                        // dividing by zero. One factor serves both axes, which presumes equal zoom
                        // fractions in width and height.
                        const float s = 1.0f / std::max(0.0001f, Z.width());
                        const float cx = P.left - Z.left * P.width() * s, cy = P.top - Z.top * P.height() * s;
                        const QRectF r(cx + e.regionX * P.width() * s, cy + e.regionY * P.height() * s,
                            e.regionWidth * P.width() * s, e.regionHeight * P.height() * s);
                        p.setPen(QPen(QColor(255, 0, 0), 2));
                        p.setBrush(Qt::NoBrush);
                        // Any other shape code skips the icon along with the outline.
                        if (e.regionShape == 2 || e.regionShape == 4)
                            p.drawRect(r);
                        else if (e.regionShape == 3)
                            p.drawEllipse(r);
                        else if (e.regionShape == 1)
                            p.drawEllipse(r.topLeft(), 4, 4);
                        else
                            continue;
                        drawEventIcon(p, box, float(r.left()), float(r.top()), e.type);
                    }
                }
    }
    // Tied to neither withShapes nor the animation state: the search shape appears on its own
    // channel whenever the overlay gets this far.
    if (view && view->searchOverlay && view->searchOverlay->valid()
        && view->searchOverlay->channel == tile.channelIndex) {
        const DisplaySearchOverlay& so = *view->searchOverlay;
        // The shape follows the picture through the zoom, as the shape canvas places it.
        const D2DRectF& P = lastPictureRect;
        const D2DRectF& Z = zoomRect;
        const float s = 1.0f / std::max(0.0001f, Z.width());
        const float cx = P.left - Z.left * P.width() * s, cy = P.top - Z.top * P.height() * s;
        so.shape->fitToPicture(P, Z);
        const UIRect picture(int(std::lround(cx)), int(std::lround(cy)), int(std::lround(cx + P.width() * s)),
            int(std::lround(cy + P.height() * s)));
        const std::int64_t t = tile.frameTime.load();
        // Both ends count as inside: a start of 100 with a length of 10 covers 100 to 110.
        const bool inside = t >= so.startSecond && t <= so.startSecond + so.lengthSeconds;
        // Red on white inside the result's span, white on grey outside it.
        UIGr gr(&p, int(box.width()), int(box.height()));
        // The pen of width 4 goes first and the one of width 2 over it, leaving a rim of 1 on
        // either side that keeps the shape visible on any picture.
        so.shape->drawGdiplus(gr, picture, QPen(inside ? QColor(255, 255, 255) : QColor(128, 128, 128), 4));
        so.shape->drawGdiplus(gr, picture, QPen(inside ? QColor(255, 0, 0) : QColor(255, 255, 255), 2));
    }
    p.restore();
}

// The map's counterpart to drawTileOverlay. The title lies outside the video box, so no clip to
// the box is set here.
void CVideoDisplayRenderer::drawEmapLabel(
    QPainter& p, VideoDisplayItem& tile, bool highlighted, const D2DRectF& box)
{
    const QImage* title = titleBitmap(tile.channelIndex);
    const CSetupEmapItem* item = tile.emapItem;
    if (!title || !item)
        return;
    const float H = float(m_maxTitleHeight) / uiFactor;
    // The label goes on the side away from the camera: above the box when the video sits at or
    // above it, otherwise below. With H at 20 the label starts 22 above the box or 2 below it, a
    // gap of 2 either way.
    const float y = item->videoY <= item->camY ? box.top - 1.1f * H : box.bottom + 0.1f * H;
    float x = box.left;
    const std::uint8_t status = tile.statusByte.load();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if ((isLive && (status & 3) == 3) || (!isLive && tile.eventFlag.load())) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 0, 0));
        p.drawEllipse(QPointF(x + H / 2, y + H / 2), 0.4 * H, 0.4 * H);
        x += 1.1f * H;
    }
    float opacity = isLive && !(status & 1) ? 0.5f : 1.0f;
    // During an animation the label's own fade replaces the dimming for missing video.
    if (animating)
        opacity = emapLabelAlphaFrom + (emapLabelAlphaTo - emapLabelAlphaFrom) * animationProgress;
    const float w = float(title->width()) / dpiScale, h = float(title->height()) / dpiScale;
    if (highlighted) {
        QPainterPath r;
        r.addRoundedRect(QRectF(x - 2, y + H / 2 - h / 2 - 2, w + 4, h + 4), 5, 5);
        p.fillPath(r, QColor::fromRgbF(1, 1, 1, 0.8));
        p.strokePath(r, QPen(QColor::fromRgbF(0.50196, 0.50196, 0.50196, 0.8), 1));
    }
    p.setOpacity(opacity);
    p.drawImage(QRectF(x, y + H / 2 - h / 2, w, h), *title);
    p.setOpacity(1.0);
    // Only the channel whose audio is playing gets the small icon; button image 1 is reused at
    // half its usual size.
    if (view && view->audioChannel.load() == tile.channelIndex && !m_buttonBitmaps[1].isNull()) {
        const float side = 25.0f / uiFactor, inset = 2.5f / uiFactor;
        p.drawImage(QRectF(box.right - inset - side, box.top + inset, side, side), m_buttonBitmaps[1]);
    }
    if (showNoVideoSign && !(status & 1))
        drawNoVideoSign(p, box);
    p.restore();
}
