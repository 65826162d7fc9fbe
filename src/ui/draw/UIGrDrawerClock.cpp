/*
 * Draws an analogue clock in two stages: renderFace() paints the still parts into a bitmap and
 * picks the pens and hand images, and draw() puts that bitmap down and lays the hands over it.
 * Below size 100 the hands are lines, from there on tinted images. Colours, size and tick marks
 * are fixed when renderFace() runs, so it must run again after they change, while showSeconds and
 * the offsets are read at each draw.
 */
#include "ui/draw/UIGrDrawerClock.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kHourDegrees = 30.0f;
constexpr float kHourPerMinuteDegrees = 0.5f;
constexpr float kMinuteDegrees = 6.0f;
// Angle 0 of cos and sin points right, to three o'clock; taking off a quarter turn makes zero
// point up.
constexpr float kTwelveOClockDegrees = 90.0f;
constexpr float kImageClockMinSize = 100.0f;

float radians(float degrees)
{
    return degrees * std::numbers::pi_v<float> / 180.0f;
}

} // namespace

UIGrDrawerClock::UIGrDrawerClock(float x, float y, float width, float height)
    : x(x), y(y), width(width), height(height), size(std::max(width, height))
{
}

UIGrDrawerClock::~UIGrDrawerClock() = default;

// 3:30 gives 90 + 15 - 90 = 15 degrees, just below three o'clock as y runs down. Hours above 12
// only add full turns.
float UIGrDrawerClock::hourAngle(int hour, int minute)
{
    return kHourDegrees * static_cast<float>(hour) + kHourPerMinuteDegrees * static_cast<float>(minute) -
           kTwelveOClockDegrees;
}

// The seconds move the hand on between minutes: 15 min 30 s gives 15.5 * 6 - 90 = 3 degrees.
float UIGrDrawerClock::minuteAngle(int minute, int second)
{
    return (static_cast<float>(second) / 60.0f + static_cast<float>(minute)) * kMinuteDegrees - kTwelveOClockDegrees;
}

float UIGrDrawerClock::secondAngle(int second)
{
    return kMinuteDegrees * static_cast<float>(second) - kTwelveOClockDegrees;
}

void UIGrDrawerClock::renderFace()
{
    hourPen = RES->pen(handColor, 2.0f);
    minutePen = RES->pen(handColor, 1.0f);
    secondPen = RES->pen(handColor, 1.0f);
    // draw() chooses image hands when one of these is set, so old ones must be cleared in case the
    // clock has become small.
    hourHand = minuteHand = secondHand = nullptr;

    // The extra pixel makes room for the half-pixel shift: at width 60 the ring's outer edge
    // reaches 60.5, inside 61 columns.
    int faceWidth = static_cast<int>(width) + 1;
    int faceHeight = static_cast<int>(height) + 1;
    UIGr gr(faceWidth, faceHeight);
    gr.drawEllipse(RES->pen(faceColor, 2.0f), QRectF(1, 1, width - 2, height - 2));
    if (size < kImageClockMinSize) {
        if (showTicks) {
            float e = (height - 1) * 0.5f;
            float ring = 0.85f * e;
            for (int i = 0; i < 12; ++i) {
                float a = radians(static_cast<float>(i) * kHourDegrees);
                // Every third dot, at twelve, three, six and nine, is larger. The dots start at
                // three o'clock, which needs no correction because the ring looks the same after a
                // quarter turn.
                float dot = i % 3 == 0 ? 1.2f : 0.5f;
                float cxDot = e + ring * std::cos(a);
                float cyDot = e + ring * std::sin(a);
                gr.fillEllipse(faceColor, QRectF(cxDot - dot, cyDot - dot, 2 * dot, 2 * dot));
            }
        }
    } else {
        gr.drawImageRect(RES->tintedImage("IMG_CLOCK_BACKGROUND", faceColor), QRectF(0, 0, width, height));
        hourHand = RES->tintedImage("IMG_CLOCK_HAND_HOUR", handColor);
        minuteHand = RES->tintedImage("IMG_CLOCK_HAND_MINUTE", handColor);
        secondHand = RES->tintedImage("IMG_CLOCK_HAND_SECOND", handColor);
    }
    face = std::make_unique<QImage>(gr.takeBitmap());
}

// Maps the image so that its top edge lies at the tip and its bottom edge behind the centre. At
// size 108 the hand reaches 40 out and 10 back and is 10 wide.
void UIGrDrawerClock::drawImageHand(UIGr& gr, const QImage* image, float angleDegrees)
{
    float length = size / 2.7f;
    float halfWidth = length / 8;
    float a = radians(angleDegrees);
    float across = radians(angleDegrees + 90.0f);
    float back = radians(angleDegrees + 180.0f);
    QPointF tip(cx + length * std::cos(a), cy + length * std::sin(a));
    QPointF side(halfWidth * std::cos(across), halfWidth * std::sin(across));
    QPointF tail(cx + length / 4 * std::cos(back), cy + length / 4 * std::sin(back));
    handCorners[0] = tip - side;
    handCorners[1] = tip + side;
    handCorners[2] = tail - side;
    gr.drawImageParallelogram(image, handCorners[0], handCorners[1], handCorners[2]);
}

void UIGrDrawerClock::draw(UIGr& gr, int hour, int minute, int second)
{
    if (face)
        gr.drawImageRect(face.get(), QRectF(x + ox, y + oy, face->width(), face->height()));
    // For size 60 at 0 the centre is 29.5. strokePath() moves line hands half a pixel further;
    // image hands are placed as given.
    cx = x + ox + size / 2 - 0.5f;
    cy = y + oy + size / 2 - 0.5f;
    float secondA = secondAngle(second);
    float minuteA = minuteAngle(minute, second);
    float hourA = hourAngle(hour, minute);

    // One loaded image is enough to choose this branch; a hand whose image is null is then skipped
    // by drawImageParallelogram().
    if (hourHand || minuteHand || secondHand) {
        drawImageHand(gr, hourHand, hourA);
        drawImageHand(gr, minuteHand, minuteA);
        if (showSeconds)
            drawImageHand(gr, secondHand, secondA);
        return;
    }
    auto line = [&](const QPen* pen, float length, float degrees) {
        if (!pen)
            return;
        float a = radians(degrees);
        QPainterPath path(QPointF(cx, cy));
        path.lineTo(cx + length * std::cos(a), cy + length * std::sin(a));
        gr.strokePath(path, *pen);
    };
    // Drawn from hour to second, so the faster hand lies on top. At size 54 the hour hand is 20
    // long and the others 21.6.
    line(hourPen, size / 2.7f, hourA);
    line(minutePen, size / 2.5f, minuteA);
    if (showSeconds)
        line(secondPen, size / 2.5f, secondA);
}
