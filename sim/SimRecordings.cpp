/*
 * Turns the timeline, the server's zone and a seed into what the requests about recordings are
 * answered with. A method that takes a local date first makes it a half-open UTC range, from the
 * start of that day to the start of the next calendar day, and then asks the timeline for what
 * lies inside it. Events have two sources: dayEventBytes takes the seeded day once setSeededDay
 * has given a positive count, and the recordings otherwise. Variation comes from hash3, not from a
 * random generator with state, so a repeated question about an unchanged day gives the same bytes.
 * The seeded day asked for last is kept under its own lock and handed out shared.
 */
#include "SimRecordings.h"

#include "SimEventScript.h"
#include "SimWire.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

// A pure mix of its three inputs, so a value depends on nothing but its arguments. Shifting a by
// 40 keeps its low 24 bits, so seeds that differ only above those give the same values. Callers
// cut several fields out of one result with shifts and remainders.
std::uint32_t hash3(std::uint32_t a, std::uint32_t b, std::uint64_t c)
{
    std::uint64_t x = (std::uint64_t(a) << 40) ^ (std::uint64_t(b) << 32) ^ c;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return std::uint32_t(x ^ (x >> 33));
}

} // namespace

// The timeline and the zone are held by reference and must outlive this object; the channel list
// is its own copy.
SimRecordings::SimRecordings(std::uint32_t seed, const Timeline& timeline, const SimZone& zone,
                             std::vector<ChannelSpec> channels)
    : m_seed(seed), m_timeline(timeline), m_zone(zone), m_channels(std::move(channels))
{
}

bool SimRecordings::isThermal(int channel) const
{
    // A channel outside the list counts as not thermal, which also keeps the index below in range;
    // thermalDay relies on this for its own check.
    if (channel < 0 || channel >= channelCount())
        return false;
    ChannelKind k = m_channels[std::size_t(channel)].kind;
    return k == ChannelKind::Thermal || k == ChannelKind::DualThermal;
}

// Takes the earliest of the channels' first recorded seconds. Zero doubles as "nothing found yet",
// so it is also the result when no channel has a recording.
std::int64_t SimRecordings::firstRecorded() const
{
    std::int64_t first = 0;
    for (int c = 0; c < channelCount(); ++c) {
        auto t = m_timeline.nextRecorded(c, m_timeline.firstRecorded());
        if (t && (first == 0 || *t < first))
            first = *t;
    }
    return first;
}

std::int64_t SimRecordings::lastRecorded() const
{
    std::int64_t last = 0;
    for (int c = 0; c < channelCount(); ++c) {
        // Looks back two days from the timeline's now, so a channel without recordings in that
        // time adds nothing. Zero means that none was found.
        auto spans = m_timeline.spans(c, m_timeline.now() - 2 * 86400, m_timeline.now());
        if (!spans.empty())
            last = std::max(last, spans.back().end);
    }
    return last;
}

std::vector<std::uint32_t> SimRecordings::dayMasks(int year, int month) const
{
    std::vector<std::uint32_t> masks(std::size_t(channelCount()), 0);
    const int days = daysInMonth(year, month);
    for (int d = 1; d <= days; ++d) {
        std::int64_t from = m_zone.dayStart(year, month, d);
        // The next day is reached in calendar seconds without a zone, so months and years roll
        // over (31 January gives 1 February), and dayStart then places it in UTC. A day on which
        // the clocks change thus gets its real length, which adding 86400 to `from` would miss.
        LocalTime next = civilFromSeconds(secondsFromCivil(LocalTime{year, month, d}) + 86400);
        std::int64_t to = m_zone.dayStart(next.year, next.month, next.day);
        for (int c = 0; c < channelCount(); ++c)
            if (m_timeline.hasRecording(c, from, to))
                masks[std::size_t(c)] |= 1u << (d - 1);
    }
    return masks;
}

std::vector<TimeMark> SimRecordings::timeMarks(int channel, std::int64_t from, std::int64_t to) const
{
    std::vector<TimeMark> marks;
    // Spans are cut to the asked range here, and the integer division places the frames within a
    // second: at 25 frames a second they lie at 0, 40, 80 ms, at 30 at 0, 33, 66 ms.
    for (const Span& s : m_timeline.spans(channel, from, to))
        for (std::int64_t second = std::max(s.start, from); second < std::min(s.end, to); ++second)
            for (int frame = 0; frame < m_fps; ++frame)
                marks.push_back({std::uint8_t(frame == 0 ? 1 : 2),
                    std::uint32_t((second - from) * 1000 + frame * 1000 / m_fps)});
    return marks;
}

// Drops the kept day, since it was built with the old counts. The counts themselves are written
// outside the lock; SimServer::start sets them before it accepts connections.
void SimRecordings::setSeededDay(int count, int userCount)
{
    {
        std::lock_guard guard(m_seededLock);
        m_seededBytes.reset();
    }
    m_seededCount = std::max(0, count);
    m_userCount = std::max(0, userCount);
}

std::shared_ptr<const std::vector<std::uint8_t>> SimRecordings::seededDay(
    std::int64_t from, std::int64_t to) const
{
    // Held while the day is built, so a second caller waits for the result and does not build it
    // again. A caller that still sends a replaced day keeps it alive through its shared pointer.
    std::lock_guard guard(m_seededLock);
    if (!m_seededBytes || m_seededFrom != from || m_seededTo != to) {
        m_seededBytes = std::make_shared<const std::vector<std::uint8_t>>(makeSeededDay(from, to));
        m_seededFrom = from;
        m_seededTo = to;
    }
    return m_seededBytes;
}

// Works in two passes, because a duration depends on whether the event is its channel's last,
// which is known only after the first pass has dealt out the channels.
std::vector<std::uint8_t> SimRecordings::makeSeededDay(std::int64_t from, std::int64_t to) const
{
    static const std::uint8_t kTypes[] = {1, 10, 11, 12, 255, 7}; // 7: a type no reader knows
    static const std::uint8_t kShapes[] = {0, 1, 2, 3, 4, 9};
    static const std::u16string kTexts[] = {u"", u"Door 1", u"T\u00fcr S\u00fcd \u2013 \u00c9tage 2",
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01", u"Zone A", u"\u6771\u53e3"};
    const int count = m_seededCount;
    const std::int64_t length = std::max<std::int64_t>(1, to - from);
    std::vector<std::uint16_t> numbers;
    for (const ChannelSpec& c : m_channels)
        numbers.push_back(std::uint16_t(c.id - 1));
    // Goes in last, so that numbers.size() - 1 is always its index and the remainder below can
    // pick among the real channels alone.
    numbers.push_back(600);

    std::vector<EventSpec> events(static_cast<std::size_t>(count));
    std::vector<int> lastOf(numbers.size(), -1);
    std::vector<std::size_t> keyOf(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint32_t r = hash3(m_seed, std::uint32_t(i), std::uint64_t(from));
        EventSpec& e = events[std::size_t(i)];
        // Spread over the day; every seventh shares the second before it.
        e.start = from + std::int64_t(i) * length / count;
        // Events 1, 8, 15 and so on take the start of the one before; i is at least 1 here, so
        // that one exists.
        if (i % 7 == 1)
            e.start = events[std::size_t(i - 1)].start;
        // Without channels (a setup file may list none) every event is a system one.
        const std::size_t key
            = i % 11 == 5 || numbers.size() == 1 ? numbers.size() - 1 : (r >> 3) % (numbers.size() - 1);
        keyOf[std::size_t(i)] = key;
        lastOf[key] = i;
        e.channel = numbers[key];
        // The type steps with i and the shape with i / 6, so 36 events in a row cover each pairing
        // of the two.
        e.type = kTypes[std::size_t(i) % 6];
        e.shape = kShapes[std::size_t(i / 6) % 6];
        e.code = std::uint16_t(i & 0xFFFF);
        e.subId = std::uint16_t((i >> 16) + (r >> 10) % 4);
        // Events of this type come at i = 4, 10, 16: the first gets the user count itself, one
        // past the last index, the next two an index inside the list. The max keeps the remainder
        // from dividing by zero when there are no users.
        if (e.type == 255)
            e.subId = std::uint16_t((i / 6) % 3 == 0 ? m_userCount : (r >> 10) % std::max(1, m_userCount));
        e.vId = std::uint16_t(r % 1000);
        e.active = std::uint8_t((r >> 13) & 1);
        e.x = float((r >> 14) % 50) / 100.0f;
        e.y = float((r >> 20) % 50) / 100.0f;
        e.w = e.h = 0.25f;
        e.text = kTexts[std::size_t(i / 2) % 6];
        // Events 1, 7 and 13 show the three cases in turn: equal temperatures, a rise to 30, and a
        // second value that is not a number.
        if (e.type == 10) {
            e.temperatureFrom = 20.5f;
            const int temperatureCase = (i / 6) % 3;
            e.temperatureTo = temperatureCase == 0 ? 20.5f : temperatureCase == 1 ? 30.0f : std::nanf("");
        }
    }
    // Durations: 0 or a few seconds, raised where the channel's last end lies later; each
    // channel's last event stays open (65535).
    std::vector<std::int64_t> lastEnd(numbers.size(), from);
    for (int i = 0; i < count; ++i) {
        EventSpec& e = events[std::size_t(i)];
        const std::size_t key = keyOf[std::size_t(i)];
        std::int64_t duration = i % 4 == 0 ? 0 : 1 + hash3(m_seed, std::uint32_t(i), 7) % 30;
        if (lastOf[key] == i)
            duration = 0xFFFF;
        // Keeps the ends of a channel ascending: if its last end is 130 and this event starts at
        // 100, a drawn duration of 5 becomes 30.
        duration = std::min<std::int64_t>(0xFFFF, std::max(duration, lastEnd[key] - e.start));
        e.duration = std::uint16_t(duration);
        lastEnd[key] = e.start + duration;
    }
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(count) * 128);
    for (const EventSpec& e : events) {
        const std::vector<std::uint8_t> rec = eventRecord(e);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

std::shared_ptr<const std::vector<std::uint8_t>> SimRecordings::dayEventBytes(
    int year, int month, int day) const
{
    const std::int64_t from = m_zone.dayStart(year, month, day);
    LocalTime next = civilFromSeconds(secondsFromCivil(LocalTime{year, month, day}) + 86400);
    const std::int64_t to = m_zone.dayStart(next.year, next.month, next.day);
    if (m_seededCount > 0)
        return seededDay(from, to);
    std::vector<EventSpec> events;
    for (int c = 0; c < channelCount(); ++c) {
        for (const Span& s : m_timeline.spans(c, from, to)) {
            // If the second before the span is recorded too, the span continues an earlier
            // recording and marks no start. The 60 s minimum leaves at least 30 s after the
            // event's start below, so a span of 70 s gives a duration of 40.
            if (m_timeline.isRecorded(c, s.start - 1) || s.end - s.start < 60)
                continue; // one event where each recording starts
            std::uint32_t r = hash3(m_seed, std::uint32_t(c), std::uint64_t(s.start));
            EventSpec e;
            e.start = s.start + 30;
            e.channel = std::uint16_t(m_channels[std::size_t(c)].id - 1);
            e.duration = std::uint16_t(std::min<std::int64_t>(s.end - e.start, 120));
            e.code = std::uint16_t(r % 1000);
            e.subId = std::uint16_t((r >> 10) % 4);
            e.active = 0;
            e.shape = std::uint8_t(1 + (r >> 12) % 4);
            e.x = float((r >> 14) % 50) / 100.0f;
            e.y = float((r >> 20) % 50) / 100.0f;
            e.w = e.h = 0.2f;
            if (isThermal(c)) {
                e.type = 10;
                e.temperatureFrom = 30.0f + float(r % 100) / 10.0f;
                e.temperatureTo = e.temperatureFrom + 5.0f;
            } else {
                static const std::uint8_t kTypes[] = {1, 1, 1, 11, 12, 255};
                e.type = kTypes[(r >> 24) % 6];
                e.vId = std::uint16_t(r % 500);
            }
            events.push_back(e);
        }
    }
    // The events were gathered channel by channel. A stable sort keeps channel order among equal
    // starts, so the bytes come out the same each time.
    std::stable_sort(events.begin(), events.end(),
                     [](const EventSpec& a, const EventSpec& b) { return a.start < b.start; });
    std::vector<std::uint8_t> out;
    for (const EventSpec& e : events) {
        std::vector<std::uint8_t> rec = eventRecord(e);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(out));
}

SimRecordings::ThermalSample SimRecordings::thermalSample(std::int64_t t, int item)
{
    const double phase = double(t % 86400) / 86400.0 * 6.283185307179586;
    // At t = 0 item 0 has a mean of 2500 and reaches from 2250 to 2750; item 2 takes this branch
    // and gets 5000 + 5900 = 10900, or 109 degrees. The extremes, -1650 and 11650, fit 16 bits.
    if (item >= 2) {
        // Beyond 0 .. 100 degrees both ways, in half degrees.
        const int mean = 5000 + int(std::lround(6500 * std::sin(phase + item) / 50.0)) * 50;
        return { std::int16_t(mean + 150), std::int16_t(mean - 150), std::int16_t(mean) };
    }
    const int mean = int(2500 + 800 * std::sin(phase + item) + item * 300);
    return { std::int16_t(mean + 250), std::int16_t(mean - 250), std::int16_t(mean) };
}

std::vector<std::uint8_t> SimRecordings::thermalDay(int channel, int year, int month, int day, int items) const
{
    if (!isThermal(channel))
        return {};
    items = std::clamp(items, 0, 64);
    const std::int64_t from = m_zone.dayStart(year, month, day);
    LocalTime next = civilFromSeconds(secondsFromCivil(LocalTime{year, month, day}) + 86400);
    const std::int64_t to = m_zone.dayStart(next.year, next.month, next.day);
    wire::Writer w;
    for (const Span& s : m_timeline.spans(channel, from, to)) {
        std::int64_t base = 0;
        bool haveBase = false;
        auto sample = [&](std::int64_t t) {
            if (t < s.start || t >= s.end)
                return;
            // Samples carry their distance from the base in one byte. With a base at second 0 the
            // sample at 250 still fits and the one at 260 brings a new base. A new span starts
            // with its own base too.
            if (!haveBase || t - base > 255) {
                base = t;
                haveBase = true;
                w.u8(0xFF).u8(0).i64(base);
            }
            for (int item = 0; item < items; ++item) {
                const ThermalSample v = thermalSample(t, item);
                w.u8(1).u8(0).u8(std::uint32_t(item)).u8(std::uint32_t(t - base));
                w.u16(std::uint16_t(v.highest)).u16(std::uint16_t(v.lowest)).u16(std::uint16_t(v.mean));
            }
        };
        // Starts on the step at or before the span, and the lambda drops what lies outside it. A
        // span that begins at :23 loses :20 but still gets :25.
        for (std::int64_t t = s.start - s.start % kThermalStepS; t < s.end; t += kThermalStepS) {
            sample(t);
            // Each minute also holds gaps of 5 s and of 6 s: 20, 25, 30, 36, 40.
            if (t % 60 == 20)
                sample(t + kShortGapS);
            else if (t % 60 == 30)
                sample(t + kShortGapS + 1);
        }
    }
    return w.take();
}

} // namespace sim
