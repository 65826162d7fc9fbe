#pragma once
// What a stream source remembers of the key-frame descriptions it applied to its channel's tile,
// and the stream information both kinds of source keep in the device record.
#include <cstdint>
#include <memory>

class MTData;
class MTVideoAnalyzer;
class VideoStreamSink;
struct CSetupDeviceStreamInfo;

class StreamTileFormat
{
public:
    enum class Reload { EveryChange, WhenAsked };

    // For a key frame whose codec, resolution code or size differs from the last one: the stream
    // information, the tile's codec id and picture size, and the analyser's frame size (reloading
    // its items on every change, or when it asks, before the size).
    void apply(const MTData& packet, int channel, const CSetupDeviceStreamInfo& info,
        VideoStreamSink* display, const std::shared_ptr<MTVideoAnalyzer>& analyzer, Reload reload);
    // The codec id and picture size a key frame names (the resolution code wins over the packet's
    // own size); false for another frame type or a codec this program cannot decode.
    static bool pictureFormat(const MTData& packet, int& codecId, int& width, int& height);
    // The first audio packet that names codec and format marks the stream's audio known.
    static void noteAudio(const MTData& packet, const CSetupDeviceStreamInfo& info);

private:
    std::uint8_t m_codec = 0, m_resolution = 0;
    std::uint16_t m_width = 0, m_height = 0;
};
