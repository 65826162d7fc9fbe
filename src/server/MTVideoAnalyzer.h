#pragma once
// The thermal analyser of one channel as the stream sources and the display see it. The thermal
// analysis derives the real analyser and installs the factory through which the stream sources
// make one for a thermal channel; until it does, no analyser is made.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CSetupDevice;
class MTData;

class MTVideoAnalyzer
{
public:
    virtual ~MTVideoAnalyzer() = default;

    // The picture size of the channel's stream, on every change a key frame announces.
    virtual void setFrameSize(int width, int height) { (void)width, (void)height; }
    // Reloads the analyser's items from the server.
    virtual void reloadItems(int channelIndex) { (void)channelIndex; }
    // Every video or data packet; plane and converted may be null (stream sources pass none).
    virtual void analyzeFrame(const MTData* packet, const std::uint8_t* plane, int lineSize, const void* converted)
    {
        (void)packet, (void)plane, (void)lineSize, (void)converted;
    }

    // The analyser wants every frame and, on a single-frame fetch, the extra analyser packet.
    std::atomic<bool> analysing { false };
    // reloadItems is due at the next picture size change.
    std::atomic<bool> reloadWanted { false };
    // 0 single sensor, 2 dual sensor.
    std::atomic<int> mode { 0 };
};

// Makes the analyser of a thermal channel for a sensor of width x height.
using MTVideoAnalyzerFactory
    = std::function<std::unique_ptr<MTVideoAnalyzer>(const CSetupDevice& device, int width, int height)>;
// Installed once by the thermal analysis (tests install a recording fake); empty removes it.
void setVideoAnalyzerFactory(MTVideoAnalyzerFactory factory);
// Null when no factory is installed or it made none.
std::unique_ptr<MTVideoAnalyzer> makeVideoAnalyzer(const CSetupDevice& device, int width, int height);
