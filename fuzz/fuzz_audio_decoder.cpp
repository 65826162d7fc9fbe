// Audio packets from a hostile server through the display's sound path: codec and format codes
// pick the decoder and the player's format, the payload goes through FFmpeg (or is taken as raw
// PCM) and into the looping sound. Each packet is: codec code, format code, flags, a 16-bit
// little-endian length, then that many payload bytes (cut at the input's end).
#include "FuzzSupport.h"

#include "server/MTData.h"
#include "server/MTDataHeader.h"
#include "video/audio/VideoDsplAudioDecoderItem.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    fuzz::silenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::atomic<int> volume { 25 };
    VideoDsplAudioDecoderItem item(0, &volume);
    MTData packet;
    std::size_t at = 0;
    for (int packets = 0; packets < 64 && at + 5 <= size; ++packets) {
        packet.header = MTDataHeader {};
        packet.header.frameType = MTDataHeader::kAudio;
        packet.header.codec = data[at];
        packet.header.format = data[at + 1];
        packet.header.flags2 = data[at + 2];
        const std::size_t length = std::min<std::size_t>(data[at + 3] | data[at + 4] << 8, size - at - 5);
        at += 5;
        packet.header.length = std::uint32_t(length);
        packet.set(data + at, std::int32_t(length));
        at += length;
        item.packetBuffer().push(packet);
        item.drainPackets();
    }
    return 0;
}
