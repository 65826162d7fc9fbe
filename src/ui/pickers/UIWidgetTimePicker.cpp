/*
 * Keeps one UTC time, shows it as server-zone digits with arrows and an optional clock, and turns
 * mouse presses on the arrows into steps. The setters store the seconds and refresh the zone
 * conversion that painting reads. layout() derives the boxes, hit rectangles and triangles from
 * the widget size on the first draw and again after a resize; drawing and hit testing then share
 * those arrays. A move sets hoverId, a press fixes the step from it, and the timer or the release
 * applies that step through step(), which clamps it and tells the delegate.
 */
#include "ui/pickers/UIWidgetTimePicker.h"

#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QMouseEvent>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>

float UIWidgetTimePicker::arrowHalf = 3.0f;

UIWidgetTimePicker::UIWidgetTimePicker()
{
    arrowHalf = 3 * RES->scale();
    // hoverId is set only in mouseMoveEvent and a press relies on it, so moves must arrive with no
    // button held.
    setMouseTracking(true);
}

void UIWidgetTimePicker::onWindowCreated()
{
    textColor = RES->color("TIMEPICKER_TEXT");
    dimColor = RES->color("TIMEPICKER_TEXT_DIM");
    disabledColor = RES->color("TIMEPICKER_TEXT_DISABLED");
    disabledDimColor = RES->color("TIMEPICKER_TEXT_DISABLED_DIM");
}

void UIWidgetTimePicker::render()
{
    // Painting reads zoned.serverTime, which is stale after utcSeconds changes until this
    // conversion has run.
    zoned.update();
    update();
}

void UIWidgetTimePicker::setTime(std::int64_t t)
{
    // utcSeconds is unsigned, so a negative time becomes 0 before the cast instead of a huge
    // value.
    zoned.utcSeconds = static_cast<std::uint64_t>(std::max<std::int64_t>(0, t));
    rangeOn = false;
    render();
}

void UIWidgetTimePicker::setTimeWithRange(std::int64_t t, std::int64_t low, std::int64_t high)
{
    zoned.utcSeconds = static_cast<std::uint64_t>(std::max<std::int64_t>(0, t));
    minimum = low;
    maximum = high;
    rangeOn = true;
    render();
}

// Moves the server date of t to midnight for the lower bound, then finds the next midnight for the
// upper one. The upper bound belongs to the range, so a step can land on it and shownHour() then
// gives 24.
void UIWidgetTimePicker::setTimeWithinDay(std::int64_t t)
{
    CFZonedTime day;
    day.utcSeconds = static_cast<std::uint64_t>(std::max<std::int64_t>(0, t));
    day.update();
    const CFSystemTime& s = day.serverTime;
    if (!day.setServerTime(s.year, s.month, s.day, 0, 0, 0)) {
        setTime(t); // no server zone (or a date beyond 9999): no day to keep to
        return;
    }
    const std::int64_t low = static_cast<std::int64_t>(day.utcSeconds);
    // 36 hours on lands inside the next day whether this one has 23, 24 or 25 hours.
    day.utcSeconds += 129600;
    // That is 13:00 after a 23-hour day and 11:00 after a 25-hour one, so only the date is taken
    // from it.
    day.update();
    const CFSystemTime& n = day.serverTime;
    std::int64_t high = low + 86400;
    if (day.setServerTime(n.year, n.month, n.day, 0, 0, 0))
        high = static_cast<std::int64_t>(day.utcSeconds);
    setTimeWithRange(t, low, high);
}

void UIWidgetTimePicker::setLargeDigits()
{
    digitScale = 0.82f;
}

void UIWidgetTimePicker::applyRect()
{
    UIWidget::applyRect();
    // The boxes follow the size: a picker resized after its first paint lays out again.
    if (laidOut) {
        // layout() picks a font only when digitFont is null; without this the digits would keep
        // the size of the old height.
        digitFont = nullptr;
        layout();
    }
}

// Works in the widget's own coordinates and in a fixed order: the font gives the digit size, that
// gives the group's width and left edge, and the arrows are placed last from the finished digit
// boxes.
void UIWidgetTimePicker::layout()
{
    const float W = float(nodeWidth), H = float(nodeHeight);
    const float u = arrowHalf;
    if (!digitFont)
        digitFont = RES->fontByFamily(L"Arial Black", digitScale * H, 0);
    const float a = clockShown ? 0.82f * H : 0.0f;
    UIGr measure(1, 1);
    const QSizeF digits = measure.measureText(L"00", digitFont);
    digitWidth = float(digits.width());
    digitHeight = float(digits.height());
    const float dw = digitWidth, dh = digitHeight, cw = dw / 10;
    const int count = fieldCount;
    // With three fields and digits 40 wide, a colon is 4 wide and the group is 2 * 4 + 3 * 40 =
    // 128.
    float g = (count - 1) * cw + count * dw;
    if (clockShown && arrowStyle != 3)
        g += a + contentGap;
    float x = 0;
    if (contentAlign == 1)
        x = contentOffset;
    else if (contentAlign == 2)
        x = (W - g) / 2 + contentOffset;
    else if (contentAlign == 3)
        x = W - g + contentOffset;
    // Centred, then moved by u away from the edge that holds the arrows: down for style 1, up for
    // style 2.
    float v = (H - dh) / 2;
    if (arrowStyle == 1)
        v += u;
    else if (arrowStyle == 2)
        v -= u;

    if (clockShown) {
        clock.faceColor = clock.handColor = textColor;
        clock.showSeconds = count > 2;
        // In style 3 the clock stands left of the left arrow: its right edge is at x - 3u and the
        // arrow's tip at x - 2.2u, which leaves 0.8u between them.
        clock.x = arrowStyle == 3 ? x - a - 3 * u : x;
        clock.y = (H - a) / 2;
        clock.width = clock.height = clock.size = a;
        clock.renderFace();
        if (arrowStyle != 3)
            x += cw + a;
    }

    digitBoxes = {};
    colonBoxes = {};
    digitBoxes[0] = QRectF(x, v, dw, dh);
    for (int i = 1; i < count && i < 3; ++i) {
        const float left = float(digitBoxes[i - 1].right());
        colonBoxes[i - 1] = QRectF(left, v, cw, dh);
        digitBoxes[i] = QRectF(left + cw, v, dw, dh);
    }

    arrowRects = {};
    arrowTriangles = {};
    const auto pt = [](float px, float py) { return QPointF(px, py); };
    if (arrowStyle == 3) {
        const float yc = v + dh / 2, D = 1.2f * u;
        const float xl = float(digitBoxes[0].x()) - D;
        const float xr = float(digitBoxes[count - 1].right()) + D;
        arrowTriangles[0] = { pt(xl - u, yc), pt(xl + u, yc - u), pt(xl + u, yc + u) };
        arrowTriangles[1] = { pt(xr + u, yc), pt(xr - u, yc + u), pt(xr - u, yc - u) };
        // QRect counts its bottom-right point as inside, so the box is pulled in by one pixel:
        // from 0 to 20 it covers columns 0 to 19 and shares none with its neighbour.
        arrowRects[0] = QRect(QPoint(int(std::max(0.0f, xl - H)), 0), QPoint(int(W / 2), int(H)))
                            .adjusted(0, 0, -1, -1);
        arrowRects[1]
            = QRect(QPoint(int(W / 2), 0), QPoint(int(std::min(W, xr + H)), int(H))).adjusted(0, 0, -1, -1);
    } else {
        const auto box = [](float l, float t, float r, float b) {
            return QRect(QPoint(int(l), int(t)), QPoint(int(r), int(b))).adjusted(0, 0, -1, -1);
        };
        for (int i = 0; i < count && i < 3; ++i) {
            const float bx = float(digitBoxes[i].x()), bw = float(digitBoxes[i].width());
            if (arrowStyle == 0) {
                const float c = bx + bw / 2;
                // The even slot is the upper arrow here and the left one in the other styles;
                // stepForArrow() picks its signs by this order.
                arrowRects[2 * i] = box(bx, 0, bx + bw, H / 2);
                arrowRects[2 * i + 1] = box(bx, H / 2, bx + bw, H);
                arrowTriangles[2 * i] = { pt(c, 0.2f * u), pt(c + u, 2.2f * u), pt(c - u, 2.2f * u) };
                arrowTriangles[2 * i + 1]
                    = { pt(c, H - 0.2f * u), pt(c - u, H - 2.2f * u), pt(c + u, H - 2.2f * u) };
                continue;
            }
            const float cl = bx + bw / 4, cr = bx + 3 * bw / 4;
            // Each half spans the full height, so a click on the digits steps as well as one on
            // the small triangle.
            arrowRects[2 * i] = box(bx, 0, bx + bw / 2, H);
            arrowRects[2 * i + 1] = box(bx + bw / 2, 0, bx + bw, H);
            if (arrowStyle == 1) {
                arrowTriangles[2 * i] = { pt(cl - u, 1.2f * u), pt(cl + u, 0.2f * u), pt(cl + u, 2.2f * u) };
                arrowTriangles[2 * i + 1]
                    = { pt(cr + u, 1.2f * u), pt(cr - u, 2.2f * u), pt(cr - u, 0.2f * u) };
            } else {
                arrowTriangles[2 * i]
                    = { pt(cl - u, H - 1.2f * u), pt(cl + u, H - 2.2f * u), pt(cl + u, H - 0.2f * u) };
                arrowTriangles[2 * i + 1]
                    = { pt(cr + u, H - 1.2f * u), pt(cr - u, H - 0.2f * u), pt(cr - u, H - 2.2f * u) };
            }
        }
    }
    laidOut = true;
}

void UIWidgetTimePicker::paintTime(UIGr& gr, float dx, float dy, std::uint32_t text)
{
    const CFSystemTime& t = zoned.serverTime;
    const int values[3] = { shownHour(), t.minute, t.second };
    const QBrush* brush = RES->brushForArgb(text);
    wchar_t buffer[8];
    for (int i = 0; i < fieldCount && i < 3; ++i) {
        std::swprintf(buffer, 8, L"%02d", values[i]);
        gr.drawTextCentered(buffer, digitBoxes[i].translated(dx, dy), digitFont, brush);
        if (i > 0)
            gr.drawTextCentered(L":", colonBoxes[i - 1].translated(dx, dy), digitFont, brush);
    }
}

namespace
{
void fillTriangle(UIGr& gr, const std::array<QPointF, 3>& t, QPointF offset, std::uint32_t argb)
{
    QPainterPath path;
    path.moveTo(t[0] + offset);
    path.lineTo(t[1] + offset);
    path.lineTo(t[2] + offset);
    path.closeSubpath();
    gr.fillPath(path, QBrush(QColor::fromRgba(argb)));
}
} // namespace

void UIWidgetTimePicker::draw(UIGr& gr, const UIRect&)
{
    if (backdrop)
        backdrop->fillPart(gr, rootRect, nodeRect);
    if (!laidOut)
        layout();
    const std::uint32_t text = isDisabled() ? disabledColor : textColor;
    const std::uint32_t dim = isDisabled() ? disabledDimColor : dimColor;
    paintTime(gr, 0, 0, text);
    // A held arrow stays lit while the pointer slides to another one; with no arrow held, the
    // hovered one is lit.
    const int highlighted = pressedId >= 0 ? pressedId : hoverId;
    for (int k = 0; k < arrowCount(); ++k)
        fillTriangle(gr, arrowTriangles[k], {}, highlighted == kFirstArrowId + k ? text : dim);
    // The clock gets the converted hour, not the 24 that the digits may show at the end of a
    // range.
    if (clockShown)
        clock.draw(gr, zoned.serverTime.hour, zoned.serverTime.minute, zoned.serverTime.second);
}

void UIWidgetTimePicker::drawIntoDialog(UIGr& gr)
{
    if (!laidOut)
        return;
    const float dx = float(nodeRect.left), dy = float(nodeRect.top);
    const std::uint32_t text = isDisabled() ? disabledColor : textColor;
    const std::uint32_t dim = isDisabled() ? disabledDimColor : dimColor;
    paintTime(gr, dx, dy, text);
    for (int k = 0; k < arrowCount(); ++k)
        fillTriangle(gr, arrowTriangles[k], QPointF(dx, dy), dim);
    if (clockShown) {
        // A shifted copy is drawn so that clock itself keeps the widget-relative position that
        // draw() needs.
        UIGrDrawerClock moved = UIGrDrawerClock(clock.x + dx, clock.y + dy, clock.width, clock.height);
        moved.faceColor = moved.handColor = clock.faceColor;
        moved.showSeconds = clock.showSeconds;
        moved.size = clock.size;
        moved.renderFace();
        moved.draw(gr, zoned.serverTime.hour, zoned.serverTime.minute, zoned.serverTime.second);
    }
    if (isDisabled())
        drawSelectedVeil(gr, nodeRect);
}

// Slots come in pairs for hours, minutes and seconds. Slot 0 gives 3600 in style 0 and -3600 in
// the others; style 3 has just the first pair and so steps hours.
std::int64_t UIWidgetTimePicker::stepForArrow(int id) const
{
    static constexpr std::int64_t kSteps[6] = { 3600, -3600, 60, -60, 1, -1 };
    const int k = id - kFirstArrowId;
    if (k < 0 || k >= 6)
        return 0;
    return arrowStyle == 0 ? kSteps[k] : -kSteps[k];
}

// Phase 0 changes nothing and reports a change of 0. Other phases report what is left after
// clamping: with no range, a step of -3600 from 3000 ends at 0 and reports -3000.
void UIWidgetTimePicker::step(int phase)
{
    const std::int64_t before = time();
    if (phase != 0) {
        std::int64_t t = std::max<std::int64_t>(0, before + stepSeconds);
        // The start may lie outside the range: from 100 with a range of 1000 to 2000, a step of 1
        // lands on 1000 and reports 900.
        if (rangeOn)
            t = std::max(minimum, std::min(maximum, t));
        zoned.utcSeconds = static_cast<std::uint64_t>(std::max<std::int64_t>(0, t));
        zoned.update();
    }
    if (delegate)
        delegate->onTimeChanged(this, time(), time() - before, phase);
}

int UIWidgetTimePicker::arrowAt(QPoint p) const
{
    for (int k = 0; k < arrowCount(); ++k)
        if (arrowRects[k].contains(p))
            return kFirstArrowId + k;
    return -1;
}

void UIWidgetTimePicker::mouseMoveEvent(QMouseEvent* e)
{
    if (isDisabled())
        return;
    const QPoint p = e->position().toPoint();
    if (rect().contains(p)) {
        // Capture keeps moves coming once the pointer is outside, which is how the code below
        // learns that it has left.
        setCapture();
        const int id = arrowAt(p);
        if (id != hoverId) {
            hoverId = id;
            update();
        }
        return;
    }
    releaseCapture();
    // Leaving cancels the press: a timer still pending steps nothing, and a later release reports
    // a change of 0.
    hoverId = pressedId = -1;
    autoRepeat = false;
    update();
}

void UIWidgetTimePicker::mousePressEvent(QMouseEvent* e)
{
    if (isDisabled() || e->button() != Qt::LeftButton)
        return;
    if (hoverId >= kFirstArrowId) {
        // The step is fixed here, so repeats go on with it even if the pointer slides to another
        // arrow. step(0) only reports the press.
        stepSeconds = stepForArrow(hoverId);
        step(0);
        setTimer(kTimerRepeat, kFirstRepeatMs);
        autoRepeat = true;
        repeated = false;
    }
    pressedId = hoverId;
    pressed = true;
    update();
}

void UIWidgetTimePicker::onTimer(std::uint32_t id)
{
    if (id != kTimerRepeat)
        return;
    // Stopping and setting the timer again turns the first wait of 300 ms into 150: an arrow held
    // for 700 ms steps at 300, 450 and 600.
    killTimer(kTimerRepeat);
    repeated = true;
    if (autoRepeat) {
        step(1);
        setTimer(kTimerRepeat, kRepeatMs);
        update();
    }
}

void UIWidgetTimePicker::mouseReleaseEvent(QMouseEvent* e)
{
    if (isDisabled() || e->button() != Qt::LeftButton)
        return;
    const int wasPressed = pressedId;
    pressed = false;
    autoRepeat = false;
    pressedId = -1;
    killTimer(kTimerRepeat);
    // A click shorter than the first wait takes its one step here. After a repeat, or with the
    // pointer on another arrow, the release only reports, so a hold gets no extra step.
    if (hoverId == wasPressed && !repeated && hoverId >= kFirstArrowId)
        step(2);
    else if (delegate)
        delegate->onTimeChanged(this, time(), 0, 2);
    update();
}
