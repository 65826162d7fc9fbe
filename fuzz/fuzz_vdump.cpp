// ".v" dumps (packets as they came off the wire) decoded as a tile decodes a stream: the first
// key frame's size opens a decoder, video packets go through it, the held-back pictures are
// drained at the end.
#include "FuzzSupport.h"

#include "server/MTData.h"
#include "server/MTDataCodes.h"
#include "server/MTDataHeader.h"
#include "video/CVideoDecoderFFMPEG.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<CVideoDecoderFFMPEG> decoder;
    MTData packet;
    std::size_t at = 0;
    for (int packets = 0; packets < 64 && at + MTDataHeader::kBytes <= size; ++packets) {
        packet.header = MTDataHeader::fromBytes(data + at);
        at += MTDataHeader::kBytes;
        if (packet.header.hasPictureSize()) {
            if (at + MTDataHeader::kPictureSizeBytes > size)
                break;
            packet.width = std::uint16_t(data[at] | data[at + 1] << 8);
            packet.height = std::uint16_t(data[at + 2] | data[at + 3] << 8);
            at += MTDataHeader::kPictureSizeBytes;
        }
        const std::size_t length = std::min<std::size_t>(packet.header.length, size - at);
        packet.set(data + at, std::int32_t(length));
        at += length;
        if (!packet.header.isVideo())
            continue;
        if (!decoder && packet.header.frameType == MTDataHeader::kKeyFrame) {
            int width = packet.width, height = packet.height;
            if (packet.header.format != 0)
                resolutionCodeToSize(packet.header.format, width, height);
            // Small pictures only: the decoder's own bound is 8192 a side, too slow for fuzzing.
            if (width <= 0 || height <= 0 || width > 1024 || height > 1024)
                return 0;
            decoder = std::make_unique<CVideoDecoderFFMPEG>();
            if (!decoder->open(videoCodecCodeToAVCodecId(packet.header.codec), width, height))
                return 0;
            decoder->setOutputSize(400, 200);
        }
        if (decoder && decoder->decodeFrame(packet, true))
            decoder->convertToSourceSize();
    }
    if (decoder)
        while (decoder->drain(true)) { }
    return 0;
}
