/*
 * Sets up a small streaming simulator and stands in for the display its streams are shown on.
 * Calls from the stream sources become events in one list, appended through add() under a mutex,
 * so a test can read back their order, count them or poll with waitFor(). The set of visible tiles
 * shares that mutex, while layout, pause and sound channel are atomics, so tests can change them
 * while streams run. A null packet is recorded as the end of video or sound, and for sound it also
 * turns the channel off.
 */
#pragma once
// A display as the stream sources see it: it records what they hand over, in order, and answers
// the questions they ask (visible tiles, layout, sound channel) from fields the test sets.
#include "SimOptions.h"
#include "server/MTData.h"
#include "server/MTVideoAnalyzer.h"
#include "video/audio/VideoDsplAudioDecoderItem.h"
#include "video/stream/VideoStreamSink.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace e2e
{

// A small streaming server: the channels of `kinds`, no groups, 320 x 240 MPEG-4 loops of
// `loopSeconds` at 5 frames a second (quick to encode), with the given audio per channel.
inline sim::SimOptions streamingOptions(
    sim::SimOptions o, const std::string& kinds, std::vector<sim::ChannelFormat> formats, int loopSeconds = 1)
{
    o.media = true;
    o.channels = sim::SimOptions::channelsFromKinds(kinds);
    o.groups.clear();
    o.mediaOptions.fps = 5;
    o.mediaOptions.loopSeconds = loopSeconds;
    o.formats = std::move(formats);
    return o;
}
inline sim::ChannelFormat smallFormat(sim::AudioCodec audio = sim::AudioCodec::None)
{
    return { sim::VideoCodec::Mpeg4, 34, 0, 0, audio };
}

class RecordingSink : public VideoStreamSink
{
public:
    enum Kind { Video, NoVideo, Audio, AudioOff, Format, Analyzer, HasVideo, Release, Flush, TurnedOff };
    // codecId doubles as a flag: 1 or 0 for an Analyzer event with or without an analyser, and
    // likewise for HasVideo. The moment in at is taken when the event is built, just before it is
    // added.
    struct Event {
        Kind kind;
        int channel = -1;
        std::uint8_t frameType = 0;
        std::int64_t time = 0; // packet time in milliseconds since 1970
        std::uint8_t singleFrame = 0;
        int codecId = 0, width = 0, height = 0;
        std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    };

    void pushVideoFrame(int channel, const MTData* packet) override
    {
        Event e { packet ? Video : NoVideo, channel };
        if (packet) {
            e.frameType = packet->header.frameType;
            // Seconds and milliseconds make one number: 1711845000 s and 250 ms give
            // 1711845000250.
            e.time = packet->header.time * 1000 + packet->header.milliseconds;
            e.singleFrame = packet->singleFrame;
        }
        add(e);
    }
    void pushAudioFrame(const MTData* packet) override
    {
        // The call names no channel, so the event takes the one the sink is tuned to. It is read
        // before turnSoundOff() sets it to -1, so a null packet leaves AudioOff with the old
        // channel, followed by TurnedOff with -1.
        Event e { packet ? Audio : AudioOff, m_audioChannel };
        if (packet)
            e.time = packet->header.time * 1000 + packet->header.milliseconds;
        add(e);
        if (audioItem && packet)
            audioItem->queue(*packet);
        if (!packet)
            turnSoundOff();
    }
    int soundChannel() const override { return m_audioChannel; }
    bool soundPaused() const override { return paused; }
    void turnSoundOff() override
    {
        m_audioChannel = -1;
        add({ TurnedOff });
        if (audioItem)
            audioItem->reset();
    }
    bool tileVisible(int channel) const override
    {
        std::lock_guard g(m_lock);
        return visible.count(channel) > 0;
    }
    int displayLayout() const override { return layout; }
    void setTileFormat(int channel, int codecId, int width, int height) override
    {
        Event e { Format, channel };
        e.codecId = codecId, e.width = width, e.height = height;
        add(e);
    }
    void setTileAnalyzer(int channel, std::shared_ptr<MTVideoAnalyzer> analyzer) override
    {
        Event e { Analyzer, channel };
        e.codecId = analyzer ? 1 : 0;
        add(e);
    }
    void setTileHasVideo(int channel, bool hasVideo) override
    {
        Event e { HasVideo, channel };
        e.codecId = hasVideo;
        add(e);
    }
    void releaseTileDecoder(int channel) override { add({ Release, channel }); }
    void flushTileDecoder(int channel) override { add({ Flush, channel }); }

    void setVisible(std::set<int> channels)
    {
        std::lock_guard g(m_lock);
        visible = std::move(channels);
    }
    void setAudioChannel(int channel) { m_audioChannel = channel; }

    std::vector<Event> events() const
    {
        std::lock_guard g(m_lock);
        return m_events;
    }
    void clear()
    {
        std::lock_guard g(m_lock);
        m_events.clear();
    }
    // -2 stands for every channel, because -1 is already the channel of events that belong to
    // none.
    int count(Kind kind, int channel = -2) const
    {
        std::lock_guard g(m_lock);
        int n = 0;
        for (const Event& e : m_events)
            n += e.kind == kind && (channel == -2 || e.channel == channel);
        return n;
    }
    // Polls every 10 ms without holding the lock, so done() may call count() or events(), which
    // take it themselves. The last call after the deadline decides, so a condition met during the
    // final sleep still counts.
    bool waitFor(const std::function<bool()>& done, int ms = 30000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }

    std::atomic<int> layout { 4 };
    std::atomic<bool> paused { false };
    // Not owned, and null unless a test sets it.
    VideoDsplAudioDecoderItem* audioItem = nullptr;

private:
    // Takes the lock itself, so a caller must not hold it: a std::mutex cannot be locked twice by
    // one thread.
    void add(const Event& e)
    {
        std::lock_guard g(m_lock);
        m_events.push_back(e);
    }

    mutable std::mutex m_lock;
    std::vector<Event> m_events;
    std::set<int> visible;
    std::atomic<int> m_audioChannel { -1 };
};

} // namespace e2e
