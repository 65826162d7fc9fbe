#pragma once
// Small value types shared by the display's tiles, renderer and control.
#include "ui/render/UID2DTarget.h"

#include <atomic>
#include <cstdint>

// {x, y, width, height} in view units (device-independent pixels) or as fractions of the view.
struct DisplayRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const DisplayRect&) const = default;
};

// Boxes {left, top, right, bottom} are D2DRectF: in view units, or as picture fractions for zoom
// rectangles.
inline D2DRectF d2dRectOf(const DisplayRect& r)
{
    return { r.x, r.y, r.x + r.width, r.y + r.height };
}

// The zoom rectangle of the whole picture.
inline constexpr D2DRectF kWholePicture { 0.0f, 0.0f, 1.0f, 1.0f };

// Packets, decoded and drawn frames per wall-clock second. Each counter is ticked by one thread.
struct FrameRateCounter {
    // One thread ticks a counter; others (the render thread, tests) may read or tick it too.
    std::atomic<std::int64_t> second { 0 };
    std::atomic<std::int32_t> count { 0 };
    std::atomic<std::int32_t> lastCount { 0 }; // read by the render thread

    int tick();
    int tickAt(std::int64_t now);
};
