/*
 * Wraps frames and audio packets of a channel's loop in stream packets and appends them to the
 * caller's buffer. The append functions for media share one pattern: marks go into a fresh header,
 * a time in milliseconds is split into seconds and remainder, and appendPacket writes header and
 * payload. The raw thermal helpers also serve makeLoop, so a raw video loop and the separate
 * sensor packets carry the same faults.
 */
#include "MediaPackets.h"

#include "ThermalScene.h"

namespace sim
{

// Fills in only the marks; time, type, codec and format are left for the caller to set.
PacketHeader markedHeader(const LiveMarks& marks)
{
    PacketHeader h;
    h.preset = marks.preset;
    h.rotation = marks.rotation;
    h.flags = marks.flags;
    h.tileState = marks.tileState;
    return h;
}

void appendVideo(
    std::vector<std::uint8_t>& out, const MediaLoop& loop, std::int64_t slot, const LiveMarks& marks)
{
    appendVideoFrame(out, loop, slot, slot, marks);
}

void appendVideoFrame(std::vector<std::uint8_t>& out, const MediaLoop& loop, std::int64_t slot,
    std::int64_t frameSlot, const LiveMarks& marks)
{
    const EncodedFrame& frame = loop.frameAt(frameSlot);
    PacketHeader h = markedHeader(marks);
    // The time follows slot while the picture follows frameSlot, so a spliced picture still
    // carries the current time. At 25 frames a second without B-frames, slot 30 is 1200 ms: 1
    // second and 200 ms.
    std::int64_t ms = loop.shownSlot(slot) * 1000 / loop.fps;
    h.time = ms / 1000;
    h.milliseconds = std::uint16_t(ms % 1000);
    h.frameType = frame.key ? kFrameKey : kFrameDelta;
    h.codec = wireCodecByte(loop.format);
    h.format = loop.format.resolutionCode;
    appendPacket(
        out, h, std::uint16_t(loop.width), std::uint16_t(loop.height), frame.data.data(), frame.data.size());
    if (loop.format.thermalSensor)
        appendThermalSensor(out, loop.format, ms, marks);
}

void appendThermalSensor(
    std::vector<std::uint8_t>& out, const ChannelFormat& format, std::int64_t ms, const LiveMarks& marks)
{
    PacketHeader h = markedHeader(marks);
    h.time = ms / 1000;
    h.milliseconds = std::uint16_t(ms % 1000);
    h.frameType = kFrameSensor;
    const bool small = format.smallSensor || format.codec == VideoCodec::RawThermal80;
    h.codec = h.format = rawThermalCode(format, small);
    // Multiplies before dividing so that fractions of a second count, and wraps in 64 bits before
    // narrowing to int.
    const int frame = int(ms * ThermalScene::kFps / 1000 % ThermalScene::kFrames);
    const auto bytes = rawThermalPayload(format, frame, small ? 80 : 160, small ? 60 : 120);
    appendPacket(out, h, 0, 0, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> rawThermalPayload(const ChannelFormat& format, int frame, int width, int height)
{
    const ThermalScene scene { format.thermalHot, format.thermalCold };
    std::vector<std::uint8_t> bytes = scene.bytes(frame, width, height);
    // Two bytes per pixel, so at width 160 Short removes 320 bytes and Long adds 320 zeros. Odd
    // leaves half a pixel at the end.
    const std::size_t row = std::size_t(width) * 2;
    switch (format.rawFault) {
    case RawFault::Short:
        bytes.resize(bytes.size() - row);
        break;
    case RawFault::Long:
        bytes.resize(bytes.size() + row, 0);
        break;
    case RawFault::Odd:
        bytes.pop_back();
        break;
    case RawFault::None:
    // This fault leaves the bytes intact: it lies in the code from rawThermalCode, which names the
    // other sensor size.
    case RawFault::Mismatched:
        break;
    }
    return bytes;
}

std::uint8_t rawThermalCode(const ChannelFormat& format, bool small)
{
    if (format.rawFault == RawFault::Mismatched)
        small = !small;
    return std::uint8_t(small ? VideoCodec::RawThermal80 : VideoCodec::RawThermal160);
}

void appendAudio(
    std::vector<std::uint8_t>& out, const MediaLoop& loop, std::int64_t j, const LiveMarks& marks)
{
    const auto& data = loop.audioAt(j);
    PacketHeader h = markedHeader(marks);
    std::int64_t ms = loop.audioTimeMs(j);
    h.time = ms / 1000;
    h.milliseconds = std::uint16_t(ms % 1000);
    h.frameType = kFrameAudio;
    h.codec = loop.audioCodec;
    h.format = loop.audioFormat;
    appendPacket(out, h, 0, 0, data.data(), data.size());
}

void appendNoRecording(std::vector<std::uint8_t>& out)
{
    PacketHeader h;
    h.frameType = kFrameData;
    appendPacket(out, h, 0, 0, nullptr, 0);
}

} // namespace sim
