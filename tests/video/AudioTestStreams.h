#pragma once
// Audio packets for the audio path's tests: a tone encoded here with libavcodec (G.711, AAC in
// ADTS, MPEG layer 2), and stream packets that carry them.
#include "server/MTData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace audiotest
{

using Packet = std::vector<std::uint8_t>;

// Packets of a sine of `hz` at `amplitude` (0..1 of full scale) from the FFmpeg encoder
// `encoder` ("pcm_mulaw", "aac", "mp2"); AAC packets carry an ADTS header. At least `count`.
std::vector<Packet> encodeTone(const char* encoder, int rate, int channels, double amplitude, double hz,
                               int count);

// The FFmpeg codec id behind an encoder name.
int codecIdOf(const char* encoder);

// An audio stream packet (frame type 3) with the codec byte and format code.
std::unique_ptr<MTData> audioPacket(const Packet& payload, std::uint8_t codec, std::uint8_t formatCode, std::uint8_t flags2 = 0);

// Interleaved signed 16-bit little-endian samples.
std::vector<std::int16_t> samples16(const std::uint8_t* bytes, int length);

} // namespace audiotest
