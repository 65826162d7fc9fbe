/*
 * Marks a single normalised position, x and y, with a cross, and makes it draggable through one
 * handle numbered part 0. The screen, preview and handle drawings each map the position into their
 * own rectangle and add arms of a constant length. The mask reduces the position to at most one
 * pixel.
 */
#include "shapes/UIShapeDrawerPoint.h"

#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"

#include <QPainter>
#include <QPen>

UIShapeDrawerPoint::UIShapeDrawerPoint()
{
    type = kTypePoint;
}

void UIShapeDrawerPoint::beginCreate(QPoint point)
{
    setBoundsInPixels(point.x(), point.y(), 0, 0);
    // Any value but 0 keeps the handle from being drawn as hovered while the point is being
    // placed; the next hitTest replaces it.
    hoveredPart = 1;
}

bool UIShapeDrawerPoint::hitTest(QPoint point, bool, bool* changed)
{
    if (hidden)
        return false;
    const std::int32_t previous = hoveredPart;
    hoveredPart = kPartNone;
    if (m_canvas.width > 0 && m_canvas.height > 0) {
        const float nx = static_cast<float>(point.x() - m_canvas.x) / m_canvas.width;
        const float ny = static_cast<float>(point.y() - m_canvas.y) / m_canvas.height;
        const float mx = handleHalfSize / m_canvas.width;
        const float my = handleHalfSize / m_canvas.height;
        // The handle's half size is converted to normalised units per axis, so the target stays
        // square on screen: a half size of 4 on a 400 x 200 canvas gives 0.01 and 0.02. The
        // borders count as hits.
        if (x - mx <= nx && nx <= x + mx && y - my <= ny && ny <= y + my)
            hoveredPart = 0;
    }
    // The flag is only ever raised, so the caller clears it beforehand; null means the caller does
    // not ask.
    if (changed && hoveredPart != previous)
        *changed = true;
    return hoveredPart == 0;
}

ShapeScreenRect UIShapeDrawerPoint::drawD2D(UID2D& renderer, bool editing, bool callbackAllowed)
{
    const float px = m_canvas.x + m_canvas.width * x;
    const float py = m_canvas.y + m_canvas.height * y;
    ShapeScreenRect screen;
    screen.left = screen.right = px;
    screen.top = screen.bottom = py;
    screen.dipCentreX = px * dipScale;
    screen.dipCentreY = py * dipScale;
    if (hidden)
        return screen;
    drawMarkerLineD2D(renderer, px - 10.0f, py, px + 10.0f, py, 1.0f);
    drawMarkerLineD2D(renderer, px, py - 10.0f, px, py + 10.0f, 1.0f);
    if (editing)
        drawHandleD2D(renderer, px, py, hoveredPart == 0, handlesDimmed());
    if (callbackAllowed)
        callDrawCallback(renderer, screen);
    geometryStale = false;
    return screen;
}

void UIShapeDrawerPoint::drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen)
{
    QPainter* painter = gr.graphics();
    if (!painter)
        return;
    painter->setClipRect(imageRect.toQRect(), Qt::ReplaceClip);
    const float px = imageRect.left + (imageRect.right - imageRect.left) * x;
    const float py = imageRect.top + (imageRect.bottom - imageRect.top) * y;
    QPainterPath cross(QPointF(px - 5.0f, py));
    cross.lineTo(px + 5.0f, py);
    // Starts a second subpath, so no line joins the end of the horizontal arm to the top of the
    // vertical one.
    cross.moveTo(px, py - 5.0f);
    cross.lineTo(px, py + 5.0f);
    gr.strokePath(cross, pen);
    painter->setClipping(false);
}

void UIShapeDrawerPoint::drawHandles(UIGr& gr, bool editing)
{
    const int px = truncToInt(m_canvas.x + double(m_canvas.width) * x);
    const int py = truncToInt(m_canvas.y + double(m_canvas.height) * y);
    drawMarkerLineGdiplus(gr, px - 5, py, px + 5, py);
    drawMarkerLineGdiplus(gr, px, py - 5, px, py + 5);
    if (editing)
        drawHandleGdiplus(gr, static_cast<float>(px), static_cast<float>(py), hoveredPart == 0);
}

void UIShapeDrawerPoint::parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines)
{
    parseRecordWith(*this, line, lines, [](const std::wstring&, const std::wstring&) {});
}

std::shared_ptr<UIShapeDrawer::Mask> UIShapeDrawerPoint::createMask(int width, int height) const
{
    auto mask = std::make_shared<Mask>();
    const float fx = width * x;
    const float fy = height * y;
    // Far outside the image (or not a number) cannot be truncated safely and has no run anyway.
    if (!(fx > -1.0f && fx < static_cast<float>(width) && fy > -1.0f && fy < static_cast<float>(height)))
        return mask;
    // Truncation goes towards zero, so a position up to one pixel left of or above the image still
    // lands in the first column or row: -0.5 becomes 0.
    const int px = static_cast<int>(fx);
    const int py = static_cast<int>(fy);
    // One run that starts and ends in the same column. A position outside gives an empty mask, not
    // a null one.
    if (px >= 0 && px < width && py >= 0 && py < height)
        mask->append({ px, py, px, 0 });
    return mask;
}
