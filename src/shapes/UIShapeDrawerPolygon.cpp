/*
 * Keeps a closed polygon as normalised vertices, with the box x, y, w, h derived from them and any
 * turn already worked into their positions. Edits change the vertices, copy them into the current
 * keyframe if there is one, then refit the box and mark the geometry stale. For a timed polygon,
 * setTime picks or interpolates the vertices from keyframes ordered by offset, and hides the shape
 * outside their span. Drawing, hit testing, records and masks all start from the current vertices
 * or the keyframes' copies, so a change that skips the refit leaves the box, knob and crop behind.
 */
#include "shapes/UIShapeDrawerPolygon.h"

#include "core/CFStringUtil.h"
#include "shapes/UIShapeKeyframeList.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace
{

ShapeVertex midpoint(const ShapeVertex& a, const ShapeVertex& b)
{
    return { (a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f };
}

} // namespace

UIShapeDrawerPolygon::UIShapeDrawerPolygon()
{
    type = kTypePoly;
}

// --- Keyframes ---

void UIShapeDrawerPolygon::shiftTime(std::int32_t seconds, std::int32_t milliseconds)
{
    shapekeys::shift(polygonKeyframes, baseTime, seconds, milliseconds);
}

std::int64_t UIShapeDrawerPolygon::keyframeCount() const
{
    return static_cast<std::int64_t>(polygonKeyframes.size());
}

std::int32_t UIShapeDrawerPolygon::firstKeyframeTime() const
{
    // 0 is also a valid offset, so a caller that must tell an empty list apart asks keyframeCount.
    return polygonKeyframes.empty() ? 0 : polygonKeyframes.front().offsetMs;
}

std::int32_t UIShapeDrawerPolygon::lastKeyframeTime() const
{
    return polygonKeyframes.empty() ? 0 : polygonKeyframes.back().offsetMs;
}

std::int32_t UIShapeDrawerPolygon::keyframeTime(std::int64_t index) const
{
    return shapekeys::offsetAt(polygonKeyframes, index);
}

void UIShapeDrawerPolygon::setFirstKeyframeTime(std::int32_t ms)
{
    // The offset is written without sorting again. setTime searches the list by order, so the new
    // value must not pass the neighbouring keyframe's.
    if (!polygonKeyframes.empty())
        polygonKeyframes.front().offsetMs = ms;
}

void UIShapeDrawerPolygon::setLastKeyframeTime(std::int32_t ms)
{
    if (!polygonKeyframes.empty())
        polygonKeyframes.back().offsetMs = ms;
}

void UIShapeDrawerPolygon::setKeyframeTime(std::int64_t index, std::int32_t ms)
{
    shapekeys::setOffsetAt(polygonKeyframes, index, ms);
}

void UIShapeDrawerPolygon::removeKeyframe(std::int64_t index)
{
    shapekeys::removeAt(polygonKeyframes, index);
}

bool UIShapeDrawerPolygon::coversTime(std::int32_t ms) const
{
    return shapekeys::covers(timed, polygonKeyframes, ms);
}

std::int32_t UIShapeDrawerPolygon::keyframeIndexAt(std::int32_t ms) const
{
    return shapekeys::indexAt(polygonKeyframes, ms);
}

// Starts an empty timeline at the given base while the present vertices stay. Until a keyframe is
// added, setTime leaves the shape as it is, and vertices can be neither inserted nor removed
// because no keyframe is current.
void UIShapeDrawerPolygon::makeMovable(std::uint64_t baseTimeSeconds)
{
    timed = true;
    currentKeyframe = -1;
    baseTime = baseTimeSeconds;
    polygonKeyframes.clear();
}

// Drops the timeline but not the vertices, so the polygon freezes in the outline it had last.
void UIShapeDrawerPolygon::makeStatic()
{
    polygonKeyframes.clear();
    timed = false;
    currentKeyframe = -1;
    baseTime = 0;
}

// Adds at the end without looking at the order, unlike addKeyframe; the caller passes offsets in
// ascending order.
void UIShapeDrawerPolygon::appendKeyframe(std::int32_t ms)
{
    polygonKeyframes.push_back({ ms, vertices });
}

void UIShapeDrawerPolygon::addKeyframe(std::int64_t seconds, std::uint16_t milliseconds)
{
    std::int32_t offset = 0;
    // A moment that cannot be expressed as an offset from the base time adds nothing.
    if (!shapekeys::momentOffset(seconds, milliseconds, baseTime, offset))
        return;
    shapekeys::insertOrdered(polygonKeyframes, PolygonKeyframe { offset, vertices });
}

void UIShapeDrawerPolygon::appendKeyframesOf(std::shared_ptr<UIShapeDrawer> other)
{
    // The cast yields null for a null pointer as well as for another kind of shape, so the type is
    // read only from an existing polygon.
    const auto* polygon = dynamic_cast<const UIShapeDrawerPolygon*>(other.get());
    if (!polygon || other->type != type)
        return;
    // Converts offsets from the other base time to this one: with bases of 103 here 100, the shift
    // is 3000 ms and an offset of 500 becomes 3500. The 128-bit type holds the difference of two
    // unsigned 64-bit times and its product with 1000.
    const __int128 shift = (static_cast<__int128>(other->baseTime) - static_cast<__int128>(baseTime)) * 1000;
    std::vector<PolygonKeyframe> theirs;
    // The shifted keyframes are collected in a separate list first, so a failure leaves this
    // polygon untouched, and appending a polygon to itself does not read from the vector being
    // grown.
    if (!shapekeys::shiftedCopy(polygon->polygonKeyframes, shift, theirs) || theirs.empty())
        return;
    vertices = theirs.back().vertices;
    polygonKeyframes.insert(polygonKeyframes.end(), theirs.begin(), theirs.end());
}

void UIShapeDrawerPolygon::setTime(std::int64_t seconds, std::uint16_t milliseconds)
{
    if (!timed || polygonKeyframes.empty())
        return;
    std::int32_t d = 0;
    const bool fits = shapekeys::momentOffset(seconds, milliseconds, baseTime, d);
    // Before the base time the polygon is hidden, even beside a keyframe of negative offset.
    const bool beforeBase = static_cast<__int128>(seconds) < static_cast<__int128>(baseTime);
    // Only the closed span from the first to the last keyframe is shown. Clearing the current
    // keyframe as well keeps later edits from being stored in one that is no longer displayed.
    if (!fits || beforeBase || d < polygonKeyframes.front().offsetMs
        || d > polygonKeyframes.back().offsetMs) {
        hidden = true;
        currentKeyframe = -1;
        return;
    }
    fadeOpacity = shapekeys::fadeAt(d, milliseconds, polygonKeyframes.front().offsetMs,
        polygonKeyframes.back().offsetMs, fadeIn, fadeOut);
    setOpacity(fadeOpacity);
    hidden = false;

    // The span check above guarantees a keyframe at or after d, so k can be dereferenced. If its
    // offset is not exactly d, it is not the first one either, which makes k - 1 valid below.
    const auto k = shapekeys::lowerBound(polygonKeyframes, d);
    if (k->offsetMs == d) {
        currentKeyframe = k - polygonKeyframes.begin();
        vertices = k->vertices;
    } else {
        const auto p = k - 1;
        // Between keyframes none is current: insertVertexAt and removeVertexAt refuse, and a drag
        // has no keyframe to be stored in, so the next interpolation replaces its result.
        currentKeyframe = -1;
        // Offsets are widened to 64 bits because the difference of two 32-bit ones can overflow.
        // With keyframes at 1000 and 3000 and d at 1500 the ratio is 0.25, so an x going from 0.2
        // to 0.6 is drawn at 0.3.
        const float ratio = static_cast<float>(static_cast<std::int64_t>(d) - p->offsetMs)
            / static_cast<float>(static_cast<std::int64_t>(k->offsetMs) - p->offsetMs);
        // Keyframes read from a record may disagree in their vertex count: the earlier one's
        // vertices move only as far as the later one has partners for them.
        vertices = p->vertices;
        const std::size_t shared = std::min(p->vertices.size(), k->vertices.size());
        for (std::size_t i = 0; i < shared; ++i) {
            vertices[i].x = p->vertices[i].x + (k->vertices[i].x - p->vertices[i].x) * ratio;
            vertices[i].y = p->vertices[i].y + (k->vertices[i].y - p->vertices[i].y) * ratio;
        }
    }
    fitBoundsToVertices();
}

// --- Place ---

void UIShapeDrawerPolygon::setBounds(float nx, float ny, float nw, float nh)
{
    UIShapeDrawer::setBounds(nx, ny, nw, nh);
    // Placing the box discards the previous outline: the polygon becomes the rectangle of the new
    // bounds, whatever number of vertices it had.
    resetToBounds();
}

void UIShapeDrawerPolygon::resetToBounds()
{
    // Top-left first, then clockwise on screen. The creation drag in dragTo relies on this order
    // when it moves vertices 1 to 3 and leaves 0 in place.
    vertices = { { x, y }, { x + w, y }, { x + w, y + h }, { x, y + h } };
}

// Restores the rule that the box encloses the vertices exactly. An empty list keeps the old box.
void UIShapeDrawerPolygon::fitBoundsToVertices()
{
    if (vertices.empty())
        return;
    float minX = vertices[0].x;
    float maxX = minX;
    float minY = vertices[0].y;
    float maxY = minY;
    for (const ShapeVertex& v : vertices) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    // An unchanged box returns without marking anything stale. A vertex can move inside the box
    // without altering it, so callers that change the outline also call markStale themselves.
    if (x == minX && y == minY && w == maxX - minX && h == maxY - minY)
        return;
    x = minX;
    y = minY;
    w = maxX - minX;
    h = maxY - minY;
    markStale();
}

// Divides by the canvas size, so callers check canvasUsable first. It is the inverse of
// canvasPoint: on a canvas at 10 that is 400 wide, pixel 110 is 0.25.
QPointF UIShapeDrawerPolygon::normalised(QPoint point) const
{
    return { static_cast<double>(point.x() - m_canvas.x) / m_canvas.width,
        static_cast<double>(point.y() - m_canvas.y) / m_canvas.height };
}

QPointF UIShapeDrawerPolygon::canvasPoint(const ShapeVertex& v) const
{
    return { m_canvas.x + static_cast<double>(m_canvas.width) * v.x,
        m_canvas.y + static_cast<double>(m_canvas.height) * v.y };
}

// Canvas pixels times scale. Drawing and hit testing both pass dipScale, and a point tested
// against the path must be scaled likewise.
QPainterPath UIShapeDrawerPolygon::outlinePath(double scale) const
{
    std::vector<QPointF> points;
    points.reserve(vertices.size());
    for (const ShapeVertex& v : vertices)
        points.push_back(canvasPoint(v) * scale);
    return closedPath(points.data(), points.size());
}

QPointF UIShapeDrawerPolygon::knobPosition() const
{
    const double cw = m_canvas.width;
    const double ch = m_canvas.height;
    // The knob stays level with the box's centre, to its right, and does not circle with the
    // rotation. A 100 x 60 pixel box with a handle size of 8 puts it 50 + 16 = 66 pixels from the
    // centre.
    const double reach = std::max(w * cw, h * ch) / 2.0 + 2.0 * handleSize;
    return { m_canvas.x + cw * (x + w / 2.0) + reach, m_canvas.y + ch * (y + h / 2.0) };
}

// --- Editing ---

void UIShapeDrawerPolygon::beginCreate(QPoint point)
{
    // All four vertices start on the pressed point; the box part then makes dragTo pull them apart
    // into a rectangle.
    setBoundsInPixels(point.x(), point.y(), 0, 0);
    resetToBounds();
    hoveredPart = kPartPolygonBox;
}

void UIShapeDrawerPolygon::beginDrag(QPoint point)
{
    if (!isEditable())
        return;
    UIShapeDrawer::beginDrag(point);
    // dragTo computes each position from this copy plus the whole distance since the start, so
    // rounding does not build up over many small moves.
    m_dragStartVertices = vertices;
}

void UIShapeDrawerPolygon::dragTo(QPoint point)
{
    if (!isEditable() || hoveredPart == kPartNone)
        return;
    const QPoint start = dragStart();
    int dx = point.x() - start.x();
    int dy = point.y() - start.y();
    // A constrained move keeps the axis with the larger distance: (12, 5) becomes (12, 0). On a
    // tie the vertical one wins, so (5, 5) becomes (0, 5).
    if ((hoveredPart == kPartBody || hoveredPart == kPartMagnifier) && constrain) {
        if (std::abs(dx) > std::abs(dy))
            dy = 0;
        else
            dx = 0;
    }
    const float f = static_cast<float>(dx) / m_canvas.width;
    const float g = static_cast<float>(dy) / m_canvas.height;
    const auto& s = m_dragStartVertices;
    if (hoveredPart == kPartKnob || hoveredPart == kPartMagnifier) {
        // The base turns through rotateBy and restarts the drag, or moves the magnified view.
        UIShapeDrawer::dragTo(point);
    } else if (hoveredPart == kPartPolygonBox) {
        // The pressed corner 0 stays fixed, 1 follows horizontally, 3 vertically and 2 both ways.
        // From (0.2, 0.2), a drag by 0.3 and 0.1 gives (0.5, 0.2), (0.5, 0.3) and (0.2, 0.3).
        // Dragging left or up works too, since the refit takes minimum and maximum.
        if (s.size() >= 4 && vertices.size() >= 4) {
            vertices[1] = { s[1].x + f, s[1].y };
            vertices[2] = { s[2].x + f, s[2].y + g };
            vertices[3] = { s[3].x, s[3].y + g };
        }
    } else if (hoveredPart == kPartBody) {
        // The outline may have been replaced since the drag began, for instance by setTime with a
        // keyframe of another vertex count; the copy then no longer pairs up and nothing moves.
        if (s.size() == vertices.size())
            for (std::size_t i = 0; i < s.size(); ++i)
                vertices[i] = { s[i].x + f, s[i].y + g };
    } else if (hoveredPart >= 0) {
        // Parts from 0 upwards are vertex indices, checked against both lists because either may
        // have changed its length.
        const auto i = static_cast<std::size_t>(hoveredPart);
        if (i < vertices.size() && i < s.size())
            vertices[i] = { s[i].x + f, s[i].y + g };
    }
    // Stored once the vertices have their new place, or the next setTime on this keyframe would
    // bring the old outline back. The stale mark is needed even if the refit finds the same box.
    storeVerticesInCurrentKeyframe();
    markStale();
    fitBoundsToVertices();
    lastDragPoint = point;
}

void UIShapeDrawerPolygon::storeVerticesInCurrentKeyframe()
{
    if (timed && currentKeyframe >= 0 && currentKeyframe < keyframeCount())
        polygonKeyframes[static_cast<std::size_t>(currentKeyframe)].vertices = vertices;
}

void UIShapeDrawerPolygon::rotateBy(float degrees)
{
    // The turn is made in canvas pixels, so without a canvas nothing turns.
    if (!canvasUsable())
        return;
    // Turning in pixels keeps the shape's proportions: on a 400 x 200 canvas, 0.1 is 40 pixels
    // across but only 20 down, so turning normalised values would distort it. The centre is that
    // of the box, which this method does not refit; dragTo does so afterwards.
    const QPointF centre(
        m_canvas.x + m_canvas.width * (x + w / 2.0), m_canvas.y + m_canvas.height * (y + h / 2.0));
    for (ShapeVertex& v : vertices) {
        const QPointF p = rotatePoint(canvasPoint(v), centre, degrees);
        v.x = static_cast<float>((p.x() - m_canvas.x) / m_canvas.width);
        v.y = static_cast<float>((p.y() - m_canvas.y) / m_canvas.height);
    }
    UIShapeDrawer::rotateBy(degrees);
    // The outline moved: the next drawing must rebuild it even before the bounds are refitted.
    markStale();
}

void UIShapeDrawerPolygon::setRotation(float degrees)
{
    // The vertices already carry the present rotation, so only the difference is turned: going
    // from 30 to 45 degrees turns them by 15.
    rotateBy(degrees - rotation);
}

bool UIShapeDrawerPolygon::hitTest(QPoint point, bool selected, bool* changed)
{
    if (hidden)
        return false;
    const std::int32_t previous = hoveredPart;
    hoveredPart = kPartNone;
    if (canvasUsable()) {
        const QPointF n = normalised(point);
        const double t = n.x();
        const double u = n.y();
        const double tx = handleHalfSize / static_cast<double>(m_canvas.width);
        const double ty = handleHalfSize / static_cast<double>(m_canvas.height);
        // The box, widened by half a handle, is a quick rejection before the outline is built. The
        // widening keeps handles on the border reachable from outside.
        const bool inWidened = t >= x - tx && t <= x + w + tx && u >= y - ty && u <= y + h + ty;
        const QPointF renderPoint(point.x() * dipScale, point.y() * dipScale);
        if (selected) {
            if (inWidened) {
                // Vertices come before the body, so a handle lying over the fill can still be
                // grabbed. Among vertices on the same spot the lowest index wins.
                for (std::size_t i = 0; i < vertices.size(); ++i) {
                    if (std::abs(t - vertices[i].x) <= tx && std::abs(u - vertices[i].y) <= ty) {
                        hoveredPart = static_cast<std::int32_t>(i);
                        break;
                    }
                }
                if (hoveredPart == kPartNone && outlinePath(dipScale).contains(renderPoint))
                    hoveredPart = kPartBody;
            }
            // Tested apart from the widened box, since the knob lies beyond it. The comparison is
            // in canvas pixels, the unit of knobPosition.
            if (hoveredPart == kPartNone) {
                const QPointF knob = knobPosition();
                if (std::abs(point.x() - knob.x()) <= handleHalfSize
                    && std::abs(point.y() - knob.y()) <= handleHalfSize)
                    hoveredPart = kPartKnob;
            }
            if (hoveredPart < 0)
                hitMagnifierView(point);
        } else if (inWidened && outlinePath(dipScale).contains(renderPoint)) {
            // An unselected polygon offers only its body or the magnified view, because its
            // handles and knob do not take part.
            hoveredPart = kPartBody;
        } else {
            hitMagnifierView(point);
        }
    }
    if (changed && hoveredPart != previous)
        *changed = true;
    return hoveredPart != kPartNone;
}

float UIShapeDrawerPolygon::distanceToEdge(QPointF point, ShapeVertex a, ShapeVertex b) const
{
    // Measured in pixels so that both axes count alike. For an edge from (0, 0) to (100, 0) and
    // the point (30, 4), along is 0.3, the foot is (30, 0) and the distance is 400 / 100 = 4.
    const double cw = m_canvas.width;
    const double ch = m_canvas.height;
    const double px = point.x() * cw;
    const double py = point.y() * ch;
    const double ax = a.x * cw;
    const double ay = a.y * ch;
    const double bx = b.x * cw;
    const double by = b.y * ch;
    const double ex = bx - ax;
    const double ey = by - ay;
    const double length2 = ex * ex + ey * ey;
    // Written as a negation so that NaN leaves here together with an edge of zero length, before
    // the division.
    if (!(length2 > 0.0))
        return kNoEdgeDistance;
    const double along = ((px - ax) * ex + (py - ay) * ey) / length2;
    const double footX = ax + along * ex;
    const double footY = ay + along * ey;
    // A foot beyond either end means the point is not beside this edge, however near its endpoint
    // may be.
    if (footX < std::min(ax, bx) || footX > std::max(ax, bx) || footY < std::min(ay, by)
        || footY > std::max(ay, by))
        return kNoEdgeDistance;
    return static_cast<float>(std::abs((px - ax) * ey - (py - ay) * ex) / std::sqrt(length2));
}

int UIShapeDrawerPolygon::insertionIndexAt(QPoint point) const
{
    if (!canvasUsable() || vertices.size() < 2)
        return -1;
    const QPointF n = normalised(point);
    const float reach = 2.0f * handleSize; // twice the knob's distance
    float best = reach;
    int found = -1;
    const std::size_t count = vertices.size();
    for (std::size_t i = 0; i < count; ++i) {
        const float d = distanceToEdge(n, vertices[i], vertices[(i + 1) % count]);
        if (d < best) {
            best = d;
            // The edge after vertex i takes a new vertex at i + 1. For the closing edge of four
            // vertices, from 3 back to 0, that is 4, meaning at the end. The strict comparison
            // leaves equally near edges to the earlier one.
            found = static_cast<int>(i + 1);
        }
    }
    return found;
}

bool UIShapeDrawerPolygon::updateHoverEdge(QPoint point)
{
    const std::int32_t before = hoverEdge;
    if (hoveredPart >= kPartBody) {
        // Over a part of the shape, hoverEdge just repeats that part, and the result tells whether
        // it changed. The drawings show the insertion preview only while no part is hovered.
        hoverEdge = hoveredPart;
        return hoverEdge != before;
    }
    const int candidate = insertionIndexAt(point);
    if (candidate < 0) {
        hoverEdge = hoveredPart;
        return hoverEdge != before;
    }
    // On an edge the answer is always true: the canvas takes it at a press as "the press is on
    // an edge", and a press comes at the point of the last move; the preview stays there too.
    lastHoverPoint = point;
    hoverEdge = candidate;
    return true;
}

// Gives every keyframe the new vertex at the same index, so that setTime keeps pairing the right
// ones. The current keyframe gets the point itself, the others the middle of their own
// neighbouring vertices, as they have a different outline at that index.
void UIShapeDrawerPolygon::insertInKeyframes(std::size_t index, ShapeVertex p)
{
    for (std::size_t j = 0; j < polygonKeyframes.size(); ++j) {
        std::vector<ShapeVertex>& list = polygonKeyframes[j].vertices;
        const std::size_t at = std::min(index, list.size());
        ShapeVertex v = p;
        // With four vertices and index 4, the neighbours are (4 + 3) % 4 = 3 and 4 % 4 = 0, the
        // closing edge. An empty list has no neighbours and takes the point.
        if (static_cast<std::int64_t>(j) != currentKeyframe && !list.empty())
            v = midpoint(list[(at + list.size() - 1) % list.size()], list[at % list.size()]);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), v);
    }
}

bool UIShapeDrawerPolygon::insertVertexAt(QPoint point)
{
    // A timed polygon can gain a vertex only on a keyframe; an interpolated outline belongs to
    // none of them.
    if (timed && currentKeyframe < 0)
        return false;
    const int candidate = insertionIndexAt(point);
    if (candidate < 0)
        return false;
    const QPointF n = normalised(point);
    // The clicked position is used as it is, not its foot on the edge, so the outline may bend
    // slightly towards it.
    const ShapeVertex p { static_cast<float>(n.x()), static_cast<float>(n.y()) };
    const auto m = static_cast<std::size_t>(candidate);
    if (m < vertices.size())
        vertices.insert(vertices.begin() + static_cast<std::ptrdiff_t>(m), p);
    else
        vertices.push_back(p);
    if (timed)
        insertInKeyframes(m, p);
    fitBoundsToVertices();
    markStale();
    return true;
}

void UIShapeDrawerPolygon::removeVertexAt(QPoint point)
{
    if (timed && currentKeyframe < 0)
        return;
    // The selected form of the test is requested because only it finds vertices. It also updates
    // hoveredPart, which then holds the index to remove.
    if (!hitTest(point, true, nullptr) || hoveredPart < 0)
        return;
    const auto index = static_cast<std::size_t>(hoveredPart);
    // Three vertices always remain.
    if (index >= vertices.size() || vertices.size() < 4)
        return;
    vertices.erase(vertices.begin() + static_cast<std::ptrdiff_t>(index));
    // Removed at the same index everywhere to keep the keyframes paired; one too short to have
    // that vertex is left alone.
    if (timed)
        for (PolygonKeyframe& k : polygonKeyframes)
            if (index < k.vertices.size())
                k.vertices.erase(k.vertices.begin() + static_cast<std::ptrdiff_t>(index));
    fitBoundsToVertices();
    markStale();
}

// --- Drawing ---

ShapeScreenRect UIShapeDrawerPolygon::drawD2D(UID2D& renderer, bool editing, bool callbackAllowed)
{
    const ShapeScreenRect screen = computeScreenRect();
    if (hidden || vertices.empty())
        return screen;
    const QPainterPath path = outlinePath(dipScale);
    if (geometryStale || timed) {
        {
            // The path is built before the lock is taken, which is then held just long enough to
            // change the path and its flag together.
            platform::ScopedLock guard(m_lock);
            shapeGeometry = path;
            hasShapeGeometry = true;
        }
        if (frameBitmap) {
            // The vertices are turned already: the source is their box in picture pixels.
            const ShapePixelRect box
                = pixelBounds(static_cast<float>(frameWidth), static_cast<float>(frameHeight), 0.0f);
            rebuildMagnifierGeometryFromSource(QRectF(box.x, box.y, box.w, box.h));
        }
        geometryStale = false;
    }
    // The vertices are turned already: nothing is drawn rotated.
    drawPathLook(renderer, path, editing, renderer.transform());
    if (editing) {
        const bool dimmed = handlesDimmed();
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const QPointF p = canvasPoint(vertices[i]);
            drawHandleD2D(renderer, static_cast<float>(p.x()), static_cast<float>(p.y()),
                hoveredPart == static_cast<std::int32_t>(i), dimmed);
        }
        const bool turning = hoveredPart == kPartKnob && dragging;
        // While turning, the knob is drawn under the pointer; otherwise it rests beside the box.
        const QPointF knob = turning ? QPointF(lastDragPoint) : knobPosition();
        drawKnobD2D(renderer, static_cast<float>(knob.x()), static_cast<float>(knob.y()),
            hoveredPart == kPartKnob, dimmed);
    }
    const auto count = static_cast<std::int32_t>(vertices.size());
    // Previews the insertion as two lines from the edge's ends to the pointer. The index can equal
    // the count: with 4 vertices, 4 joins vertex 3 to vertex 0. It is checked again here because
    // the count may have dropped since the hover.
    if (hoverEdge >= 0 && hoverEdge <= count && hoveredPart == kPartNone) {
        const QPointF from = canvasPoint(vertices[static_cast<std::size_t>((hoverEdge + count - 1) % count)]);
        const QPointF to = canvasPoint(vertices[static_cast<std::size_t>(hoverEdge % count)]);
        const QPointF at(lastHoverPoint);
        drawMarkerLineD2D(renderer, static_cast<float>(from.x()), static_cast<float>(from.y()),
            static_cast<float>(at.x()), static_cast<float>(at.y()), 1.0f);
        drawMarkerLineD2D(renderer, static_cast<float>(at.x()), static_cast<float>(at.y()),
            static_cast<float>(to.x()), static_cast<float>(to.y()), 1.0f);
        drawHandleD2D(renderer, static_cast<float>(at.x()), static_cast<float>(at.y()), false, false);
    }
    if (callbackAllowed)
        callDrawCallback(renderer, screen);
    return screen;
}

void UIShapeDrawerPolygon::drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen)
{
    QPainter* painter = gr.graphics();
    if (!painter)
        return;
    painter->setClipRect(imageRect.toQRect(), Qt::ReplaceClip);
    if (!vertices.empty()) {
        const double iw = imageRect.right - imageRect.left;
        const double ih = imageRect.bottom - imageRect.top;
        std::vector<QPointF> points;
        // Corners are cut to whole pixels, as in the masks, rather than keeping the fractions
        // drawD2D uses.
        for (const ShapeVertex& v : vertices)
            points.emplace_back(truncToInt(iw * v.x + imageRect.left), truncToInt(ih * v.y + imageRect.top));
        const QPainterPath polygon = closedPath(points.data(), points.size());
        gr.strokePath(polygon, pen);
    }
    painter->setClipping(false);
}

void UIShapeDrawerPolygon::drawHandles(UIGr& gr, bool editing)
{
    if (vertices.empty())
        return;
    const std::size_t count = vertices.size();
    auto whole = [this](const ShapeVertex& v) {
        const QPointF p = canvasPoint(v);
        return QPoint(truncToInt(p.x()), truncToInt(p.y()));
    };
    for (std::size_t i = 0; i < count; ++i) {
        // Index 0 is joined to the last vertex, so the first pass draws the closing edge.
        const QPoint a = whole(vertices[(i + count - 1) % count]);
        const QPoint b = whole(vertices[i]);
        drawMarkerLineGdiplus(gr, a.x(), a.y(), b.x(), b.y());
    }
    if (editing)
        for (std::size_t i = 0; i < count; ++i) {
            const QPoint p = whole(vertices[i]);
            drawHandleGdiplus(gr, static_cast<float>(p.x()), static_cast<float>(p.y()),
                hoveredPart == static_cast<std::int32_t>(i));
        }
    const auto n = static_cast<std::int32_t>(count);
    if (hoverEdge >= 0 && hoverEdge <= n && hoveredPart == kPartNone) {
        const QPoint from = whole(vertices[static_cast<std::size_t>((hoverEdge + n - 1) % n)]);
        const QPoint to = whole(vertices[static_cast<std::size_t>(hoverEdge % n)]);
        const QPoint at = lastHoverPoint;
        drawMarkerLineGdiplus(gr, from.x(), from.y(), at.x(), at.y());
        drawMarkerLineGdiplus(gr, at.x(), at.y(), to.x(), to.y());
        drawHandleGdiplus(gr, static_cast<float>(at.x()), static_cast<float>(at.y()), false);
    }
}

// --- Record ---

std::wstring UIShapeDrawerPolygon::toRecordString()
{
    // The order is the base line, the positions, then the properties. A timed polygon writes its
    // keyframes instead of the current vertices, which may be only an interpolation.
    std::wstring record = baseRecordLine();
    if (timed) {
        record += timedPositionsString();
    } else {
        for (const ShapeVertex& v : vertices)
            record += formatString(L"\\\n\tV=(%f,%f)", static_cast<double>(v.x), static_cast<double>(v.y));
    }
    record += properties.toText();
    return record;
}

std::wstring UIShapeDrawerPolygon::timedPositionsString() const
{
    if (!timed)
        return {};
    std::wstring text = timedPositionLine(polygonKeyframes.size());
    const PolygonKeyframe* previous = nullptr;
    for (const PolygonKeyframe& k : polygonKeyframes) {
        text += formatString(L"\\\n\tTP=(%d", k.offsetMs);
        for (std::size_t i = 0; i < k.vertices.size(); ++i) {
            // Each coordinate is written against the same vertex of the previous keyframe. The
            // first keyframe, or a vertex the previous one lacks, has nothing to refer to and
            // passes null.
            const ShapeVertex* before
                = previous && i < previous->vertices.size() ? &previous->vertices[i] : nullptr;
            text += L",";
            text += recordNumber(k.vertices[i].x, before ? &before->x : nullptr);
            text += L",";
            text += recordNumber(k.vertices[i].y, before ? &before->y : nullptr);
        }
        text += L")";
        previous = &k;
    }
    return text;
}

void UIShapeDrawerPolygon::parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines)
{
    const std::size_t entries = lines.size();
    parseRecordWith(*this, line, lines, [this, entries](const std::wstring& key, const std::wstring& value) {
        if (key == L"V") {
            const auto v = recordPieces(value);
            if (v.size() >= 2)
                vertices.push_back({ parseFloat(v[0]), parseFloat(v[1]) });
        } else if (key == L"TIMED_POSITION") {
            const std::int64_t room = readTimedPosition(*this, value, entries);
            if (room >= 0) {
                polygonKeyframes.clear();
                polygonKeyframes.reserve(static_cast<std::size_t>(room));
            }
        } else if (key == L"TP") {
            const auto v = recordPieces(value);
            // An offset and at least three vertices; "=" keeps the previous entry's value.
            if (v.size() < 7)
                return;
            // The first piece is the offset and the rest are pairs: 7 pieces give 3 vertices, and
            // with 8 the last one is ignored.
            const std::size_t count = (v.size() - 1) / 2;
            // The member doubles as the memory between entries: resizing keeps the values of the
            // entry before, so a coordinate given as "=" is simply not touched. Entries therefore
            // have to be read in their written order.
            vertices.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                if (v[1 + 2 * i] != L"=")
                    vertices[i].x = parseFloat(v[1 + 2 * i]);
                if (v[2 + 2 * i] != L"=")
                    vertices[i].y = parseFloat(v[2 + 2 * i]);
            }
            polygonKeyframes.push_back({ parseInt(v[0]), vertices });
        }
    });
}

// --- Masks ---

QPainterPath UIShapeDrawerPolygon::picturePolygon(int width, int height, int dx, int dy) const
{
    std::vector<QPointF> points;
    points.reserve(vertices.size());
    for (const ShapeVertex& v : vertices)
        points.emplace_back(truncToInt(static_cast<double>(width) * v.x) - static_cast<double>(dx),
            truncToInt(static_cast<double>(height) * v.y) - static_cast<double>(dy));
    QPainterPath path = closedPath(points.data(), points.size());
    // Where the outline crosses itself, areas enclosed twice count as outside.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

cv::Mat UIShapeDrawerPolygon::createMaskMat(int width, int height, bool crop) const
{
    if (width <= 0 || height <= 0)
        return {};
    int left = 0;
    int top = 0;
    int maskWidth = width;
    int maskHeight = height;
    if (crop) {
        // In 64 bits: bounds read from a record may be anything.
        left = truncToInt(static_cast<double>(width) * x);
        // The crop is the part of the box inside the picture. At a width of 200 and w of 0.5, x of
        // -0.125 gives left -25 and 100 - 25 = 75 columns, while x of 0.75 gives left 150 and only
        // the 50 that remain.
        std::int64_t wide = truncToInt(static_cast<double>(width) * w);
        if (left < 0)
            wide += left;
        maskWidth = static_cast<int>(std::min<std::int64_t>(wide, width - std::max(left, 0)));
        top = truncToInt(static_cast<double>(height) * y);
        std::int64_t high = truncToInt(static_cast<double>(height) * h);
        if (top < 0)
            high += top;
        maskHeight = static_cast<int>(std::min<std::int64_t>(high, height - std::max(top, 0)));
    }
    // A polygon wholly outside the picture, or flat, crops to nothing.
    if (maskWidth <= 0 || maskHeight <= 0)
        return {};
    UIGr surface(maskWidth, maskHeight);
    QPainter* painter = surface.graphics();
    if (!painter)
        return {};
    // Whole pixels in or out: the mask is 255 inside and 0 outside.
    painter->setRenderHint(QPainter::Antialiasing, false);
    // The polygon is moved by the crop's corner, limited to 0 because a box starting outside the
    // picture is cropped from the picture's own edge.
    painter->fillPath(picturePolygon(width, height, std::max(left, 0), std::max(top, 0)), Qt::white);
    QImage bitmap = surface.takeBitmap();
    return greyMatFromBitmap(bitmap);
}

std::shared_ptr<UIShapeDrawer::Mask> UIShapeDrawerPolygon::createMask(int width, int height) const
{
    if (vertices.empty() || width <= 0 || height <= 0)
        return nullptr;
    UIGr surface(width, height);
    QPainter* painter = surface.graphics();
    if (!painter)
        return nullptr;
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Same polygon and no smoothing, as in createMaskMat without a crop, so both masks agree on
    // the pixels they cover.
    painter->fillPath(picturePolygon(width, height, 0, 0), Qt::white);
    return createMaskFromBitmap(width, height, surface.takeBitmap());
}

QImage UIShapeDrawerPolygon::clipImage(const QImage& picture) const
{
    if (picture.isNull() || vertices.empty())
        return {};
    const int pw = picture.width();
    const int ph = picture.height();
    UIGr surface(pw, ph);
    QPainter* painter = surface.graphics();
    if (!painter)
        return {};
    painter->setRenderHint(QPainter::Antialiasing, false);
    // The result keeps the picture's full size; the polygon limits only which pixels are copied
    // into it.
    painter->setClipPath(picturePolygon(pw, ph, 0, 0));
    painter->drawImage(QRect(0, 0, pw, ph), picture);
    return surface.takeBitmap();
}

ShapePixelRect UIShapeDrawerPolygon::pixelBounds(float width, float height, float extraDegrees) const
{
    if (vertices.empty())
        return { width * x, height * y, width * w, height * h };
    // The vertices are turned already: only the extra angle applies.
    std::vector<QPointF> points;
    points.reserve(vertices.size());
    for (const ShapeVertex& v : vertices)
        points.emplace_back(v.x * width, v.y * height);
    // The corners are turned about the box's centre in pixels of the requested size, so a
    // non-square picture does not distort the angle.
    return turnedBoundingRect(
        points.data(), points.size(), QPointF((x + w / 2.0f) * width, (y + h / 2.0f) * height), extraDegrees);
}
