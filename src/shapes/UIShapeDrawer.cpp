/*
 * Turns a shape's normalised box into pixels and supplies the drawing steps that the concrete
 * shapes share. The canvas set through setCanvasGeometry() or fitToPicture() feeds
 * computeScreenRect(), whose result goes on to the placeholder, handle and callback helpers.
 * Changes of box or canvas just raise stale flags here; the geometry and mosaic are not rebuilt on
 * the spot. Region fills use the frame given to setFrameSource(), so that call comes before the
 * drawing. Markers are stroked twice, a wide halo first and a narrower line over it.
 */
#include "shapes/UIShapeDrawer.h"

#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"
#include "ui/theme/UIResourceManager.h"

#include <QPainter>
#include <QPen>

#include <cmath>
#include <numbers>

namespace
{

// Byte 0x80 as a fraction, about 0.502: the same grey as the default handleColors[1].
constexpr float kGrey = 128.0f / 255.0f;
// Indexed by Marker: line and halo, then the same two at half alpha for dimmed handles.
const std::array<D2DColor, 4> kDefaultMarkers = { D2DColor { 1, 1, 1, 1 },
    D2DColor { kGrey, kGrey, kGrey, 1 }, D2DColor { 1, 1, 1, 0.5f }, D2DColor { kGrey, kGrey, kGrey, 0.5f } };

} // namespace

int truncToInt(double v)
{
    // The negated test also catches NaN, since a comparison with NaN is false. The limits lie
    // inside the range of int: 3e9 gives 2000000000, and -2.7 gives -2.
    if (!(v > -2.0e9))
        return v != v ? 0 : -2000000000;
    if (v > 2.0e9)
        return 2000000000;
    return static_cast<int>(v);
}

QTransform rotationAbout(const QTransform& base, QPointF centre, float degrees)
{
    QTransform t = base;
    // Qt applies the last of these calls to a point first: the centre moves to the origin, the
    // turn follows, the centre moves back, and then base applies.
    t.translate(centre.x(), centre.y());
    t.rotate(degrees);
    t.translate(-centre.x(), -centre.y());
    return t;
}

QPointF rotatePoint(QPointF p, QPointF centre, float degrees)
{
    // An unturned point comes back exactly as it was, without a rounding error from adding and
    // subtracting the centre.
    if (degrees == 0.0f)
        return p;
    const double a = static_cast<double>(degrees) * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double dx = p.x() - centre.x();
    const double dy = p.y() - centre.y();
    // With y pointing down, a positive angle turns clockwise: (10, 0) about (0, 0) by 90 degrees
    // gives (0, 10), apart from rounding.
    return { dx * c - dy * s + centre.x(), dx * s + dy * c + centre.y() };
}

ShapePixelRect turnedBoundingRect(const QPointF* points, std::size_t count, QPointF centre, float degrees)
{
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The first point seeds all four limits, and a count of 0 leaves an empty rectangle at the
    // origin. Example: a 4 x 2 box at (0, 0), turned 90 degrees about (2, 1), spans x 1..3 and y
    // -1..3, so the result is {1, -1, 2, 4}.
    for (std::size_t i = 0; i < count; ++i) {
        const QPointF p = rotatePoint(points[i], centre, degrees);
        if (i == 0 || p.x() < minX)
            minX = p.x();
        if (i == 0 || p.y() < minY)
            minY = p.y();
        if (i == 0 || p.x() > maxX)
            maxX = p.x();
        if (i == 0 || p.y() > maxY)
            maxY = p.y();
    }
    return { static_cast<float>(minX), static_cast<float>(minY), static_cast<float>(maxX - minX),
        static_cast<float>(maxY - minY) };
}

QPainterPath closedPath(const QPointF* points, std::size_t count)
{
    QPainterPath path;
    // Without points the path stays empty and points[0] is not read.
    if (count == 0)
        return path;
    path.moveTo(points[0]);
    for (std::size_t i = 1; i < count; ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    return path;
}

// --- Mask ---

UIShapeDrawer::Mask::Mask()
{
    // The first page exists from the start, so append() can look at the current page without a
    // check.
    m_pages.push_back({ std::vector<Data>(kPageRecords), 0 });
}

void UIShapeDrawer::Mask::append(const Data& record)
{
    if (m_pages[m_currentPage].used >= kPageRecords) {
        ++m_currentPage;
        // Growing m_pages moves the Page objects but not the buffers their vectors own, so record
        // pointers handed to a callback stay valid.
        if (m_currentPage >= m_pages.size())
            m_pages.push_back({ std::vector<Data>(kPageRecords), 0 });
    }
    Page& page = m_pages[m_currentPage];
    page.records[page.used++] = record;
    ++m_count;
}

void UIShapeDrawer::Mask::forEach(const std::function<bool(const Data*)>& callback) const
{
    // The division works because a new page is begun only when the one before is full: record 1000
    // is slot 0 of page 1.
    for (std::size_t i = 0; i < m_count; ++i)
        if (!callback(&m_pages[i / kPageRecords].records[i % kPageRecords]))
            return;
}

// --- Construction and common state ---

UIShapeDrawer::UIShapeDrawer()
{
    strokeColor.update();
    fillColor.update();
    handleSize = scaledLength[10];
    handleHalfSize = scaledLength[5];
    markerColors = kDefaultMarkers;
    markStale();
}

UIShapeDrawer::~UIShapeDrawer() = default;

const wchar_t* UIShapeDrawer::typeName(std::int32_t code)
{
    // Indexed by type code, so the order must follow the Type enum and kTypeBitmap must stay the
    // last entry. Codes outside the table answer "NONE".
    static const wchar_t* const kNames[]
        = { L"NONE", L"POINT", L"LINE", L"RECT", L"OVAL", L"POLY", L"TEXT", L"ARROW", L"BITMAP" };
    return code >= 0 && code <= kTypeBitmap ? kNames[code] : kNames[0];
}

void UIShapeDrawer::markStale()
{
    maskStale = true;
    geometryStale = true;
    gdiPathStale = true;
    mosaicStale = true;
}

void UIShapeDrawer::setOpacity(float opacity)
{
    // The colour's own alpha is left alone, so a fade can be undone: alpha 0.5 at opacity 0.5
    // draws with 0.25, and opacity 1 brings 0.5 back. Without update() the derived forms would
    // keep the old opacity.
    strokeColor.opacity = opacity;
    strokeColor.update();
    fillColor.opacity = opacity;
    fillColor.update();
}

void UIShapeDrawer::setBounds(float nx, float ny, float nw, float nh)
{
    // Values are taken as they come, negative sizes included, and the keyframes are not touched.
    x = nx;
    y = ny;
    w = nw;
    h = nh;
    markStale();
}

void UIShapeDrawer::setCanvasGeometry(int cx, int cy, int cw, int ch, float scale)
{
    setCanvasGeometry(ShapeCanvas { cx, cy, cw, ch, scale });
}

void UIShapeDrawer::setCanvasGeometry(const ShapeCanvas& canvas)
{
    // Setting the same canvas again, as for each repaint, must not throw away geometry that still
    // fits.
    if (canvas == m_canvas)
        return;
    m_canvas = canvas;
    markStale();
}

void UIShapeDrawer::fitToPicture(const D2DRectF& p, const D2DRectF& z)
{
    const float zoomWidth = z.right - z.left;
    // A zoom width of zero, below zero or NaN leaves the canvas as it was.
    if (!(zoomWidth > 0.0f))
        return;
    const float s = 1.0f / zoomWidth;
    const float pw = p.right - p.left;
    const float ph = p.bottom - p.top;
    // The vertical terms use the horizontal factor: zoom rectangles are square in normalised units.
    ShapeCanvas fitted;
    // Example: a picture at 0..800 by 0..600 with zoom 0.25..0.75 both ways has s = 2, which gives
    // a canvas at (-400, -300) of 1600 x 1200. A box at x = 0.25 then lands on pixel 0, the left
    // edge of the view.
    fitted.x = static_cast<int>(p.left - z.left * pw * s);
    fitted.y = static_cast<int>(p.top - z.top * ph * s);
    fitted.width = static_cast<int>(s * pw);
    fitted.height = static_cast<int>(s * ph);
    // The zoom is already in the canvas size; a scale of 1 keeps plainOutlineWidths() from
    // thickening strokes with it.
    fitted.scale = 1.0f;
    setCanvasGeometry(fitted);
}

void UIShapeDrawer::setDrawCallback(DrawCallback callback)
{
    m_drawCallback = std::move(callback);
}

void UIShapeDrawer::setMarkerColors(
    const D2DColor& line, const D2DColor& halo, const D2DColor& lineDimmed, const D2DColor& haloDimmed)
{
    markerColors = { line, halo, lineDimmed, haloDimmed };
}

void UIShapeDrawer::resetMarkerColors()
{
    markerColors = kDefaultMarkers;
}

ShapeScreenRect UIShapeDrawer::computeScreenRect() const
{
    ShapeScreenRect s;
    const float cw = static_cast<float>(m_canvas.width);
    const float ch = static_cast<float>(m_canvas.height);
    s.width = cw * w;
    s.height = ch * h;
    s.left = static_cast<float>(m_canvas.x) + cw * x;
    s.top = static_cast<float>(m_canvas.y) + ch * y;
    s.right = s.left + s.width;
    s.bottom = s.top + s.height;
    // Just the centre is converted by dipScale; the edges stay in canvas pixels. A box from 300 to
    // 700 has its centre at 500, or at 250 with a dipScale of 0.5.
    s.dipCentreX = (s.left + s.width * 0.5f) * dipScale;
    s.dipCentreY = (s.top + s.height * 0.5f) * dipScale;
    return s;
}

void UIShapeDrawer::releaseDeviceResources()
{
    {
        // The magnified view is also read by the hit test, which may run on another thread than
        // the drawing.
        platform::ScopedLock guard(m_lock);
        shapeGeometry = QPainterPath();
        hasShapeGeometry = false;
        magnifiedGeometry = QPainterPath();
    }
    // The image belongs to the caller, so just the pointer is dropped; blur fills are skipped
    // until setFrameSource() supplies another.
    frameBitmap = nullptr;
    m_blurCache = BlurCache();
    markStale();
}

void UIShapeDrawer::setFrameSource(
    const std::uint8_t* pixels, const QImage* bitmap, int width, int height, int stride)
{
    // The magnifier's rectangles are in picture pixels: they are built once a picture is there
    // and again when its size changes.
    if (bitmap) {
        platform::ScopedLock guard(m_lock);
        // This comparison needs the previous size, so it has to come before the assignments below.
        if (width != frameWidth || height != frameHeight || magnifiedGeometry.isEmpty())
            geometryStale = true;
    }
    framePixels = pixels;
    frameBitmap = bitmap;
    frameWidth = width;
    frameHeight = height;
    // A stride of zero or less means packed 32-bit rows: 640 pixels give 2560 bytes.
    frameStride = stride > 0 ? stride : width * 4;
}

// This and the next two are defaults for classes without vertices or edges to edit: nothing
// changes, and the answer is false.
void UIShapeDrawer::removeVertexAt(QPoint) { }
bool UIShapeDrawer::insertVertexAt(QPoint)
{
    return false;
}
bool UIShapeDrawer::updateHoverEdge(QPoint)
{
    return false;
}
ShapePixelRect UIShapeDrawer::pixelBounds(float width, float height, float extraDegrees) const
{
    return boxPixelBounds(width, height, extraDegrees);
}
void UIShapeDrawer::drawContentD2D(UID2D&) { }
void UIShapeDrawer::drawContentGdiplus(UIGr&, const QRectF&) { }

// --- Shared drawing steps ---

QTransform UIShapeDrawer::rotationTransform(const QTransform& base, const ShapeScreenRect& screen) const
{
    // The centre is in renderer units, so base has to map from those units too.
    return rotationAbout(base, QPointF(screen.dipCentreX, screen.dipCentreY), rotation);
}

void UIShapeDrawer::drawPlaceholderRect(UID2D& renderer, const ShapeScreenRect& screen, float radius)
{
    if (radius == 0.0f) {
        // The halo must come first: drawn second, it would cover the line. Widths 3 and 1 leave 1
        // of halo showing on each side.
        renderer.drawRect(screen.rect(), markerColors[kMarkerHalo], 3.0f);
        renderer.drawRect(screen.rect(), markerColors[kMarkerLine], 1.0f);
    } else {
        renderer.drawRoundedRect(screen.rect(), radius, markerColors[kMarkerHalo], 3.0f);
        renderer.drawRoundedRect(screen.rect(), radius, markerColors[kMarkerLine], 1.0f);
    }
}

void UIShapeDrawer::drawPlaceholderPath(UID2D& renderer, const QPainterPath& path, float widthScale)
{
    renderer.strokeGeometry(path, markerColors[kMarkerHalo], 3.0f * widthScale);
    renderer.strokeGeometry(path, markerColors[kMarkerLine], 1.0f * widthScale);
}

UIShapeDrawer::OutlineWidths UIShapeDrawer::plainOutlineWidths() const
{
    // A stroke of 3 on a canvas at scale 2 is drawn 6 wide, over a colour fill or not.
    const float width = m_canvas.scale * strokeWidth;
    return { width, width, 1.0f };
}

void UIShapeDrawer::drawPathLook(
    UID2D& renderer, const QPainterPath& path, bool editing, const QTransform& transform)
{
    drawPathLook(renderer, path, plainOutlineWidths(), editing, transform);
}

void UIShapeDrawer::drawPathLook(UID2D& renderer, const QPainterPath& path, const OutlineWidths& widths,
    bool editing, const QTransform& transform)
{
    // With neither stroke nor fill the placeholder is the whole look, editing or not. Returning
    // here keeps it from being drawn again at the end.
    if (strokeType == kStrokeNone && fillType == kFillNone) {
        drawPlaceholderPath(renderer, path, widths.placeholder);
        return;
    }
    // The fill goes under the stroke. Region fills don't receive path: they work from the shape's
    // stored geometry, which has to be up to date by now.
    if (fillType == kFillColor)
        renderer.fillGeometry(path, fillColor.d2d);
    else if (fillType == kFillBlur || fillType == kFillMosaic || fillType == kFillMagnifier)
        drawRegionFillD2D(renderer, editing, transform);
    if (strokeType == kStrokeLine)
        renderer.strokeGeometry(
            path, strokeColor.d2d, fillType == kFillColor ? widths.strokeOverColour : widths.stroke);
    // The test is for exactly 0: at 0.01 no placeholder is added.
    if (editing && fadeOpacity == 0.0f)
        drawPlaceholderPath(renderer, path, widths.placeholder);
}

void UIShapeDrawer::callDrawCallback(UID2D& renderer, const ShapeScreenRect& screen)
{
    // Calling an empty std::function would throw.
    if (m_drawCallback)
        m_drawCallback(renderer, screen.rect());
}

void UIShapeDrawer::endTurnedDraw(
    UID2D& renderer, const ShapeScreenRect& screen, const QTransform& before, bool callbackAllowed)
{
    // The turn is undone before the callback, which gets the unturned box. At rotation 0 the
    // transform is left as it is, so a caller must not have changed it in that case.
    if (rotation != 0.0f)
        renderer.setTransform(before);
    if (callbackAllowed)
        callDrawCallback(renderer, screen);
}

void UIShapeDrawer::drawCornerHandlesGdiplus(UIGr& gr, int left, int top, int width, int height)
{
    const float l = static_cast<float>(left);
    const float t = static_cast<float>(top);
    // Added as floats because canvasPixelBox() can give 2000000000 for both values, and their int
    // sum would overflow.
    const float r = static_cast<float>(left) + static_cast<float>(width);
    const float b = static_cast<float>(top) + static_cast<float>(height);
    drawHandleGdiplus(gr, l, t, hoveredPart == 0);
    drawHandleGdiplus(gr, r, t, hoveredPart == 1);
    // Part numbers run clockwise while the drawing goes row by row, so bottom left is 3 and bottom
    // right is 2.
    drawHandleGdiplus(gr, l, b, hoveredPart == 3);
    drawHandleGdiplus(gr, r, b, hoveredPart == 2);
}

QRect UIShapeDrawer::canvasPixelBox() const
{
    // Bounds read from a record may lie far outside the picture: saturated, never out of range.
    return QRect(truncToInt(m_canvas.x + double(m_canvas.width) * x), truncToInt(m_canvas.y + double(m_canvas.height) * y),
        truncToInt(double(m_canvas.width) * w), truncToInt(double(m_canvas.height) * h));
}

QTransform UIShapeDrawer::previewRotation(const QTransform& base, const QRectF& box) const
{
    // Turns about the preview's own box, since the image rectangle need not match the canvas that
    // computeScreenRect() uses.
    return rotationAbout(base, box.center(), rotation);
}

bool UIShapeDrawer::beginPreview(UIGr& gr, const UIRect& imageRect, QRectF& box)
{
    QPainter* painter = gr.graphics();
    // Without a painter, box is left unset, so callers must stop on false.
    if (!painter)
        return false;
    // Replaces a clip set earlier and is not undone here.
    painter->setClipRect(imageRect.toQRect(), Qt::ReplaceClip);
    const ShapeKeyframe b = previewBounds();
    const float iw = static_cast<float>(imageRect.right - imageRect.left);
    const float ih = static_cast<float>(imageRect.bottom - imageRect.top);
    box = QRectF(imageRect.left + iw * b.x, imageRect.top + ih * b.y, iw * b.w, ih * b.h);
    return true;
}

ShapeKeyframe UIShapeDrawer::previewBounds()
{
    if (timed && !keyframes.empty()) {
        // The first keyframe's box can differ from the current bounds, so a path built for one
        // must not be reused for the other.
        gdiPathStale = true;
        return keyframes.front();
    }
    return { 0, x, y, w, h };
}

ShapePixelRect UIShapeDrawer::boxPixelBounds(float width, float height, float extraDegrees) const
{
    // The corners are scaled to pixels before the turn, because normalised units differ by axis:
    // on a 400 x 200 picture 0.1 is 40 pixels across but 20 down. Turning first would skew the
    // box.
    const QPointF centre((x + w / 2.0f) * width, (y + h / 2.0f) * height);
    const QPointF corners[4] = { { x * width, y * height }, { (x + w) * width, y * height },
        { (x + w) * width, (y + h) * height }, { x * width, (y + h) * height } };
    return turnedBoundingRect(corners, 4, centre, extraDegrees + rotation);
}

// --- Fill step (the fills themselves: UIShapeMasks.cpp, UIShapeMagnifier.cpp) ---

void UIShapeDrawer::drawRegionFillD2D(UID2D& renderer, bool editing, const QTransform& rotated)
{
    // The shape geometry is rotated already, so the fills run without the rotation.
    renderer.setTransform(QTransform());
    switch (fillType) {
    case kFillBlur:
        // The blur is skipped without a bitmap; the other two fills are called either way.
        if (frameBitmap)
            drawBlurFill(renderer);
        break;
    case kFillMosaic:
        drawMosaicFill(renderer);
        break;
    case kFillMagnifier:
        upsampleRegion(renderer, editing);
        break;
    default:
        break;
    }
    // What the caller draws next, such as the stroke, counts on the shape's own transform.
    renderer.setTransform(rotated);
}

// --- Handles ---

void UIShapeDrawer::drawSquare(
    UID2D& renderer, float hx, float hy, float half, bool ellipse, bool hovered, bool dimmed)
{
    // The halo is 2 wider than the line: 3 and 1 normally, 4 and 2 when hovered.
    const float e = hovered ? 2.0f : 1.0f;
    const D2DColor& halo = markerColors[dimmed ? kMarkerHaloDimmed : kMarkerHalo];
    const D2DColor& line = markerColors[dimmed ? kMarkerLineDimmed : kMarkerLine];
    const D2DRectF square { hx - half, hy - half, hx + half, hy + half };
    if (ellipse) {
        renderer.drawEllipse(square, halo, e + 2.0f);
        renderer.drawEllipse(square, line, e);
    } else {
        renderer.drawRect(square, halo, e + 2.0f);
        renderer.drawRect(square, line, e);
    }
}

void UIShapeDrawer::drawHandleD2D(UID2D& renderer, float hx, float hy, bool hovered, bool dimmed)
{
    drawSquare(renderer, hx, hy, handleHalfSize, false, hovered, dimmed);
    // A hovered handle gets a second square of twice the side while constrain is on: 20 around 10
    // with the default sizes.
    if (constrain && hovered) {
        const D2DRectF outer { hx - handleSize, hy - handleSize, hx + handleSize, hy + handleSize };
        renderer.drawRect(outer, markerColors[dimmed ? kMarkerHaloDimmed : kMarkerHalo], 3.0f);
        renderer.drawRect(outer, markerColors[dimmed ? kMarkerLineDimmed : kMarkerLine], 1.0f);
    }
}

void UIShapeDrawer::drawKnobD2D(UID2D& renderer, float kx, float ky, bool hovered, bool dimmed)
{
    drawSquare(renderer, kx, ky, handleHalfSize, true, hovered, dimmed);
}

void UIShapeDrawer::drawSelectionD2D(UID2D& renderer, const ShapeScreenRect& s)
{
    // The handles are placed on the unturned box, so for a turned shape the renderer must still
    // hold the rotation.
    const bool dimmed = handlesDimmed();
    drawHandleD2D(renderer, s.left, s.top, hoveredPart == 0, dimmed);
    drawHandleD2D(renderer, s.right, s.top, hoveredPart == 1, dimmed);
    drawHandleD2D(renderer, s.left, s.bottom, hoveredPart == 3, dimmed);
    drawHandleD2D(renderer, s.right, s.bottom, hoveredPart == 2, dimmed);
    // The knob sits two handle sizes right of the box at mid-height: with size 10 and a right edge
    // at 700, its centre is at 720. A hit test has to use the same place.
    drawKnobD2D(
        renderer, s.right + 2.0f * handleSize, s.top + s.height * 0.5f, hoveredPart == kPartKnob, dimmed);
}

void UIShapeDrawer::drawMarkerRectD2D(UID2D& renderer, const D2DRectF& rect, float width)
{
    renderer.drawRect(rect, markerColors[kMarkerHalo], width + 2.0f);
    renderer.drawRect(rect, markerColors[kMarkerLine], width);
}

void UIShapeDrawer::drawMarkerLineD2D(UID2D& renderer, float x1, float y1, float x2, float y2, float width)
{
    QPointF from(x1, y1);
    QPointF to(x2, y2);
    float haloWidth = width + 2.0f;
    float lineWidth = width;
    const float s = renderer.scale();
    // The ends and both widths are multiplied by the renderer's scale here, which
    // drawMarkerRectD2D() does not do. At scale 2 a line of width 1 becomes 2 wide and its halo 6.
    if (s != 1.0f) {
        from *= s;
        to *= s;
        haloWidth *= s;
        lineWidth *= s;
    }
    renderer.drawLine(from, to, markerColors[kMarkerHalo], haloWidth);
    renderer.drawLine(from, to, markerColors[kMarkerLine], lineWidth);
}

void UIShapeDrawer::drawHandleGdiplus(UIGr& gr, float hx, float hy, bool hovered)
{
    QPainterPath square;
    // The square is centred on the point just as long as handleHalfSize is half of handleSize, so
    // change the two together.
    square.addRect(QRectF(hx - handleHalfSize, hy - handleHalfSize, handleSize, handleSize));
    const QPen* grey = RES->pen(handleColors[1], hovered ? 4.0f : 3.0f);
    const QPen* white = RES->pen(handleColors[0], hovered ? 2.0f : 1.0f);
    // Either pen may be null; its stroke is then left out and the other is still drawn.
    if (grey)
        gr.strokePath(square, *grey);
    if (white)
        gr.strokePath(square, *white);
}

void UIShapeDrawer::drawMarkerLineGdiplus(UIGr& gr, int x1, int y1, int x2, int y2)
{
    QPainterPath line(QPointF(x1, y1));
    line.lineTo(x2, y2);
    // The halo colour is entry 1 and the line colour entry 0, so the entries are used in reverse
    // order to put the line on top.
    if (const QPen* grey = RES->pen(handleColors[1], 3.0f))
        gr.strokePath(line, *grey);
    if (const QPen* white = RES->pen(handleColors[0], 1.0f))
        gr.strokePath(line, *white);
}

void UIShapeDrawer::drawMarkerRectGdiplus(UIGr& gr, int rx, int ry, int width, int height)
{
    QPainterPath rect;
    // The path is the rectangle's edge, so the strokes reach past it on both sides: the 3 wide one
    // by 1.5 pixels.
    rect.addRect(QRectF(rx, ry, width, height));
    if (const QPen* grey = RES->pen(handleColors[1], 3.0f))
        gr.strokePath(rect, *grey);
    if (const QPen* white = RES->pen(handleColors[0], 1.0f))
        gr.strokePath(rect, *white);
}
