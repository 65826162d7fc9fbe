/*
 * Draws a floor plan from an image id and packs RGB pixels into a PNG without compressing them.
 * emapPicture() fills the pixel buffer and hands it to encodePng(), which wraps the rows in a zlib
 * stream of stored blocks and writes it out through chunk(). Nothing depends on time or outside
 * state, so equal input gives equal bytes.
 */
#include "SimPng.h"

#include <array>

namespace sim {
namespace {

// The inversion on entry and exit lets a finished CRC be passed back in as crc to carry on over
// more bytes; 0 starts a new one.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0)
{
    static const auto kTable = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i)
        crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void be32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(std::uint8_t(v >> s));
}

// The length counts the data alone, while the CRC also covers the four type bytes, hence typeAt is
// taken after the length is written.
void chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data)
{
    be32(out, std::uint32_t(data.size()));
    std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, crc32(out.data() + typeAt, data.size() + 4));
}

} // namespace

std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgb)
{
    std::vector<std::uint8_t> raw; // filter byte 0 before every row
    raw.reserve(std::size_t(height) * (std::size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        // rgb must hold width * height * 3 bytes; its size is not checked here.
        auto row = rgb.begin() + std::ptrdiff_t(y) * width * 3;
        raw.insert(raw.end(), row, row + width * 3);
    }
    std::vector<std::uint8_t> z{0x78, 0x01};
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes, its length written low byte first and then
    // inverted. A 480 x 320 picture has 320 * 1441 = 461120 raw bytes: seven full blocks and a
    // last one of 2375. The at == 0 test still gives empty input its final block.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        bool last = at + n >= raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(std::uint8_t(n));
        z.push_back(std::uint8_t(n >> 8));
        z.push_back(std::uint8_t(~n));
        z.push_back(std::uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        if (last)
            break;
    }
    // The Adler-32 sum is taken over the raw bytes, not the blocks, and goes out high byte first.
    be32(z, (b << 16) | a);

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    be32(ihdr, std::uint32_t(width));
    be32(ihdr, std::uint32_t(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, no interlace
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> emapPicture(int imageId)
{
    const int w = 480, h = 320;
    std::uint32_t seed = std::uint32_t(imageId) * 2654435761u;
    // Each tint lies in 200 to 239, so the 30 taken off for grid lines cannot wrap below zero.
    const std::uint8_t tint[3] = {std::uint8_t(200 + seed % 40), std::uint8_t(200 + (seed >> 8) % 40),
                                  std::uint8_t(200 + (seed >> 16) % 40)};
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    // Gives 2 to 4, so the wall spacing w / walls is 240, 160 or 120 pixels and never a division
    // by zero.
    const int walls = 2 + int(seed % 3); // rooms across the plan
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool border = x < 6 || y < 6 || x >= w - 6 || y >= h - 6;
            bool wall = (x % (w / walls)) < 3 && y > h / 4;
            bool grid = x % 40 == 0 || y % 40 == 0;
            std::uint8_t* px = &rgb[(std::size_t(y) * w + x) * 3];
            for (int c = 0; c < 3; ++c)
                px[c] = border || wall ? 60 : grid ? std::uint8_t(tint[c] - 30) : tint[c];
        }
    }
    return encodePng(w, h, rgb);
}

} // namespace sim
