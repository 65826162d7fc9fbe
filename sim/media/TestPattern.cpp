/*
 * Paints synthetic pictures into YUV planes and reads the facts stamped in them back from decoded
 * BGRX pixels. Both drawing functions fill the background first and finish with the cell rows,
 * because later drawing overwrites earlier. drawCellRow and readCellRow are the two ends of one
 * 24-bit code and share cellSize, so the reader must be given a picture of the size that was
 * drawn. PTZ pictures carry a second row with the view, and their red marker lets a test measure
 * pan, tilt and zoom from the image itself.
 */
#include "TestPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace sim
{
namespace
{

constexpr int kFrameBits = 16;
constexpr int kChannelBits = 8;
constexpr int kCells = 2 + kFrameBits + kChannelBits; // two sync cells: white, black
constexpr std::uint8_t kWhite = 235;
constexpr std::uint8_t kBlack = 16;

int cellSize(int width)
{
    // Even sizes keep cell edges on the borders of the half-size colour planes: a width of 1920
    // gives 1920 / 26 = 73, rounded down to 72. Below a width of 104 the result is 2, which
    // readCellRow refuses.
    return std::max(2, (width / kCells) & ~1);
}

// 5 x 7 glyphs, one row per byte, bit 4 = leftmost column.
struct Glyph {
    char c;
    std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    { '0', { 0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E } },
    { '1', { 0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E } },
    { '2', { 0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F } },
    { '3', { 0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E } },
    { '4', { 0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02 } },
    { '5', { 0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E } },
    { '6', { 0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E } },
    { '7', { 0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08 } },
    { '8', { 0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E } },
    { '9', { 0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C } },
    { 'C', { 0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E } },
    { 'H', { 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11 } },
    { '.', { 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C } },
    { ' ', { 0, 0, 0, 0, 0, 0, 0 } },
};

const Glyph* glyphOf(char c)
{
    for (const Glyph& g : kGlyphs) {
        if (g.c == c)
            return &g;
    }
    return nullptr;
}

void fillRect(const YuvPlanes& p, int width, int height, int x0, int y0, int w, int h, std::uint8_t y,
    std::uint8_t u, std::uint8_t v)
{
    // The far edges are worked out before x0 and y0 are clamped; the other way round, a rectangle
    // starting left of or above the picture would keep its full size and reach too far.
    int x1 = std::min(width, x0 + w), y1 = std::min(height, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int yy = y0; yy < y1; ++yy)
        std::memset(p.y + yy * p.yStride + x0, y, x1 - x0);
    // Colour samples cover 2 x 2 pixels, so the start is rounded down and the end up. Pixels 3 and
    // 4 of a row touch colour columns 1 and 2, and an odd edge tints its neighbour too.
    for (int yy = y0 / 2; yy < (y1 + 1) / 2; ++yy) {
        std::memset(p.u + yy * p.uvStride + x0 / 2, u, (x1 + 1) / 2 - x0 / 2);
        std::memset(p.v + yy * p.uvStride + x0 / 2, v, (x1 + 1) / 2 - x0 / 2);
    }
}

// Text with a dark backing so that it reads on any bar.
void drawText(const YuvPlanes& p, int width, int height, int x, int y, int scale, const std::string& text)
{
    // Five glyph columns and one empty column between characters.
    int advance = 6 * scale;
    fillRect(p, width, height, x - scale, y - scale, int(text.size()) * advance + scale, 9 * scale, kBlack,
        128, 128);
    for (char c : text) {
        // A character without a glyph is left as a blank of the usual width.
        if (const Glyph* g = glyphOf(c)) {
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if (g->rows[row] & (0x10 >> col))
                        fillRect(p, width, height, x + col * scale, y + row * scale, scale, scale, kWhite,
                            128, 128);
                }
            }
        }
        x += advance;
    }
}

std::uint32_t frameBits(const PatternFrame& f)
{
    // The frame index wraps at 65536 and the channel at 256. Frame 300 of channel 2 becomes 300 +
    // 2 * 65536 = 131372.
    return (std::uint32_t(f.frameIndex) & 0xFFFF) | (std::uint32_t(f.channel & 0xFF) << 16);
}

// A row of cells: white, black, then 24 bits, lowest first.
void drawCellRow(const YuvPlanes& p, int width, int height, int row, std::uint32_t bits)
{
    const int cell = cellSize(width);
    for (int i = 0; i < kCells; ++i) {
        bool on = i == 0 ? true : i == 1 ? false : ((bits >> (i - 2)) & 1) != 0;
        fillRect(p, width, height, i * cell, row * cell, cell, cell, on ? kWhite : kBlack, 128, 128);
    }
}

bool readCellRow(const std::uint8_t* bgrx, int stride, int width, int height, int row, std::uint32_t& bits)
{
    const int cell = cellSize(width);
    if (cell < 4 || height < (row + 1) * cell || kCells * cell > width)
        return false;
    auto level = [&](int i) {
        // Sampling the middle of a cell keeps clear of its edges, where scaling and compression
        // blend neighbouring cells.
        const std::uint8_t* px = bgrx + (row * cell + cell / 2) * stride + (i * cell + cell / 2) * 4;
        return (px[0] + px[1] + px[2]) / 3;
    };
    // The white and black sync cells must both be recognisable, or the picture is taken to have no
    // row here. The gap between 160 and 96 leaves room for coding loss while still asking for
    // clear contrast.
    if (level(0) < 160 || level(1) > 96)
        return false;
    bits = 0;
    for (int i = 2; i < kCells; ++i) {
        if (level(i) > 128)
            bits |= 1u << (i - 2);
    }
    return true;
}

} // namespace

PatternBox patternBoxAt(int width, int height, int frameIndex)
{
    // A box bouncing along a diamond path, on even pixels for the half-size colour planes.
    const int box = std::max(4, height / 6) & ~1;
    const int spanX = std::max(1, width - box), spanY = std::max(1, height - box);
    // The position runs over twice the span and is folded back in its second half, which makes the
    // box turn round at the edges. In a 640 x 480 picture the box is 80 and the spans 560 and 400;
    // frame 100 gives tx = 700 and ty = 500, folded to x = 420 and y = 300.
    const int tx = (frameIndex * 7) % (2 * spanX), ty = (frameIndex * 5) % (2 * spanY);
    const int bx = tx < spanX ? tx : 2 * spanX - tx;
    const int by = ty < spanY ? ty : 2 * spanY - ty;
    return { bx & ~1, by & ~1, box };
}

void drawTestPattern(const YuvPlanes& p, int width, int height, const PatternFrame& f)
{
    // Bars: eight grey levels on a diagonal, moving a few pixels a frame.
    int barWidth = std::max(8, width / 12);
    int shift = f.frameIndex * std::max(2, width / 240);
    // Plus a little grain that changes every frame, as a camera sensor's does: without it the
    // encoder codes almost nothing but motion, far below what cameras send.
    std::uint32_t grain
        = 0x9E3779B9u * std::uint32_t(f.frameIndex + 1) ^ std::uint32_t(f.channel) * 0x85EBCA6Bu;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = p.y + y * p.yStride;
        for (int x = 0; x < width; ++x) {
            // The generator relies on unsigned wrap-around and is seeded from frame and channel
            // alone, so the same frame always gets the same grain. Its top three bits give 0 to 7,
            // shifted to -4 to 3; with bars from 48 to 202 the luma stays within 44 to 205 and
            // cannot wrap.
            grain = grain * 1664525u + 1013904223u;
            row[x] = std::uint8_t(48 + ((x + y / 2 + shift) / barWidth % 8) * 22 + int(grain >> 29) - 4);
        }
    }
    // A tint per channel keeps channels apart at a glance.
    double angle = f.channel * 2.399963; // golden angle
    auto u = std::uint8_t(128 + 36 * std::cos(angle));
    auto v = std::uint8_t(128 + 36 * std::sin(angle));
    for (int y = 0; y < (height + 1) / 2; ++y) {
        std::memset(p.u + y * p.uvStride, u, (width + 1) / 2);
        std::memset(p.v + y * p.uvStride, v, (width + 1) / 2);
    }

    const PatternBox box = patternBoxAt(width, height, f.frameIndex);
    fillRect(p, width, height, box.x, box.y, box.side, box.side, 210, 60, 200);

    int cell = cellSize(width);
    int scale = std::max(1, height / 54);
    char text[32];
    std::snprintf(text, sizeof text, "CH %02d", (f.channel + 1) % 100);
    // The dark backing starts one scale unit above the text, so the offset of two units keeps it
    // below the stamp row.
    drawText(p, width, height, cell, cell + 2 * scale, scale, text);
    int fps = std::max(1, f.fps);
    // Frame 130 at 25 frames a second reads "05.05".
    std::snprintf(text, sizeof text, "%02d.%02d", (f.frameIndex / fps) % 100, f.frameIndex % fps);
    drawText(p, width, height, cell, height - 9 * scale, scale, text);

    // The stamp row last, so nothing covers it.
    drawCellRow(p, width, height, 0, frameBits(f));
}

bool readPatternStamp(
    const std::uint8_t* bgrx, int stride, int width, int height, int& frameIndex, int& channel)
{
    std::uint32_t bits = 0;
    if (!readCellRow(bgrx, stride, width, height, 0, bits))
        return false;
    frameIndex = int(bits & 0xFFFF);
    channel = int((bits >> 16) & 0xFF);
    return true;
}

void drawPtzView(const YuvPlanes& p, int width, int height, const PatternFrame& f, const PtzView& view)
{
    // Degrees per pixel, used for both axes so that tiles stay square. Without zoom a 640 pixel
    // wide picture gives 60 / 640 = 0.09375. The zoom must not be 0, as the field width divides by
    // it.
    const double perPixel = view.fieldWidthDegrees() / width;
    auto inMarker = [](double pan, double tilt) { return std::abs(pan) <= 3.0 && std::abs(tilt) <= 3.0; };
    auto panAt = [&](int x) { return view.pan + (x + 0.5 - width / 2.0) * perPixel; };
    // Tilt is subtracted because rows count downwards while tilt counts upwards; the 0.5 aims at
    // the pixel's centre.
    auto tiltAt = [&](int y) { return view.tilt - (y + 0.5 - height / 2.0) * perPixel; };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = p.y + y * p.yStride;
        const double tilt = tiltAt(y);
        for (int x = 0; x < width; ++x) {
            const double pan = panAt(x);
            // floor rather than a plain cast keeps the tiles on both sides of 0 degrees apart, and
            // the factor 3 shifts the greys from one tile row to the next. Tile numbers can be
            // negative, hence the double remainder below: -1 becomes 7, grey 202.
            const int tile = int(std::floor(pan / 6.0)) + 3 * int(std::floor(tilt / 6.0));
            row[x] = inMarker(pan, tilt) ? 81 : std::uint8_t(48 + (tile % 8 + 8) % 8 * 22);
        }
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        for (int x = 0; x < (width + 1) / 2; ++x) {
            const bool red = inMarker(panAt(2 * x), tiltAt(2 * y));
            p.u[y * p.uvStride + x] = red ? 90 : 128;
            p.v[y * p.uvStride + x] = red ? 240 : 128;
        }
    }

    const int cell = cellSize(width);
    const int scale = std::max(1, height / 54);
    char text[32];
    std::snprintf(text, sizeof text, "CH %02d", (f.channel + 1) % 100);
    drawText(p, width, height, cell, 2 * cell + 2 * scale, scale, text);
    drawCellRow(p, width, height, 0, frameBits(f));
    // Pan takes 9 bits, tilt 8 and zoom 7, which fills the 24 cells exactly. The offsets make
    // negative angles storable: pan -30, tilt 10 and zoom 20 are kept as 150, 100 and 20. Values
    // outside a field are clamped so that they cannot spill into the next one.
    const std::uint32_t viewBits = std::uint32_t(std::clamp(view.pan + 180, 0, 511))
        | std::uint32_t(std::clamp(view.tilt + 90, 0, 255)) << 9
        | std::uint32_t(std::clamp(view.zoomTenths, 0, 127)) << 17;
    drawCellRow(p, width, height, 1, viewBits);
}

bool readPtzViewStamp(const std::uint8_t* bgrx, int stride, int width, int height, PtzView& view)
{
    std::uint32_t bits = 0;
    if (!readCellRow(bgrx, stride, width, height, 1, bits))
        return false;
    view.pan = int(bits & 511) - 180;
    view.tilt = int(bits >> 9 & 255) - 90;
    view.zoomTenths = int(bits >> 17 & 127);
    return true;
}

bool findPtzMarker(const std::uint8_t* bgrx, int stride, int width, int height, double& x, double& y,
    int& markerWidth)
{
    long long sumX = 0, sumY = 0, count = 0;
    int left = width, right = -1;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* line = bgrx + row * stride;
        for (int col = 0; col < width; ++col) {
            const std::uint8_t* px = line + col * 4;
            // Wide limits on red, as decoding shifts colours, yet the grey tiles fail them because
            // their three channels are about equal.
            if (px[2] > 160 && px[1] < 110 && px[0] < 110) {
                sumX += col;
                sumY += row;
                ++count;
                left = std::min(left, col);
                right = std::max(right, col);
            }
        }
    }
    // A handful of reddish pixels is not taken for the marker.
    if (count < 16)
        return false;
    // The mean position of the red pixels, so a marker cut off by the picture's edge yields the
    // centre of its visible part. Unzoomed at a width of 640, the whole marker is about 6 /
    // 0.09375 = 64 pixels wide.
    x = double(sumX) / double(count);
    y = double(sumY) / double(count);
    markerWidth = right - left + 1;
    return true;
}

} // namespace sim
