#pragma once
// Stream packets made from a channel's loop, shared by the live and the recorded streams.
#include "MediaLoop.h"
#include "SimPacket.h"

#include <cstdint>
#include <vector>

namespace sim
{

PacketHeader markedHeader(const LiveMarks& marks);
// Video frame slot n (frames since 1970): time, milliseconds, key or delta, picture size.
// The sensor's raw frame of the scene as `format`'s camera sends it, its raw fault applied, and
// the codec and resolution byte of its packets (the other raw kind's when mismatched).
std::vector<std::uint8_t> rawThermalPayload(const ChannelFormat& format, int frame, int width, int height);
std::uint8_t rawThermalCode(const ChannelFormat& format, bool small);
// A thermal camera's raw sensor packet (frame type 255) of the scene at ms since 1970.
void appendThermalSensor(
    std::vector<std::uint8_t>& out, const ChannelFormat& format, std::int64_t ms, const LiveMarks& marks);
void appendVideo(
    std::vector<std::uint8_t>& out, const MediaLoop& loop, std::int64_t slot, const LiveMarks& marks);
// The same with the picture of another loop slot (motion channels splice their seconds).
void appendVideoFrame(std::vector<std::uint8_t>& out, const MediaLoop& loop, std::int64_t slot,
    std::int64_t frameSlot, const LiveMarks& marks);
// Audio packet j (packets since 1970).
void appendAudio(
    std::vector<std::uint8_t>& out, const MediaLoop& loop, std::int64_t j, const LiveMarks& marks);
// Time 0 and no payload: no recording here (a gap) or, at the end, no more recording.
void appendNoRecording(std::vector<std::uint8_t>& out);

} // namespace sim
