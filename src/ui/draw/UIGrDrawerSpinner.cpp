/*
 * Paints a busy indicator purely as a function of elapsed seconds: a pulsing text box in mode 3, a
 * ring of moving dots in mode 1. The stopwatch time goes to drawAt, which gives each dot its own
 * phase within the period and gets its position from angleAt. The motion constants set by restart
 * depend on each other and must change together.
 */
#include "ui/draw/UIGrDrawerSpinner.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QPen>

#include <cmath>
#include <numbers>

namespace {

constexpr std::uint32_t kBoxColor = 0xFF969696;
constexpr int kGroups = 5;
constexpr int kTrailingDots = 3;

std::uint32_t argb(int a, int r, int g, int b)
{
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

} // namespace

UIGrDrawerSpinner::UIGrDrawerSpinner() = default;

void UIGrDrawerSpinner::restart()
{
    stopwatch.restart();
    completed = false;
    acceleration = 8.0;
    // Accelerating at 8 for t1 seconds covers 8 / 2 * pi / 4 = pi radians, exactly half a turn.
    // Another acceleration needs another t1, or the circle no longer closes.
    t1 = std::sqrt(std::numbers::pi / 4);
    period = 2 * t1;
    visible = 1.9 * t1;
}

double UIGrDrawerSpinner::angleAt(double l) const
{
    // Constant angular acceleration for half a period, the same deceleration for the other half:
    // one full turn from twelve o'clock back to it, starting and ending at rest.
    if (l < t1)
        return acceleration / 2 * l * l - std::numbers::pi / 2;
    // Both branches meet at l = t1 with the angle pi / 2, the bottom of the ring. At l = 2 * t1
    // this one gives 1.5 * pi, which is twelve o'clock again.
    return acceleration * 2 * t1 * l - acceleration / 2 * l * l - 2.5 * std::numbers::pi;
}

void UIGrDrawerSpinner::draw(UIGr& gr)
{
    drawAt(gr, stopwatch.elapsed());
}

void UIGrDrawerSpinner::drawAt(UIGr& gr, double e)
{
    float scale = RES->scale();
    if (mode == 3) {
        // The pulse repeats every second: g falls from 255 to 175 and jumps back. Halfway it is
        // 215, giving an outline grey of 40 and a fill of 255, 215, 215.
        double fraction = e - std::floor(e);
        int g = static_cast<std::uint8_t>(255 - fraction * 80);
        QPen outline(QColor::fromRgba(argb(200, 255 - g, 255 - g, 255 - g)), 1.0 * scale);
        QBrush fill(QColor::fromRgba(argb(220, 255, g, g)));
        QRectF box(textBox.left, textBox.top, textBox.right - textBox.left, textBox.bottom - textBox.top);
        gr.paintRoundRect(&fill, &outline, box, 5 * scale);
        QBrush textBrush(QColor::fromRgba(argb(g, 0, 0, 0)));
        gr.drawTextCentered(text, box, RES->font(kFontBody, 12, kStyleBold), &textBrush);
        return;
    }
    if (boxSize > 0)
        gr.fillRoundRectXYWH(kBoxColor, centerX - boxSize / 2, centerY - boxSize / 2, boxSize, boxSize, boxSize / 10);
    for (int i = 0; i < kGroups; ++i) {
        for (int j = 0; j < kTrailingDots; ++j) {
            if (e > period)
                completed = true;
            // Each group runs 0.1 seconds ahead of the one before, and each trailing dot 0.01
            // seconds behind its leader.
            double l = std::fmod(e - 0.01 * j + 0.1 * i, period);
            double angle = angleAt(l);
            lastAngle = angle;
            // Skipping only here keeps completed and lastAngle up to date even when no dot is
            // painted.
            if (mode != 1 || l >= visible)
                continue;
            float s = (largestDot - smallestDot) * static_cast<float>(i) / 4 + smallestDot;
            // The trail shrinks by thirds: a leading dot of 9 is followed by dots of 6 and 3.
            s -= s / 3 * static_cast<float>(j);
            float dotX = static_cast<float>(centerX + radius * std::cos(angle));
            float dotY = static_cast<float>(centerY + radius * std::sin(angle));
            gr.fillRoundRectXYWH(argb(255 - 80 * j, red, green, blue), dotX - s / 2, dotY - s / 2, s, s, s / 2);
        }
    }
}
