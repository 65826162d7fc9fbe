#pragma once
// The code tables of stream packets: resolution codes to picture sizes, audio format codes to
// sample rates, codec bytes to FFmpeg codecs, and the texts the channel information shows.
// Unknown codes are not errors: they answer 0 or "N/A" and each reader decides.
#include <cstdint>
#include <string>

// Width x height a resolution code names; 0 x 0 for code 0 and every code not in the table.
void resolutionCodeToSize(std::uint8_t code, int& width, int& height);
// Sample rate and channel count of an audio format code; 0 and 0 for 0 and codes above 34.
void audioFormatCodeToRate(std::uint8_t code, int& rate, int& channels);
// The FFmpeg codec id (of the FFmpeg this program links) for a video codec byte; 0 when the
// stream is not decoded.
int videoCodecCodeToAVCodecId(std::uint8_t code);
// The FFmpeg codec name behind a video codec byte, or nullptr.
const char* videoCodecCodeToCodecName(std::uint8_t code);

std::wstring resolutionCodeText(std::uint8_t code);
std::wstring audioFormatCodeText(std::uint8_t code);
std::wstring audioCodecCodeText(std::uint8_t code);
