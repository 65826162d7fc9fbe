/*
 * Maps between values and x positions on a horizontal track, paints the slider and lets the mouse
 * drag its knobs. updateGeometry derives the track from the size, label width and paddings;
 * positionOf and valueAt convert over that track in opposite directions, so painting and dragging
 * agree. Press, move and release all change a value through setFromPoint, which applies the limits
 * and tells the delegate. Geometry must be renewed after a change of size, label width or padding.
 */
#include "ui/controls/UIWidgetSlider.h"

#include "core/CFStringUtil.h"
#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace
{
// Ten steps still under a pixel apart would draw a solid bar anyway; this bounds the loop.
constexpr long long kMaxTicks = 10000;
} // namespace

UIWidgetSlider::UIWidgetSlider()
{
    // Without tracking, Qt reports moves only while a button is held, and the knob under the
    // pointer could not be highlighted.
    setMouseTracking(true);
}

void UIWidgetSlider::setColors(
    std::uint32_t knob, std::uint32_t track, std::uint32_t hover, std::uint32_t pressed)
{
    knobColor = knob;
    trackColor = track;
    hoverKnobColor = hover;
    pressedKnobColor = pressed;
    update();
}

void UIWidgetSlider::setLabel(const std::wstring& text, int width, const QFont* font)
{
    labelText = text;
    labelWidth = width;
    labelAlignment = 1;
    // A null font keeps the present one.
    if (font)
        labelFont = font;
    updateGeometry();
}

// Leaves room at both ends for half a knob plus two pixels. A 200 x 20 slider without label or
// paddings gets knobDiameter 18, e = 11, trackStart 11 and trackLength 178. A widget at least as
// high as wide returns early and keeps its former track numbers.
void UIWidgetSlider::updateGeometry()
{
    const int W = nodeWidth, H = nodeHeight;
    if (H >= W) {
        vertical = true;
        return;
    }
    vertical = false;
    knobDiameter = H - 2;
    const int e = knobDiameter / 2 + 2;
    trackStart = labelWidth + leftPadding + e;
    trackLength = W - rightPadding - trackStart - e;
    knobRadius = knobDiameter * 0.5f;
    knobTop = H / 2 - int(knobRadius);
}

float UIWidgetSlider::positionOf(float v) const
{
    // A range or track without length has no positions: everything sits at the start.
    if (!(maximum > minimum) || trackLength <= 0)
        return float(trackStart);
    // Linear and not clamped: a value outside the range lands outside the track. With a range of 0
    // to 100, trackStart 11 and trackLength 178, the value 25 sits at 44.5 + 11 = 55.5.
    return (v - minimum) / (maximum - minimum) * float(trackLength) + float(trackStart);
}

float UIWidgetSlider::valueAt(float x) const
{
    if (!(maximum > minimum) || trackLength <= 0)
        return minimum;
    float v = (x - float(trackStart)) * (maximum - minimum) / float(trackLength) + minimum;
    // Snaps to multiples of the step counted from zero, not from the minimum.
    if (step != 0)
        v = std::round(v / step) * step;
    // Clamping comes last because snapping can leave the range: with a maximum of 95 and a step of
    // 10, 95 rounds to 100 and is brought back to 95.
    return std::clamp(v, minimum, maximum);
}

int UIWidgetSlider::nearestKnob(int x) const
{
    if (!rangeMode)
        return 0;
    const int low = int(positionOf(values[0])), high = int(positionOf(values[1]));
    return std::abs(high - x) <= std::abs(low - x) ? 1 : 0;
}

// The mouse handlers go on using the slider after this returns, so the delegate must not destroy
// it during the call.
void UIWidgetSlider::setFromPoint(int knob, int x)
{
    if (knob < 0 || knob > 1)
        return;
    float v = valueAt(float(x));
    // The other knob is the limit: with values 20 and 60, dragging knob 0 to 75 leaves it at 60.
    if (rangeMode)
        v = knob == 0 ? std::min(v, values[1]) : std::max(v, values[0]);
    // With a step, moves within the same step end here, without a repaint or a call to the
    // delegate.
    if (v == values[knob])
        return;
    values[knob] = v;
    update();
    if (delegate)
        delegate->onSliderChanged(this, knob, v);
}

float UIWidgetSlider::tickSpacing() const
{
    if (!(step > 0) || !(maximum > minimum) || trackLength <= 0)
        return 0;
    // Over 0 to 100 on 178 pixels, a step of 1 is 1.78 pixels wide and gives ticks every 10, while
    // a step of 2 is 3.56 pixels wide and is kept.
    return step / (maximum - minimum) * float(trackLength) < 2 ? 10 * step : step;
}

bool UIWidgetSlider::valueTextRightOfKnob(int knob) const
{
    // The low value goes left and the high one right, so both texts stay outside the band between
    // the knobs.
    if (rangeMode)
        return knob == 1;
    return !(values[0] > threshold);
}

// Replaces both fonts, so a label font handed to setLabel before this runs is lost.
void UIWidgetSlider::takeFonts()
{
    if (nodeHeight <= 0)
        return;
    labelFont = RES->fontUnscaled(kFontTitle, 0.7f * float(nodeHeight), kStyleBold);
    valueFont = RES->fontUnscaled(kFontTitle, 0.5f * float(nodeHeight), kStyleRegular);
}

void UIWidgetSlider::onWindowCreated()
{
    nodeWidth = QWidget::width();
    nodeHeight = QWidget::height();
    updateGeometry();
    takeFonts();
}

void UIWidgetSlider::applyRect()
{
    UIWidget::applyRect();
    updateGeometry();
    if (!labelFont || !valueFont) // made before it had a height
        takeFonts();
}

void UIWidgetSlider::draw(UIGr& gr, const UIRect&)
{
    const float W = float(nodeWidth), H = float(nodeHeight), r = knobRadius;
    if (backdrop)
        backdrop->fillPart(gr, rootRect, nodeRect);
    const QBrush* knobBrush = RES->brushForArgb(knobColor);
    const QPen* trackPen = RES->pen(trackColor, 1.0f);
    if (labelWidth != 0)
        gr.drawText(
            labelText, 0, 0, float(labelWidth), H, labelAlignment, kAlignCenter, labelFont, knobBrush);
    // The outline reaches one radius beyond the track at either end, so a knob at the minimum or
    // maximum fits into its round cap.
    gr.drawRoundRect(trackPen, QRectF(trackStart - r, 0, 2 * r + trackLength, H - 1), r);
    // The small addition saves the last tick when float division falls just short of a whole
    // number: 9.99999 still counts as 10. The loop includes both ends, so 10 intervals make 11
    // ticks.
    if (const float spacing = tickSpacing(); spacing > 0) {
        // Counted, not accumulated, so a long range ends exactly at its last tick.
        const long long count
            = std::min<long long>(std::llround(std::floor((maximum - minimum) / spacing + 1e-4)), kMaxTicks);
        for (long long i = 0; i <= count; ++i) {
            const float x = positionOf(minimum + float(i) * spacing);
            QPainterPath tick;
            tick.moveTo(x, H - r / 2);
            tick.lineTo(x, H);
            gr.strokePath(tick, *trackPen);
        }
    }
    std::uint32_t colors[2];
    // Pressed wins over hover; an index of -1 matches no knob.
    for (int i = 0; i < 2; ++i)
        colors[i] = i == pressedKnob ? pressedKnobColor : i == hoverKnob ? hoverKnobColor : knobColor;
    const int knobs = rangeMode ? 2 : 1;
    if (rangeMode) {
        // Painted before the knobs, whose half-discs then cover its ends. The extra pixel on each
        // side keeps a band visible when both values are equal.
        const float low = positionOf(values[0]), high = positionOf(values[1]);
        const QRectF band(low - 1, -0.5, high - low + 2, H);
        QLinearGradient gradient(band.topLeft(), band.topRight());
        gradient.setColorAt(0, QColor::fromRgba(colors[0]));
        gradient.setColorAt(1, QColor::fromRgba(colors[1]));
        gradient.setSpread(QGradient::RepeatSpread);
        const QBrush brush(gradient);
        gr.fillRect(&brush, band);
    }
    const float m = 1.2f * r;
    for (int i = 0; i < knobs; ++i) {
        const float x = positionOf(values[i]);
        const QRectF box(x - r - 0.5, knobTop - 0.5, knobDiameter, knobDiameter);
        if (!rangeMode) {
            gr.fillEllipse(colors[i], box);
        } else {
            QPainterPath pie;
            pie.moveTo(box.center());
            // Qt measures the angles counter-clockwise from three o'clock, so 90 starts at the top
            // and sweeps the left half for the low knob, and -90 sweeps the right half for the
            // high one. At equal values they form a full disc.
            pie.arcTo(box, i == 0 ? 90 : -90, 180);
            pie.closeSubpath();
            gr.fillPath(pie, QBrush(QColor::fromRgba(colors[i])));
        }
        const std::wstring text = formatString(L"%.0f", double(values[i]));
        if (valueTextRightOfKnob(i))
            gr.drawText(text, x + m, 0, W - (x + m), H, kAlignStart, kAlignCenter, valueFont, knobBrush);
        else
            gr.drawText(text, 0, 0, x - m, H, kAlignEnd, kAlignCenter, valueFont, knobBrush);
    }
}

void UIWidgetSlider::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (rect().contains(p)) {
        setCapture();
        int n = nearestKnob(p.x());
        // During a drag the pressed knob stays in charge even when the pointer comes nearer to the
        // other one.
        if (dragging) {
            setFromPoint(pressedKnob, p.x());
            n = pressedKnob;
        }
        if (n != hoverKnob) {
            hoverKnob = n;
            update();
        }
    } else {
        // Leaving the widget ends the drag; the value keeps its last setting.
        dragging = false;
        hoverKnob = pressedKnob = -1;
        releaseCapture();
        update();
    }
}

void UIWidgetSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int x = e->position().toPoint().x();
    pressedKnob = nearestKnob(x);
    // The nearest knob jumps to the pressed point at once, before any movement.
    setFromPoint(pressedKnob, x);
    dragging = true;
    update();
}

void UIWidgetSlider::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (dragging) {
        // Applies the release point too, in case it differs from the last move.
        setFromPoint(pressedKnob, e->position().toPoint().x());
        dragging = false;
        releaseCapture();
    }
    hoverKnob = pressedKnob = -1;
    update();
}
