#pragma once
// What the stream sources (live receivers, playback items) need of the display control that shows
// their channels. The display control implements it; tests implement a recording one. Every call
// may come from a stream thread; the implementation takes its own locks.
#include <memory>

class MTData;
class MTVideoAnalyzer;

class VideoStreamSink
{
public:
    virtual ~VideoStreamSink() = default;

    // A video or data packet for the channel's tile; null: the channel has no video (ignored
    // while the display waits to rebuild its drawing resources).
    virtual void pushVideoFrame(int channel, const MTData* packet) = 0;
    // An audio packet for the display's sound; null switches the sound off.
    virtual void pushAudioFrame(const MTData* packet) = 0;
    // The channel whose sound plays (-1 none), and whether the sound is paused.
    virtual int soundChannel() const = 0;
    virtual bool soundPaused() const = 0;
    // audioChannel becomes -1, the start-up skip 0, and the sound restarts (its item is reset).
    virtual void turnSoundOff() = 0;

    // Tiles. channel is a channel index; indexes without a tile are ignored.
    virtual bool tileVisible(int channel) const = 0;
    // The display's layout code (1 single tile, ...).
    virtual int displayLayout() const = 0;
    // Codec id, width and height together, under the tile's lock.
    virtual void setTileFormat(int channel, int codecId, int width, int height) = 0;
    virtual void setTileAnalyzer(int channel, std::shared_ptr<MTVideoAnalyzer> analyzer) = 0;
    virtual void setTileHasVideo(int channel, bool hasVideo) = 0;
    // Returns the tile's decoder to the pool, so the next picture starts with a fresh one.
    virtual void releaseTileDecoder(int channel) = 0;
    // Flushes the tile's decoder, if it has one, under the tile's lock.
    virtual void flushTileDecoder(int channel) = 0;
};
