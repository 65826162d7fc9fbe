/*
 * Draws, hit-tests and measures an ellipse inscribed in the normalised box x, y, w, h; the box
 * stays unturned and the rotation is applied on top. Drawing turns the renderer or the preview
 * painter around the curve, while hit testing does the reverse and takes the pointer back into the
 * unturned box. A stale or timed shape has its stored outlines rebuilt at the start of the next
 * visible drawing.
 */
#include "shapes/UIShapeDrawerEllipse.h"

#include "shapes/UIShapeDrawerRectangle.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"
#include "ui/theme/UIResourceManager.h"

#include <QPainter>
#include <QPen>

#include <cmath>
#include <numbers>

UIShapeDrawerEllipse::UIShapeDrawerEllipse()
{
    type = kTypeOval;
}

void UIShapeDrawerEllipse::beginCreate(QPoint point)
{
    beginBoxCreate(*this, point);
}

bool UIShapeDrawerEllipse::hitTest(QPoint point, bool selected, bool* changed)
{
    if (!UIShapeDrawer::hitTest(point, selected, changed))
        return false;
    if (hoveredPart != kPartBody)
        return true;
    const QPointF n = toShapeSpace(point);
    const double u = n.x();
    const double v = n.y();
    const double rx = w / 2.0;
    const double ry = h / 2.0;
    const double dx = x + rx - u;
    const double dy = y + ry - v;
    // Ellipse equation with the curve itself outside: for a centre of 0.5 and rx of 0.25, a point
    // at 0.75 on the axis gives 0.0625 / 0.0625 = 1 and misses. A box without width or height
    // divides by zero; infinity and NaN both fail the comparison, so it is never hit.
    return dx * dx / (rx * rx) + dy * dy / (ry * ry) < 1.0;
}

ShapePixelRect UIShapeDrawerEllipse::pixelBounds(float width, float height, float extraDegrees) const
{
    const double a = static_cast<double>(rotation + extraDegrees) * std::numbers::pi / 180.0;
    const double rx = w / 2.0 * width;
    const double ry = h / 2.0 * height;
    // Extents of the turned curve, tighter than those of the turned box: radii of 40 and 30 pixels
    // at 45 degrees give 2 * sqrt(450 + 800), about 70.7, where the box's corners would span 99.
    const double boxWidth = 2.0 * std::sqrt(std::pow(std::sin(a) * ry, 2) + std::pow(std::cos(a) * rx, 2));
    const double boxHeight = 2.0 * std::sqrt(std::pow(std::cos(a) * ry, 2) + std::pow(std::sin(a) * rx, 2));
    return { static_cast<float>(width * x + rx - boxWidth / 2.0),
        static_cast<float>(height * y + ry - boxHeight / 2.0), static_cast<float>(boxWidth),
        static_cast<float>(boxHeight) };
}

ShapeScreenRect UIShapeDrawerEllipse::drawD2D(UID2D& renderer, bool editing, bool callbackAllowed)
{
    const ShapeScreenRect screen = computeScreenRect();
    if (hidden)
        return screen;
    const float k = dipScale;
    if (geometryStale || timed) {
        QPainterPath ellipse;
        ellipse.addEllipse(
            QPointF(screen.dipCentreX, screen.dipCentreY), screen.width / 2.0f * k, screen.height / 2.0f * k);
        rebuildTurnedGeometry(screen, ellipse, [this] {
            QPainterPath picture;
            picture.addEllipse(QPointF(frameWidth * (x + w / 2.0f), frameHeight * (y + h / 2.0f)),
                frameWidth * w / 2.0f, frameHeight * h / 2.0f);
            return picture;
        });
        geometryStale = false;
    }
    const QTransform before = renderer.transform();
    const QTransform rotated = rotationTransform(before, screen);
    if (rotation != 0.0f)
        renderer.setTransform(rotated);

    // The renderer's own ellipse: its stroke and placeholder are scaled with it.
    const float s = renderer.scale();
    QPainterPath outline;
    outline.addEllipse(
        QPointF((screen.left + screen.right) * 0.5f * s, (screen.top + screen.bottom) * 0.5f * s),
        (screen.right - screen.left) * 0.5f * s, (screen.bottom - screen.top) * 0.5f * s);
    // The stroke follows both the canvas zoom and the renderer's scale: a width of 2 at canvas
    // scale 1.5 and renderer scale 2 becomes 6.
    const float sw = m_canvas.scale * strokeWidth * s;
    drawPathLook(renderer, outline, { sw, sw, s }, editing, rotation != 0.0f ? rotated : before);
    // Must come before endTurnedDraw: the turn is still set here, so the selection is drawn in the
    // same turned space as the curve.
    if (editing)
        drawSelectionD2D(renderer, screen);
    endTurnedDraw(renderer, screen, before, callbackAllowed);
    return screen;
}

void UIShapeDrawerEllipse::drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen)
{
    QRectF box;
    if (!beginPreview(gr, imageRect, box))
        return;
    QPainter* painter = gr.graphics();
    const QTransform before = painter->transform();
    if (rotation != 0.0f)
        painter->setTransform(previewRotation(before, box));
    QPainterPath outline;
    outline.addEllipse(box);
    gr.strokePath(outline, pen);
    if (rotation != 0.0f)
        painter->setTransform(before);
    painter->setClipping(false);
}

void UIShapeDrawerEllipse::drawHandles(UIGr& gr, bool editing)
{
    const QRect box = canvasPixelBox();
    QPainterPath outline;
    outline.addEllipse(QRectF(box));
    // The wide grey line goes first; the thin white one then covers only its middle, leaving a
    // grey rim on both sides.
    if (const QPen* grey = RES->pen(handleColors[1], 3.0f))
        gr.strokePath(outline, *grey);
    if (const QPen* white = RES->pen(handleColors[0], 1.0f))
        gr.strokePath(outline, *white);
    if (editing)
        drawCornerHandlesGdiplus(gr, box.x(), box.y(), box.width(), box.height());
}

void UIShapeDrawerEllipse::parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines)
{
    parseRecordWith(*this, line, lines, [](const std::wstring&, const std::wstring&) {});
}

QPainterPath UIShapeDrawerEllipse::regionOutline(const QRectF& box) const
{
    // The mask and the clip use the plain outline: corners are not rounded there.
    QPainterPath path;
    path.addEllipse(box);
    return path;
}
