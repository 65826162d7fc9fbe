#include "ui/tables/UITableWindow.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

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
    setMouseTracking(true);
}

UITableWindow::~UITableWindow() = default;

bool UITableWindow::createAt(QWidget* parentWindow, int id, const UIConstraint& left, const UIConstraint& top,
    const UIConstraint& width, const UIConstraint& height)
{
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
void UITableWindow::onScrollStopped() { }

void UITableWindow::clampScroll()
{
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
    if (w == 0 || h == 0)
        return false;
    headerRect = { 0, 0, w, header };
    bodyRect = { 0, header, w, h };
    cellWidth = columnCount > 0 ? static_cast<float>(bodyRect.width()) / columnCount : 0.0f;
    clipPath = QPainterPath();
    if (cornerRadius > 0) {
        clipPath.setFillRule(Qt::WindingFill);
        clipPath.addRoundedRect(QRectF(0, 0, w, h), cornerRadius, cornerRadius);
    }
    topBar.barRect = headerRect;
    topBar.layoutDirty = true;
    panel.area = bodyRect;
    // The panel's height counts in the content height, so it is laid out now, not at the paint.
    panel.layoutForWidth(w);
    panel.layoutDirty = true;
    return true;
}

void UITableWindow::setContentHeight(long long height)
{
    if (height <= 0) {
        contentHeight = 0;
        scrollable = false;
        thinTrack = wideTrack = QRectF();
        maxScrollOffset = 0;
        return;
    }
    contentHeight = static_cast<int>(std::min<long long>(height, 0x7FFFFFFF));
    scrollable = bodyRect.height() < contentHeight;
    const UITableGeometry::Tracks t = UITableGeometry::tracks(bodyRect, RES->scale());
    thinTrack = t.thin;
    wideTrack = t.wide;
    maxScrollOffset = std::max(0, contentHeight - bodyRect.height());
}

void UITableWindow::followThumb(QPoint p)
{
    scrollOffset
        += UITableGeometry::thumbScrollDelta(p.y() - lastPoint.y(), contentHeight, wideTrack.height());
    clampScroll();
    lastPoint = p;
    thumbMoved = true;
}

void UITableWindow::onThumbTimer()
{
    if (thumbMoved && !refreshing) {
        killTimer(kTimerThumbDrag);
        refreshView();
        thumbMoved = false;
        if (thumbDragging)
            setTimer(kTimerThumbDrag, 100);
    }
    if (!thumbDragging) {
        killTimer(kTimerThumbDrag);
        onScrollStopped();
    }
}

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
    p->save();
    if (cornerRadius > 0)
        p->setClipPath(clipPath);
    p->fillRect(QRectF(client.left, client.top, client.width(), client.height()), *backgroundBrush);
    p->restore();
}

bool UITableWindow::clipNearCorners(QPainter& painter, double top, double bottom) const
{
    if (cornerRadius <= 0 || (top > cornerRadius && bottom < height() - cornerRadius))
        return false;
    painter.save();
    painter.setClipPath(clipPath);
    return true;
}

void UITableWindow::drawHeaderStrip(UIGr& gr)
{
    if (headerRect.height() <= 0)
        return;
    if (headerBitmap.isNull() || headerBitmap.height() != headerRect.height()
        || headerBitmap.width() < headerRect.width()) {
        headerBitmap = QImage(headerRect.width(), headerRect.height(), QImage::Format_ARGB32);
        headerDirty = true;
    }
    if (headerDirty) {
        clearBitmapToTransparentWhite(&headerBitmap);
        UIGr hg(&headerBitmap);
        drawHeader(hg, headerRect);
        headerDirty = false;
    }
    gr.graphics()->drawImage(QPointF(headerRect.left, headerRect.top), headerBitmap);
}

void UITableWindow::drawBorder(UIGr& gr, const UIRect& client)
{
    if (borderPen)
        gr.drawRoundRect(borderPen, QRectF(-0.5, -0.5, client.width(), client.height()), cornerRadius);
}

void UITableWindow::mouseMoveEvent(QMouseEvent* e)
{
    onMouseMove(e->position().toPoint());
}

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

void UITableWindow::leaveEvent(QEvent* e)
{
    // Without the capture no move outside arrives; leaving counts as one.
    if (!hasCapture() && !thumbDragging)
        onMouseMove(QPoint(-1, -1));
    UIWidget::leaveEvent(e);
}
