/*
 * Plays the PTZ side of the server: who holds a channel, its presets and tour, and a camera whose
 * position is worked out from speed and elapsed time. One serve() call handles one connection:
 * header, session id, a first reply, one eight-byte command and its answer, if it has one. Channel
 * state and the recorded traffic are shared between calls under m_mutex. record() and presetText()
 * take that mutex themselves, so serve() gives it up before it sends, reads or calls them. The
 * getters return copies, and runCommand() changes the state from text lines.
 */
#include "SimPtz.h"

#include "SimWire.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace sim {

namespace {

constexpr int kDone = 301;
constexpr int kNotDone = 300;
constexpr int kOccupied = 304;
// Degrees per second at full speed; zoom steps per second.
constexpr double kPanRate = 40.0, kTiltRate = 30.0, kZoomRate = 2.0;

// The value travels as its low 16 bits, so -1 goes out as 0xFFFF. The record is eight bytes long,
// like the occupied reply in serve().
std::vector<std::uint8_t> replyRecord(int code, int value = 0)
{
    wire::Writer w;
    w.u16(std::uint32_t(code)).u16(std::uint32_t(std::uint16_t(value))).zeros(4);
    return w.data();
}

// Low byte first: U+2603 becomes 03 26.
std::vector<std::uint8_t> utf16Bytes(const std::u16string& text)
{
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        out.push_back(std::uint8_t(c & 0xFF));
        out.push_back(std::uint8_t(c >> 8));
    }
    return out;
}

std::u16string fromAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string number(int n) { return fromAscii(std::to_string(n)); }

// Reads the "YES : - : 0005 : 0010 : 1/10, 2/20" line.
std::optional<SimPtz::Tour> parseTourLine(const std::u16string& line)
{
    std::vector<std::string> fields;
    std::string ascii(line.begin(), line.end());
    // Splits at " : " with its blanks, so the example line gives "YES", "-", "0005", "0010" and
    // "1/10, 2/20", and from them s = 5, f = 10 and the steps 1/10 and 2/20.
    for (std::size_t start = 0;;) {
        const std::size_t at = ascii.find(" : ", start);
        fields.push_back(ascii.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + 3;
    }
    // The steps field may be absent, which gives a tour without steps; the second field is not
    // looked at.
    if (fields.size() < 4 || (fields[0] != "YES" && fields[0] != "NO"))
        return std::nullopt;
    SimPtz::Tour tour;
    tour.enabled = fields[0] == "YES";
    tour.s = std::atoi(fields[2].c_str());
    tour.f = std::atoi(fields[3].c_str());
    std::stringstream steps(fields.size() > 4 ? fields[4] : "");
    for (std::string step; std::getline(steps, step, ',');) {
        int preset = 0, seconds = 0;
        // The blank at the start of the format skips the one after a comma. A step that does not
        // read as two numbers is left out and the rest are kept.
        if (std::sscanf(step.c_str(), " %d/%d", &preset, &seconds) == 2)
            tour.steps.push_back({preset, seconds});
    }
    return tour;
}

} // namespace

bool SimPtz::isPtz(const ChannelSpec& channel) { return channel.kind == ChannelKind::Ptz; }

SimPtz::SimPtz(const SetupContent& setup, SimRequestLog& log, SimFaults& faults, int stallMs)
    : m_setup(setup), m_log(log), m_faults(faults), m_stallMs(stallMs)
{
    // One entry per setup channel, PTZ or not, so the wire's channel number indexes m_channels
    // directly.
    m_channels.resize(setup.channels.size());
    for (std::size_t i = 0; i < setup.channels.size(); ++i) {
        Channel& ch = m_channels[i];
        ch.ptz = isPtz(setup.channels[i]);
        if (!ch.ptz)
            continue;
        // Titles at the edges of the text form: a colon, a leading blank, none, beyond ASCII.
        ch.presets = {{1, u"Gate"}, {2, u"Yard: North"}, {3, u" Dock"}, {5, u""}, {7, u"T\u00fcr \u2603"}};
        ch.tour = Tour{true, 0, 0, {{1, 10}, {2, 25}}};
        // Gives the presets distinct places: number 1 is pan -40, tilt 0, zoom 2; number 3 is pan
        // 0, tilt -10, zoom 4.
        for (const Preset& p : ch.presets)
            ch.stored[p.number] = Camera{double(p.number * 20 - 60), double(p.number % 3 * 10 - 10), 1.0 + p.number % 4};
        ch.moved = std::chrono::steady_clock::now();
    }
}

bool SimPtz::record(int connection, int channel, bool fromClient, const void* data, std::size_t n)
{
    WireRecord r;
    r.timeMs = m_log.elapsedMs();
    r.connection = connection;
    r.channel = channel;
    r.fromClient = fromClient;
    r.bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + n);
    std::lock_guard lock(m_mutex);
    m_wire.push_back(std::move(r));
    return true;
}

// Moves the camera by its present speeds for the time since the last call. Speeds are thousandths
// of full speed: a pan speed of 500 held for 2 seconds adds 0.5 * 40 * 2 = 40 degrees. Call it
// before changing a speed, or the new speed is applied to time already passed. The caller holds
// m_mutex.
void SimPtz::advance(Channel& ch)
{
    const auto now = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(now - ch.moved).count();
    ch.moved = now;
    Camera& c = ch.camera;
    c.pan = std::clamp(c.pan + c.panSpeed / 1000.0 * kPanRate * dt, -180.0, 180.0);
    c.tilt = std::clamp(c.tilt + c.tiltSpeed / 1000.0 * kTiltRate * dt, -90.0, 90.0);
    c.zoom = std::clamp(c.zoom + c.zoomSpeed / 1000.0 * kZoomRate * dt, 1.0, 10.0);
}

// Commands 203, 204 and 209 speak of presets by list position, so the order must be predictable.
// The stable sort keeps presets that share a number in the order they had.
void SimPtz::sortPresets(Channel& ch)
{
    std::stable_sort(ch.presets.begin(), ch.presets.end(),
                     [](const Preset& a, const Preset& b) { return a.number < b.number; });
}

// Also frees the channel when its holder has been idle too long, so it needs m_mutex and changes
// state. Session 0 means nobody holds it. Negative sessions, set by hold(), and the kServerHolder
// index are exempt from the idle limit.
bool SimPtz::heldByOther(Channel& ch, int sessionId)
{
    Holder& h = ch.holder;
    if (h.session != 0 && h.index != kServerHolder && h.session > 0 &&
        std::chrono::steady_clock::now() - h.lastSeen > std::chrono::seconds(m_idleSeconds.load()))
        h = Holder{}; // idle too long
    return h.session != 0 && h.session != sessionId;
}

// Writes one item per line: "P2:Yard: North" for a preset, then the tour as "EY" or "EN", "S0",
// "F0" and steps such as "T1/10". A title may hold a colon itself, so the number ends at the first
// one.
std::u16string SimPtz::presetText(int channel) const
{
    std::lock_guard lock(m_mutex);
    const Channel& ch = m_channels.at(std::size_t(channel));
    std::u16string text;
    for (const Preset& p : ch.presets)
        text += u"P" + number(p.number) + u":" + p.title + u"\n";
    if (ch.tour) {
        text += ch.tour->enabled ? u"EY\n" : u"EN\n";
        text += u"S" + number(ch.tour->s) + u"\nF" + number(ch.tour->f) + u"\n";
        for (const Step& s : ch.tour->steps)
            text += u"T" + number(s.preset) + u"/" + number(s.seconds) + u"\n";
    }
    return text;
}

void SimPtz::serve(SimSocket& socket, int connection, const std::array<std::uint8_t, 4>& header)
{
    const int channel = header[2];
    record(connection, channel, true, header.data(), 4);
    std::uint8_t idBytes[4];
    LogEntry entry;
    entry.timeMs = m_log.elapsedMs();
    entry.connection = connection;
    entry.role = Role::Fresh;
    entry.header = header;
    if (!socket.receiveExact(idBytes, 4, 5000)) {
        entry.note = "ptz: no session id";
        m_log.add(entry);
        return;
    }
    record(connection, channel, true, idBytes, 4);
    const int sessionId = wire::i32At(idBytes, 0);
    entry.body.assign(idBytes, idBytes + 4);
    // Records before sending, so wire() also lists a reply whose sending failed.
    auto send = [&](const std::vector<std::uint8_t>& bytes) {
        record(connection, channel, false, bytes.data(), bytes.size());
        return socket.sendAll(bytes);
    };

    const Fault fault = m_faults.take(64);
    if (fault == Fault::Refuse) {
        entry.note = "ptz: refused (fault knob)";
        m_log.add(entry);
        return;
    }
    // A stall only delays: the exchange then goes on as usual.
    if (fault == Fault::Stall)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_stallMs));
    if (fault == Fault::CloseMidRecord) {
        // Three bytes of an eight-byte record leave the client waiting for the rest.
        send({0, 0, 0});
        entry.note = "ptz: closed mid-record (fault knob)";
        m_log.add(entry);
        return;
    }

    bool known = channel < int(m_channels.size());
    int holderIndex = 0;
    bool held = false;
    {
        std::lock_guard lock(m_mutex);
        if (known && m_channels[std::size_t(channel)].ptz) {
            Channel& ch = m_channels[std::size_t(channel)];
            // Must run before the index is read, since it may clear an idle holder.
            held = heldByOther(ch, sessionId);
            holderIndex = ch.holder.index;
            // Any request under the holder's own session id restarts its idle time.
            if (!held && sessionId != 0 && ch.holder.session == sessionId)
                ch.holder.lastSeen = std::chrono::steady_clock::now();
        } else {
            known = false;
        }
    }
    if (!known) {
        m_log.fault(connection, 0, Role::Fresh, header, "ptz request for a channel without PTZ");
        return;
    }
    if (held) {
        // Takes the place of the plain 0 reply and names the holder's index in its last two bytes.
        wire::Writer w;
        w.u16(kOccupied).u8(127).u8(0).u8(0).u8(1).u16(std::uint32_t(std::uint16_t(holderIndex)));
        send(w.data());
        // A list connection (flag 1) still gets its answer.
        if (header[3] != 1) {
            entry.note = "ptz: occupied by " + std::to_string(holderIndex);
            m_log.add(entry);
            return;
        }
    } else {
        send(replyRecord(0));
    }

    std::uint8_t cmd[8];
    if (!socket.receiveExact(cmd, 8, 5000)) {
        entry.note = "ptz: no command";
        m_log.add(entry);
        return;
    }
    record(connection, channel, true, cmd, 8);
    entry.body.insert(entry.body.end(), cmd, cmd + 8);
    const int code = wire::u16At(cmd, 0);
    // Parameters are signed so that speeds can point either way: 0xFE0C is -500.
    const int p1 = std::int16_t(wire::u16At(cmd, 2));
    const int p2 = std::int16_t(wire::u16At(cmd, 4));
    entry.note = "ptz " + std::to_string(code) + " " + std::to_string(p1) + " " + std::to_string(p2);

    // Reads a four-byte length in bytes, then UTF-16 text low byte first. A length below 0 or
    // above 65536 fails; a length of 0 gives empty text. The pair loop ignores an odd last byte.
    auto readText = [&](std::u16string& text) {
        std::uint8_t len[4];
        if (!socket.receiveExact(len, 4, 5000))
            return false;
        record(connection, channel, true, len, 4);
        const std::int32_t n = wire::i32At(len, 0);
        if (n < 0 || n > 65536)
            return false;
        std::vector<std::uint8_t> bytes(std::size_t(n), 0);
        if (n > 0 && !socket.receiveExact(bytes.data(), bytes.size(), 5000))
            return false;
        record(connection, channel, true, bytes.data(), bytes.size());
        entry.body.insert(entry.body.end(), len, len + 4);
        entry.body.insert(entry.body.end(), bytes.begin(), bytes.end());
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
        return true;
    };
    // The record's value announces the byte count of the text that follows. The oversized fault
    // acts only here, so it shows on commands 201 and 208 alone.
    auto sendText = [&](std::vector<std::uint8_t> bytes) {
        if (fault == Fault::Oversized) { // announce more than is sent, then close
            send(replyRecord(0, 32767));
            bytes.resize(bytes.size() / 2);
            send(bytes);
            return;
        }
        send(replyRecord(0, int(bytes.size())));
        send(bytes);
    };
    // Refused changes are answered with 300 just like a bad index or an unreadable tour, even when
    // the request itself was fine.
    auto confirm = [&](bool done) { send(replyRecord(done && !m_refuseChanges ? kDone : kNotDone)); };

    // Held through the switch except where a case unlocks first, which it must do before any send
    // or readText(): both call record(), and a slow client would keep other connections waiting.
    std::unique_lock lock(m_mutex);
    Channel& ch = m_channels[std::size_t(channel)];
    // Settles the position under the old speeds before a command changes them or stores the place.
    advance(ch);
    switch (code) {
    // A new login gets the next session id and becomes the holder; header[1] is the index that
    // others are then told in the occupied reply.
    case 1: {
        const int id = m_nextSession++;
        ch.holder = Holder{id, header[1], std::chrono::steady_clock::now()};
        lock.unlock();
        wire::Writer w;
        w.i32(id);
        send(w.data());
        entry.note += " -> session " + std::to_string(id);
        break;
    }
    case 2:
        // Only the holder gives the channel up, but the camera stops in either case.
        if (ch.holder.session == sessionId)
            ch.holder = Holder{};
        ch.camera.panSpeed = ch.camera.tiltSpeed = ch.camera.zoomSpeed = 0;
        break;
    case 102:
        ch.camera.panSpeed = p1;
        ch.camera.tiltSpeed = p2;
        // A camera steered by hand no longer stands at a preset, so 209 answers -1 until the next
        // recall.
        ch.camera.current = -1;
        break;
    case 103:
        ch.camera.zoomSpeed = p1;
        ch.camera.current = -1;
        break;
    case 104: {
        Camera c = ch.camera;
        // Stored without speeds, so a recalled camera stands still. This sets a position only; the
        // titled list is left as it is.
        c.panSpeed = c.tiltSpeed = c.zoomSpeed = 0;
        ch.stored[p1] = c;
        break;
    }
    // Jumps to the stored place at once; a number with nothing stored is ignored. The stored copy
    // brings its own old current value, so that is reset and looked up again as a list position:
    // preset 5 of the initial list is position 3. A place without a titled preset stays -1.
    case 105:
        if (auto it = ch.stored.find(p1); it != ch.stored.end()) {
            ch.camera = it->second;
            ch.camera.panSpeed = ch.camera.tiltSpeed = ch.camera.zoomSpeed = 0;
            ch.camera.current = -1;
            for (std::size_t i = 0; i < ch.presets.size(); ++i)
                if (ch.presets[i].number == p1)
                    ch.camera.current = int(i);
        }
        break;
    // Number and title each end in a tab: "1", tab, "Gate", tab, "2" and so on.
    case 201: {
        std::u16string text;
        for (const Preset& p : ch.presets)
            text += number(p.number) + u"\t" + p.title + u"\t";
        lock.unlock();
        sendText(utf16Bytes(text));
        break;
    }
    case 202:
    case 203:
    case 205: {
        // The text may take seconds to arrive, so it is read unlocked; the list can change
        // meanwhile, and positions are checked only after locking again.
        lock.unlock();
        std::u16string text;
        if (!readText(text))
            break;
        lock.lock();
        bool done = true;
        if (code == 202) {
            if (!m_refuseChanges) {
                // p2 is the new preset's number and its place is where the camera stands now. A
                // number already in use is not replaced in the list, but its stored place is.
                ch.presets.push_back({p2, text});
                ch.stored[p2] = ch.camera;
            }
        } else if (code == 203) {
            // p1 is a position in the sorted list, not a preset number; p2 is the number the entry
            // gets.
            done = p1 >= 0 && p1 < int(ch.presets.size());
            if (done && !m_refuseChanges)
                ch.presets[std::size_t(p1)] = {p2, text};
        } else {
            const auto tour = parseTourLine(text);
            done = tour.has_value();
            if (done && !m_refuseChanges)
                ch.tour = tour;
        }
        sortPresets(ch);
        lock.unlock();
        confirm(done);
        break;
    }
    case 204: {
        const bool done = p1 >= 0 && p1 < int(ch.presets.size());
        if (done && !m_refuseChanges)
            ch.presets.erase(ch.presets.begin() + p1);
        lock.unlock();
        confirm(done);
        break;
    }
    // Acknowledged with 0 and without any change of state.
    case 206:
    case 207:
        lock.unlock();
        send(replyRecord(0));
        break;
    case 208: {
        // Copied while locked, as setRawText() may replace it. Without raw bytes, or with an empty
        // set, the text is generated from the presets and tour.
        std::vector<std::uint8_t> bytes = ch.rawText ? *ch.rawText : std::vector<std::uint8_t>{};
        lock.unlock();
        if (bytes.empty())
            bytes = utf16Bytes(presetText(channel));
        sendText(std::move(bytes));
        break;
    }
    case 209: {
        const int current = ch.camera.current;
        lock.unlock();
        // No preset, -1, arrives as 0xFFFF.
        send(replyRecord(0, current));
        break;
    }
    default:
        break;
    }
    // Cases without a reply still hold the lock here, the others have released it; unlocking a
    // unique_lock that owns nothing throws.
    if (lock.owns_lock())
        lock.unlock();
    m_log.add(entry);
}

std::vector<SimPtz::WireRecord> SimPtz::wire() const
{
    std::lock_guard lock(m_mutex);
    return m_wire;
}

// Keeps what followed the header and session id of each connection, one entry per read. Adding a
// preset titled "A" gives three: the 8-byte command, the 4-byte length and 2 bytes of text.
std::vector<std::vector<std::uint8_t>> SimPtz::clientBytes(int channel) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::vector<std::uint8_t>> out;
    std::map<int, int> seen; // connection -> client records so far
    for (const WireRecord& r : m_wire) {
        if (!r.fromClient || r.channel != channel)
            continue;
        if (seen[r.connection]++ < 2)
            continue; // header and session id
        out.push_back(r.bytes);
    }
    return out;
}

std::vector<SimPtz::Preset> SimPtz::presets(int channel) const
{
    std::lock_guard lock(m_mutex);
    return m_channels.at(std::size_t(channel)).presets;
}

std::optional<SimPtz::Tour> SimPtz::tour(int channel) const
{
    std::lock_guard lock(m_mutex);
    return m_channels.at(std::size_t(channel)).tour;
}

SimPtz::Camera SimPtz::camera(int channel) const
{
    std::lock_guard lock(m_mutex);
    // Works on a copy, so asking for the position leaves the channel's own camera and clock
    // untouched. An index out of range throws, as in the other getters.
    Channel copy = m_channels.at(std::size_t(channel));
    const_cast<SimPtz*>(this)->advance(copy);
    return copy.camera;
}

int SimPtz::holderSession(int channel) const
{
    std::lock_guard lock(m_mutex);
    return m_channels.at(std::size_t(channel)).holder.session;
}

// A negative index frees the channel, whoever holds it; any other replaces the present holder.
void SimPtz::hold(int channel, int holderIndex)
{
    std::lock_guard lock(m_mutex);
    if (channel < 0 || channel >= int(m_channels.size()))
        return;
    Holder& h = m_channels[std::size_t(channel)].holder;
    // A hold from outside never idles out (negative id).
    h = holderIndex < 0 ? Holder{} : Holder{-1, holderIndex, std::chrono::steady_clock::now()};
}

void SimPtz::setRawText(int channel, std::vector<std::uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    if (channel >= 0 && channel < int(m_channels.size()))
        m_channels[std::size_t(channel)].rawText = std::move(bytes);
}

// Returns "ok", a usage text when a number is missing, or an empty string for a verb that is not
// handled here.
std::string SimPtz::runCommand(const std::string& line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "ptz-hold") {
        int channel = -1, index = -1;
        if (!(words >> channel >> index))
            return "ptz-hold CH INDEX (CH a channel index, INDEX a login's session index or 255)";
        hold(channel, index);
        return "ok";
    }
    if (verb == "ptz-free") {
        int channel = -1;
        if (!(words >> channel))
            return "ptz-free CH";
        hold(channel, -1);
        return "ok";
    }
    if (verb == "ptz-refuse-changes") {
        std::string on;
        words >> on;
        // Any word but "on", or none, lets changes through again.
        setRefuseChanges(on == "on");
        return "ok";
    }
    return {};
}

} // namespace sim
