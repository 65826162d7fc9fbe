#pragma once
// Stream packets as the server lays them out: a 24-byte little-endian header, a 4-byte picture
// size after key frames whose resolution code is 0, then the payload. The simulator writes and
// reads these bytes itself so that it checks the client rather than sharing its mistakes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim
{

constexpr std::size_t kPacketHeaderBytes = 24;
constexpr std::size_t kPictureSizeBytes = 4;

enum FrameType : std::uint8_t {
    kFrameKey = 1,
    kFrameDelta = 2,
    kFrameAudio = 3,
    kFrameData = 4,
    kFrameStatus = 244,
    kFrameSensor = 255, // a thermal camera's raw sensor values
};

struct PacketHeader {
    std::uint8_t marker0 = 0;
    std::uint8_t preset = 255;
    std::uint8_t rotation = 0;
    std::uint8_t marker = 255; // bytes 1 and 2 are filled
    std::uint32_t length = 0;
    std::int64_t time = 0;
    std::uint16_t milliseconds = 0;
    std::uint8_t flags = 0;
    std::uint8_t frameType = 0;
    std::uint8_t codec = 0;
    std::uint8_t format = 0;
    std::uint8_t flags2 = 0;
    std::uint8_t tileState = 0;

    bool hasPictureSize() const { return frameType == kFrameKey && format == 0; }
};

void writeHeader(const PacketHeader& header, std::uint8_t out[kPacketHeaderBytes]);
PacketHeader readHeader(const std::uint8_t in[kPacketHeaderBytes]);

// Appends one whole packet; `header.length` is set from `size`.
void appendPacket(std::vector<std::uint8_t>& out, PacketHeader header, std::uint16_t width,
    std::uint16_t height, const std::uint8_t* payload, std::size_t size);

// Width x height a resolution code names; 0 x 0 for code 0 and unknown codes.
bool resolutionSize(std::uint8_t code, int& width, int& height);
// The audio format code of a sample rate and channel count; 0 when there is none.
std::uint8_t audioFormatCode(int rate, int channels);

void putU16(std::uint8_t* p, std::uint16_t v);
void putU32(std::uint8_t* p, std::uint32_t v);
void putI64(std::uint8_t* p, std::int64_t v);

} // namespace sim
