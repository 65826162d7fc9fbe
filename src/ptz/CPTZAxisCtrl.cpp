/*
 * Two mouse controls, a pad for pan and tilt and a bar for zoom, turn the pointer's distance from
 * the centre into speeds between -1 and 1 and report them to a listener. The common base handles
 * press, move and release and calls moveStep and releaseStep of the concrete control. A release
 * stops the movement at once, then a timer lets the knob glide back to the centre. During that
 * glide input is ignored, and the values are kept because drawing scales them down by
 * returnFactor.
 */
#include "ptz/CPTZAxisCtrl.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QMouseEvent>

#include <algorithm>

namespace
{
constexpr std::uint32_t kKnobGrey = 0xFF808080u;

float clampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }

std::uint32_t themeColor(const char* name) { return RES->color(name); }
} // namespace

// ---- common -----------------------------------------------------------------------------------

void CPTZAxisCtrl::pressAt(QPoint p)
{
    if (animating || !inputEnabled)
        return;
    dragging = true;
    // A press acts at once, so a click away from the centre starts movement without a drag.
    moveStep(p);
}

void CPTZAxisCtrl::moveTo(QPoint p)
{
    if (animating || !inputEnabled)
        return;
    if (rect().contains(p)) {
        // The capture is taken on mere hovering too, so that the move that leaves the control
        // still arrives here and reaches the other branch.
        setCapture();
        if (dragging)
            moveStep(p);
    } else {
        // Leaving the control ends a drag just as a release does, so the camera does not keep
        // moving. If nothing was dragged the values are zero and the listener is not called, but
        // the return still runs.
        releaseCapture();
        releaseStep();
        dragging = false;
        update();
    }
}

void CPTZAxisCtrl::release()
{
    if (animating || !inputEnabled)
        return;
    dragging = false;
    releaseStep();
    update();
}

void CPTZAxisCtrl::startReturn()
{
    // This flag blocks input until onTimer clears it, so releaseStep must also set kTimerReturn;
    // without the timer the control would stay locked.
    animating = true;
    releaseWatch.restart();
}

float CPTZAxisCtrl::returnFactor() const
{
    if (!animating)
        return 1.0f;
    // Falls evenly from 1 to 0: halfway through kReturnSeconds it is 0.5.
    return std::max(0.0f, (kReturnSeconds - releaseWatch.elapsed()) / kReturnSeconds);
}

void CPTZAxisCtrl::onTimer(std::uint32_t id)
{
    if (id == kTimerReturn) {
        // The elapsed time decides the end, not the number of ticks, so late ticks do not lengthen
        // the glide.
        if (releaseWatch.elapsed() >= kReturnSeconds) {
            animating = false;
            centre();
            killTimer(kTimerReturn);
        }
        update();
    }
    UIWidget::onTimer(id);
}

void CPTZAxisCtrl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        pressAt(e->position().toPoint());
}

void CPTZAxisCtrl::mouseMoveEvent(QMouseEvent* e) { moveTo(e->position().toPoint()); }

void CPTZAxisCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        release();
}

// ---- pad ----------------------------------------------------------------------------------------

CPTZTwoAxisCtrl::CPTZTwoAxisCtrl() { setMouseTracking(true); }

void CPTZTwoAxisCtrl::moveStep(QPoint p)
{
    const int w = width(), h = height();
    // The knob's travel in pixels, from the smaller side: 104 gives 100 / 2 - 8 = 42, so a pointer
    // 21 pixels right of the centre means 0.5.
    const float r = float(std::min(w, h) - 4) * 0.5f - 8.0f;
    if (r <= 0.0f) // no travel, no speed
        return;
    const float nx = clampUnit(float(p.x() - w / 2) / r);
    const float ny = clampUnit(float(p.y() - h / 2) / r);
    // The listener hears only changes; moving on beyond the travel, where both values are already
    // at their limit, sends nothing.
    if (nx != x || ny != y) {
        x = nx;
        y = ny;
        if (listener) {
            listener->onPanTilt(x, y);
            listener->onManualMove();
        }
    }
    update();
}

void CPTZTwoAxisCtrl::releaseStep()
{
    startReturn();
    // The stop goes out before the glide ends, and x and y stay set because draw still needs them.
    if ((x != 0.0f || y != 0.0f) && listener)
        listener->onPanTiltStop();
    setTimer(kTimerReturn, 1);
}

void CPTZTwoAxisCtrl::draw(UIGr& gr, const UIRect&)
{
    const float s = RES->scale();
    const float w = float(width()), h = float(height());
    gr.fillRect(RES->brush("PTZ_CTRL_BG"), QRectF(-2, -2, w + 4, h + 4));
    const float radius = (std::min(w, h) - s * 4) * 0.5f - s * 2;
    const float cx = float(width() / 2), cy = float(height() / 2);
    gr.fillEllipse(themeColor("PTZ_CTRL_TEXT"), QRectF(cx - radius, cy - radius, radius * 2, radius * 2));
    const float f = returnFactor();
    // The offset is cut to whole pixels after the return factor is applied.
    const float ox = float(int(x * radius * f)), oy = float(int(y * radius * f));
    const float knob = s * 20;
    gr.fillRoundRectXYWH(kKnobGrey, cx + ox - knob / 2, cy + oy - knob / 2, knob, knob, s * 4);
}

// Paints the pad's background and disc at its node position in the dialog, without the knob.
void CPTZTwoAxisCtrl::drawIntoDialog(UIGr& gr)
{
    const float s = RES->scale();
    const QRectF box(nodeRect.left, nodeRect.top, nodeWidth, nodeHeight);
    gr.fillRoundRectBrush(RES->brush("PTZ_CTRL_BG"), box, 8);
    const float radius = (std::min(box.width(), box.height()) - s * 4) * 0.5f - s * 2;
    const QPointF c = box.center();
    gr.fillEllipse(themeColor("PTZ_CTRL_TEXT"), QRectF(c.x() - radius, c.y() - radius, radius * 2, radius * 2));
}

// ---- zoom bar ----------------------------------------------------------------------------------

CPTZOneAxisCtrl::CPTZOneAxisCtrl() { setMouseTracking(true); }

void CPTZOneAxisCtrl::onWindowCreated()
{
    // The icons are tinted and scaled once here, so draw only has to place them.
    m_plusIcon = RES->tintedScaledImage("ICON_PLUS", 0xFF000000u);
    m_minusIcon = RES->tintedScaledImage("ICON_MINUS", 0xFF000000u);
}

void CPTZOneAxisCtrl::moveStep(QPoint p)
{
    const int w = width(), h = height();
    // The knob is about as wide as the bar is high, so its centre can travel only w - h.
    if (w - h <= 0) // no travel, no speed
        return;
    // On a 200 x 40 bar the travel is 160, 80 each way, so a pointer at 140 gives 2 * 40 / 160 =
    // 0.5.
    const float v = clampUnit(2.0f * float(p.x() - w / 2) / float(w - h));
    if (v != value) {
        value = v;
        if (listener) {
            listener->onZoom(value);
            listener->onManualMove();
        }
    }
    update();
}

void CPTZOneAxisCtrl::releaseStep()
{
    startReturn();
    // Zoom has no separate stop call: speed 0 is the stop, and it is reported as a manual move as
    // well.
    if (value != 0.0f && listener) {
        listener->onZoom(0.0f);
        listener->onManualMove();
    }
    setTimer(kTimerReturn, 1);
}

void CPTZOneAxisCtrl::draw(UIGr& gr, const UIRect&)
{
    const float s = RES->scale();
    gr.fillRect(RES->brush("PTZ_CTRL_BG"), QRectF(-2, -2, width() + 4, height() + 4));
    const float w = float(width()) - s * 4, h = float(height()) - s * 4;
    gr.fillRoundRectXYWH(themeColor("PTZ_CTRL_TEXT"), s * 2, s * 2, w, h, s * 8);
    gr.drawImageCentered(m_minusIcon, h, h / 2);
    gr.drawImageCentered(m_plusIcon, float(width()) - h, h / 2);
    // A positive value moves the knob right, towards the plus icon. Whole pixels are used while
    // dragging, fractions during the glide.
    const float offset = animating ? (w - h) * value * returnFactor() * 0.5f : float(int((w - h) * value * 0.5f));
    gr.fillRoundRectXYWH(kKnobGrey, w / 2 + offset - h / 2, s * 2, h, h - s * 4, s * 8);
}

void CPTZOneAxisCtrl::drawIntoDialog(UIGr& gr)
{
    gr.fillRoundRectBrush(RES->brush("PTZ_CTRL_BG"), QRectF(nodeRect.left, nodeRect.top, nodeWidth, nodeHeight), 10);
}
