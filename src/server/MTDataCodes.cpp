/*
 * Turns the one-byte codes of stream packets into picture sizes, sample rates, codec names and
 * display texts. The size and audio texts run through the same lookups as the numeric answers, so
 * a code outside the tables shows as "0x0" and code 0 alone shows as "N/A". The codec id is found
 * through the codec name, which leaves one switch to edit when a video byte is added.
 */
#include "server/MTDataCodes.h"

#include <array>
#include <cwchar>

extern "C" {
#include <libavcodec/codec_desc.h>
}

namespace
{

struct Size {
    std::uint16_t width;
    std::uint16_t height;
};

// Codes 1 to 45 in order. 15 (1600 x 240) and 40 (1280 x 1028) are what the servers send,
// not the usual display modes.
constexpr std::array<Size, 45> kResolutions { {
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

// The position is the wire value: codes 1 to 17 are these rates in mono, 18 to 34 the same rates
// in stereo. Inserting a rate would shift the later mono codes and the whole stereo half.
constexpr std::array<int, 17> kAudioRates { 8000, 11025, 16000, 22050, 32000, 37800, 44056, 44100, 47250,
    48000, 50000, 50400, 88200, 96000, 176400, 192000, 352800 };

std::wstring sizeText(int a, int b)
{
    // Room for two ints of up to 11 characters each, the "x" and the terminator, 24 in all.
    wchar_t text[32];
    std::swprintf(text, 32, L"%dx%d", a, b);
    return text;
}

} // namespace

void resolutionCodeToSize(std::uint8_t code, int& width, int& height)
{
    width = height = 0;
    // Codes start at 1 and the array at 0, so code 18 reads entry 17, 1920 x 1080. Code 0 must
    // stay out, or the index would fall before the array.
    if (code >= 1 && code <= kResolutions.size()) {
        width = kResolutions[code - 1].width;
        height = kResolutions[code - 1].height;
    } else if (code == 254) {
        width = 80;
        height = 60;
    } else if (code == 255) {
        width = 160;
        height = 120;
    }
}

void audioFormatCodeToRate(std::uint8_t code, int& rate, int& channels)
{
    rate = channels = 0;
    if (code >= 1 && code <= 2 * kAudioRates.size()) {
        // The remainder folds the stereo half onto the mono one: code 8 gives index 7, 44100 Hz
        // mono, and code 25 gives 24 % 17 = 7, 44100 Hz stereo.
        const std::size_t i = (code - 1) % kAudioRates.size();
        rate = kAudioRates[i];
        channels = code <= kAudioRates.size() ? 1 : 2;
    }
}

const char* videoCodecCodeToCodecName(std::uint8_t code)
{
    switch (code) {
    case 1:
        return "mpeg4";
    case 2:
    case 253: // "XarDual" carries H.264
        return "h264";
    case 3:
        return "hevc";
    case 254:
    case 255:
        // The single thermal streams: raw u16 little-endian sensor values (GRAY16LE).
        return "rawvideo";
    default:
        return nullptr;
    }
}

int videoCodecCodeToAVCodecId(std::uint8_t code)
{
    // Looked up by name: FFmpeg's numbering moves between releases.
    const char* name = videoCodecCodeToCodecName(code);
    // A byte without a codec name must not reach FFmpeg, which compares the name as a C string. 0
    // is FFmpeg's "no codec" id.
    const AVCodecDescriptor* descriptor = name ? avcodec_descriptor_get_by_name(name) : nullptr;
    return descriptor ? static_cast<int>(descriptor->id) : 0;
}

std::wstring resolutionCodeText(std::uint8_t code)
{
    if (code == 0)
        return L"N/A";
    int width, height;
    resolutionCodeToSize(code, width, height);
    return sizeText(width, height);
}

std::wstring audioFormatCodeText(std::uint8_t code)
{
    if (code == 0)
        return L"N/A";
    int rate, channels;
    audioFormatCodeToRate(code, rate, channels);
    // The second number is the channel count, so code 8 shows as "44100x1".
    return sizeText(rate, channels);
}

std::wstring audioCodecCodeText(std::uint8_t code)
{
    switch (code) {
    case 1:
    case 2:
        return L"PCM";
    case 3:
        return L"PCM muLaw";
    case 4:
        return L"PCM aLaw";
    case 5:
        return L"AAC";
    default:
        return L"N/A";
    }
}
