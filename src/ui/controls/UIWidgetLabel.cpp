/*
 * Paints text, a picture, a marker or a centre line for a label, and a grid of cells for the
 * table, both over the same frame routine. A label can paint in its own window through draw, with
 * origin 0,0, or onto the dialog through drawIntoDialog, with its node rectangle as origin;
 * drawContent serves both. Labels take their look from a shared default style when their window is
 * created. The table keeps its grid and mouse state in step with the layout size and hands mouse
 * events to callbacks that decide on a repaint.
 */
#include "ui/controls/UIWidgetLabel.h"

#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

// kNone leaves a part out. Without a background colour the widget paints its portion of the
// dialog's backdrop, found from nodeRect within rootRect, and with no backdrop it paints nothing
// there.
void drawLabelFrame(UIGr& gr, const UIWidget& widget, std::uint32_t background, std::uint32_t border)
{
    const float w = float(widget.nodeWidth), h = float(widget.nodeHeight);
    if (background == UIWidgetLabel::kNone) {
        if (widget.backdrop)
            widget.backdrop->fillPart(gr, widget.rootRect, widget.nodeRect);
    } else {
        gr.fillRect(background, QRectF(-0.5, -0.5, w, h));
    }
    // The outline is one less than the size so its far edges stay inside: a width of 100 puts the
    // right line at 99.
    if (border != UIWidgetLabel::kNone) {
        QPainterPath path;
        path.addRect(QRectF(0, 0, w - 1, h - 1));
        gr.strokePath(path, QPen(QColor::fromRgba(border), 1.0));
    }
}

namespace
{

// Text size as the registry's fonts give it: pixels.
float fontSize(const QFont& font)
{
    // Qt reports a pixel size of -1 for a font set in points; the point size is then used
    // unconverted.
    return font.pixelSize() > 0 ? float(font.pixelSize()) : float(font.pointSizeF());
}

} // namespace

UIWidgetLabel::DefaultStyle& UIWidgetLabel::defaultStyle()
{
    static DefaultStyle style;
    return style;
}

void UIWidgetLabel::setDefaultStyle(const QFont* f, std::uint32_t text, std::uint32_t background,
    std::uint32_t border, int horizontal, int vertical, int marker, int gap)
{
    defaultStyle() = { f, text, background, border, horizontal, vertical, marker, gap };
}

std::array<QPointF, 3> UIWidgetLabel::triangleMarker(float h, float size)
{
    // The triangle is twice as tall as it is deep, so it reads at small sizes.
    const float m = h * 0.5f, u = 0.3f * size;
    // With h = 20 and size = 10, m is 10 and u is 3: the tip is at (13, 10) and the base runs from
    // (7, 4) to (7, 16).
    return { QPointF(m + u, m), QPointF(m - u, m + 2 * u), QPointF(m - u, m - 2 * u) };
}

void UIWidgetLabel::onWindowCreated()
{
    // The values are copied, so a later setDefaultStyle leaves existing labels alone, and style
    // fields set before creation are overwritten here.
    const DefaultStyle& d = defaultStyle();
    font = d.font;
    textColor = d.textColor;
    backgroundColor = d.backgroundColor;
    borderColor = d.borderColor;
    horizontalAlignment = d.horizontalAlignment;
    verticalAlignment = d.verticalAlignment;
    markerKind = d.markerKind;
    markerGap = d.markerGap;
    created = true;
}

void UIWidgetLabel::setText(const std::wstring& value)
{
    text = value;
    // Before creation the text is only stored; draw paints nothing until then.
    if (created)
        update();
}

void UIWidgetLabel::drawContent(UIGr& gr, float left, float top, bool withMarker)
{
    const float W = float(nodeWidth), H = float(nodeHeight);
    const QBrush* brush = RES->brushForArgb(textColor);
    // A picture shows only when there is no text. It is centred at its own size, so one 40 wide in
    // a label of 100 starts at 30, and a larger one overhangs equally on both sides.
    if (text.empty() && picture) {
        gr.graphics()->drawImage(
            QPointF(left + (W - picture->width()) * 0.5f, top + (H - picture->height()) * 0.5f), *picture);
    } else if (markerKind != kMarkerNone && horizontalAlignment == 1) {
        // The marker has a square of side H before the text: height 20 and gap 4 start the text at
        // 24 and take 24 from its width. The space is kept even when the marker is not drawn, so
        // the text does not shift between the two ways of painting.
        const float textLeft = float(markerGap) + H;
        if (font)
            gr.drawText(text, left + textLeft, top, W - textLeft, H, horizontalAlignment, verticalAlignment,
                font, brush);
        if (font && withMarker) {
            const float m = H * 0.5f, u = 0.3f * fontSize(*font);
            QPainterPath path;
            if (markerKind == kMarkerDot) {
                path.addEllipse(QPointF(left + m, top + m), u, u);
            } else if (markerKind == kMarkerSquare) {
                path.addRect(QRectF(left + m - u, top + m - u, 2 * u, 2 * u));
            } else if (markerKind == kMarkerTriangle) {
                // The points are relative to the label, so the origin is added to each.
                const auto p = triangleMarker(H, fontSize(*font));
                path.moveTo(p[0] + QPointF(left, top));
                path.lineTo(p[1] + QPointF(left, top));
                path.lineTo(p[2] + QPointF(left, top));
                path.closeSubpath();
            }
            gr.fillPath(path, *brush);
        }
    } else if (font) {
        gr.drawText(text, left, top, W, H, horizontalAlignment, verticalAlignment, font, brush);
    }
    if (lineWidth > 0) {
        const float f = lineLength;
        QPainterPath path;
        // The line follows the longer side, a square counting as upright, and lineLength is the
        // fraction covered, centred: W = 200 and 0.5 run from 50 to 150.
        if (H < W) {
            const float x = (1 - f) * W * 0.5f;
            path.moveTo(left + x, top + H * 0.5f);
            path.lineTo(left + x + f * W, top + H * 0.5f);
        } else {
            const float y = (1 - f) * H * 0.5f;
            path.moveTo(left + W * 0.5f, top + y);
            path.lineTo(left + W * 0.5f, top + y + f * H);
        }
        QPen pen(QColor::fromRgba(textColor), lineWidth);
        // Qt's default square cap would lengthen the line by half its width at each end.
        pen.setCapStyle(Qt::FlatCap);
        gr.strokePath(path, pen);
    }
}

void UIWidgetLabel::draw(UIGr& gr, const UIRect&)
{
    if (!created)
        return;
    drawLabelFrame(gr, *this, backgroundColor, borderColor);
    drawContent(gr, 0, 0, true);
}

void UIWidgetLabel::drawIntoDialog(UIGr& gr)
{
    // The dialog's own background stays; the marker belongs to the window's paint only.
    if (borderColor != kNone) {
        QPainterPath path;
        path.addRect(QRectF(nodeRect.left, nodeRect.top, nodeWidth - 1, nodeHeight - 1));
        gr.strokePath(path, QPen(QColor::fromRgba(borderColor), 1.0));
    }
    drawContent(gr, float(nodeRect.left), float(nodeRect.top), false);
}

// --- Label grid

UIWidgetLabelTable::UIWidgetLabelTable()
{
    // Without tracking, Qt sends moves only while a button is held, and onMouseMove would miss
    // plain hovering.
    setMouseTracking(true);
}

void UIWidgetLabelTable::onWindowCreated()
{
    created = true;
}

void UIWidgetLabelTable::setDefaultFont(const QFont* f)
{
    grid.defaultFont = f;
    if (created)
        update();
}

void UIWidgetLabelTable::setGrid(std::vector<float> columnWeights, std::vector<float> rowWeights)
{
    grid.setWeights(std::move(columnWeights), std::move(rowWeights));
    // Cells are placed from the weights and the size last stored by applyRect, so a change of
    // either needs a new layout.
    grid.layoutCells();
}

void UIWidgetLabelTable::draw(UIGr& gr, const UIRect&)
{
    drawLabelFrame(gr, *this, backgroundColor, borderColor);
    // Cells cover the frame's background, and onDraw comes last so its drawing lies on top.
    grid.draw(gr);
    if (onDraw)
        onDraw(gr, nodeWidth, nodeHeight);
}

void UIWidgetLabelTable::applyRect()
{
    UIWidget::applyRect();
    grid.width = float(nodeWidth);
    grid.height = float(nodeHeight);
    grid.layoutCells();
    mouse.width = nodeWidth;
    mouse.height = nodeHeight;
}

void UIWidgetLabelTable::call(const MouseCallback& callback)
{
    // A callback asks for a repaint by returning true; an empty one is skipped.
    if (callback && callback(mouse))
        update();
}

void UIWidgetLabelTable::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (rect().contains(p)) {
        // The capture is held while the pointer is inside, so the move that leaves can still
        // arrive and reach the other branch, which clears inside and leaves point unchanged.
        setCapture();
        mouse.inside = true;
        mouse.point = p;
    } else {
        releaseCapture();
        mouse.inside = false;
    }
    call(onMouseMove);
}

void UIWidgetLabelTable::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // pressPoint keeps the place of the press while point follows later moves, so callbacks can
    // measure a drag.
    mouse.pressPoint = mouse.point = e->position().toPoint();
    mouse.leftDown = true;
    call(onMouseDown);
}

void UIWidgetLabelTable::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Cleared before the callback, so onMouseUp already sees the button as up; point is updated
    // even for a release outside the grid.
    mouse.leftDown = false;
    mouse.point = e->position().toPoint();
    call(onMouseUp);
}
