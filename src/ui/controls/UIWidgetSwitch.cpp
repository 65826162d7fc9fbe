/*
 * Runs an on/off switch whose knob can be clicked or dragged and then glides to one end. A press
 * starts a drag from the current end, moves shift knobX, and a release picks the target with
 * glideFor and starts the animator and its timer. The on state changes in onTimer when the glide
 * has finished, and the delegate hears of it there. Until then presses, moves and releases are
 * ignored, so a glide cannot be interrupted.
 */
#include "ui/controls/UIWidgetSwitch.h"

#include "core/CFLanguage.h"
#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QMouseEvent>

// Picks the end to glide to from the knob's fraction f, 0 at off and 1 at on. A knob that has
// hardly moved counts as clicked and toggles, one dragged past the middle goes over, and one in
// between returns. From on, 0.95 goes off, 0.7 returns to on and 0.4 goes off. The time is
// proportional to the distance left, so the speed is the same for every glide.
UIWidgetSwitch::Glide UIWidgetSwitch::glideFor(bool isOn, float f)
{
    if (isOn) {
        if (f > 0.5f && f < 0.9f)
            return { true, (1 - f) * kGlideSeconds };
        return { false, f * kGlideSeconds };
    }
    if (f > 0.1f && f < 0.5f)
        return { false, f * kGlideSeconds };
    return { true, (1 - f) * kGlideSeconds };
}

UIWidgetSwitch::UIWidgetSwitch()
{
    setMouseTracking(true);
}

// At scale 1 and height 28 the margin m is 2, the track 24 high and 43.2 wide, and the knob 20
// across, moving from x = 4 to x = 23.2. Placement 3 puts the track at the right edge, leaving the
// text the space on its left.
void UIWidgetSwitch::updateGeometry()
{
    const float W = float(nodeWidth), H = float(nodeHeight);
    const float m = 2 * RES->scale();
    trackHeight = H - 2 * m;
    trackY = (H - trackHeight) / 2;
    trackWidth = 1.8f * trackHeight;
    trackX = placement == 3 ? W - trackWidth - m : m;
    knobDiameter = trackHeight - 2 * m;
    knobY = trackY + m;
    knobXOff = trackX + m;
    knobXOn = trackX + trackWidth - m - knobDiameter;
    // A QRect built from two points includes the second one, so a pixel is taken off at the right
    // and bottom to match the track's size.
    hitRect
        = QRect(QPoint(int(trackX), int(trackY)), QPoint(int(trackX + trackWidth), int(trackY + trackHeight)))
              .adjusted(0, 0, -1, -1);
    if (nodeHeight > 0)
        font = RES->fontUnscaled(kFontTitle, 0.4f * H, kStyleBold);
}

void UIWidgetSwitch::applyRect()
{
    UIWidget::applyRect();
    updateGeometry();
}

float UIWidgetSwitch::fractionOf(float x) const
{
    // A track too small for the knob to move has only its two ends.
    if (!(knobXOn > knobXOff))
        return on ? 1.0f : 0.0f;
    return (x - knobXOff) / (knobXOn - knobXOff);
}

// A drag comes first, then a glide, then the resting end, so the knob passes from hand to animator
// without a jump.
float UIWidgetSwitch::currentKnobX()
{
    if (dragging)
        return knobX;
    if (isGliding())
        return animator.scalar(0);
    return on ? knobXOn : knobXOff;
}

void UIWidgetSwitch::draw(UIGr& gr, const UIRect&)
{
    const float W = float(nodeWidth), H = float(nodeHeight);
    if (backgroundBrush)
        gr.fillRect(backgroundBrush, QRectF(-0.5, -0.5, W + 1, H + 1));
    else if (backdrop)
        backdrop->fillPart(gr, rootRect, nodeRect);
    const std::uint32_t outline = dragging ? draggingOutlineColor : hover ? hoverOutlineColor : knobColor;
    gr.drawRoundRect(
        RES->pen(outline, 1.0f), QRectF(trackX, trackY, trackWidth, trackHeight), trackHeight / 2);
    const float x = currentKnobX();
    gr.fillEllipse(knobColor, QRectF(x, knobY, knobDiameter, knobDiameter));

    const auto drawText = [&](const std::wstring& text, float alpha) {
        // Clamped before the shift, since an alpha outside 0 to 1 would not fit the top byte.
        const std::uint32_t a = std::uint32_t(int(std::clamp(alpha, 0.0f, 1.0f) * 255)) << 24;
        const QBrush* brush = RES->brushForArgb((textColor & 0x00FFFFFF) | a);
        const float gap = 3 * RES->scale();
        if (placement == 3)
            gr.drawText(text, 0, 0, trackX - gap, H, kAlignEnd, kAlignCenter, font, brush);
        else
            gr.drawText(text, trackX + trackWidth + gap, 0, W - (trackX + trackWidth + gap), H, kAlignStart,
                kAlignCenter, font, brush);
    };
    const std::wstring onText = CFLanguage::instance().textByKey("SwitchOn");
    const std::wstring offText = CFLanguage::instance().textByKey("SwitchOff");
    if (dragging || isGliding()) {
        // Both texts share one place and cross-fade with the knob: at g = 0.25, off has alpha 191
        // and on has 63.
        const float g = fractionOf(x);
        drawText(offText, 1 - g);
        drawText(onText, g);
    } else {
        drawText(on ? onText : offText, 1);
    }
}

void UIWidgetSwitch::onTimer(std::uint32_t id)
{
    if (id != kTimerGlide)
        return;
    update();
    // Reading the animator ends the glide by elapsed time, painted or not.
    animator.scalar(0);
    if (animator.isRunning())
        return;
    killTimer(kTimerGlide);
    // A glide back to the end it came from changes nothing and is not reported.
    if (target != on) {
        on = target;
        if (delegate)
            delegate->onSwitchChanged(this, on); // last: the owner may drop the switch
    }
}

void UIWidgetSwitch::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || isGliding())
        return;
    const QPoint p = e->position().toPoint();
    if (!hitRect.contains(p))
        return;
    // The drag starts from the resting end, and moves are added to knobXAtPress, so the knob does
    // not jump to the pointer.
    knobX = knobXAtPress = on ? knobXOn : knobXOff;
    pressPoint = p;
    dragging = true;
    update();
}

void UIWidgetSwitch::mouseMoveEvent(QMouseEvent* e)
{
    if (isGliding())
        return;
    const QPoint p = e->position().toPoint();
    const bool wasHover = hover;
    if (rect().contains(p)) {
        setCapture();
        if (dragging) {
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow.
            knobX = std::clamp(
                float(p.x() - pressPoint.x()) + knobXAtPress, knobXOff, std::max(knobXOff, knobXOn));
            update();
        }
        hover = hitRect.contains(p);
    } else {
        if (dragging)
            update();
        // Leaving the widget abandons the drag: the knob is back at its old end without a glide,
        // and on is unchanged.
        dragging = false;
        hover = false;
        releaseCapture();
    }
    if (hover != wasHover)
        update();
}

void UIWidgetSwitch::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || isGliding())
        return;
    const QPoint p = e->position().toPoint();
    // A release off the track starts no glide, so the switch keeps its state.
    if (dragging && hitRect.contains(p)) {
        const Glide glide = glideFor(on, fractionOf(knobX));
        target = glide.target;
        glideSeconds = glide.seconds;
        // The glide begins where the knob was let go. Even a knob dragged all the way over changes
        // on through the timer, not here.
        animator.setScalar(0, knobX, target ? knobXOn : knobXOff);
        animator.start(glide.seconds);
        setTimer(kTimerGlide, kGlideTickMs);
    }
    dragging = false;
    update();
}
