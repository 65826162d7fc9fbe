/*
 * Computes recordings on demand by hashing seed, channel and hour, so the only stored state is the
 * list of added gaps. Every query reaches the same hour-by-hour pieces, which is what keeps the
 * answers consistent with each other. Pieces are offsets within their hour, and the queries turn
 * them into absolute UTC seconds and limit them to the history between its first hour and now.
 * Spans are half-open, so one that ends where the next starts touches it without overlap.
 */
#include "SimTimeline.h"

#include <algorithm>

namespace sim {
namespace {

std::uint64_t mix(std::uint64_t x)
{
    // splitmix64 finaliser: cheap and well spread, so nearby hours look unrelated.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::int64_t floorHour(std::int64_t t)
{
    // Division rounds towards zero, so times before 1970 need a step down: -1 gives hour 0,
    // corrected to -1, and the result is -3600.
    std::int64_t h = t / Timeline::kHourS;
    if (t < 0 && t % Timeline::kHourS != 0)
        --h;
    return h * Timeline::kHourS;
}

} // namespace

// History begins on a whole hour, but now is kept to the second, so the newest hour is usually cut
// short.
Timeline::Timeline(std::uint32_t seed, int channelCount, std::int64_t nowUtc)
    : m_seed(seed), m_channelCount(channelCount), m_now(nowUtc),
      m_begin(floorHour(nowUtc) - std::int64_t(kHistoryDays) * 24 * kHourS)
{
}

void Timeline::addGap(int channel, std::int64_t start, std::int64_t seconds)
{
    if (seconds > 0)
        m_gaps.push_back({channel, {start, start + seconds}});
}

std::vector<Span> Timeline::hourPieces(int channel, std::int64_t hourStart) const
{
    std::vector<Span> pieces = seededHourPieces(channel, hourStart);
    // Cut the added gaps (hour offsets) out of the seeded pieces.
    for (const auto& [gapChannel, gap] : m_gaps) {
        if (gapChannel != channel)
            continue;
        // A gap may start before this hour or run past it, so these offsets can be negative or
        // above 3600. A gap from 1000 to 1600 turns {0, 3600} into {0, 1000} and {1600, 3600}.
        const std::int64_t from = gap.start - hourStart, to = gap.end - hourStart;
        std::vector<Span> kept;
        for (const Span& piece : pieces) {
            if (to <= piece.start || from >= piece.end) {
                kept.push_back(piece);
                continue;
            }
            if (from > piece.start)
                kept.push_back({piece.start, from});
            if (to < piece.end)
                kept.push_back({to, piece.end});
        }
        pieces = std::move(kept);
    }
    return pieces;
}

std::vector<Span> Timeline::seededHourPieces(int channel, std::int64_t hourStart) const
{
    if (channel < 0 || channel >= m_channelCount)
        return {};
    // The hour's number goes into the hash, so callers pass the start of a whole hour. Equal
    // inputs give equal pieces, and nothing needs caching.
    std::uint64_t r = mix((std::uint64_t(m_seed) << 32) ^ (std::uint64_t(channel) << 48) ^
                          std::uint64_t(hourStart / kHourS));
    int kind = int(r % 10);
    if (kind < 2) // about one hour in five has no recording
        return {};
    if (kind < 6) // about two in five are recorded throughout
        return {{0, kHourS}};
    // the rest have one gap of 1 to 20 minutes somewhere inside
    std::int64_t gapLength = 60 * (1 + std::int64_t((r >> 8) % 20));
    // Keeps at least a minute recorded on each side of the gap. For a 600-second gap the remainder
    // is below 2880, so it starts between 60 and 2939 and ends by 3539.
    std::int64_t gapStart = 60 + std::int64_t((r >> 16) % std::uint64_t(kHourS - gapLength - 120));
    return {{0, gapStart}, {gapStart + gapLength, kHourS}};
}

std::vector<Span> Timeline::spans(int channel, std::int64_t from, std::int64_t to) const
{
    std::vector<Span> out;
    from = std::max(from, m_begin);
    to = std::min(to, m_now);
    if (from >= to)
        return out;
    for (std::int64_t hour = floorHour(from); hour < to; hour += kHourS) {
        for (const Span& piece : hourPieces(channel, hour)) {
            Span s{std::max(hour + piece.start, from), std::min(hour + piece.end, to)};
            if (s.start >= s.end)
                continue;
            // Pieces that meet at an hour boundary become one span, so two fully recorded hours
            // give a single span of 7200 seconds.
            if (!out.empty() && out.back().end == s.start)
                out.back().end = s.end;
            else
                out.push_back(s);
        }
    }
    return out;
}

std::optional<Span> Timeline::spanAt(int channel, std::int64_t t) const
{
    if (!isRecorded(channel, t))
        return std::nullopt;
    // Walk outwards hour by hour to find the merged span's ends.
    std::int64_t start = t, end = t + 1;
    while (start > m_begin && isRecorded(channel, start - 1)) {
        auto pieces = spans(channel, floorHour(start - 1), start);
        if (pieces.empty())
            break;
        if (pieces.back().end != start)
            break;
        start = pieces.back().start;
    }
    while (end < m_now && isRecorded(channel, end)) {
        auto pieces = spans(channel, end, floorHour(end) + kHourS);
        if (pieces.empty() || pieces.front().start != end)
            break;
        end = pieces.front().end;
    }
    return Span{start, end};
}

bool Timeline::isRecorded(int channel, std::int64_t t) const
{
    if (t < m_begin || t >= m_now)
        return false;
    std::int64_t hour = floorHour(t);
    for (const Span& piece : hourPieces(channel, hour))
        if (t >= hour + piece.start && t < hour + piece.end)
            return true;
    return false;
}

std::optional<std::int64_t> Timeline::nextRecorded(int channel, std::int64_t t) const
{
    t = std::max(t, m_begin);
    for (std::int64_t hour = floorHour(t); hour < m_now; hour += kHourS) {
        for (const Span& piece : hourPieces(channel, hour)) {
            // Pieces come in time order, so the first match is the earliest. For a piece that
            // ended before t, this value lies at or past its end and the test below skips it.
            std::int64_t s = std::max(hour + piece.start, t);
            if (s < hour + piece.end && s < m_now)
                return s;
        }
    }
    return std::nullopt;
}

bool Timeline::hasRecording(int channel, std::int64_t from, std::int64_t to) const
{
    // An empty or reversed range gives false, because the second found is never before from.
    auto next = nextRecorded(channel, from);
    return next && *next < to;
}

} // namespace sim
