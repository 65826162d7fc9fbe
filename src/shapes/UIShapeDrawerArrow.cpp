/*
 * Builds a block arrow as seven corner points over the shape's box, then draws, hit-tests, edits
 * and stores it. The static outline() is the single source of the geometry: the renderer drawing,
 * the preview, the hit test and the head handle all start from its corners. hitTest() records the
 * part under the pointer in hoveredPart, and dragTo() relies on that to decide whether headLength
 * and bodyWidth change. Both ratios travel through the record text under their own keys.
 */
#include "shapes/UIShapeDrawerArrow.h"

#include "core/CFStringUtil.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace
{

// Works on its own copy of the corners, so drawD2D can still place the head handle from the
// unscaled ones afterwards.
QPainterPath scaledPath(std::array<QPointF, 7> corners, double scale)
{
    for (QPointF& c : corners)
        c *= scale;
    return closedPath(corners.data(), corners.size());
}

} // namespace

UIShapeDrawerArrow::UIShapeDrawerArrow()
{
    type = kTypeArrow;
}

std::array<QPointF, 7> UIShapeDrawerArrow::outline(
    float left, float top, float width, float height, float headLength, float bodyWidth)
{
    // The head is measured in box heights, so widening the box lengthens only the shaft. A 200 by
    // 60 box at the origin with ratios 0.5 and 1/3 puts headX at 170, the shaft between y 20 and
    // 40, and the tip at (200, 30).
    const float headX = left + width - height * headLength;
    const float y1 = top + (height - height * bodyWidth) / 2.0f;
    const float y2 = y1 + height * bodyWidth;
    const float middle = top + height / 2.0f;
    return { QPointF(left, y1), QPointF(headX, y1), QPointF(headX, top), QPointF(left + width, middle),
        QPointF(headX, top + height), QPointF(headX, y2), QPointF(left, y2) };
}

void UIShapeDrawerArrow::beginCreate(QPoint point)
{
    beginBoxCreate(*this, point);
}

QPointF UIShapeDrawerArrow::headHandlePosition() const
{
    const float cw = static_cast<float>(m_canvas.width);
    const float ch = static_cast<float>(m_canvas.height);
    // Both sizes are divisors below; an empty canvas yields (0, 0).
    if (cw <= 0.0f || ch <= 0.0f)
        return {};
    const auto c = outline(m_canvas.x + cw * x, m_canvas.y + ch * y, cw * w, ch * h, headLength, bodyWidth);
    // Corner 5 is the lower joint of head and shaft. Its x depends on headLength and its y on
    // bodyWidth, which is why one handle can set both.
    return { (c[5].x() - m_canvas.x) / cw, (c[5].y() - m_canvas.y) / ch };
}

QPainterPath UIShapeDrawerArrow::rotatedOutline() const
{
    const ShapeScreenRect s = computeScreenRect();
    const QPainterPath path
        = scaledPath(outline(s.left, s.top, s.width, s.height, headLength, bodyWidth), dipScale);
    return rotationTransform(QTransform(), s).map(path);
}

bool UIShapeDrawerArrow::hitTest(QPoint point, bool selected, bool* changed)
{
    const std::int32_t previous = hoveredPart;
    // The base gets no changed pointer because hoveredPart may still be altered below. Only the
    // net difference from previous is reported at the end.
    bool hit = UIShapeDrawer::hitTest(point, selected, nullptr);
    if (hit && hoveredPart == kPartBody) {
        const QPointF n = toShapeSpace(point);
        const QPointF head = headHandlePosition();
        // Turns the handle's half size from pixels into canvas fractions, per axis: 4 pixels on an
        // 800 by 400 canvas become 0.005 and 0.01.
        const float tx = handleHalfSize / m_canvas.width;
        const float ty = handleHalfSize / m_canvas.height;
        // Tested before the outline, since the handle is centred on a corner and part of its
        // square lies outside the arrow.
        if (selected && std::abs(n.x() - head.x()) <= tx && std::abs(n.y() - head.y()) <= ty) {
            hoveredPart = kPartArrowHead;
        } else if (!rotatedOutline().contains(QPointF(point.x() * dipScale, point.y() * dipScale))) {
            // The outline is built from the current box, so a hit test before the first drawing
            // already answers for the arrow and not for its box.
            hoveredPart = kPartNone;
            hit = false;
        }
    }
    // The flag is only ever raised here, so the caller has to clear it beforehand.
    if (changed && hoveredPart != previous)
        *changed = true;
    return hit;
}

void UIShapeDrawerArrow::dragTo(QPoint point)
{
    if (!isEditable())
        return;
    if (hoveredPart == kPartArrowHead && w != 0.0f && h != 0.0f) {
        const QPointF p = toShapeSpace(point);
        const float px = static_cast<float>(p.x());
        const float py = static_cast<float>(p.y());
        // Solves outline()'s headX for headLength. On an 800 by 400 canvas with h = 0.25, a
        // pointer 0.1 left of the box's right edge gives 80 / 100 = 0.8.
        const float length = m_canvas.width * (x + w - px) / (m_canvas.height * h);
        // Solves outline()'s y2 for bodyWidth: three quarters down the box gives 0.5, the middle
        // gives 0 and the bottom edge 1.
        const float body = 2.0f * (py - y) / h - 1.0f;
        headLength = std::clamp(length, 0.0f, 2.0f);
        bodyWidth = std::clamp(body, 0.0f, 1.0f);
    }
    UIShapeDrawer::dragTo(point);
}

ShapeScreenRect UIShapeDrawerArrow::drawD2D(UID2D& renderer, bool editing, bool callbackAllowed)
{
    const ShapeScreenRect screen = computeScreenRect();
    if (hidden)
        return screen;
    const auto corners = outline(screen.left, screen.top, screen.width, screen.height, headLength, bodyWidth);
    const QPainterPath path = scaledPath(corners, dipScale);
    if (geometryStale || timed) {
        if (m_canvas.width > 0 && m_canvas.height > 0)
            headHandle = QPointF((corners[5].x() - m_canvas.x) / m_canvas.width,
                (corners[5].y() - m_canvas.y) / m_canvas.height);
        // The second outline covers frameWidth by frameHeight, without canvas offset or dipScale,
        // unlike path, which is in renderer units.
        rebuildTurnedGeometry(screen, path, [this] {
            return scaledPath(outline(frameWidth * x, frameHeight * y, frameWidth * w, frameHeight * h,
                                  headLength, bodyWidth),
                1.0);
        });
        geometryStale = false;
    }
    const QTransform before = renderer.transform();
    const QTransform rotated = rotationTransform(before, screen);
    if (rotation != 0.0f)
        renderer.setTransform(rotated);

    // Receives whichever transform is in force at this point, rotated or not.
    drawPathLook(renderer, path, editing, rotation != 0.0f ? rotated : before);
    if (editing) {
        drawSelectionD2D(renderer, screen);
        // The corners are still unscaled here, like the screen rectangle given to
        // drawSelectionD2D.
        drawHandleD2D(renderer, static_cast<float>(corners[5].x()), static_cast<float>(corners[5].y()),
            hoveredPart == kPartArrowHead, handlesDimmed());
    }
    endTurnedDraw(renderer, screen, before, callbackAllowed);
    return screen;
}

void UIShapeDrawerArrow::drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen)
{
    QRectF box;
    if (!beginPreview(gr, imageRect, box))
        return;
    QPainter* painter = gr.graphics();
    const auto corners = outline(static_cast<float>(box.x()), static_cast<float>(box.y()),
        static_cast<float>(box.width()), static_cast<float>(box.height()), headLength, bodyWidth);
    std::array<QPointF, 7> whole;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // The stroked path is built from these same whole-pixel points, so outlinePoints matches
        // the preview except for rotation, which is applied through the painter alone.
        outlinePoints[i] = QPoint(truncToInt(corners[i].x()), truncToInt(corners[i].y()));
        whole[i] = outlinePoints[i];
    }
    const QPainterPath polygon = closedPath(whole.data(), whole.size());
    const QTransform before = painter->transform();
    if (rotation != 0.0f)
        painter->setTransform(previewRotation(before, box));
    gr.strokePath(polygon, pen);
    if (rotation != 0.0f)
        painter->setTransform(before);
    painter->setClipping(false);
}

void UIShapeDrawerArrow::drawHandles(UIGr& gr, bool editing)
{
    // Draws just the unrotated frame and corner handles; the head handle appears in drawD2D. A box
    // at x 100 with width -40 becomes x 60 with width 40.
    QRect box = canvasPixelBox();
    // A box dragged past its corner is framed from its other side.
    if (box.width() < 0)
        box = QRect(box.x() + box.width(), box.y(), -box.width(), box.height());
    if (box.height() < 0)
        box = QRect(box.x(), box.y() + box.height(), box.width(), -box.height());
    drawMarkerRectGdiplus(gr, box.x(), box.y(), box.width(), box.height());
    if (editing)
        drawCornerHandlesGdiplus(gr, box.x(), box.y(), box.width(), box.height());
}

std::wstring UIShapeDrawerArrow::toRecordString()
{
    std::wstring record = baseRecordLine();
    // Six decimals are kept, so the default shaft ratio is written as 0.333333. The key names must
    // match those in parseRecord.
    record += formatString(L" : ARROW_HEAD_LEN=%f : ARROW_BODY_WIDTH=%f", static_cast<double>(headLength),
        static_cast<double>(bodyWidth));
    record += timedPositionsString();
    record += properties.toText();
    return record;
}

void UIShapeDrawerArrow::parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines)
{
    // Ratios are stored as read; the limits 0 to 2 and 0 to 1 are applied in dragTo.
    parseRecordWith(*this, line, lines, [this](const std::wstring& key, const std::wstring& value) {
        if (key == L"ARROW_HEAD_LEN")
            headLength = parseFloat(value);
        else if (key == L"ARROW_BODY_WIDTH")
            bodyWidth = parseFloat(value);
    });
}
