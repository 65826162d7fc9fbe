/*
 * Reads motion regions from text, draws the grey picture in which one of them moves, and tells
 * which region moves at a given time. All of it rests on one numbering: loop second 0 is the still
 * scene, and second i + 1 shows region i.
 */
#include "MotionScene.h"

#include <algorithm>
#include <cstdio>

namespace sim
{

bool parseMotionRegion(const std::string& text, std::vector<MotionRegion>& regions)
{
    MotionRegion region;
    int used = 0;
    // %n does not count towards the result and is stored only once the colon has matched, so
    // `used` still being 0 means the colon is missing.
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d:%n", &region.x, &region.y, &region.w, &region.h, &used) != 4
        || used == 0 || region.w < 8 || region.h < 8 || region.x < 0 || region.y < 0)
        return false;
    std::size_t at = std::size_t(used);
    while (at < text.size()) {
        long long from = 0, to = 0;
        int n = 0;
        // "0,0,64,48:10-12,20-20" gives the ranges 10 to 12 and 20 to 20, both ends included.
        if (std::sscanf(text.c_str() + at, "%lld-%lld%n", &from, &to, &n) != 2 || to < from)
            return false;
        region.seconds.emplace_back(from, to);
        at += std::size_t(n);
        if (at < text.size() && text[at] == ',')
            ++at;
    }
    if (region.seconds.empty())
        return false;
    regions.push_back(region);
    return true;
}

namespace
{

// The same grain in every picture: a still scene that still costs the encoder something.
std::uint8_t grain(int x, int y)
{
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return std::uint8_t(96 + (h >> 28)); // 96..111
}

} // namespace

void drawMotionScene(const YuvPlanes& planes, int width, int height, const std::vector<MotionRegion>& regions,
    int loopSecond, int frameInSecond, int fps)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            planes.y[std::size_t(y) * planes.yStride + x] = grain(x, y);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            // 128 is neutral chroma, which leaves the picture grey.
            planes.u[std::size_t(y) * planes.uvStride + x] = 128;
            planes.v[std::size_t(y) * planes.uvStride + x] = 128;
        }
    if (loopSecond < 1 || loopSecond > int(regions.size()))
        return;
    const MotionRegion& r = regions[std::size_t(loopSecond - 1)];
    // A white box of half the region's size travels from its left edge to its right edge.
    const int boxW = std::max(4, r.w / 2), boxH = std::max(4, r.h / 2);
    const int travel = std::max(0, r.w - boxW);
    // Dividing by fps - 1 lets the last frame touch the right edge: with w = 64 and 25 fps, the
    // box moves from 0 at frame 0 to 32 at frame 24.
    const int left = r.x + (fps > 1 ? travel * frameInSecond / (fps - 1) : 0);
    const int top = r.y + (r.h - boxH) / 2;
    for (int y = std::max(0, top); y < std::min(height, top + boxH); ++y)
        for (int x = std::max(0, left); x < std::min(width, left + boxW); ++x)
            planes.y[std::size_t(y) * planes.yStride + x] = 250;
}

int motionLoopSecond(const std::vector<MotionRegion>& regions, std::int64_t t)
{
    // Where ranges overlap, the region listed first wins.
    for (std::size_t i = 0; i < regions.size(); ++i)
        for (const auto& [from, to] : regions[i].seconds)
            if (t >= from && t <= to)
                return int(i) + 1;
    return 0;
}

} // namespace sim
