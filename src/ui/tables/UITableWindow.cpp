/*
 * Carries the behaviour that scrolling tables share: the frame layout, the scroll range, pointer
 * and wheel input, and the painting of background, header strip, scrollbar and border. A layout
 * runs layoutFrame first, because setContentHeight measures against the body rectangle it sets.
 * Input handlers change scrollOffset, clamp it and leave the rows to the table's refreshView.
 * During a drag, moves only shift the offset and set a pending flag, and timers 2 and 3 do the
 * refreshing, so a fast pointer does not cost one refresh per move. pressPoint, lastPoint and the
 * drag flags carry a gesture from press through moves to release.
 */
#include "ui/tables/UITableWindow.h"

#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdlib>

UITableWindow::UITableWindow()
    : cornerRadius(RES->scaled(10))
    , backgroundBrush(RES->brushForArgb(0xFF000000))
    , scrollTrackBrush(RES->brushForArgb(0x46FFFFFF))
    , scrollThumbBrush(RES->brushForArgb(0xFAFFFFFF))
    , scrollZoneWidth(RES->scaled(10))
{
    receivesWheel = true;
    panel.scale = RES->scale();
    topBar.scale = RES->scale();
    // Moves must arrive with no button held, or neither hover nor the scroll zone would notice the
    // pointer.
    setMouseTracking(true);
}

UITableWindow::~UITableWindow() = default;

bool UITableWindow::createAt(QWidget* parentWindow, int id, const UIConstraint& left, const UIConstraint& top,
    const UIConstraint& width, const UIConstraint& height)
{
    // A failed creation skips afterCreate, so an override can count on the window being there.
    const bool ok = UIWidget::createAt(parentWindow, id, left, top, width, height);
    if (ok)
        afterCreate();
    return ok;
}

bool UITableWindow::create(
    QWidget* parentWindow, int id, const UIConstraint& width, const UIConstraint& height)
{
    const bool ok = UIWidget::create(parentWindow, id, width, height);
    if (ok)
        afterCreate();
    return ok;
}

bool UITableWindow::createWindow(QWidget* parentWindow, int id)
{
    const bool ok = UIWidget::createWindow(parentWindow, id);
    if (ok)
        afterCreate();
    return ok;
}

void UITableWindow::drawHeader(UIGr&, const UIRect&) { }
void UITableWindow::onPanelButtonClicked(const UIWidgetTableButton::Item&) { }
void UITableWindow::onTopButtonClicked(const UIWidgetTableButton::Item&) { }
void UITableWindow::onScrollStopped() { }

void UITableWindow::clampScroll()
{
    // std::clamp is undefined when its upper bound lies below the lower one, hence the inner max.
    scrollOffset = std::clamp(scrollOffset, 0, std::max(0, maxScrollOffset));
}

void UITableWindow::fillRoundedRect(UIGr& gr, const QRectF& rect, float radius, std::uint32_t argb)
{
    gr.fillRoundRect(argb, QRectF(rect.x(), rect.y(), rect.width() - 1, rect.height() - 1), radius);
    headerBoxRadius = radius;
    headerBoxColor = argb;
}

void UITableWindow::drawIntoDialog(UIGr& gr)
{
    const QRectF box(nodeRect.left, nodeRect.top, nodeWidth - 1, nodeHeight - 1);
    gr.fillRoundRectBrush(backgroundBrush, box, cornerRadius);
    if (headerRect.height() > 0) {
        // headerRect is in client coordinates, while the dialog's surface needs the widget's
        // position added.
        const UIRect moved = headerRect.moved(nodeRect.left, nodeRect.top);
        fillRoundedRect(gr, QRectF(moved.left, moved.top, moved.width(), moved.height()), headerBoxRadius,
            headerBoxColor);
    }
    if (borderPen)
        gr.drawRoundRect(borderPen, box, cornerRadius);
}

bool UITableWindow::layoutFrame(int header, int columnCount)
{
    const int w = width();
    const int h = height();
    // Nothing has been changed at this point, so a window without a size keeps its previous
    // layout.
    if (w == 0 || h == 0)
        return false;
    headerRect = { 0, 0, w, header };
    // The four values are edges, not sizes: the body ends at h and is h − header high.
    bodyRect = { 0, header, w, h };
    cellWidth = columnCount > 0 ? static_cast<float>(bodyRect.width()) / columnCount : 0.0f;
    clipPath = QPainterPath();
    topBandClip = bottomBandClip = QPainterPath();
    bandHeight = 0;
    if (cornerRadius > 0) {
        const double r = cornerRadius;
        clipPath.setFillRule(Qt::WindingFill);
        clipPath.addRoundedRect(QRectF(0, 0, w, h), r, r);
        // Rows up to 64 design pixels tall near a corner fit in its band.
        const int band = cornerRadius + RES->scaled(64);
        // Two bands must fit without overlapping. At scale 1 with radius 10 a band is 74 pixels,
        // so bands exist from a height of 148; below that bandHeight stays 0, which sends clipFor
        // to the whole outline.
        if (h >= 2 * band) {
            bandHeight = band;
            topBandClip.moveTo(0, band);
            topBandClip.lineTo(0, r);
            // Qt counts arc angles counter-clockwise from three o'clock, so starting at 180 with a
            // sweep of −90 runs clockwise from the left edge to the top edge.
            topBandClip.arcTo(QRectF(0, 0, 2 * r, 2 * r), 180, -90);
            topBandClip.lineTo(w - r, 0);
            topBandClip.arcTo(QRectF(w - 2 * r, 0, 2 * r, 2 * r), 90, -90);
            topBandClip.lineTo(w, band);
            topBandClip.closeSubpath();
            bottomBandClip.moveTo(0, h - band);
            bottomBandClip.lineTo(0, h - r);
            // Here the sweep is positive: from 180 at the left edge to 270 at the bottom edge.
            bottomBandClip.arcTo(QRectF(0, h - 2 * r, 2 * r, 2 * r), 180, 90);
            bottomBandClip.lineTo(w - r, h);
            bottomBandClip.arcTo(QRectF(w - 2 * r, h - 2 * r, 2 * r, 2 * r), 270, 90);
            bottomBandClip.lineTo(w, h - band);
            bottomBandClip.closeSubpath();
        }
    }
    topBar.barRect = headerRect;
    topBar.layoutDirty = true;
    panel.area = bodyRect;
    // The panel's height counts in the content height, so it is laid out now, not at the paint.
    panel.layoutForWidth(w);
    panel.layoutDirty = true;
    return true;
}

// Needs the bodyRect of the current layout. A body of 300 with content of 1000 gives a maximum
// offset of 700; content of 200 gives 0 and no scrolling. scrollOffset itself is not touched, so
// clampScroll has to follow when the range may have shrunk.
void UITableWindow::setContentHeight(long long height)
{
    if (height <= 0) {
        contentHeight = 0;
        scrollable = false;
        thinTrack = wideTrack = QRectF();
        maxScrollOffset = 0;
        return;
    }
    // The cap keeps the height of a huge table from wrapping to a negative int.
    contentHeight = static_cast<int>(std::min<long long>(height, 0x7FFFFFFF));
    scrollable = bodyRect.height() < contentHeight;
    const UITableGeometry::Tracks t = UITableGeometry::tracks(bodyRect, RES->scale());
    thinTrack = t.thin;
    wideTrack = t.wide;
    maxScrollOffset = std::max(0, contentHeight - bodyRect.height());
}

void UITableWindow::followThumb(QPoint p)
{
    // Pointer travel is scaled up to content: 10 pixels on a track of 200 with content of 5000
    // scroll by 250.
    scrollOffset
        += UITableGeometry::thumbScrollDelta(p.y() - lastPoint.y(), contentHeight, wideTrack.height());
    clampScroll();
    // Moves on even when the offset was clamped, so a pointer turning back after overshooting the
    // end scrolls at once.
    lastPoint = p;
    thumbMoved = true;
}

void UITableWindow::onThumbTimer()
{
    // While another refresh is running thumbMoved stays set, and a later tick picks the move up.
    if (thumbMoved && !refreshing) {
        // Stopped for the refresh and started again after it, so the 100 ms count from its end,
        // however long it took.
        killTimer(kTimerThumbDrag);
        refreshView();
        thumbMoved = false;
        if (thumbDragging)
            setTimer(kTimerThumbDrag, 100);
    }
    // endThumbDrag only clears the flag and leaves the timer running; the tick that finds it
    // cleared stops the timer, which makes the report come once.
    if (!thumbDragging) {
        killTimer(kTimerThumbDrag);
        onScrollStopped();
    }
}

bool UITableWindow::followDragScroll(QPoint p)
{
    if (!dragScrolling)
        return false;
    // The content sticks to the pointer: moving up from y 200 to y 180 adds 20 to the offset.
    scrollOffset += lastPoint.y() - p.y();
    clampScroll();
    lastPoint = p;
    scrollPending = true;
    return true;
}

bool UITableWindow::endThumbDrag(QPoint p)
{
    if (!thumbDragging)
        return false;
    // trackMove keeps the capture while a thumb drag runs outside the window, so a release out
    // there has to give it up.
    if (!rect().contains(p))
        releaseCapture();
    bar.inScrollZone = false;
    thumbDragging = false;
    refreshView();
    update();
    return true;
}

void UITableWindow::onDragScrollTimer(bool going)
{
    // Restarted only after the refresh, as with the thumb timer. When the drag is over, the last
    // pending move is still refreshed before onScrollStopped runs.
    killTimer(kTimerDragScroll);
    if (scrollPending) {
        refreshView();
        scrollPending = false;
    }
    if (going)
        setTimer(kTimerDragScroll, 50);
    else
        onScrollStopped();
}

// The order of the tests decides who gets the move: leaving the window first, then a running drag
// scroll, then a thumb drag, and only then the scroll zone and the rows. Tables hit-test their
// rows only on MoveStep::Items.
UITableWindow::MoveStep UITableWindow::trackMove(QPoint p, bool& grip)
{
    grip = false;
    if (!rect().contains(p)) {
        // Leaving ends a drag scroll but not a thumb drag, which goes on following the pointer
        // outside.
        if (!thumbDragging) {
            // Kept before the flag is cleared, because both onPointerLeft and the choice between
            // refresh and plain repaint depend on it.
            const bool ended = dragScrolling;
            dragScrolling = false;
            onPointerLeft(ended);
            releaseCapture();
            if (ended)
                refreshView();
            else
                update();
            bar.inScrollZone = false;
        } else if (maxScrollOffset > 0) {
            followThumb(p);
        }
        return MoveStep::Left;
    }
    // With the capture held, the first move outside still arrives here and takes the leaving
    // branch above.
    setCapture();
    if (followDragScroll(p))
        return MoveStep::Taken;
    if (thumbDragging) {
        if (maxScrollOffset > 0)
            followThumb(p);
        return MoveStep::Taken;
    }
    const bool inBody = bodyRect.contains(p);
    // With the body's right edge at 400 and a zone of 10, x from 390 on counts.
    const bool inZone = inBody && p.x() >= bodyRect.right - scrollZoneWidth;
    // While the bar is narrow, the body left of the zone belongs to the rows. While it is wide, no
    // move is passed to the rows, even left of the zone, until the bar has narrowed again.
    if (!bar.wideScrollbar) {
        if (!inBody) {
            bar.inScrollZone = false;
        } else if (!inZone) {
            bar.inScrollZone = false;
            return MoveStep::Items;
        } else if (overDragGrip(p)) {
            grip = true;
        } else if (scrollable) {
            bar.enterZone(*this);
        }
    } else if (inBody && overDragGrip(p)) {
        grip = true;
        bar.inScrollZone = false;
    } else if (!inZone) {
        bar.inScrollZone = false;
    }
    return MoveStep::Elsewhere;
}

// The press may land anywhere in the zone, not just on the thumb; nothing jumps, since followThumb
// works from the travel since lastPoint. The caller must therefore have set lastPoint to the
// press.
bool UITableWindow::beginThumbDrag(QPoint p)
{
    if (!bar.wideScrollbar || !bodyRect.contains(p) || p.x() < bodyRect.right - scrollZoneWidth)
        return false;
    thumbDragging = true;
    setTimer(kTimerThumbDrag, 100);
    return true;
}

void UITableWindow::onLButtonDown(QPoint p)
{
    if (!inputEnabled || isDisabled())
        return;
    // Set before anything can start a drag, as the drags and the release measure from these
    // points.
    pressPoint = lastPoint = p;
    // The table's own item drag comes first, then the scrollbar, then panel buttons; a drag scroll
    // starts only where none of them, nor a cell button, is hit.
    if (bodyRect.contains(p) && pressItem(p))
        return;
    if (beginThumbDrag(p)) {
        setLeftDown(true);
        return;
    }
    if (bodyRect.contains(p)) {
        const int panelHit = panel.hitTest(p);
        recordPanelPress(panelHit);
        if (panelHit < 0 && !cellButtonAt(p)) {
            dragScrolling = true;
            setTimer(kTimerDragScroll, 50);
        }
    } else if (headerRect.contains(p)) {
        recordHeaderPress(p);
    }
    setLeftDown(true);
    update();
}

void UITableWindow::onLButtonUp(QPoint p)
{
    if (!inputEnabled || isDisabled())
        return;
    setLeftDown(false);
    // Tested before the button bars, so letting go of the thumb over a button does not click it.
    if (endThumbDrag(p))
        return;
    const int panelHit = panel.hitTest(p);
    const int topHit = topBar.hitTest(p);
    if (panelHit >= 0 && barReleaseClicks(panelHit)) {
        if (const UIWidgetTableButton::Item* item = panel.itemById(panelHit))
            onPanelButtonClicked(*item);
    } else if (topHit >= 0 && barReleaseClicks(topHit)) {
        if (const UIWidgetTableButton::Item* item = topBar.itemById(topHit))
            onTopButtonClicked(*item);
    } else {
        // Without a drag scroll the press began on a button or outside the body, so only a cell
        // button under the release is clicked.
        if (!dragScrolling) {
            if (cellButtonAt(p))
                notifyClick(Click::Left, p);
        } else {
            dragScrolling = false;
            // Only vertical travel counts: at scale 1 a press at y 100 clicks when released at y
            // 104, but not at 105.
            if (std::abs(pressPoint.y() - p.y()) < RES->scaled(5))
                notifyClick(Click::Left, p);
            refreshView();
        }
        afterBodyRelease();
    }
    update();
}

void UITableWindow::onRButtonDown(QPoint p)
{
    if (!inputEnabled || isDisabled())
        return;
    setRightPress(p);
}

void UITableWindow::onRButtonUp(QPoint p)
{
    if (!inputEnabled || isDisabled())
        return;
    // Uses the same limit of travel as a left click. The rows are refreshed whether or not it
    // counted as a click.
    if (bodyRect.contains(p) && std::abs(rightPress().y() - p.y()) < RES->scaled(5))
        notifyClick(Click::Right, p);
    refreshView();
}

void UITableWindow::onLButtonDblClk(QPoint p)
{
    if (isDisabled() || !takesDoubleClick())
        return;
    if (bodyRect.contains(p))
        notifyClick(Click::Double, p);
    // Qt sends a double-click in place of the second press, and another release follows. With the
    // flag cleared, that release cannot be taken for a still drag scroll and click the item again.
    dragScrolling = false;
    refreshView();
}

void UITableWindow::onMouseWheel(int, int delta, QPoint point)
{
    // One notch at a time: a refresh that pumps events must not take the next one.
    static bool wheeling = false;
    if (refreshing || !inputEnabled || isDisabled() || wheeling)
        return;
    {
        UITableFlagGuard guard(wheeling);
        bar.wheel(*this);
        // A delta of 0 counts as down.
        const bool down = delta < 1;
        if (down) {
            // The table is asked for a step only while there is room in that direction. A step may
            // overshoot: offset 690 plus 22 with a maximum of 700 gives 712, which clampScroll
            // brings back to 700.
            if (scrollOffset < maxScrollOffset)
                scrollOffset += wheelStep(true);
        } else if (scrollOffset > 0) {
            scrollOffset -= wheelStep(false);
        }
        clampScroll();
        refreshView();
    }
    // Runs after the guard is gone, and also for a notch that could not move anything.
    onWheelScrolled(point);
}

// The wide bar wins over the thin one. The thin one shows after a wheel notch or during a drag
// scroll that has moved; comparing the two points keeps a mere press from showing it.
bool UITableWindow::drawScrollbar(UIGr& gr)
{
    const float s = RES->scale();
    const bool wide = bar.wideScrollbar;
    if (wide)
        UITableGeometry::drawScrollbar(gr, wideTrack, 4 * s, scrollOffset, contentHeight, bodyRect.height(),
            scrollTrackBrush, scrollThumbBrush, s);
    else if (bar.wheelScrollbar || (dragScrolling && lastPoint != pressPoint))
        UITableGeometry::drawScrollbar(gr, thinTrack, 2 * s, scrollOffset, contentHeight, bodyRect.height(),
            scrollTrackBrush, scrollThumbBrush, s);
    return wide;
}

void UITableWindow::fillBackground(UIGr& gr, const UIRect& client)
{
    QPainter* p = gr.graphics();
    const auto fill = [&](double top, double bottom) {
        const bool clip = clipNearCorners(*p, top, bottom);
        p->fillRect(QRectF(client.left, top, client.width(), bottom - top), *backgroundBrush);
        // clipNearCorners saved the painter only when it returned true, so an unconditional
        // restore would unbalance the stack.
        if (clip)
            p->restore();
    };
    // Only the corner bands need the outline's clip; the middle is a plain rectangle.
    if (cornerRadius > 0 && bandHeight > 0 && client.height() >= 2 * bandHeight) {
        // With a height of 500 and bands of 74 the pieces are 0–74, 74–426 and 426–500; the middle
        // one is clear of the corners and is filled without a clip.
        fill(client.top, client.top + bandHeight);
        fill(client.top + bandHeight, client.bottom - bandHeight);
        fill(client.bottom - bandHeight, client.bottom);
    } else {
        fill(client.top, client.bottom);
    }
}

// With a height of 500 and bands of 74, a row at 30–52 gets the top band and one at 440–462 the
// bottom band, while one at 60–82 crosses a band's edge and needs the whole outline. The reference
// is to a member that the next layoutFrame rebuilds.
const QPainterPath& UITableWindow::clipFor(double top, double bottom) const
{
    if (bandHeight > 0 && top >= 0 && bottom <= bandHeight)
        return topBandClip;
    if (bandHeight > 0 && top >= height() - bandHeight && bottom <= height())
        return bottomBandClip;
    return clipPath;
}

// The clip spans the full width of both bands, not just the corners, so this has to be painted
// before the background and rows or it would cover them there.
void UITableWindow::fillBackdrop(UIGr& gr, const UIRect& client)
{
    if (!backdrop || cornerRadius <= 0)
        return;
    QPainter* p = gr.graphics();
    // The minimum keeps the bands inside a client area lower than the radius.
    const int band = std::min(cornerRadius + 1, client.height());
    QRegion corners(QRect(client.left, client.top, client.width(), band));
    corners += QRect(client.left, client.bottom - band, client.width(), band);
    p->save();
    p->setClipRegion(corners);
    backdrop->fillPart(gr, rootRect, nodeRect);
    p->restore();
}

bool UITableWindow::clipNearCorners(QPainter& painter, double top, double bottom) const
{
    // With radius 10 and height 500, a row at 20–42 needs no clip, while one at 5–27 does.
    if (cornerRadius <= 0 || (top > cornerRadius && bottom < height() - cornerRadius))
        return false;
    painter.save();
    // Replaces a clip already set on the painter; the caller's restore brings that one back.
    painter.setClipPath(clipFor(top, bottom));
    return true;
}

void UITableWindow::drawHeaderStrip(UIGr& gr)
{
    if (headerRect.height() <= 0)
        return;
    // A bitmap wider than needed is kept when the window narrows, but the height must match
    // exactly.
    if (headerBitmap.isNull() || headerBitmap.height() != headerRect.height()
        || headerBitmap.width() < headerRect.width()) {
        headerBitmap = QImage(headerRect.width(), headerRect.height(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it must be painted before use.
        headerDirty = true;
    }
    if (headerDirty) {
        // Whatever drawHeader leaves open stays transparent; without the clearing, the previous
        // header would show through there.
        clearBitmapToTransparentWhite(&headerBitmap);
        UIGr hg(&headerBitmap);
        drawHeader(hg, headerRect);
        headerDirty = false;
    }
    gr.graphics()->drawImage(QPointF(headerRect.left, headerRect.top), headerBitmap);
}

void UITableWindow::drawBorder(UIGr& gr, const UIRect& client)
{
    if (!borderPen)
        return;
    const int w = client.width();
    const int h = client.height();
    const QRectF outline(-0.5, -0.5, w, h);
    const int penWidth = static_cast<int>(std::ceil(borderPen->widthF()));
    // The strip must hold the whole corner arc plus the pen: radius 10 and a pen of 1 give strips
    // 14 high and side strips 4 wide. A fractional pen width is rounded up.
    const int stripH = std::max(0, cornerRadius) + penWidth + 3;
    const int stripW = penWidth + 3;
    // In a window this small the strips would meet or overlap, so the outline is stroked directly.
    if (h < 2 * stripH + 1 || w < 2 * stripW + 1) {
        gr.drawRoundRect(borderPen, outline, cornerRadius);
        return;
    }
    // Stroking the whole outline costs as much as the rows; its pixels only change with the size.
    if (m_border.size != QSize(w, h) || m_border.pen != borderPen || m_border.radius != cornerRadius) {
        m_border.size = QSize(w, h);
        // Pens are compared by address, so a change of border has to come as a different pen
        // object to repaint the strips.
        m_border.pen = borderPen;
        m_border.radius = cornerRadius;
        m_border.areas[0] = QRect(0, 0, w, stripH);
        m_border.areas[1] = QRect(0, h - stripH, w, stripH);
        m_border.areas[2] = QRect(0, stripH, stripW, h - 2 * stripH);
        m_border.areas[3] = QRect(w - stripW, stripH, stripW, h - 2 * stripH);
        for (int i = 0; i < 4; ++i) {
            QImage& strip = m_border.images[i];
            strip = QImage(m_border.areas[i].size(), QImage::Format_ARGB32_Premultiplied);
            strip.fill(Qt::transparent);
            UIGr sg(&strip);
            // Each strip receives its own cut of the same outline: at a height of 500 the bottom
            // strip starts at 486, so the drawing is moved up by that much.
            sg.graphics()->translate(-m_border.areas[i].topLeft());
            sg.drawRoundRect(borderPen, outline, cornerRadius);
        }
    }
    for (int i = 0; i < 4; ++i)
        UITableGeometry::drawOverlayImage(*gr.graphics(), m_border.areas[i].topLeft(), m_border.images[i]);
}

void UITableWindow::mouseMoveEvent(QMouseEvent* e)
{
    onMouseMove(e->position().toPoint());
}

// Other buttons are ignored, here as in the release and double-click handlers.
void UITableWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        onLButtonDown(e->position().toPoint());
    else if (e->button() == Qt::RightButton)
        onRButtonDown(e->position().toPoint());
}

void UITableWindow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        onLButtonUp(e->position().toPoint());
    else if (e->button() == Qt::RightButton)
        onRButtonUp(e->position().toPoint());
}

void UITableWindow::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        onLButtonDblClk(e->position().toPoint());
}

// The point (−1, −1) lies outside the client area, so trackMove treats it as leaving. A thumb drag
// is exempt because the made-up point would move its thumb.
void UITableWindow::leaveEvent(QEvent* e)
{
    // Without the capture no move outside arrives; leaving counts as one.
    if (!hasCapture() && !thumbDragging)
        onMouseMove(QPoint(-1, -1));
    UIWidget::leaveEvent(e);
}
