#pragma once
// The simulator's recordings: one deterministic timeline per channel, made from a seed, that every
// request describing recordings (spans, day masks, time marks, playback and preview streams)
// answers from, so that they all agree.
//
// Recordings cover the last kHistoryDays days up to "now". Each hour of a channel is recorded,
// missing, or recorded with one gap inside; which, and where, follows from (seed, channel, hour).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

struct Span {
    std::int64_t start = 0; // UTC seconds, inclusive
    std::int64_t end = 0;   // UTC seconds, exclusive
    bool operator==(const Span&) const = default;
};

class Timeline {
public:
    static constexpr int kHistoryDays = 40;
    static constexpr std::int64_t kHourS = 3600;

    Timeline(std::uint32_t seed, int channelCount, std::int64_t nowUtc);

    int channelCount() const { return m_channelCount; }
    std::int64_t firstRecorded() const { return m_begin; }
    std::int64_t now() const { return m_now; }

    // Leaves [start, start + seconds) of the channel unrecorded (set before any request is answered).
    void addGap(int channel, std::int64_t start, std::int64_t seconds);

    // Spans of the channel that overlap [from, to), clipped to it, in time order, adjacent ones merged.
    std::vector<Span> spans(int channel, std::int64_t from, std::int64_t to) const;
    bool isRecorded(int channel, std::int64_t t) const;
    std::optional<Span> spanAt(int channel, std::int64_t t) const;
    // The first recorded second at or after t, if any before now.
    std::optional<std::int64_t> nextRecorded(int channel, std::int64_t t) const;
    // True when the channel has any recording in [from, to).
    bool hasRecording(int channel, std::int64_t from, std::int64_t to) const;

private:
    // The recorded part(s) of one hour, as offsets in seconds from the hour's start.
    std::vector<Span> hourPieces(int channel, std::int64_t hourStart) const;
    std::vector<Span> seededHourPieces(int channel, std::int64_t hourStart) const;

    std::vector<std::pair<int, Span>> m_gaps;
    std::uint32_t m_seed;
    int m_channelCount;
    std::int64_t m_now;
    std::int64_t m_begin;
};

} // namespace sim
