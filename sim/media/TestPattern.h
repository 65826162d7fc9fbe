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

// The bouncing box of loop frame `frameIndex` in a picture of that size: its top-left corner and
// side in pixels (what tracking tests take as the truth).
struct PatternBox {
    int x = 0;
    int y = 0;
    int side = 0;
};
PatternBox patternBoxAt(int width, int height, int frameIndex);

// Where a PTZ camera looks: pan and tilt in whole degrees (tilt up-positive), zoom in tenths
// (10: no zoom, a 60 degree wide view).
struct PtzView {
    int pan = 0;
    int tilt = 0;
    int zoomTenths = 10;
    bool operator==(const PtzView&) const = default;
    double fieldWidthDegrees() const { return 600.0 / zoomTenths; }
};

// What a PTZ camera at `view` sees of a fixed panorama: grey tiles 6 degrees square and a red
// square 6 degrees wide at pan 0, tilt 0. Under the first cell row a second one carries the view.
void drawPtzView(
    const YuvPlanes& planes, int width, int height, const PatternFrame& frame, const PtzView& view);
// The second cell row of a PTZ picture; false when it is not there.
bool readPtzViewStamp(const std::uint8_t* bgrx, int stride, int width, int height, PtzView& view);
// The centre of the red square in a decoded PTZ picture, and its width; false when none shows.
bool findPtzMarker(const std::uint8_t* bgrx, int stride, int width, int height, double& x, double& y,
    int& markerWidth);

// Reads the cell row back from a decoded 32-bit B, G, R, X picture. False when the row is not
// there (wrong picture, or too small to carry it).
bool readPatternStamp(
    const std::uint8_t* bgrx, int stride, int width, int height, int& frameIndex, int& channel);

} // namespace sim
