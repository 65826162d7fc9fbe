#pragma once
// The busy indicator: five groups of dots running round a ring with eased speed (mode 1), or a
// pulsing box with a text (mode 3). Every frame follows from the time since restart alone.
#include "core/CFStopwatch.h"

#include <cstdint>
#include <string>

class UIGr;

class UIGrDrawerSpinner {
public:
    UIGrDrawerSpinner();

    void restart();
    void draw(UIGr& gr);
    // The frame for a given time since restart (what draw uses).
    void drawAt(UIGr& gr, double elapsedSeconds);
    // Angle in radians of a dot whose phase is l seconds into the period.
    double angleAt(double l) const;

    float radius = 50.0f;
    float largestDot = 10.0f;
    float smallestDot = 10.0f;
    int centerX = 0, centerY = 0;
    float boxSize = 0;
    std::uint8_t red = 255, green = 255, blue = 255;
    bool completed = false;
    int mode = 0; // 1 dots, 3 pulsing text box
    struct TextBox {
        int left = 0, top = 0, right = 0, bottom = 0;
    } textBox;
    std::wstring text;

    double acceleration = 8.0;
    double t1 = 0.886226925452758;
    double period = 2 * 0.886226925452758;
    double visible = 1.9 * 0.886226925452758;
    double lastAngle = 0;

    CFStopwatch stopwatch;
};
