// Placing, hit-testing, dragging and rotating a shape with the mouse (UI thread).
#include "shapes/UIShapeDrawer.h"

#include <cmath>
#include <numbers>

namespace
{

// Both ends count as inside. When low exceeds high nothing matches, so a box with a negative width
// or height cannot be hit until normalizeBounds has turned it round.
bool within(float value, float low, float high)
{
    return value >= low && value <= high;
}

float length(QPointF v)
{
    return static_cast<float>(std::sqrt(v.x() * v.x() + v.y() * v.y()));
}

} // namespace

// x, y, w and h are fractions of the canvas. With x 0.25, w 0.5 and a canvas 800 wide starting at
// 10, the centre is at 0.5 * 800 + 10 = 410.
QPointF UIShapeDrawer::centreInPixels() const
{
    return { (x + w * 0.5f) * m_canvas.width + m_canvas.x, (y + h * 0.5f) * m_canvas.height + m_canvas.y };
}

// Turns the point back about the box centre instead of turning the box, so callers can compare the
// result with the plain x, y, w, h rectangle.
QPointF UIShapeDrawer::toShapeSpace(QPoint point) const
{
    QPointF p(point);
    if (rotation != 0.0f)
        p = rotatePoint(p, centreInPixels(), -rotation);
    const float cw = static_cast<float>(m_canvas.width);
    const float ch = static_cast<float>(m_canvas.height);
    if (cw == 0.0f || ch == 0.0f)
        return { 0.0, 0.0 };
    return { (p.x() - m_canvas.x) / cw, (p.y() - m_canvas.y) / ch };
}

bool UIShapeDrawer::isEditable() const
{
    // An empty canvas would turn every conversion into a division by zero.
    if (m_canvas.width <= 0 || m_canvas.height <= 0)
        return false;
    return !hidden && !(timed && currentKeyframe < 0);
}

void UIShapeDrawer::setBoundsInPixels(int px, int py, int pw, int ph)
{
    if (m_canvas.width <= 0 || m_canvas.height <= 0)
        return;
    const float cw = static_cast<float>(m_canvas.width);
    const float ch = static_cast<float>(m_canvas.height);
    x = static_cast<float>(px - m_canvas.x) / cw;
    // The size is the far edge's fraction minus the near one. A negative pw or ph is kept as a
    // negative size, which normalizeBounds resolves.
    w = static_cast<float>(px + pw - m_canvas.x) / cw - x;
    y = static_cast<float>(py - m_canvas.y) / ch;
    h = static_cast<float>(py + ph - m_canvas.y) / ch - y;
    markStale();
}

void UIShapeDrawer::beginCreate(QPoint point)
{
    setBoundsInPixels(point.x(), point.y(), 0, 0);
}

// Corners are parts 0 to 3, clockwise from the top left; the other parts are told apart by
// negative values. changed is set to true but never cleared, so the caller must initialise it.
bool UIShapeDrawer::hitTest(QPoint point, bool selected, bool* changed)
{
    if (hidden)
        return false;
    const std::int32_t previous = hoveredPart;
    hoveredPart = kPartNone;
    if (m_canvas.width > 0 && m_canvas.height > 0) {
        const QPointF n = toShapeSpace(point);
        const float nx = static_cast<float>(n.x());
        const float ny = static_cast<float>(n.y());
        // The handle margin is in pixels, so each axis needs its own fraction: a half size of 4 on
        // an 800 by 400 canvas gives 0.005 and 0.01.
        const float mx = handleHalfSize / m_canvas.width;
        const float my = handleHalfSize / m_canvas.height;
        const float right = x + w;
        const float bottom = y + h;
        const bool inBody = within(nx, x, right) && within(ny, y, bottom);
        // A corner handle wins over the magnified view, while a body or knob hit may still be
        // replaced by it.
        bool magnifierTest = true;
        if (!selected) {
            if (inBody)
                hoveredPart = kPartBody;
        } else if (within(nx, x - mx, right + mx) && within(ny, y - my, bottom + my)) {
            // Left is tried before right and top before bottom, so where handles overlap on a tiny
            // box the top left one wins.
            if (nx <= x + mx) {
                if (ny <= y + my)
                    hoveredPart = 0;
                else if (ny >= bottom - my)
                    hoveredPart = 3;
            } else if (nx >= right - mx) {
                if (ny <= y + my)
                    hoveredPart = 1;
                else if (ny >= bottom - my)
                    hoveredPart = 2;
            }
            if (hoveredPart >= 0)
                magnifierTest = false;
            else if (inBody)
                hoveredPart = kPartBody;
        }
        if (selected && hoveredPart == kPartNone) {
            // The knob's centre lies two handle sizes right of the box at mid-height. It is tested
            // in unrotated space and so follows the shape's rotation.
            const float kx = right + 2.0f * handleSize / m_canvas.width;
            const float ky = y + h * 0.5f;
            if (within(nx, kx - mx, kx + mx) && within(ny, ky - my, ky + my))
                hoveredPart = kPartKnob;
        }
        if (magnifierTest)
            hitMagnifierView(point);
    }
    if (changed && hoveredPart != previous)
        *changed = true;
    return hoveredPart != kPartNone;
}

// Takes the raw point because the magnified geometry already includes the rotation. The lock is
// needed as that geometry is rebuilt under it.
bool UIShapeDrawer::hitMagnifierView(QPoint point)
{
    platform::ScopedLock guard(m_lock);
    if (fillType != kFillMagnifier || magnifiedGeometry.isEmpty())
        return false;
    // The magnified view is the magnifier's geometry in renderer units.
    if (!magnifiedGeometry.contains(QPointF(point.x() * dipScale, point.y() * dipScale)))
        return false;
    hoveredPart = kPartMagnifier;
    return true;
}

// Records the start state that dragTo measures from, using the part found by the last hitTest.
// rotateByKnob also calls it to restart the drag after each turn.
void UIShapeDrawer::beginDrag(QPoint point)
{
    if (!isEditable())
        return;
    dragging = true;
    m_dragStart = point;
    const QPointF c = centreInPixels();
    const float cw = static_cast<float>(m_canvas.width);
    const float ch = static_cast<float>(m_canvas.height);
    const float left = m_canvas.x + cw * x;
    const float top = m_canvas.y + ch * y;
    const float right = left + cw * w;
    const float bottom = top + ch * h;
    // This order matches the corner part numbers, and both dragTo and setBoxFromCorners depend on
    // it.
    const QPointF box[4] = { { left, top }, { right, top }, { right, bottom }, { left, bottom } };
    for (int i = 0; i < 4; ++i) {
        m_startCorners[i] = rotatePoint(box[i], c, rotation);
        // Starting equal means a drag that moves no corner, such as the magnifier's, gets the same
        // box back from setBoxFromCorners.
        m_corners[i] = m_startCorners[i];
    }
    m_savedMagnifierX = magnifierOffsetX;
    m_savedMagnifierY = magnifierOffsetY;
    if (hoveredPart < 0) {
        dragReference = point;
    } else if (hoveredPart <= 3) {
        const bool firstDiagonal = hoveredPart == 0 || hoveredPart == 2;
        m_diagonalA = m_startCorners[firstDiagonal ? 0 : 1];
        m_diagonalB = m_startCorners[firstDiagonal ? 2 : 3];
        dragReference = projectOnDiagonal(point);
    }
}

QPoint UIShapeDrawer::projectOnDiagonal(QPoint point) const
{
    const QPointF a = m_diagonalA;
    const QPointF b = m_diagonalB;
    if (a == b)
        return point;
    const QPointF ab = b - a;
    // t is the position along the diagonal, not limited to 0..1, so a corner can go beyond either
    // end. From (0, 0) to (200, 100), the point (50, 150) gives t = 25000 / 50000 = 0.5 and lands
    // on (100, 50).
    const double t
        = ((point.x() - a.x()) * ab.x() + (point.y() - a.y()) * ab.y()) / (ab.x() * ab.x() + ab.y() * ab.y());
    return { static_cast<int>(a.x() + t * ab.x()), static_cast<int>(a.y() + t * ab.y()) };
}

// Corners are recomputed from the start corners on each move, so rounding does not build up during
// a move or resize.
void UIShapeDrawer::dragTo(QPoint point)
{
    if (!isEditable())
        return;
    QPoint p = point;
    if (hoveredPart < 0) {
        if (constrain) {
            // Keeps the axis with the larger movement: (30, -12) becomes (30, 0). A tie keeps the
            // vertical one.
            if (std::abs(p.x() - m_dragStart.x()) > std::abs(p.y() - m_dragStart.y()))
                p.setY(m_dragStart.y());
            else
                p.setX(m_dragStart.x());
        }
        const QPointF d(p - m_dragStart);
        switch (hoveredPart) {
        case kPartBody:
            for (int i = 0; i < 4; ++i)
                m_corners[i] = m_startCorners[i] + d;
            break;
        case kPartKnob:
            rotateByKnob(p);
            break;
        case kPartMagnifier:
            // The offset is a fraction of the shape's own size: 40 pixels across a shape 200
            // pixels wide adds 0.2 to the saved value.
            magnifierOffsetX = static_cast<float>(d.x()) / (m_canvas.width * w) + m_savedMagnifierX;
            magnifierOffsetY = static_cast<float>(d.y()) / (m_canvas.height * h) + m_savedMagnifierY;
            break;
        default:
            break;
        }
        dragReference = p;
    } else if (hoveredPart <= 3) {
        if (constrain)
            p = projectOnDiagonal(p);
        const QPointF d(p - m_dragStart);
        // Splits the movement along the box's own sides, then turns both parts back to canvas
        // directions. Unrotated, (10, 5) gives hAxis (10, 0) and vAxis (0, 5).
        const QPointF uv = rotatePoint(d, QPointF(0, 0), -rotation);
        const QPointF hAxis = rotatePoint(QPointF(uv.x(), 0), QPointF(0, 0), rotation);
        const QPointF vAxis = rotatePoint(QPointF(0, uv.y()), QPointF(0, 0), rotation);
        const auto& s = m_startCorners;
        // The opposite corner stays fixed, the dragged one takes the full movement and each
        // neighbour takes one part, which keeps the box rectangular.
        switch (hoveredPart) {
        case 0:
            m_corners = { s[0] + d, s[1] + vAxis, s[2], s[3] + hAxis };
            break;
        case 1:
            m_corners = { s[0] + vAxis, s[1] + d, s[2] + hAxis, s[3] };
            break;
        case 2:
            m_corners = { s[0], s[1] + hAxis, s[2] + d, s[3] + vAxis };
            break;
        default:
            m_corners = { s[0] + hAxis, s[1], s[2] + vAxis, s[3] + d };
            break;
        }
        dragReference = p;
    }
    // The box must be rebuilt before the keyframe copies it. After a knob turn the corners are
    // already those of the new rotation.
    setBoxFromCorners();
    storeBoxInCurrentKeyframe();
    markStale();
}

// Rotation about the centre changes neither the centre nor the side lengths, so these give the
// unrotated box. Lengths are not negative, so dragging a corner past its opposite still yields a
// positive size. The caller must rule out an empty canvas.
void UIShapeDrawer::setBoxFromCorners()
{
    const float cw = static_cast<float>(m_canvas.width);
    const float ch = static_cast<float>(m_canvas.height);
    const QPointF mid = (m_corners[0] + m_corners[2]) / 2.0;
    const float centreX = static_cast<float>(mid.x() - m_canvas.x) / cw;
    const float centreY = static_cast<float>(mid.y() - m_canvas.y) / ch;
    w = length(m_corners[1] - m_corners[0]) / cw;
    h = length(m_corners[2] - m_corners[1]) / ch;
    x = centreX - w / 2.0f;
    y = centreY - h / 2.0f;
}

void UIShapeDrawer::storeBoxInCurrentKeyframe()
{
    if (!timed || currentKeyframe < 0 || currentKeyframe >= static_cast<std::int64_t>(keyframes.size()))
        return;
    ShapeKeyframe& k = keyframes[static_cast<std::size_t>(currentKeyframe)];
    k.x = x;
    k.y = y;
    k.w = w;
    k.h = h;
}

void UIShapeDrawer::rotateByKnob(QPoint point)
{
    if (!isEditable())
        return;
    const QPointF c = centreInPixels();
    const QPointF p(point);
    const QPointF r(dragReference);
    const float a = length(p - c);
    const float b = length(r - c);
    const float e = length(p - r);
    float angle = 0.0f;
    if (a * b != 0.0f) {
        // Law of cosines for the angle at the centre: a = b = 10 with e * e = 200 gives 0, a
        // quarter turn.
        const float cosine = (b * b + a * a - e * e) / (2.0f * b * a);
        // Rounding can push the cosine just past 1, where acos would return NaN; the angle then
        // stays 0.
        if (cosine >= -1.0f && cosine <= 1.0f)
            angle = std::acos(cosine);
    }
    // acos gives no direction, so the cross product supplies it. From straight above the centre to
    // its right the value is negative and the angle stays positive, clockwise on screen.
    if ((r.y() - c.y()) * (p.x() - c.x()) - (r.x() - c.x()) * (p.y() - c.y()) > 0)
        angle = -angle;
    rotateBy(angle * 180.0f / std::numbers::pi_v<float>);
    // Makes this point the new reference, so the next move adds only its own angle.
    beginDrag(point);
}

void UIShapeDrawer::endDrag(QPoint)
{
    dragging = false;
    constrain = false;
}

// Moves the origin to the other edge without changing the covered area: x 0.6 with w -0.2 becomes
// x 0.4 with w 0.2.
void UIShapeDrawer::normalizeBounds()
{
    if (w < 0.0f) {
        x += w;
        w = -w;
        markStale();
    }
    if (h < 0.0f) {
        y += h;
        h = -h;
        markStale();
    }
}

namespace
{

float wrapDegrees(float degrees)
{
    if (!std::isfinite(degrees))
        return 0.0f;
    // Whole turns first, so a huge angle does not loop for ever; exactly 360 stays 360.
    if (degrees > 360.0f)
        degrees = std::fmod(degrees, 360.0f) == 0.0f ? 360.0f : std::fmod(degrees, 360.0f);
    if (degrees < 0.0f) {
        // fmod keeps the sign, so -450 becomes -90 and then 270, while -360 becomes 0.
        degrees = std::fmod(degrees, 360.0f);
        degrees = degrees < 0.0f ? degrees + 360.0f : 0.0f;
    }
    return degrees;
}

} // namespace

void UIShapeDrawer::rotateBy(float degrees)
{
    rotation = wrapDegrees(rotation + degrees);
}

void UIShapeDrawer::setRotation(float degrees)
{
    rotation = wrapDegrees(degrees);
}
