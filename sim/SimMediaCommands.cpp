/*
 * Reads the textual descriptions of channel formats and recorded format changes, and carries out
 * control lines on a running media server. The parsers fill a local value and assign it to the
 * caller's only after every check has passed. Control lines reuse those same parsers, so they
 * accept the same format texts as the specs do. Channels are counted from 1 in text and from 0
 * towards the server, and the conversion happens here.
 */
#include "SimMediaCommands.h"

#include "media/MediaLoop.h"
#include "media/SimPacket.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace sim
{
namespace
{
// An empty part in the middle is kept, but a trailing separator adds none: "h264:" gives one part,
// and an empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

bool toInt(const std::string& text, long long& out)
{
    // Twelve characters always fit a long long, so overflow cannot arise.
    if (text.empty() || text.size() > 12)
        return false;
    std::size_t used = 0;
    try {
        // stoll throws on text that does not begin with a number, and stops quietly at trailing
        // text; the comparison with the length refuses "12x".
        out = std::stoll(text, &used);
    } catch (...) {
        return false;
    }
    return used == text.size();
}
} // namespace

bool parseFormat(const std::string& text, ChannelFormat& format)
{
    const auto parts = split(text, ':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    ChannelFormat f;
    if (parts[0] == "mpeg4")
        f.codec = VideoCodec::Mpeg4;
    else if (parts[0] == "h264")
        f.codec = VideoCodec::H264;
    else if (parts[0] == "hevc")
        f.codec = VideoCodec::Hevc;
    else if (parts[0] == "unknown") {
        // The stream is still H.264; only the codec byte announced for it differs.
        f.codec = VideoCodec::H264;
        f.unknownCodecByte = kUnknownCodecByte;
    } else
        return false;
    const auto size = split(parts[1], 'x');
    long long w = 0, h = 0;
    // Both sides must be even and lie between 16 and 4096, which also makes the later casts to 16
    // bits lossless.
    if (size.size() != 2 || !toInt(size[0], w) || !toInt(size[1], h) || w < 16 || h < 16 || w > 4096
        || h > 4096 || w % 2 || h % 2)
        return false;
    // Looks for the lowest resolution code that stands for exactly this size; 0 means that there
    // is none.
    f.resolutionCode = 0;
    for (int code = 1; code < 256; ++code) {
        int cw = 0, ch = 0;
        if (resolutionSize(std::uint8_t(code), cw, ch) && cw == w && ch == h) {
            f.resolutionCode = std::uint8_t(code);
            break;
        }
    }
    // The size is given either by code or by explicit width and height, never both; the explicit
    // pair stays 0 when a code was found.
    f.width = f.resolutionCode ? 0 : std::uint16_t(w);
    f.height = f.resolutionCode ? 0 : std::uint16_t(h);
    f.audio = AudioCodec::None;
    if (parts.size() == 3) {
        if (parts[2] == "mulaw")
            f.audio = AudioCodec::Mulaw;
        else if (parts[2] == "alaw")
            f.audio = AudioCodec::Alaw;
        else if (parts[2] == "aac")
            f.audio = AudioCodec::Aac;
        else if (parts[2] == "aac48" || parts[2] == "aac48raw") {
            // Both names select 48 kHz stereo, and only "aac48raw" sets the raw flag as well.
            f.audio = AudioCodec::Aac;
            f.aacStereo48k = true;
            f.aacRaw = parts[2] == "aac48raw";
        }
        else if (parts[2] != "none")
            return false;
    }
    format = f;
    return true;
}

bool applyFormatSpec(const std::string& spec, int channels, std::vector<ChannelFormat>& formats)
{
    // Only the first colon separates the channel, since the format has colons of its own:
    // "2:h264:640x480" leaves "h264:640x480".
    const std::size_t colon = spec.find(':');
    if (colon == std::string::npos || channels <= 0)
        return false;
    ChannelFormat f;
    if (!parseFormat(spec.substr(colon + 1), f))
        return false;
    const std::string which = spec.substr(0, colon);
    long long id = 0;
    if (which != "all" && (!toInt(which, id) || id < 1 || id > channels))
        return false;
    // Fills the list up to the channel count first, so that the index below exists and channels
    // not named keep their defaults. This comes after the checks, so a bad spec does not grow the
    // list.
    for (int i = int(formats.size()); i < channels; ++i)
        formats.push_back(defaultChannelFormat(i));
    if (which == "all")
        for (auto& each : formats)
            each = f;
    else
        formats[std::size_t(id - 1)] = f;
    return true;
}

bool parseRecordChange(const std::string& spec, SimOptions::RecordChange& change)
{
    // Cuts at the first two colons only and leaves the rest to parseFormat. "3:-60:h264:640x480"
    // gives channel 2, the time -60 and the format "h264:640x480".
    const std::size_t first = spec.find(':');
    const std::size_t second = first == std::string::npos ? first : spec.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    long long id = 0, at = 0;
    SimOptions::RecordChange c;
    const std::string when = spec.substr(first + 1, second - first - 1);
    if (!toInt(spec.substr(0, first), id) || id < 1 || id > 512 || !toInt(when, at)
        || !parseFormat(spec.substr(second + 1), c.format))
        return false;
    c.channel = int(id - 1);
    // The sign is kept as a flag and the seconds as a positive amount: -60 means 60 seconds before
    // the start, while 0 or more is taken as a time as it stands.
    c.beforeStart = at < 0;
    c.second = c.beforeStart ? -at : at;
    change = c;
    return true;
}

bool applyRecordChange(MediaServer& media, const SimOptions::RecordChange& change, std::int64_t startUtc, std::string* error)
{
    // Only here does the relative form become a time: with startUtc 1000000 and 60 seconds before
    // the start, the change lies at 999940.
    return media.setRecordedChange(change.channel, change.beforeStart ? startUtc - change.second : change.second,
        change.format, error);
}

std::string runMediaCommand(MediaServer& media, const std::string& line, std::int64_t startUtc)
{
    std::istringstream words(line);
    std::string verb, channelText;
    words >> verb >> channelText;
    static const char* const verbs[]
        = { "stall", "drop", "video-lost", "audio-stopped", "format", "marks", "thermal", "raw-fault", "record-change" };
    bool known = false;
    for (const char* v : verbs)
        known = known || verb == v;
    // An empty answer tells the caller that the line is no media command, so it can be offered
    // elsewhere; each known verb answers with "ok" or a reason.
    if (!known)
        return {};
    long long id = 0;
    // The check comes before any verb is handled, so the branches below can rely on a valid index.
    if (!toInt(channelText, id) || id < 1 || id > media.channelCount())
        return "bad channel";
    const int index = int(id - 1);
    std::string a;
    words >> a;
    long long n = 0;
    if (verb == "stall") {
        if (!toInt(a, n) || n < 0 || n > 600000)
            return "stall CH MS";
        media.stall(index, int(n));
    } else if (verb == "drop") {
        if (a == "clean")
            media.drop(index, DropKind::Clean);
        else if (a == "mid")
            media.drop(index, DropKind::MidPacket);
        else if (a == "oversized")
            media.drop(index, DropKind::OversizedLength);
        else
            return "drop CH clean|mid|oversized";
    } else if (verb == "video-lost" || verb == "audio-stopped") {
        if (a != "on" && a != "off")
            return verb + " CH on|off";
        if (verb == "video-lost")
            media.setVideoLost(index, a == "on");
        else
            media.setAudioStopped(index, a == "on");
    } else if (verb == "thermal" || verb == "raw-fault") {
        const auto loop = media.loop(index);
        // A channel without a loop is refused along with those that are neither raw thermal nor
        // equipped with a thermal sensor.
        if (!loop || (!isRawThermal(loop->format.codec) && !loop->format.thermalSensor))
            return "not a thermal channel";
        // Changes are made on a copy, so the settings not named carry over and nothing reaches the
        // channel until changeFormat is called.
        ChannelFormat f = loop->format;
        std::string error;
        if (verb == "raw-fault") {
            // raw-fault CH KIND: the raw frames of the next frame on.
            static const std::pair<const char*, RawFault> kinds[] = { { "none", RawFault::None },
                { "short", RawFault::Short }, { "long", RawFault::Long }, { "odd", RawFault::Odd },
                { "mismatched", RawFault::Mismatched } };
            const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return a == k.first; });
            if (kind == std::end(kinds))
                return "raw-fault CH none|short|long|odd|mismatched";
            f.rawFault = kind->second;
            if (!media.changeFormat(index, f, &error))
                return error.empty() ? "raw-fault refused" : error;
            return "ok";
        }
        // thermal CH hot=T cold=T: the scene's spot temperatures from the next frame on.
        std::string b;
        words >> b;
        // The two words may come in either order, but both are needed: a missing one is empty, has
        // no "=", and ends in the usage text.
        for (const std::string* word : { &a, &b }) {
            const std::size_t eq = word->find('=');
            const std::string key = eq == std::string::npos ? std::string() : word->substr(0, eq);
            if (key != "hot" && key != "cold")
                return "thermal CH hot=T cold=T";
            double value = 0.0;
            try {
                std::size_t used = 0;
                value = std::stod(word->substr(eq + 1), &used);
                // The number must reach the end of the word: in "hot=36.5" stod uses 4 characters,
                // and 4 + 3 + 1 equals the length of 8.
                if (used + eq + 1 != word->size() || value < -273.0 || value > 380.0)
                    return "thermal CH hot=T cold=T";
            } catch (...) {
                return "thermal CH hot=T cold=T";
            }
            (key == "hot" ? f.thermalHot : f.thermalCold) = value;
        }
        if (!media.changeFormat(index, f, &error))
            return error.empty() ? "thermal refused" : error;
    } else if (verb == "record-change") {
        std::string formatText;
        words >> formatText;
        SimOptions::RecordChange change;
        // Joins the words into the colon form that parseRecordChange reads, so both notations obey
        // one set of rules.
        if (!parseRecordChange(channelText + ":" + a + ":" + formatText, change))
            return "record-change CH SECOND CODEC:WxH[:AUDIO]";
        std::string error;
        if (!applyRecordChange(media, change, startUtc, &error))
            return error.empty() ? "record-change refused" : error;
    } else if (verb == "format") {
        ChannelFormat f;
        if (!parseFormat(a, f))
            return "format CH CODEC:WxH[:AUDIO]";
        std::string error;
        if (!media.changeFormat(index, f, &error))
            return error.empty() ? "format refused" : error;
    } else {
        // Only "marks" is left here, as unknown verbs were turned away above. A new entry in the
        // verb list therefore needs its own branch, or it would be read as marks.
        long long v[4] = { 0, 0, 0, 0 };
        std::string b, c, d;
        words >> b >> c >> d;
        const std::string* texts[4] = { &a, &b, &c, &d };
        // A missing word is empty and fails in toInt, so all four values must be present, each
        // fitting one byte.
        for (int i = 0; i < 4; ++i)
            if (!toInt(*texts[i], v[i]) || v[i] < 0 || v[i] > 255)
                return "marks CH PRESET ROTATION FLAGS TILESTATE";
        media.setMarks(index,
            LiveMarks { std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2]), std::uint8_t(v[3]) });
    }
    return "ok";
}

} // namespace sim
