/*
 * Builds the byte records of the event feed and produces the steps that play them, either from a
 * script text or from a seeded generator. Both ways end in the same FeedStep values, whose bytes
 * come ready to send from the record builders at the top. Times are fixed when a step is made: the
 * script parser uses one nowUtc for the whole text, while the random feed takes a fresh one on
 * each call. The random feed keeps its generator state and its wait/send turn between calls, so
 * one object serves one sequence.
 */
#include "SimEventScript.h"

#include "SimWire.h"

#include "core/CFEncoding.h"

#include <cstdlib>
#include <sstream>

namespace sim {

std::vector<std::uint8_t> eventRecord(const EventSpec& e)
{
    // The fields must add up to 128 bytes: 24 up to the flag bytes, 16 zeros, 24 for six floats, 8
    // zeros and 56 for the text. Changing one width shifts everything after it.
    wire::Writer w;
    w.u8(0x45).u8(0x30).u8(e.type).u8(e.shape).u16(e.duration).u16(e.code);
    w.i64(e.start).u16(e.channel).u16(e.subId).u16(e.vId).u8(e.active).u8(0);
    w.zeros(16);
    w.f32(e.x).f32(e.y).f32(e.w).f32(e.h).f32(e.temperatureTo).f32(e.temperatureFrom);
    w.zeros(8);
    // 28 UTF-16 units fill the 56 bytes exactly; longer text is cut here, though the script parser
    // refuses it earlier.
    w.utf16Field(e.text.substr(0, 28), 56);
    return w.take();
}

std::vector<std::uint8_t> feedHeader(std::uint16_t value, std::uint8_t flags, std::uint8_t type)
{
    return wire::Writer().u16(value).u8(flags).u8(type).take();
}

std::vector<std::uint8_t> statusRecord(std::uint16_t channel, std::uint8_t flags)
{
    // A status has no body: channel and flags travel in the header itself, marked as type 0.
    return feedHeader(channel, flags, 0);
}

std::vector<std::uint8_t> eventMessage(const EventSpec& e)
{
    std::vector<std::uint8_t> out = feedHeader(0, 0, 1);
    std::vector<std::uint8_t> record = eventRecord(e);
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

std::vector<std::uint8_t> refreshNotice()
{
    return feedHeader(0, 0, 2);
}

namespace {

bool number(const std::string& s, long long& out)
{
    // Without this check an empty string would pass as 0, since strtoll stops at once on the
    // ending NUL.
    if (s.empty())
        return false;
    char* end = nullptr;
    // Base 0 reads the prefix: "0x10" is 16, and "010" is octal, so 8.
    out = std::strtoll(s.c_str(), &end, 0);
    return *end == 0;
}

bool timeValue(const std::string& s, std::int64_t nowUtc, std::int64_t& out)
{
    // The sign stays with the offset: "now-5" parses "-5" and gives nowUtc - 5, "now+5" parses
    // "+5", and a bare "now" skips the number.
    if (s.rfind("now", 0) == 0) {
        long long delta = 0;
        if (s.size() > 3 && !number(s.substr(3), delta))
            return false;
        out = nowUtc + delta;
        return true;
    }
    long long v = 0;
    if (!number(s, v))
        return false;
    out = v;
    return true;
}

// Words split at blanks; a double-quoted run keeps its blanks and "#" (the quotes are dropped);
// an unquoted "#" starts a comment.
bool splitWords(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        // This also ends the line in the middle of a word; what was gathered before the "#" still
        // counts as a word.
        if (c == '#' && !quoted)
            break;
        if (c == '"') {
            quoted = !quoted;
            // Marking the word here lets "" yield an empty word, and lets a quote open inside a
            // word, as in text="a b".
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    // An odd number of quotes leaves the last one open, which the caller reports as an error.
    return !quoted;
}

std::u16string utf16FromUtf8(const std::string& text)
{
    const std::string bytes = wideToUtf16Le(utf8ToWide(text));
    std::u16string out;
    // Joins each low byte with the high byte after it: 0x41 0x00 becomes 0x0041.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += char16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8);
    return out;
}

} // namespace

EventSpec floodEvent(int i, int channels, std::int64_t nowUtc)
{
    EventSpec e;
    e.channel = std::uint16_t(i % channels);
    e.start = nowUtc;
    // Code and subId together hold the full number, so a receiver can spot a lost or reordered
    // event: i = 65537 gives code 1 and subId 1.
    e.code = std::uint16_t(i & 0xFFFF);
    e.subId = std::uint16_t(i >> 16);
    const std::string number = "#" + std::to_string(i);
    e.text.assign(number.begin(), number.end());
    return e;
}

// The flags change after each full round of channels: with 4 channels, events 0 to 3 give 1, 4 to
// 7 give 3, and 8 gives 1 again.
std::uint8_t floodStatusFlags(int i, int channels)
{
    // 1 and 3 by turns: the lamp's "connected" and "recording", both asking for the stream.
    return std::uint8_t(1 + 2 * ((i / channels) % 2));
}

bool parseEventScript(const std::string& text, std::int64_t nowUtc, std::vector<FeedStep>& steps,
                      std::string* error)
{
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // Steps gather here and reach the caller only at the end, so a failing line leaves the
    // caller's list untouched.
    std::vector<FeedStep> out;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "event script line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> args;
        if (!splitWords(line, args))
            return fail("a quote is not closed");
        if (args.empty())
            continue;
        const std::string verb = args.front();
        args.erase(args.begin());
        long long a0 = 0, a1 = 0;
        if (verb == "wait") {
            if (args.size() != 1 || !number(args[0], a0) || a0 < 0)
                return fail("wait needs milliseconds");
            out.push_back({FeedStep::Wait, int(a0), {}});
        } else if (verb == "status") {
            if (args.size() != 2 || !number(args[1], a1) || a1 < 0 || a1 > 255)
                return fail("status needs a channel (or all) and flags");
            // 0xFFFF in the channel field addresses all channels, so "all" and 65535 produce the
            // same record.
            if (args[0] == "all")
                a0 = 0xFFFF;
            else if (!number(args[0], a0) || a0 < 0 || a0 > 0xFFFF)
                return fail("bad channel " + args[0]);
            out.push_back({FeedStep::Send, 0, statusRecord(std::uint16_t(a0), std::uint8_t(a1))});
        } else if (verb == "event") {
            EventSpec e;
            // An event without a start key happens now; the default of EventSpec would be 0, the
            // start of 1970.
            e.start = nowUtc;
            for (const std::string& a : args) {
                std::size_t eq = a.find('=');
                if (eq == std::string::npos)
                    return fail("expected key=value, got " + a);
                std::string key = a.substr(0, eq), value = a.substr(eq + 1);
                long long v = 0;
                if (key == "start") {
                    if (!timeValue(value, nowUtc, e.start))
                        return fail("bad start " + value);
                    continue;
                }
                if (key == "text") {
                    e.text = utf16FromUtf8(value);
                    if (e.text.size() > 28)
                        return fail("text longer than 28 UTF-16 units");
                    continue;
                }
                if (key == "x" || key == "y" || key == "w" || key == "h" || key == "from" || key == "to") {
                    float f = std::strtof(value.c_str(), nullptr);
                    (key == "x" ? e.x : key == "y" ? e.y : key == "w" ? e.w : key == "h" ? e.h
                                                    : key == "from" ? e.temperatureFrom
                                                                    : e.temperatureTo) = f;
                    continue;
                }
                // The limit follows the width of the target field, so the casts below cannot cut a
                // value: 255 for these three keys, 65535 for the others.
                const bool byte = key == "type" || key == "shape" || key == "active";
                if (!number(value, v) || v < 0 || v > (byte ? 0xFF : 0xFFFF))
                    return fail("bad value " + a);
                if (key == "type")
                    e.type = std::uint8_t(v);
                else if (key == "shape")
                    e.shape = std::uint8_t(v);
                else if (key == "channel")
                    e.channel = std::uint16_t(v);
                else if (key == "duration")
                    e.duration = std::uint16_t(v);
                else if (key == "code")
                    e.code = std::uint16_t(v);
                else if (key == "sub")
                    e.subId = std::uint16_t(v);
                else if (key == "vid")
                    e.vId = std::uint16_t(v);
                else if (key == "active")
                    e.active = std::uint8_t(v);
                else
                    return fail("unknown key " + key);
            }
            out.push_back({FeedStep::Send, 0, eventMessage(e)});
        } else if (verb == "flood") {
            // Stands as the channel count unless a second argument overwrites it.
            a1 = 4;
            if (args.empty() || args.size() > 2 || !number(args[0], a0) || a0 < 1 || a0 > 1'000'000
                || (args.size() == 2 && (!number(args[1], a1) || a1 < 1 || a1 > 0xFFFF)))
                return fail("flood needs a count (1 to 1000000) and optionally a channel count");
            std::vector<std::uint8_t> bytes;
            // Each round adds 4 + 128 bytes of event and 4 of status. The largest flood is thus
            // 136 million bytes, held in memory as one step.
            bytes.reserve(std::size_t(a0) * (4 + 128 + 4));
            for (int i = 0; i < int(a0); ++i) {
                const auto event = eventMessage(floodEvent(i, int(a1), nowUtc));
                const auto status = statusRecord(std::uint16_t(i % a1), floodStatusFlags(i, int(a1)));
                bytes.insert(bytes.end(), event.begin(), event.end());
                bytes.insert(bytes.end(), status.begin(), status.end());
            }
            out.push_back({FeedStep::Send, 0, std::move(bytes)});
        } else if (verb == "refresh") {
            out.push_back({FeedStep::Send, 0, refreshNotice()});
        } else if (verb == "header") {
            if (args.size() != 4)
                return fail("header needs four bytes");
            std::vector<std::uint8_t> bytes;
            for (const std::string& a : args) {
                if (!number(a, a0) || a0 < 0 || a0 > 255)
                    return fail("bad byte " + a);
                bytes.push_back(std::uint8_t(a0));
            }
            out.push_back({FeedStep::Send, 0, bytes});
        } else if (verb == "partial") {
            // 128 is refused because it would make a complete record.
            if (args.size() != 1 || !number(args[0], a0) || a0 < 0 || a0 >= 128)
                return fail("partial needs a byte count below 128");
            std::vector<std::uint8_t> bytes = eventMessage(EventSpec{});
            // Keeps the 4-byte header and cuts the record behind it: "partial 10" sends 14 of the
            // 132 bytes.
            bytes.resize(4 + std::size_t(a0));
            out.push_back({FeedStep::Send, 0, bytes});
        } else if (verb == "close") {
            out.push_back({FeedStep::Close, 0, {}});
        } else if (verb == "repeat") {
            out.push_back({FeedStep::Repeat, 0, {}});
        } else {
            return fail("unknown step " + verb);
        }
    }
    steps = std::move(out);
    return true;
}

// The generator must never hold 0, as it would then yield only zeros. The 32-bit seed cannot touch
// the upper half of the constant, so the state starts non-zero for any seed. An interval or
// channel count of 0 or less is replaced, which also keeps the remainders in next() from dividing
// by zero.
RandomFeed::RandomFeed(std::uint32_t seed, int meanIntervalMs, int channelCount)
    : m_state(0x853c49e6748fea9bULL ^ seed), m_meanMs(meanIntervalMs > 0 ? meanIntervalMs : 1000),
      m_channels(channelCount > 0 ? channelCount : 1)
{
}

std::uint32_t RandomFeed::draw()
{
    // xorshift64*: the same numbers on every platform, unlike the standard distributions.
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    // The upper half of the product is returned, as its bits are better mixed than the low ones;
    // the multiplication wraps by design.
    return std::uint32_t((m_state * 0x2545F4914F6CDD1DULL) >> 32);
}

FeedStep RandomFeed::next(std::int64_t nowUtc)
{
    // Steps alternate, and as the flag starts out true, the first call yields a wait and the
    // second a send.
    m_pendingWait = !m_pendingWait;
    // Spreads the pause around the mean: 1000 gives 500 to 1499 ms.
    if (!m_pendingWait)
        return {FeedStep::Wait, int(m_meanMs / 2 + draw() % std::uint32_t(m_meanMs)), {}};
    // Of ten values, 0 to 2 give a status, 3 a refresh notice and 4 to 9 an event.
    std::uint32_t r = draw() % 10;
    if (r < 3)
        return {FeedStep::Send, 0, statusRecord(std::uint16_t(draw() % m_channels), std::uint8_t(draw() % 4))};
    if (r < 4)
        return {FeedStep::Send, 0, refreshNotice()};
    static const std::uint8_t kTypes[] = {1, 10, 11, 12, 255};
    static const std::uint8_t kShapes[] = {1, 2, 3, 4};
    EventSpec e;
    // Each field spends a draw, so adding, removing or moving one changes everything a seed yields
    // afterwards.
    e.type = kTypes[draw() % 5];
    e.shape = kShapes[draw() % 4];
    e.channel = std::uint16_t(draw() % m_channels);
    // Starts up to 4 seconds in the past, never in the future.
    e.start = nowUtc - std::int64_t(draw() % 5);
    // Closed events of a few seconds: events left open (65535) would stay on the tiles for good.
    e.duration = std::uint16_t(kRandomEventShortest + draw() % (kRandomEventLongest - kRandomEventShortest + 1));
    e.code = std::uint16_t(draw() % 100);
    e.subId = std::uint16_t(draw() % 4);
    e.vId = std::uint16_t(draw() % 1000);
    e.active = std::uint8_t(draw() % 2);
    // Position reaches at most 0.59 and size 0.39, so the shape ends by 0.98 and stays within a
    // picture of width and height 1.
    e.x = float(draw() % 60) / 100.0f;
    e.y = float(draw() % 60) / 100.0f;
    e.w = 0.1f + float(draw() % 30) / 100.0f;
    e.h = 0.1f + float(draw() % 30) / 100.0f;
    // Only type 10 carries temperatures: from 20.0 to 39.9, with the upper one at most 4.9 above
    // the lower.
    if (e.type == 10) {
        e.temperatureFrom = 20.0f + float(draw() % 200) / 10.0f;
        e.temperatureTo = e.temperatureFrom + float(draw() % 50) / 10.0f;
    }
    return {FeedStep::Send, 0, eventMessage(e)};
}

} // namespace sim
