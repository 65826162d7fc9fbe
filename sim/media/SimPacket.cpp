/*
 * Turns packet headers and payloads into stream bytes and back, and maps resolution and audio
 * format codes. appendPacket does the writing: it sets the length, grows the buffer once and goes
 * through writeHeader and the put functions. readHeader picks the same offsets apart with the wire
 * readers, so a change to a field's place or width has to be made on both sides. Fields are
 * written byte by byte, which keeps struct padding and the host's byte order out of the layout.
 */
#include "SimPacket.h"

#include "SimWire.h"

#include <array>

namespace sim
{

void putU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void putU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

void putI64(std::uint8_t* p, std::int64_t v)
{
    // Shifting an unsigned copy keeps the two's complement bits, so a time of -1 is written as
    // eight 0xFF bytes.
    auto u = std::uint64_t(v);
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(u >> (8 * i));
}

void writeHeader(const PacketHeader& h, std::uint8_t out[kPacketHeaderBytes])
{
    out[0] = h.marker0;
    out[1] = h.preset;
    out[2] = h.rotation;
    out[3] = h.marker;
    putU32(out + 4, h.length);
    putI64(out + 8, h.time);
    putU16(out + 16, h.milliseconds);
    out[18] = h.flags;
    out[19] = h.frameType;
    out[20] = h.codec;
    out[21] = h.format;
    out[22] = h.flags2;
    out[23] = h.tileState;
}

PacketHeader readHeader(const std::uint8_t in[kPacketHeaderBytes])
{
    PacketHeader h;
    h.marker0 = in[0];
    h.preset = in[1];
    h.rotation = in[2];
    h.marker = in[3];
    h.length = wire::u32At(in, 4);
    h.time = wire::i64At(in, 8);
    h.milliseconds = wire::u16At(in, 16);
    h.flags = in[18];
    h.frameType = in[19];
    h.codec = in[20];
    h.format = in[21];
    h.flags2 = in[22];
    h.tileState = in[23];
    return h;
}

void appendPacket(std::vector<std::uint8_t>& out, PacketHeader header, std::uint16_t width,
    std::uint16_t height, const std::uint8_t* payload, std::size_t size)
{
    header.length = std::uint32_t(size);
    // An offset is kept rather than a pointer because the resize may move the buffer; for the same
    // reason payload must not point into out. A key frame of format 0 with 100 payload bytes grows
    // out by 24 + 4 + 100 = 128, while its length field says 100.
    std::size_t at = out.size();
    out.resize(at + kPacketHeaderBytes + (header.hasPictureSize() ? kPictureSizeBytes : 0) + size);
    std::uint8_t* p = out.data() + at;
    writeHeader(header, p);
    p += kPacketHeaderBytes;
    if (header.hasPictureSize()) {
        putU16(p, width);
        putU16(p + 2, height);
        p += kPictureSizeBytes;
    }
    if (size)
        std::copy(payload, payload + size, p);
}

bool resolutionSize(std::uint8_t code, int& width, int& height)
{
    struct Size {
        std::uint16_t w, h;
    };
    // Codes 1 to 45 in order; 15 and 40 are as the servers send them, not the usual modes.
    static constexpr std::array<Size, 45> kSizes { {
        { 720, 480 },
        { 720, 240 },
        { 352, 480 },
        { 352, 240 },
        { 720, 576 },
        { 720, 288 },
        { 352, 576 },
        { 352, 288 },
        { 640, 480 },
        { 800, 600 },
        { 1024, 768 },
        { 1280, 960 },
        { 1280, 1024 },
        { 1440, 900 },
        { 1600, 240 },
        { 1680, 1050 },
        { 1280, 720 },
        { 1920, 1080 },
        { 176, 128 },
        { 176, 144 },
        { 704, 480 },
        { 704, 240 },
        { 160, 96 },
        { 704, 576 },
        { 704, 288 },
        { 720, 540 },
        { 720, 270 },
        { 2048, 1080 },
        { 3840, 2160 },
        { 4096, 2160 },
        { 5120, 2160 },
        { 5120, 2880 },
        { 5120, 3200 },
        { 320, 240 },
        { 640, 360 },
        { 768, 432 },
        { 960, 540 },
        { 1152, 864 },
        { 1280, 768 },
        { 1280, 1028 },
        { 1360, 768 },
        { 1440, 1080 },
        { 1600, 1200 },
        { 2048, 1536 },
        { 2592, 1944 },
    } };
    width = height = 0;
    // The table starts at code 1, so code 18 reads index 17, 1920 x 1080. Code 0 and codes 46 to
    // 253 match no branch, which leaves both sizes at 0 and returns false.
    if (code >= 1 && code <= kSizes.size()) {
        width = kSizes[code - 1].w;
        height = kSizes[code - 1].h;
    } else if (code == 254) {
        width = 80;
        height = 60;
    } else if (code == 255) {
        width = 160;
        height = 120;
    }
    return width > 0;
}

std::uint8_t audioFormatCode(int rate, int channels)
{
    static constexpr std::array<int, 17> kRates { 8000, 11025, 16000, 22050, 32000, 37800, 44056, 44100,
        47250, 48000, 50000, 50400, 88200, 96000, 176400, 192000, 352800 };
    for (std::size_t i = 0; i < kRates.size(); ++i) {
        // Mono takes codes 1 to 17 and stereo 18 to 34 in the same order of rates: 44100 Hz at
        // index 7 gives 8 or 25. The order of kRates is therefore part of the format.
        if (kRates[i] == rate && (channels == 1 || channels == 2))
            return std::uint8_t(i + 1 + (channels == 2 ? kRates.size() : 0));
    }
    return 0;
}

} // namespace sim
