/*
 * Shows a page of recorded pictures as a square grid, one every `interval` seconds from
 * `startTime`, or a single picture with zoom and pan. Input and the time belt change the page or
 * the view, then wake the worker and ask for a redraw. A redraw composes the frame in an
 * off-screen target and copies it to `presented`, which the widget's own painting shows. `lock`
 * guards the page, its items and the large picture; one mutex keeps renders apart and another
 * guards the finished frame. loadSettings has to run first, as it sets the grid's values and
 * starts the worker. Drawing is in DIPs, while mouse points and widget sizes are in pixels.
 */
#include "playback/CVideoPreviewCtrl.h"

#include "core/CFLog.h"
#include "core/CFSharedThread.h"
#include "playback/CVideoPreviewContextMenuDlg.h"
#include "playback/MTTimebelt.h"
#include "playback/PlaybackExport.h"
#include "platform/Profile.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <cmath>

using preview_geometry::ZoomWindow;

namespace
{

constexpr int kLogSystem = 0;
const QColor kSelectedFill(255, 0, 0, 128);
const QColor kHoverFill(255, 165, 0, 179);
const QColor kMarkedBar(0, 128, 0, 179);

} // namespace

CVideoPreviewCtrl::CVideoPreviewCtrl()
{
    paintsOwnSurface = false;
    // Qt then reports moves with no button held, which the hover frames and the overlay buttons
    // depend on.
    setMouseTracking(true);
}

CVideoPreviewCtrl::~CVideoPreviewCtrl()
{
    platform::Profile::writeInt(L"General", L"PreviewInterval_" + std::to_wstring(profileIndex), interval);
    platform::Profile::writeInt(L"General", L"PreviewCount_" + std::to_wstring(profileIndex), count);
    // The worker's job holds a plain pointer to this object, so it is stopped before anything is
    // released.
    stopWorker();
    releaseAll();
}

void CVideoPreviewCtrl::loadSettings()
{
    profileIndex = 1;
    const std::wstring suffix = std::to_wstring(profileIndex);
    // The offsets hold 100 cells and a count of 0 would divide by zero: the profile's values are
    // clamped to what the grid can show.
    interval = std::max(1, platform::Profile::readInt(L"General", L"PreviewInterval_" + suffix, 1));
    // The default of 36 with an interval of 1 makes a 6 x 6 page that covers 36 seconds.
    count = std::clamp(platform::Profile::readInt(L"General", L"PreviewCount_" + suffix, 36), 1, kMaxCount);
    gridSide = preview_geometry::gridSide(count);
    // The worker starts last, so its first run already finds the interval, the count and the grid
    // side set.
    m_worker.setJob([this](CFThread::StopFlag*) { runFetch(); });
    m_worker.start(L"Preview");
}

void CVideoPreviewCtrl::onWindowCreated()
{
    context.window = handle();
    context.createFactories();
    createDeviceResources();
}

void CVideoPreviewCtrl::createDeviceResources()
{
    dpiScale = context.dpiScale();
    // At a scale of 1.5 a widget 1500 pixels wide is 1000 DIPs wide; cells, animations and overlay
    // are laid out in these units.
    widthDip = static_cast<float>(width()) / dpiScale;
    heightDip = static_cast<float>(height()) / dpiScale;
    context.createRenderTarget(UIRect { 0, 0, std::max(1, width()), std::max(1, height()) });
    CFScopedLock hold(lock);
    if (!bitmapPool)
        bitmapPool = std::make_unique<CD2DBitmapPool>();
}

void CVideoPreviewCtrl::updateSize()
{
    dpiScale = context.dpiScale();
    widthDip = static_cast<float>(width()) / dpiScale;
    heightDip = static_cast<float>(height()) / dpiScale;
    {
        // Holding the render mutex keeps a frame from being painted into the target while its size
        // changes.
        std::lock_guard<std::mutex> rendering(m_renderMutex);
        UID2DTarget* target = context.renderTarget();
        if (target && (target->width() != width() || target->height() != height())) {
            // A failed resize is tried up to six times with a pause of 10 ms after each, so the UI
            // thread is held for about 60 ms of pauses at worst.
            for (int tries = 0; tries < 6 && !target->resize(std::max(1, width()), std::max(1, height())); ++tries)
                QThread::msleep(10);
        }
    }
    // render() returns at once while this flag is set, so it has to be cleared before the redraw
    // is asked for.
    drawSuspended = false;
    requestRedraw();
}

void CVideoPreviewCtrl::resetDevice()
{
    // The old resources go before new ones are made, and the worker is woken only after that, so
    // that its next run meets the new set.
    releaseAll();
    createDeviceResources();
    CFLog::instance().write(kLogSystem, L"Preview Direct2D reset");
    m_worker.wake();
}

// --- Page ---

void CVideoPreviewCtrl::setPreview(
    int newSourceIndex, int newChannel, std::int64_t start, int newInterval, int newCount, bool fitZoom)
{
    // A start of 0 stands for no time: the page, the worker and the time belt are all left as they
    // are.
    if (start == 0)
        return;
    {
        CFScopedLock hold(lock);
        aspectMode = static_cast<std::uint8_t>(delegate ? delegate->aspectRatioMode() : 0);
        // -1 for the source or the channel keeps the current one, which paging and dragging rely
        // on.
        if (newSourceIndex != -1)
            sourceIndex = newSourceIndex;
        if (newChannel != -1 && newChannel != channel) {
            // The pictures of the same times on another channel are not this channel's.
            for (auto& [key, item] : items)
                recycleItem(std::move(item));
            items.clear();
            channel = newChannel;
        }
        // Start, interval, count and side change together under the lock, so a reader that holds
        // it finds values belonging to one page.
        interval = std::max(1, newInterval);
        startTime = start;
        count = std::clamp(newCount, 1, kMaxCount);
        gridSide = preview_geometry::gridSide(count);
        // Every accepted page change leads back to the grid, also when it comes while the single
        // view is open.
        viewMode = 0;
    }
    // Woken after the lock is released, so the worker does not start by waiting for this thread.
    m_worker.wake();
    if (timeBelt) {
        timeBelt->setPreviewRange(start, interval, count, fitZoom);
        // The belt's focus is the selected cell's time, or the page's start when no cell is
        // selected.
        timeBelt->previewFocusTime = selectedIndex >= 0 ? cellTime(selectedIndex) : startTime;
        timeBelt->requestRedraw(false);
    }
    requestRedraw();
}

void CVideoPreviewCtrl::openPreview(int newChannel, std::int64_t time, const ZoomWindow& zoom, int rotation,
    const std::uint8_t* pixels, int width, int height)
{
    if (time == 0)
        return;
    zoomed = !zoom.isWhole();
    zoomRect = zoom;
    bool opening = false;
    // Without a picture to start from, the page opens directly, with no opening animation.
    if (pixels && width > 0 && height > 0) {
        clearItems();
        CFScopedLock hold(lock);
        if (bitmapPool) {
            // The previous large picture goes back to the pool before another is taken. largeReady
            // stays false until the copy is complete, and the renderer uses the bitmap only when
            // it is true.
            if (largeBitmap)
                bitmapPool->release(largeBitmap);
            largeBitmap = bitmapPool->acquire(width, height);
            largeReady = false;
            if (largeBitmap) {
                // The fourth byte of BGRX is undefined: the bitmap's is opaque.
                for (int y = 0; y < height; ++y) {
                    auto* line = reinterpret_cast<std::uint32_t*>(largeBitmap->scanLine(y));
                    // The source lines are packed at width * 4 bytes, while scanLine gives the
                    // bitmap's own line start, which allows for padding. Hence one copy per line.
                    std::memcpy(line, pixels + static_cast<std::size_t>(y) * width * 4, static_cast<std::size_t>(width) * 4);
                    for (int x = 0; x < width; ++x)
                        line[x] |= 0xFF000000u;
                }
                largeReady = true;
                // The rotation counts quarter turns and is kept within 0 to 3, so 5 becomes 1.
                largeRotation = static_cast<std::uint8_t>(rotation & 3);
                opening = true;
            }
        }
    }
    selectedIndex = count / 2;
    if (opening) {
        // The picture handed in starts at the full widget and shrinks into the middle cell, where
        // the page set below places its time.
        animFrom = QRectF(0, 0, widthDip, heightDip);
        const int side = preview_geometry::gridSide(count);
        animTo = preview_geometry::cellRect(side, selectedIndex, widthDip, heightDip);
        startAnimation(1, animationDuration);
    }
    // Puts `time` on the selected middle cell: with 36 cells 10 seconds apart and time 1000, the
    // page starts at 820 and cell 18 is 820 + 180 = 1000.
    setPreview(-1, newChannel, time - static_cast<std::int64_t>(count / 2) * interval, interval, count, true);
}

void CVideoPreviewCtrl::setPreviewLayout(int newInterval, int newCount, std::int64_t time)
{
    // Both values are limited here as well as in setPreview, because the selected cell and the
    // start are derived from them and must match the page that results.
    const int c = std::clamp(newCount, 1, kMaxCount);
    const int i = std::max(1, newInterval);
    selectedIndex = c / 2;
    setPreview(-1, channel, time - static_cast<std::int64_t>(i) * (c / 2), i, c, false);
    requestRedraw();
}

void CVideoPreviewCtrl::centerOn(std::int64_t time)
{
    // Moves the page so that its middle cell shows `time`; unlike setPreviewLayout it leaves the
    // selected cell number alone.
    setPreview(-1, channel, time - static_cast<std::int64_t>(interval) * (count / 2), interval, count, false);
}

void CVideoPreviewCtrl::step(int direction)
{
    if (viewMode == 1) {
        const std::int64_t time = largeTime + static_cast<std::int64_t>(direction) * interval;
        // In the single view a step moves by one interval and stops at the page's ends. openSingle
        // also ignores a cell whose picture is not ready, so the step then has no effect.
        if (time >= startTime && time < startTime + static_cast<std::int64_t>(interval) * count)
            openSingle(time, false, false);
        return;
    }
    pageDirection = direction;
    // Paging moves row by row. On a 6 x 6 grid the first row of 6 cells moves at once and the
    // timer moves the other five, 100 ms apart, until 36 cells have passed. A 1 x 1 grid is done
    // after the first move and needs no timer.
    pagedCells = gridSide;
    // Only the cells shown make a page (a count that is no square shows side x side).
    pageTarget = gridSide * gridSide;
    pageMove();
    if (pagedCells < pageTarget)
        setTimer(kTimerPage, 100);
}

void CVideoPreviewCtrl::pageMove()
{
    // One row is gridSide intervals: 6 cells of 10 seconds move the start by 60 seconds, forward
    // or back by the sign of pageDirection.
    setPreview(-1, -1, startTime + static_cast<std::int64_t>(pageDirection) * interval * gridSide, interval, count, false);
}

void CVideoPreviewCtrl::onTimer(std::uint32_t id)
{
    switch (id) {
    case kTimerRedraw:
        // This timer works as a single shot. The pending flag is cleared before painting, so a
        // redraw asked for meanwhile sets a new timer.
        killTimer(kTimerRedraw);
        redrawPending = false;
        render();
        return;
    case kTimerAnimation: {
        // Progress comes from the stopwatch and not from counted ticks, so late ticks drop frames
        // without stretching the animation.
        animProgress = preview_geometry::progress(stopwatch.elapsed(), animDuration);
        // While isBusy() holds, the animation stays at its end and the timer goes on ticking; the
        // finish, which may start playback, comes on a later tick.
        if (animProgress >= 1 && !isBusy())
            finishAnimation();
        render();
        return;
    }
    case kTimerPage:
        pagedCells += gridSide;
        pageMove();
        if (pagedCells >= pageTarget)
            killTimer(kTimerPage);
        return;
    case kTimerReset:
        killTimer(kTimerReset);
        resetDevice();
        return;
    default:
        UIWidget::onTimer(id);
    }
}

void CVideoPreviewCtrl::requestRedraw()
{
    // Requests within 33 ms share one paint, so a burst of mouse moves costs about 30 frames a
    // second at most.
    if (!redrawPending) {
        redrawPending = true;
        setTimer(kTimerRedraw, 33);
    }
}

// --- Geometry ---

QRectF CVideoPreviewCtrl::cellRectDip(int n) const
{
    return preview_geometry::cellRect(gridSide, n, widthDip, heightDip);
}

int CVideoPreviewCtrl::cellAtPoint(QPoint p) const
{
    // Takes widget pixels, while cellRectDip answers in DIPs. Outside the widget the result is -1,
    // which callers pass on or test for.
    if (!rect().contains(p))
        return -1;
    return preview_geometry::cellAt(gridSide, p.x(), p.y(), width(), height());
}

CVideoPreviewCtrl::Item* CVideoPreviewCtrl::itemAt(std::int64_t time)
{
    // Items are keyed by their time written as decimal text. The caller holds `lock`, as the
    // pointer is good only while the item stays in the map.
    auto it = items.find(std::to_wstring(time));
    return it == items.end() ? nullptr : it->second.get();
}

bool CVideoPreviewCtrl::cellReady(int n)
{
    // -1 from cellAtPoint is accepted and gives false, so callers need no check of their own.
    if (n < 0 || n >= count)
        return false;
    CFScopedLock hold(lock);
    const Item* item = const_cast<CVideoPreviewCtrl*>(this)->itemAt(cellTime(n));
    return item && item->ready && item->bitmap;
}

QPointF CVideoPreviewCtrl::pictureCoord(QPointF point) const
{
    // pictureRect is set when the single view is drawn; until it has a size, the result is the top
    // left corner.
    if (pictureRect.width() <= 0 || pictureRect.height() <= 0)
        return {};
    // Converts pixels to DIPs, then to a fraction of the picture. At scale 1.5, x = 750 is 500
    // DIPs; in a picture 800 wide starting at 100 that is 0.5. Clamping keeps a drag beyond the
    // picture on its edge.
    return { std::clamp((point.x() / dpiScale - pictureRect.left()) / pictureRect.width(), 0.0, 1.0),
        std::clamp((point.y() / dpiScale - pictureRect.top()) / pictureRect.height(), 0.0, 1.0) };
}

// --- Rendering ---

void CVideoPreviewCtrl::render()
{
    if (drawSuspended)
        return;
    std::unique_lock<std::mutex> rendering(m_renderMutex, std::try_to_lock);
    if (!rendering.owns_lock()) {
        // Another render runs: it paints again once done, so this redraw is not lost.
        m_renderAgain = true;
        return;
    }
    do {
        // Cleared before painting, so a request that arrives during this pass is seen at the end
        // and repeats the loop.
        m_renderAgain = false;
        UID2DTarget* target = context.renderTarget();
        if (!target || !target->beginDraw())
            return;
        QPainter& painter = *target->painter();
        painter.setTransform(QTransform::fromScale(dpiScale, dpiScale));
        target->clear(D2DColor { 0, 0, 0, 1 });
        bool selectedHasPicture = false;
        // The grid is also drawn beneath the moving picture while a cell opens, although viewMode
        // is already 1 by then.
        if (viewMode == 0 || (animKind >= 1 && animKind <= 3))
            selectedHasPicture = drawGrid(painter);
        // The large picture covers the grid in the single view and while it shrinks back. After
        // the opening animation it stays until the selected cell has its own picture, which avoids
        // a flash of black.
        if (viewMode == 1 || animKind == 3 || (animKind == 1 && (animProgress < 1 || !selectedHasPicture))) {
            CFScopedLock hold(lock);
            // Until the full frame has arrived, the cell's own picture is shown enlarged. The lock
            // is held through the drawing, so the bitmap is not exchanged under the painter.
            const QImage* bitmap = largeReady ? largeBitmap : (largeItem ? largeItem->bitmap : nullptr);
            if (animKind == 4 || animKind == 5) {
                // Each edge moves separately from the old window to the new one: a left edge going
                // from 0 to 0.4 is at 0.2 when half the time has passed.
                const ZoomWindow w { zoomStart.left + (zoomRect.left - zoomStart.left) * animProgress,
                    zoomStart.top + (zoomRect.top - zoomStart.top) * animProgress,
                    zoomStart.right + (zoomRect.right - zoomStart.right) * animProgress,
                    zoomStart.bottom + (zoomRect.bottom - zoomStart.bottom) * animProgress };
                drawPicture(painter, bitmap, QRectF(0, 0, widthDip, heightDip), w, animKind == 5,
                    largeItem ? largeItem->rotation : largeRotation);
            } else {
                drawSingle(painter, bitmap, largeRotation);
            }
        }
        // The target is lost and this frame is dropped. The rebuild is left to a timer set on the
        // UI thread, because it replaces the target this function is still using.
        if (target->endDraw() == kD2DErrRecreateTarget) {
            postToUiThread([this] { setTimer(kTimerReset, 100); });
            return;
        }
        {
            std::lock_guard<std::mutex> frame(m_frameMutex);
            // A deep copy lets the next render paint into the target while the widget still shows
            // this frame.
            presented = target->image().copy();
        }
        ++renderCount;
    } while (m_renderAgain);
    update();
}

void CVideoPreviewCtrl::draw(UIGr& gr, const UIRect& client)
{
    // A mutex of its own means that widget painting waits for the copy of a frame at most, not for
    // a whole render. Before the first frame the widget is black.
    std::lock_guard<std::mutex> frame(m_frameMutex);
    if (presented.isNull())
        gr.fillRect(0xFF000000u, QRectF(0, 0, client.width(), client.height()));
    else
        gr.drawImageRect(&presented, QRectF(0, 0, presented.width(), presented.height()));
}

// Draws the plain cells first, then the selected one and last the hovered one, because the frames
// of those two reach over their neighbours. Returns whether the selected cell has a picture, by
// which render() decides if the large one must still cover it.
bool CVideoPreviewCtrl::drawGrid(QPainter& painter)
{
    CFScopedLock hold(lock);
    // The test for -1 is needed because -1 / 10 is 0 in C++, which would mark the first cell as
    // hovered.
    const int hovered = hoverId >= 0 ? hoverId / 10 : -1;
    // While dragging, the pictures follow the dragged cell.
    const Item* selectedItem = nullptr;
    const Item* hoveredItem = nullptr;
    for (const auto& [key, item] : items) {
        if (!item->bitmap || !item->ready)
            continue;
        // The cell follows from the time: with start 1000 and interval 10, an item at 1030 is cell
        // 3, while one at 1035 or before 1000 is skipped. Items of other pages may stay in the map
        // without being drawn.
        const std::int64_t d = item->time - startTime;
        if (d < 0 || d % interval != 0 || d / interval >= gridSide * gridSide)
            continue;
        const int n = static_cast<int>(d / interval);
        if (n == selectedIndex)
            selectedItem = item.get();
        if (n == hovered)
            hoveredItem = item.get();
        if (n != selectedIndex && n != hovered)
            drawItem(painter, *item, cellRectDip(n));
    }
    if (selectedIndex >= 0 && selectedIndex < gridSide * gridSide) {
        const QRectF cell = preview_geometry::insetAtEdges(gridSide, selectedIndex, cellRectDip(selectedIndex));
        // The frame reaches 5 DIPs beyond the cell. It is left out during a drag and during the
        // opening animation.
        if (!dragging && animKind != 1) {
            QPainterPath path;
            path.addRoundedRect(cell.adjusted(-5, -5, 5, 5), 5, 5);
            painter.fillPath(path, kSelectedFill);
        }
        if (selectedItem)
            drawItem(painter, *selectedItem, cell);
        else
            painter.fillRect(cell, Qt::black);
    }
    if (hoveredItem && hovered != selectedIndex) {
        const QRectF cell = preview_geometry::insetAtEdges(gridSide, hovered, cellRectDip(hovered));
        QPainterPath path;
        path.addRoundedRect(cell.adjusted(-5, -5, 5, 5), 5, 5);
        painter.fillPath(path, kHoverFill);
        drawItem(painter, *hoveredItem, cell);
    }
    return selectedItem != nullptr;
}

void CVideoPreviewCtrl::drawItem(QPainter& painter, const Item& item, const QRectF& cell)
{
    if (item.empty || !item.ready || !item.bitmap) {
        painter.fillRect(cell, Qt::black);
        return;
    }
    drawPicture(painter, item.bitmap, cell, zoomRect, false, item.rotation);
    // The marks may be set in either order, hence min and max. With marks 500 and 300, items from
    // 300 to 500, both included, get the bar; a mark of 0 counts as not set.
    if (timeBelt && timeBelt->exportMarkStart && timeBelt->exportMarkEnd
        && item.time >= std::min(timeBelt->exportMarkStart, timeBelt->exportMarkEnd)
        && item.time <= std::max(timeBelt->exportMarkStart, timeBelt->exportMarkEnd))
        painter.fillRect(QRectF(cell.left(), cell.bottom() - 10, cell.width(), 10), kMarkedBar);
}

void CVideoPreviewCtrl::drawPicture(QPainter& painter, const QImage* bitmap, const QRectF& rect, const ZoomWindow& window,
    bool minimap, int rotation)
{
    if (!bitmap || bitmap->isNull())
        return;
    const QSizeF size(bitmap->width(), bitmap->height());
    const QRectF fit = preview_geometry::fitRect(size, rect, rotation, aspectMode);
    QRectF source(0, 0, size.width(), size.height());
    QRectF destination = fit;
    ZoomWindow shown { 0, 0, 1, 1 };
    if (zoomed || animKind == 4 || animKind == 5) {
        // The window drawn may differ from the one asked for, so the source pixels and the
        // minimap's inner frame are both taken from `shown`. A left edge of 0.25 in a bitmap 1920
        // wide starts at pixel 480.
        const preview_geometry::ZoomedDraw z = preview_geometry::widenOverBars(window, rect, fit);
        shown = z.source;
        destination = z.destination;
        source = QRectF(QPointF(shown.left * size.width(), shown.top * size.height()),
            QPointF(shown.right * size.width(), shown.bottom * size.height()));
    }
    painter.save();
    // The painter turns about the centre of `rect`, so the destination is worked out in the
    // unturned frame; fitRect is given the rotation for that reason.
    if (rotation != 0) {
        const QPointF c = rect.center();
        painter.translate(c);
        painter.rotate(rotation * 90.0);
        painter.translate(-c);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setOpacity(1.0);
    painter.drawImage(destination, *bitmap, source);
    if (zoomed && minimap) {
        QRectF map(0, 0, fit.width() / 6, fit.height() / 6);
        map.moveBottomRight(QPointF(rect.right() - 10, rect.bottom() - 10));
        // A map of 160 x 90 turned about its centre covers 90 x 160 and would end 35 short of the
        // right margin and 35 below the bottom one. The shift by +35 and -35 puts it back.
        if (rotation % 2 == 1) {
            // A quarter turn about the map's own centre would leave the corner: shift it back.
            map.translate((map.width() - map.height()) / 2, (map.height() - map.width()) / 2);
        }
        painter.save();
        // First undoes the picture's turn, so that the corner is the widget's own bottom right,
        // then turns the map about its own centre to match the picture.
        if (rotation != 0) {
            const QPointF c = rect.center();
            painter.translate(c);
            painter.rotate(-rotation * 90.0);
            painter.translate(-c);
            const QPointF mc = map.center();
            painter.translate(mc);
            painter.rotate(rotation * 90.0);
            painter.translate(-mc);
        }
        painter.setOpacity(0.5);
        painter.drawImage(map, *bitmap);
        painter.setOpacity(1.0);
        painter.setPen(QPen(Qt::red, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(map);
        painter.drawRect(QRectF(map.left() + shown.left * map.width(), map.top() + shown.top * map.height(),
            shown.width() * map.width(), shown.height() * map.height()));
        painter.restore();
    } else if (!zoomed && selecting && selection.width() > 0) {
        const QRectF band(destination.left() + selection.left * destination.width(),
            destination.top() + selection.top * destination.height(), selection.width() * destination.width(),
            selection.height() * destination.height());
        // A band narrower than 0.05 of the picture is drawn faintly, because letting go of it does
        // not zoom.
        painter.setOpacity(selection.width() < 0.05 ? 0.2 : 1.0);
        painter.setPen(QPen(Qt::red, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(band);
        painter.setOpacity(1.0);
    }
    painter.restore();
}

void CVideoPreviewCtrl::drawSingle(QPainter& painter, const QImage* bitmap, int rotation)
{
    const QRectF whole(0, 0, widthDip, heightDip);
    // Kept for the mouse code, which maps points to picture fractions with it. No bitmap gives an
    // empty size.
    pictureRect = preview_geometry::fitRect(
        bitmap ? QSizeF(bitmap->width(), bitmap->height()) : QSizeF(), whole, rotation, aspectMode);
    if (animKind >= 1 && animKind <= 3) {
        const double p = animProgress;
        const QRectF r(QPointF(animFrom.left() + (animTo.left() - animFrom.left()) * p,
                           animFrom.top() + (animTo.top() - animFrom.top()) * p),
            QPointF(animFrom.right() + (animTo.right() - animFrom.right()) * p,
                animFrom.bottom() + (animTo.bottom() - animFrom.bottom()) * p));
        drawPicture(painter, bitmap, r, zoomRect, false, rotation);
    } else {
        // Only the view at rest gets the minimap and, with the pointer inside, the overlay; moving
        // pictures are drawn without either.
        drawPicture(painter, bitmap, whole, zoomRect, true, rotation);
        if (hoverValid)
            drawOverlay(painter);
    }
}

void CVideoPreviewCtrl::drawOverlay(QPainter& painter)
{
    preview_geometry::OverlayButton buttons[preview_geometry::kOverlayButtons];
    preview_geometry::overlayLayout(widthDip, heightDip, RES->scale(), buttons);
    for (const auto& b : buttons) {
        // The entry without an image is the panel behind the buttons; it becomes more solid while
        // the pointer is on one of the ids from 1000 up.
        if (!b.image) {
            QPainterPath panel;
            panel.addRoundedRect(b.rect, 16, 16);
            painter.setOpacity(hoverId >= 1000 ? 0.7 : 0.2);
            painter.fillPath(panel, QColor(255, 165, 0));
            painter.setOpacity(1.0);
            continue;
        }
        const std::string name = std::string(b.image) + (hoverId == b.id ? "_ON" : "");
        if (const QImage* image = RES->scaledImage(name))
            painter.drawImage(b.rect, *image);
    }
}

// --- Single view and animations ---

void CVideoPreviewCtrl::openSingle(std::int64_t time, bool animated, bool playAfter)
{
    // A click or step during a running fetch is dropped, not queued.
    if (isBusy())
        return;
    {
        CFScopedLock hold(lock);
        Item* item = itemAt(time);
        if (!item || !item->ready)
            return;
        // Acted on in finishAnimation, so playback follows only an opening that is animated.
        playAfterOpen = playAfter;
        largeItem = item;
        const std::int64_t d = time - startTime;
        // The cell's rectangle is kept after the opening too: backToGrid uses it as the place to
        // shrink to.
        animFrom = cellRectDip(static_cast<int>(d / interval));
        animTo = QRectF(0, 0, widthDip, heightDip);
        viewMode = 1;
        // The previous full frame no longer counts, so the cell's picture is shown until the
        // worker has delivered the new one.
        largeReady = false;
        largeTime = time;
        selectedIndex = static_cast<int>(d / interval);
    }
    m_worker.wake();
    if (animated)
        startAnimation(2, animationDuration * 0.5);
    else
        requestRedraw();
    if (timeBelt) {
        timeBelt->previewFocusTime = time;
        timeBelt->requestRedraw(false);
        timeBelt->setControlMode(2);
    }
}

void CVideoPreviewCtrl::requestImageExport(std::int64_t time)
{
    {
        CFScopedLock hold(lock);
        // Flag and time are set together under the lock, so the worker cannot pair the request
        // with an older time.
        exportImageRequested = true;
        largeTime = time;
    }
    m_worker.wake();
}

void CVideoPreviewCtrl::backToGrid()
{
    // Runs the opening backwards. The cell's rectangle must be saved into animTo before animFrom
    // is overwritten; stepping in the single view has kept it at the current cell.
    animTo = animFrom;
    animFrom = QRectF(0, 0, widthDip, heightDip);
    {
        CFScopedLock hold(lock);
        viewMode = 0;
    }
    startAnimation(3, animationDuration * 0.5);
    if (timeBelt)
        timeBelt->setControlMode(1);
}

// Kinds: 1 shrinks the picture handed to openPreview into its cell, 2 opens a cell, 3 goes back to
// the grid, 4 zooms by a click or a selection, 5 zooms by the wheel and shows the minimap. While
// animKind is not 0, mouse moves and buttons are ignored.
void CVideoPreviewCtrl::startAnimation(int kind, double duration)
{
    animKind = kind;
    animDuration = duration;
    animProgress = 0;
    stopwatch.restart();
    setTimer(kTimerAnimation, 10);
    requestRedraw();
}

void CVideoPreviewCtrl::finishAnimation()
{
    killTimer(kTimerAnimation);
    const int kind = animKind;
    // Cleared before the delegate is called, so that it finds no animation in progress.
    animKind = 0;
    animProgress = 0;
    if (kind == 2 && playAfterOpen && delegate)
        delegate->onPreviewPlay(zoomRect);
}

// --- Input ---

QPointF CVideoPreviewCtrl::unrotated(QPoint p)
{
    CFScopedLock hold(lock);
    // Turns a widget point back about the widget's centre, so that it can be compared with
    // pictureRect, which belongs to the unturned frame.
    return preview_geometry::unrotatePoint(largeRotation, p, width() / 2.0, height() / 2.0);
}

bool CVideoPreviewCtrl::fullFrameReady()
{
    CFScopedLock hold(lock);
    return largeReady && largeBitmap;
}

void CVideoPreviewCtrl::mouseMoveEvent(QMouseEvent* event)
{
    onMouseMove(event->position().toPoint());
}

void CVideoPreviewCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        onLButtonDown(event->position().toPoint());
}

void CVideoPreviewCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        onLButtonUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        onRButtonUp(event->position().toPoint());
}

void CVideoPreviewCtrl::leaveEvent(QEvent*)
{
    onMouseLeave();
}

void CVideoPreviewCtrl::onMouseLeave()
{
    // Ends a drag without opening a cell: with pressedId at -1, the release that follows does
    // nothing in the grid.
    dragging = false;
    hoverValid = false;
    hoverId = pressedId = -1;
    if (timeBelt) {
        timeBelt->previewMarkTime = 0;
        timeBelt->requestRedraw(false);
    }
    requestRedraw();
}

void CVideoPreviewCtrl::onMouseMove(QPoint p)
{
    if (animKind != 0 || menuOpen)
        return;
    if (!rect().contains(p)) {
        onMouseLeave();
        return;
    }
    hoverValid = true;
    if (viewMode == 1) {
        if (selecting && fullFrameReady()) {
            const QPointF at = pictureCoord(unrotated(p));
            selection = preview_geometry::rubberBand(selectionAnchor, at);
            requestRedraw();
        } else if (panning && fullFrameReady()) {
            const QPointF q = unrotated(p);
            // Converts the pixels moved into a fraction of the full picture: 80 pixels across a
            // picture 800 pixels wide, with half of it in view, shift the window by 0.05.
            // Measuring from the press keeps rounding from adding up.
            const double dx = (q.x() - panAnchor.x()) * panStartZoom.width() / (pictureRect.width() * dpiScale);
            const double dy = (q.y() - panAnchor.y()) * panStartZoom.height() / (pictureRect.height() * dpiScale);
            // A shift that would leave the picture is skipped, not shortened, and each axis is
            // tested alone, so the window can still slide along an edge.
            if (panStartZoom.left - dx >= 0 && panStartZoom.right - dx <= 1) {
                zoomRect.left = panStartZoom.left - dx;
                zoomRect.right = panStartZoom.right - dx;
            }
            if (panStartZoom.top - dy >= 0 && panStartZoom.bottom - dy <= 1) {
                zoomRect.top = panStartZoom.top - dy;
                zoomRect.bottom = panStartZoom.bottom - dy;
            }
            requestRedraw();
        } else {
            preview_geometry::OverlayButton buttons[preview_geometry::kOverlayButtons];
            preview_geometry::overlayLayout(widthDip, heightDip, RES->scale(), buttons);
            const int old = hoverId;
            hoverId = preview_geometry::overlayHit(buttons, QPointF(p) / dpiScale);
            if (hoverId != old)
                requestRedraw();
        }
        return;
    }
    const int cell = cellAtPoint(p);
    const int oldHover = hoverId;
    // Cell ids are the cell number times 10, and the single view keeps its button ids in the same
    // field.
    hoverId = cell >= 0 ? cell * 10 : -1;
    if (dragging && cell >= 0) {
        // Shifts the page so that the time picked up stays under the pointer: time 1000 over cell
        // 3 at interval 10 gives a start of 970.
        const std::int64_t start = dragTime - static_cast<std::int64_t>(cell) * interval;
        if (start != startTime)
            setPreview(-1, -1, start, interval, count, false);
    } else if (timeBelt) {
        timeBelt->previewMarkTime = cellReady(cell) ? cellTime(cell) : 0;
        timeBelt->requestRedraw(false);
    }
    if (hoverId != oldHover)
        requestRedraw();
}

void CVideoPreviewCtrl::onLButtonDown(QPoint p)
{
    if (animKind != 0 || menuOpen)
        return;
    pressPoint = p;
    if (viewMode == 1) {
        // A press on a button acts on release, and only if the pointer is still on that button.
        pressedId = hoverId;
        if (hoverId != -1)
            return;
        // In a zoomed picture a drag pans; in a whole one it pulls a selection open.
        if (zoomed) {
            panning = true;
            panAnchor = unrotated(p);
            panStartZoom = zoomRect;
        } else {
            selecting = true;
            selectionAnchor = pictureCoord(unrotated(p));
            selection = { selectionAnchor.x(), selectionAnchor.y(), selectionAnchor.x(), selectionAnchor.y() };
            zoomRect = ZoomWindow {};
        }
        if (timeBelt)
            timeBelt->previewMarkTime = 0;
        return;
    }
    const int cell = cellAtPoint(p);
    if (cell < 0 || cell >= count)
        return;
    dragging = true;
    // The time is taken once at the press, since the cell under the pointer shows other times as
    // soon as the page moves.
    dragTime = cellTime(cell);
    pressedId = hoverId = cell * 10;
    if (timeBelt) {
        timeBelt->previewFocusTime = 0;
        timeBelt->previewMarkTime = 0;
        timeBelt->requestRedraw(false);
    }
}

void CVideoPreviewCtrl::onLButtonUp(QPoint p)
{
    if (animKind != 0 || menuOpen)
        return;
    if (viewMode == 1) {
        if (pressedId != -1) {
            const int pressed = pressedId;
            pressedId = -1;
            if (pressed == hoverId)
                overlayClicked(pressed);
            requestRedraw();
            return;
        }
        // Less than 10 pixels of movement on both axes counts as a click and not as a pan or a
        // selection.
        const bool click = std::abs(p.x() - pressPoint.x()) < 10 && std::abs(p.y() - pressPoint.y()) < 10;
        if (click) {
            selecting = panning = false;
            if (zoomed) {
                // The first click on a zoomed picture returns to the whole one, and the next goes
                // back to the grid. The old window is saved before the reset, as the animation
                // starts from it.
                zoomStart = zoomRect;
                zoomRect = ZoomWindow {};
                zoomed = false;
                // The time grows with the distance: from a window 0.4 wide back to the whole
                // picture takes 0.6 of the full duration.
                startAnimation(4, (1 - zoomStart.width()) * animationDuration);
            } else {
                backToGrid();
            }
            return;
        }
        if (panning) {
            panning = false;
            return;
        }
        if (selecting) {
            selecting = false;
            zoomRect = selection;
            selection = { 0, 0, 0, 0 };
            // A narrower selection is taken as an accident, and the whole picture stays.
            if (zoomRect.width() >= 0.05) {
                zoomed = true;
                zoomStart = ZoomWindow {};
                startAnimation(4, (1 - zoomRect.width()) * animationDuration);
            } else {
                zoomRect = ZoomWindow {};
                requestRedraw();
            }
        }
        return;
    }
    if (pressedId >= 0) {
        const int pressed = pressedId / 10;
        const int at = cellAtPoint(p);
        const std::int64_t time = dragTime;
        dragTime = 0;
        dragging = false;
        // Released over the cell it was pressed on, even after a detour, it opens. Over another
        // cell, that cell becomes the selected one and shows the dragged time.
        if (at == pressed) {
            openSingle(time, true, false);
        } else if (at >= 0) {
            selectedIndex = at;
            setPreview(-1, -1, time - static_cast<std::int64_t>(at) * interval, interval, count, false);
            if (timeBelt) {
                timeBelt->previewFocusTime = cellTime(at);
                timeBelt->requestRedraw(false);
            }
        }
    }
    dragging = false;
    // hoverId is shared with the overlay buttons, so a cell's id must not remain once the single
    // view opens.
    hoverId = pressedId = -1;
    requestRedraw();
}

void CVideoPreviewCtrl::overlayClicked(int id)
{
    switch (id) {
    case 1: {
        preview_geometry::OverlayButton buttons[preview_geometry::kOverlayButtons];
        preview_geometry::overlayLayout(widthDip, heightDip, RES->scale(), buttons);
        // The layout is in DIPs and the menu's anchor is in pixels.
        const QRectF r(buttons[0].rect.topLeft() * dpiScale, buttons[0].rect.size() * dpiScale);
        runMenu(3, r.toRect(), UIPopoverDialog::kSideLeft, largeTime);
        return;
    }
    case 2:
        backToGrid();
        return;
    case 1001:
        step(-1);
        return;
    case 1002:
        step(+1);
        return;
    case 1003:
        if (delegate)
            delegate->onPreviewPlay(zoomRect);
        return;
    default:
        return;
    }
}

void CVideoPreviewCtrl::onRButtonUp(QPoint p)
{
    if (animKind != 0 || menuOpen)
        return;
    if (viewMode == 1) {
        runMenu(5, QRect(p, QSize(1, 1)), 5, largeTime);
        return;
    }
    const int cell = cellAtPoint(p);
    // A point outside the cells or a cell without a picture gets no menu, since the commands need
    // its time.
    if (!cellReady(cell))
        return;
    runMenu(4, cellRectDip(cell).toRect(), 5, cellTime(cell));
}

void CVideoPreviewCtrl::runMenu(int mode, const QRect& anchor, int side, std::int64_t time)
{
    using Menu = CVideoPreviewContextMenuDlg;
    Menu menu(this);
    menu.mode = mode;
    menu.interval = interval;
    menu.count = count;
    if (mode == 3)
        menu.markLetters = markLetters;
    // QRect's right() is the last pixel inside: left 10 and width 20 give 29. Adding 1 turns it
    // into the edge after it, 30.
    menu.setAnchor(side, UIRect { anchor.left(), anchor.top(), anchor.right() + 1, anchor.bottom() + 1 }, false);
    // The modal menu runs its own event loop, so mouse events can still arrive here; the flag
    // makes the handlers ignore moves, presses and releases.
    menuOpen = true;
    const int result = menu.DoModal();
    menuOpen = false;
    requestRedraw();
    if (result != UIDialog::kIdOk)
        return;
    const std::int32_t kind = Menu::kindOf(menu.result), index = Menu::indexOf(menu.result);
    switch (kind) {
    case Menu::kKindInterval:
    case Menu::kKindLayout:
        // Choosing the values already in use changes nothing; otherwise the new page is centred on
        // the time the menu was opened for.
        if (menu.interval != interval || menu.count != count)
            setPreviewLayout(menu.interval, menu.count, time);
        return;
    case Menu::kKindExport:
        if (index == 0 && timeBelt)
            timeBelt->setExportRangeStart(time);
        else if (index == 1 && timeBelt)
            timeBelt->setExportRangeEnd(time);
        else if (index == 2 && timeBelt)
            timeBelt->exportMarkedRange();
        else if (index == 3)
            requestImageExport(time);
        return;
    case Menu::kKindSingle:
        if (index == 0)
            step(-1);
        else if (index == 1)
            step(+1);
        else if (index == 2 && mode == 4 && hoverId >= 0)
            openSingle(cellTime(hoverId / 10), true, true);
        else if (index == 2 && delegate)
            delegate->onPreviewPlay(zoomRect);
        else if (index == 3)
            backToGrid();
        return;
    default:
        return;
    }
}

void CVideoPreviewCtrl::onMouseWheel(int, int delta, QPoint point)
{
    // A running wheel zoom does not block the next notch, so quick turns of the wheel go on
    // zooming.
    if (animKind != 0 && animKind != 5)
        return;
    if (viewMode == 0) {
        const int cell = cellAtPoint(point);
        if (delta > 0 && cellReady(cell)) {
            pressedId = cell * 10;
            openSingle(cellTime(cell), true, false);
        }
    } else {
        const QPointF q = unrotated(point);
        // Turning back on a picture that is already whole leaves the single view, the reverse of
        // turning forward on a cell.
        if (!zoomed && delta < 0) {
            backToGrid();
        } else if (pictureRect.width() > 0 && pictureRect.height() > 0) {
            // Finds the point of the full picture under the pointer: with a window 0.5 wide from
            // 0.25, the middle of the view is 0.5 * 0.5 + 0.25 = 0.5.
            const QPointF at((q.x() / dpiScale - pictureRect.left()) * zoomRect.width() / pictureRect.width() + zoomRect.left,
                (q.y() / dpiScale - pictureRect.top()) * zoomRect.height() / pictureRect.height() + zoomRect.top);
            ZoomWindow next;
            if (preview_geometry::wheelZoom(zoomRect, at, delta > 0, next)) {
                zoomStart = zoomRect;
                zoomed = !next.isWhole();
                selection = { 0, 0, 0, 0 };
                // Measured before zoomRect is replaced: going from width 1 to 0.8 takes 0.2 of the
                // full duration.
                const double change = std::abs(next.width() - zoomRect.width());
                zoomRect = next;
                selecting = panning = false;
                startAnimation(5, change * animationDuration);
            }
        }
    }
    requestRedraw();
}
