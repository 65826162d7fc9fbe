#pragma once
// Short UI animations: per key a start and an end value (a point or a float) that move linearly
// over the duration and stay at the end once it has passed. Owners redraw while isRunning().
#include "core/CFStopwatch.h"

#include <cstdint>
#include <map>
#include <utility>

class CFAnimator
{
public:
    struct Point {
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool operator==(const Point&) const = default;
    };

    CFAnimator() = default;
    virtual ~CFAnimator() = default;

    void setPoint(std::int32_t key, Point from, Point to) { m_points[key] = { from, to }; }
    void setScalar(std::int32_t key, float from, float to) { m_scalars[key] = { from, to }; }
    void start(float durationSeconds);

    // Current values; each read looks at the clock again. A key never set reads as zeros (and is
    // made). Once the duration has passed the end value is returned and running becomes false;
    // before the first start the end values are returned.
    Point point(std::int32_t key);
    float scalar(std::int32_t key);

    bool isRunning() const { return m_running; }

    // Free for the owner (the calendar keeps the kind of its slide here).
    std::int32_t tag = 0;
    // Stored and read by the owner only; the animator computes nothing from them.
    std::map<std::int32_t, std::pair<bool, bool>> flags;

private:
    float progress();

    std::map<std::int32_t, std::pair<Point, Point>> m_points;
    std::map<std::int32_t, std::pair<float, float>> m_scalars;
    CFStopwatch m_stopwatch;
    bool m_running = false;
    float m_duration = 0.0f;
};
