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
    int x1 = std::min(width, x0 + w), y1 = std::min(height, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int yy = y0; yy < y1; ++yy)
        std::memset(p.y + yy * p.yStride + x0, y, x1 - x0);
    for (int yy = y0 / 2; yy < (y1 + 1) / 2; ++yy) {
        std::memset(p.u + yy * p.uvStride + x0 / 2, u, (x1 + 1) / 2 - x0 / 2);
        std::memset(p.v + yy * p.uvStride + x0 / 2, v, (x1 + 1) / 2 - x0 / 2);
    }
}

// Text with a dark backing so that it reads on any bar.
void drawText(const YuvPlanes& p, int width, int height, int x, int y, int scale, const std::string& text)
{
    int advance = 6 * scale;
    fillRect(p, width, height, x - scale, y - scale, int(text.size()) * advance + scale, 9 * scale, kBlack,
        128, 128);
    for (char c : text) {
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

} // namespace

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

    // A box bouncing along a diamond path.
    int box = std::max(4, height / 6) & ~1;
    int spanX = std::max(1, width - box), spanY = std::max(1, height - box);
    int tx = (f.frameIndex * 7) % (2 * spanX), ty = (f.frameIndex * 5) % (2 * spanY);
    int bx = tx < spanX ? tx : 2 * spanX - tx;
    int by = ty < spanY ? ty : 2 * spanY - ty;
    fillRect(p, width, height, bx & ~1, by & ~1, box, box, 210, 60, 200);

    int cell = cellSize(width);
    int scale = std::max(1, height / 54);
    char text[32];
    std::snprintf(text, sizeof text, "CH %02d", (f.channel + 1) % 100);
    drawText(p, width, height, cell, cell + 2 * scale, scale, text);
    int fps = std::max(1, f.fps);
    std::snprintf(text, sizeof text, "%02d.%02d", (f.frameIndex / fps) % 100, f.frameIndex % fps);
    drawText(p, width, height, cell, height - 9 * scale, scale, text);

    // The stamp row last, so nothing covers it.
    std::uint32_t bits = (std::uint32_t(f.frameIndex) & 0xFFFF) | (std::uint32_t(f.channel & 0xFF) << 16);
    for (int i = 0; i < kCells; ++i) {
        bool on = i == 0 ? true : i == 1 ? false : ((bits >> (i - 2)) & 1) != 0;
        fillRect(p, width, height, i * cell, 0, cell, cell, on ? kWhite : kBlack, 128, 128);
    }
}

bool readPatternStamp(
    const std::uint8_t* bgrx, int stride, int width, int height, int& frameIndex, int& channel)
{
    int cell = cellSize(width);
    if (cell < 4 || height < cell || kCells * cell > width)
        return false;
    auto level = [&](int i) {
        const std::uint8_t* px = bgrx + (cell / 2) * stride + (i * cell + cell / 2) * 4;
        return (px[0] + px[1] + px[2]) / 3;
    };
    if (level(0) < 160 || level(1) > 96)
        return false;
    std::uint32_t bits = 0;
    for (int i = 2; i < kCells; ++i) {
        if (level(i) > 128)
            bits |= 1u << (i - 2);
    }
    frameIndex = int(bits & 0xFFFF);
    channel = int((bits >> 16) & 0xFF);
    return true;
}

} // namespace sim
