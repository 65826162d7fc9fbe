#pragma once
// Compressed pictures for decoder tests: frames encoded here with libavcodec, and the packets of
// the ".v" fixtures read with the client's own header layout.
#include "server/MTData.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace videotest
{

struct Encoded {
    std::vector<std::vector<std::uint8_t>> frames; // first is a key frame
    int codecId = 0;
    std::vector<bool> keys; // per frame, filled by encodeImages
};

// The pictures (any QImage format) encoded in order with a key frame every `gop` pictures.
Encoded encodeImages(const char* encoder, const std::vector<QImage>& pictures, int gop);

// `count` frames of a picture whose left half is red and right half blue (in yuv420p unless
// `pixelFormat` names another), from the FFmpeg encoder called `encoder`.
Encoded encodeFrames(
    const char* encoder, int width, int height, int count, const char* pixelFormat = "yuv420p");

// `count` grey pictures, picture i of luma lumaOf(i), in decode order with each packet's
// presentation index; bFrames above 0 makes the encoder reorder (mpeg4 or libx264).
struct Numbered {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::int64_t> pts; // presentation index of each packet's picture
    int codecId = 0;
    static int lumaOf(int index) { return 30 + 15 * index; }
};
Numbered encodeNumbered(const char* encoder, int width, int height, int count, int bFrames);

// Every packet of a ".v" fixture under tests/fixtures/video.
std::vector<std::unique_ptr<MTData>> readDump(const std::string& fixtureName);

// True when every fourth byte (X) of the picture is 255.
bool paddingIsOpaque(const std::uint8_t* bgrx, int width, int height);

} // namespace videotest
