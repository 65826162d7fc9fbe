/*
 * Turns key-frame descriptions into the format of a channel's tile and records what the stream
 * carries in its stream information. apply compares a key frame with the last one it took and, on
 * a difference, updates the stream information, then the tile, then the analyser; pictureFormat
 * decides whether the tile part happens at all. Display and analyser may each be null.
 */
#include "video/stream/StreamTileFormat.h"

#include "server/CSetupDevice.h"
#include "server/MTData.h"
#include "server/MTDataCodes.h"
#include "server/MTVideoAnalyzer.h"
#include "video/stream/VideoStreamSink.h"

void StreamTileFormat::apply(const MTData& packet, int channel, const CSetupDeviceStreamInfo& info,
    VideoStreamSink* display, const std::shared_ptr<MTVideoAnalyzer>& analyzer, Reload reload)
{
    const MTDataHeader& h = packet.header;
    if (h.frameType != MTDataHeader::kKeyFrame)
        return;
    if (h.codec == m_codec && h.format == m_resolution && packet.width == m_width
        && packet.height == m_height)
        return;
    // Remembered before the codec is checked, so a key frame that cannot be decoded is not tried
    // again until its description changes.
    m_codec = h.codec;
    m_resolution = h.format;
    m_width = packet.width;
    m_height = packet.height;
    if (h.codec != 0) {
        info.videoCodec.store(h.codec);
        info.resolutionCode.store(h.format);
        info.width.store(packet.width);
        info.height.store(packet.height);
        info.hasVideo.store(1);
    }
    int codecId = 0, width = 0, height = 0;
    if (!pictureFormat(packet, codecId, width, height))
        return;
    if (display)
        display->setTileFormat(channel, codecId, width, height);
    if (!analyzer)
        return;
    // The exchange takes the request, so one request reloads once. It is looked at only when the
    // format has changed, because of the early return above.
    if (reload == Reload::WhenAsked && analyzer->reloadWanted.exchange(false))
        analyzer->reloadItems(channel);
    analyzer->setFrameSize(width, height);
    if (reload == Reload::EveryChange)
        analyzer->reloadItems(channel);
    if (display)
        display->setTileAnalyzer(channel, analyzer);
}

bool StreamTileFormat::pictureFormat(const MTData& packet, int& codecId, int& width, int& height)
{
    const MTDataHeader& h = packet.header;
    if (h.frameType != MTDataHeader::kKeyFrame)
        return false;
    codecId = videoCodecCodeToAVCodecId(h.codec);
    width = packet.width;
    height = packet.height;
    if (h.format != 0)
        resolutionCodeToSize(h.format, width, height);
    return codecId != 0;
}

void StreamTileFormat::noteAudio(const MTData& packet, const CSetupDeviceStreamInfo& info)
{
    if (!info.hasAudio && packet.header.codec != 0 && packet.header.format != 0) {
        // Codec and format go in before hasAudio, so a reader that sees the flag finds both set.
        info.audioCodec.store(packet.header.codec);
        info.audioFormat.store(packet.header.format);
        info.hasAudio.store(1);
    }
}
