#pragma once
// The moving picture of a synthetic channel, drawn straight into 8-bit YUV 4:2:0 planes: scrolling
// grey bars tinted per channel, a bouncing box, the channel number, a clock of the position in the
// loop ("SS.FF", seconds and frame), and along the top edge a row of black and white cells that
// carries the frame number and the channel so that tests can tell decoded pictures apart.
#include <cstdint>

namespace sim
{

struct YuvPlanes {
    std::uint8_t* y;
    std::uint8_t* u;
    std::uint8_t* v;
    int yStride;
    int uvStride;
};

struct PatternFrame {
    int channel = 0; // channel index; shown as number channel + 1
    int frameIndex = 0; // position in the loop
    int fps = 25;
};

void drawTestPattern(const YuvPlanes& planes, int width, int height, const PatternFrame& frame);

// Reads the cell row back from a decoded 32-bit B, G, R, X picture. False when the row is not
// there (wrong picture, or too small to carry it).
bool readPatternStamp(
    const std::uint8_t* bgrx, int stride, int width, int height, int& frameIndex, int& channel);

} // namespace sim
