/*
 * Draws a box with square or rounded corners, on the D2D renderer and as a QPainter preview, and
 * turns it to and from record text. Cached paths are made again only when needed: geometryStale
 * steers drawD2D, gdiPathStale steers drawGdiplus. drawD2D calls drawContentD2D after the outline,
 * which is where the text box adds its caption. The record code is split into rectangleRecord and
 * handleRectangleKey so that a subclass can add its own keys to the same record.
 */
#include "shapes/UIShapeDrawerRectangle.h"

#include "core/CFStringUtil.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"

#include <QPainter>
#include <QPen>

// The shape starts with no size at the pressed point, and the grabbed handle lets the following
// drag pull it open.
void beginBoxCreate(UIShapeDrawer& shape, QPoint point)
{
    shape.setBoundsInPixels(point.x(), point.y(), 0, 0);
    shape.hoveredPart = 2;
}

UIShapeDrawerRectangle::UIShapeDrawerRectangle()
{
    type = kTypeRect;
}

void UIShapeDrawerRectangle::beginCreate(QPoint point)
{
    beginBoxCreate(*this, point);
}

// A hidden shape still returns its screen rectangle but draws nothing, and its stale flag stays
// set for the first visible drawing.
ShapeScreenRect UIShapeDrawerRectangle::drawD2D(UID2D& renderer, bool editing, bool callbackAllowed)
{
    const ShapeScreenRect screen = computeScreenRect();
    if (hidden)
        return screen;
    const float k = dipScale;
    // A timed shape is rebuilt on every drawing, whether or not it was marked stale.
    if (geometryStale || timed) {
        QPainterPath rounded;
        const float radius = k * cornerRadius * m_canvas.scale;
        rounded.addRoundedRect(
            QRectF(screen.left * k, screen.top * k, screen.width * k, screen.height * k), radius, radius);
        // Two outlines are handed over: one in screen units times dipScale, and one in picture
        // pixels that is made through the callback from the normalised bounds.
        rebuildTurnedGeometry(screen, rounded, [this] {
            QPainterPath picture;
            picture.addRoundedRect(QRectF(frameWidth * x, frameHeight * y, frameWidth * w, frameHeight * h),
                cornerRadius, cornerRadius);
            return picture;
        });
    }
    // Taken before the rotation is set, because endTurnedDraw is given the unturned transform.
    const QTransform before = renderer.transform();
    const QTransform rotated = rotationTransform(before, screen);
    if (rotation != 0.0f)
        renderer.setTransform(rotated);

    // The renderer's own rounded rectangle: a colour fill's stroke is scaled with it, another
    // stroke and the placeholder are not.
    const float s = renderer.scale();
    // The screen edges already include the canvas placement and need only the renderer's scale;
    // the radius needs both factors. With canvas scale 2, radius 5 and renderer scale 1.5 it
    // becomes 15.
    const float r = m_canvas.scale * cornerRadius * s;
    QPainterPath outline;
    outline.addRoundedRect(
        QRectF(QPointF(screen.left * s, screen.top * s), QPointF(screen.right * s, screen.bottom * s)), r, r);
    const float sw = m_canvas.scale * strokeWidth;
    drawPathLook(renderer, outline, { sw, sw * s, 1.0f }, editing, rotation != 0.0f ? rotated : before);
    if (editing)
        drawSelectionD2D(renderer, screen);
    drawContentD2D(renderer);
    endTurnedDraw(renderer, screen, before, callbackAllowed);
    // Cleared only after the content is drawn: the text box reads this flag in drawContentD2D, and
    // would not select a changed font family if it were already false.
    geometryStale = false;
    return screen;
}

void UIShapeDrawerRectangle::drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen)
{
    QRectF box;
    if (!beginPreview(gr, imageRect, box))
        return;
    QPainter* painter = gr.graphics();
    const float iw = static_cast<float>(imageRect.right - imageRect.left);
    // With a radius of 0 the flag stays set, so the path is built once a radius is given.
    if (gdiPathStale && cornerRadius != 0.0f) {
        // Converts the radius from canvas to preview size: radius 10 at canvas scale 1, on a
        // canvas 400 wide shown 800 wide, gives 20. A canvas without width gives 0 instead of a
        // division by zero.
        const float radius = m_canvas.width != 0 ? iw * cornerRadius * m_canvas.scale / m_canvas.width : 0.0f;
        roundedPath = QPainterPath();
        addRoundRectPath(roundedPath, static_cast<float>(box.x()), static_cast<float>(box.y()),
            static_cast<float>(box.width()), static_cast<float>(box.height()), radius);
        hasRoundedPath = true;
        gdiPathStale = false;
    }
    const QTransform before = painter->transform();
    if (rotation != 0.0f)
        painter->setTransform(previewRotation(before, box));
    if (cornerRadius != 0.0f) {
        if (hasRoundedPath)
            gr.strokePath(roundedPath, pen);
    } else {
        // Square corners use whole pixels, with place and size cut separately: x 10.7 and width
        // 20.6 become 10 and 20.
        QPainterPath outline;
        // Bounds from a file may lie far outside the picture: held inside the integers.
        outline.addRect(QRectF(truncToInt(box.x()), truncToInt(box.y()), truncToInt(box.width()), truncToInt(box.height())));
        gr.strokePath(outline, pen);
    }
    if (rotation != 0.0f)
        painter->setTransform(before);
    drawContentGdiplus(gr, box);
    painter->setClipping(false);
}

// The handles come last so that the content can't cover them.
void UIShapeDrawerRectangle::drawHandles(UIGr& gr, bool editing)
{
    const QRect box = canvasPixelBox();
    drawMarkerRectGdiplus(gr, box.x(), box.y(), box.width(), box.height());
    drawContentGdiplus(gr, QRectF(box));
    if (editing)
        drawCornerHandlesGdiplus(gr, box.x(), box.y(), box.width(), box.height());
}

// The one radius is written four times, as ROUND holds four values; handleRectangleKey reads back
// the first.
std::wstring UIShapeDrawerRectangle::rectangleRecord()
{
    std::wstring record = baseRecordLine();
    const double radius = cornerRadius;
    record += formatString(L" : ROUND=(%f,%f,%f,%f)", radius, radius, radius, radius);
    record += timedPositionsString();
    record += properties.toText();
    return record;
}

std::wstring UIShapeDrawerRectangle::toRecordString()
{
    return rectangleRecord();
}

// Other keys are ignored, so a subclass can pass every key through here first. For
// "(5.0,5.0,5.0,5.0)" the brackets are stripped and the first piece sets the radius to 5; without
// any piece the radius keeps its value.
void UIShapeDrawerRectangle::handleRectangleKey(const std::wstring& key, const std::wstring& value)
{
    if (key != L"ROUND")
        return;
    std::wstring inner = value;
    while (!inner.empty() && inner.front() == L'(')
        inner.erase(inner.begin());
    while (!inner.empty() && inner.back() == L')')
        inner.pop_back();
    std::vector<std::wstring> pieces;
    splitString(inner, L",", pieces);
    if (!pieces.empty())
        cornerRadius = parseFloat(pieces[0]);
}

void UIShapeDrawerRectangle::parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines)
{
    parseRecordWith(*this, line, lines,
        [this](const std::wstring& key, const std::wstring& value) { handleRectangleKey(key, value); });
}

QPainterPath UIShapeDrawerRectangle::regionOutline(const QRectF& box) const
{
    // The mask and the clip use the plain outline: corners are not rounded there.
    QPainterPath path;
    path.addRect(box);
    return path;
}
