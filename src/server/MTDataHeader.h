#pragma once
// The 24-byte little-endian header of a stream packet, on the wire and in ".v" dumps. The bytes
// are read and written in fromBytes/toBytes only.
#include <cstddef>
#include <cstdint>

struct MTDataHeader {
    static constexpr std::size_t kBytes = 24;
    static constexpr std::size_t kPictureSizeBytes = 4;

    // Frame types (byte 19).
    static constexpr std::uint8_t kKeyFrame = 1;
    static constexpr std::uint8_t kDeltaFrame = 2;
    static constexpr std::uint8_t kAudio = 3;
    static constexpr std::uint8_t kData = 4;
    static constexpr std::uint8_t kDataAlt = 255; // also a data record
    static constexpr std::uint8_t kStatus = 244;

    std::uint8_t marker0 = 0; // not interpreted
    std::uint8_t presetCode = 0; // bit 7 set and not 255: camera at preset (bits 0-6); 255: none
    std::uint8_t rotation = 0; // valid when marker is 255
    std::uint8_t marker = 255; // 255: presetCode and rotation are filled
    std::uint32_t length = 0; // payload bytes
    std::int64_t time = 0; // seconds since 1970 UTC
    std::uint16_t milliseconds = 0;
    std::uint8_t flags = 0;
    std::uint8_t frameType = 0;
    std::uint8_t codec = 0;
    std::uint8_t format = 0; // video: resolution code; audio: audio format code
    std::uint8_t flags2 = 0; // audio bit 0: audio stopped; status bit 1 clear: no video
    std::uint8_t tileState = 0;

    static MTDataHeader fromBytes(const std::uint8_t* bytes);
    void toBytes(std::uint8_t* bytes) const;

    bool isVideo() const { return frameType == kKeyFrame || frameType == kDeltaFrame; }
    // A 4-byte picture size follows the header on the wire.
    bool hasPictureSize() const { return frameType == kKeyFrame && format == 0; }
    // The preset the camera stands at, or -1.
    int presetNumber() const { return (presetCode & 0x80) && presetCode != 255 ? presetCode & 0x7F : -1; }
};
