#pragma once
// What the one-shot requests say about recordings, all derived from the one timeline so that every
// answer describing the same channel and time agrees: recorded range, day masks, spans, time marks,
// the events of a day and the thermal samples of a day.
#include "SimOptions.h"
#include "SimTimeline.h"
#include "SimZone.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

struct TimeMark {
    std::uint8_t kind = 0; // 1 a key frame, 2 any other recorded frame
    std::uint32_t ms = 0;  // after the start of the asked range
};

class SimRecordings {
public:
    static constexpr int kThermalStepS = 10; // one thermal sample per item every so many seconds
    static constexpr int kShortGapS = 5; // and one 5 s after :20 and one 6 s after :30 of each minute

    SimRecordings(std::uint32_t seed, const Timeline& timeline, const SimZone& zone,
                  std::vector<ChannelSpec> channels);

    std::int64_t firstRecorded() const;
    std::int64_t lastRecorded() const;
    // Per channel, bit d set: recordings on day d + 1 of that server-local month.
    std::vector<std::uint32_t> dayMasks(int year, int month) const;
    // One mark per recorded frame of [from, to), the last at the range's last frame; frames come
    // `fps` a second with a key frame at the start of each second, as the streams send them.
    std::vector<TimeMark> timeMarks(int channel, std::int64_t from, std::int64_t to) const;
    void setFramesPerSecond(int fps) { m_fps = fps > 0 ? fps : 1; }
    // The 128-byte event records of a server-local day, ascending by start time: one where each
    // recording starts, or the seeded day when one is set.
    std::vector<std::uint8_t> dayEvents(int year, int month, int day) const
    {
        return *dayEventBytes(year, month, day);
    }
    // The same, shared: a large seeded day is not copied per request, which a loaded sanitizer
    // build takes long enough over to miss the client's receive time-out.
    std::shared_ptr<const std::vector<std::uint8_t>> dayEventBytes(int year, int month, int day) const;
    // Every day becomes `count` records made from the seed (0: back to the recordings' events),
    // with every type, shape and field case: durations 0 and 65535 (each channel's last event),
    // texts with blanks, non-ASCII and all 28 units, image users up to `userCount` (one past the
    // list), channel number 600 (no channel of the setup) and starts that share a second. Starts
    // ascend; per channel the ends ascend too, as the client's day store assumes.
    void setSeededDay(int count, int userCount);
    // The 10-byte thermal records of a channel's server-local day (empty for other channels):
    // every kThermalStepS recorded seconds (and at :25 and :36 of each minute) one sample of each
    // of `items` items (0..63) by thermalSample, after a base record whenever the last base lies
    // more than 255 s back. Items from 2 on reach below 0 and above 100 degrees in half degrees.
    std::vector<std::uint8_t> thermalDay(int channel, int year, int month, int day, int items = 2) const;
    // The published formula, hundredths of a degree: mean = 2500 + 800 sin(2 pi (t mod 86400) /
    // 86400 + item) + 300 item, highest mean + 250, lowest mean - 250.
    struct ThermalSample {
        std::int16_t highest, lowest, mean;
    };
    static ThermalSample thermalSample(std::int64_t t, int item);

    const Timeline& timeline() const { return m_timeline; }
    const SimZone& zone() const { return m_zone; }
    int channelCount() const { return int(m_channels.size()); }
    bool isThermal(int channel) const;

private:
    std::uint32_t m_seed;
    const Timeline& m_timeline;
    const SimZone& m_zone;
    std::vector<ChannelSpec> m_channels;
    int m_seededCount = 0;
    int m_userCount = 0;
    int m_fps = 25;
    // The seeded day asked for last: a large one takes seconds to make on a loaded machine, past
    // the client's receive time-out, so a caller may make it ahead.
    mutable std::mutex m_seededLock;
    mutable std::int64_t m_seededFrom = 0, m_seededTo = 0;
    mutable std::shared_ptr<const std::vector<std::uint8_t>> m_seededBytes;

    std::shared_ptr<const std::vector<std::uint8_t>> seededDay(std::int64_t from, std::int64_t to) const;
    std::vector<std::uint8_t> makeSeededDay(std::int64_t from, std::int64_t to) const;
};

} // namespace sim
