#pragma once
// A motion channel: a still, noisy scene in which a high-contrast box moves inside given
// rectangles during given whole seconds. The loop holds one still second and one second of
// movement per rectangle, each its own group of pictures, so recorded streams splice them.
#include "TestPattern.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim
{

struct MotionRegion {
    int x = 0, y = 0, w = 0, h = 0; // pixels of the channel's picture
    std::vector<std::pair<std::int64_t, std::int64_t>> seconds; // UTC FROM-TO, both inclusive
};

// "X,Y,W,H:FROM-TO,FROM-TO,..." appended to regions; false on a malformed text.
bool parseMotionRegion(const std::string& text, std::vector<MotionRegion>& regions);

// Loop second 0 is still; second r + 1 moves the box inside region r.
void drawMotionScene(const YuvPlanes& planes, int width, int height, const std::vector<MotionRegion>& regions,
    int loopSecond, int frameInSecond, int fps);

// The loop second to send at UTC second t.
int motionLoopSecond(const std::vector<MotionRegion>& regions, std::int64_t t);

} // namespace sim
