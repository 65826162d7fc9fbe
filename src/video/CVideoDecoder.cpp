#include "video/CVideoDecoder.h"

#include "server/MTData.h"

#include <algorithm>

void CVideoDecoder::setOutputSize(int boxWidth, int boxHeight)
{
    int mode = kScale480;
    if (boxWidth == 0 || boxHeight == 0 || boxWidth > 960 || boxHeight > 540)
        mode = kScaleFull;
    else if (boxWidth > 480 || boxHeight > 270)
        mode = kScale960;
    setScaleMode(mode);
}

std::uint8_t* CVideoDecoder::decodeFrame(const MTData& packet, bool convert)
{
    if (!packet.header.isVideo())
        return nullptr;
    // Milliseconds since 1970 in 64 bits; a time past that range goes through without a time.
    constexpr std::int64_t kMaxSeconds = INT64_MAX / 1000 - 1;
    const std::int64_t seconds = packet.header.time;
    m_inputTime = seconds > kMaxSeconds || seconds < -kMaxSeconds
        ? kNoTime
        : seconds * 1000 + packet.header.milliseconds % 1000;
    // The header's length, but never past what the packet holds.
    const auto length = static_cast<int>(std::min<std::int64_t>(packet.header.length, packet.length()));
    return decode(packet.data(), length, convert);
}

int CVideoDecoder::sizeClassOf(int width, int height)
{
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    if (pixels > 960 * 540)
        return 1;
    if (pixels <= 480 * 270)
        return 3;
    return 2;
}
