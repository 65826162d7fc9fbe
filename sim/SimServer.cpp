/*
 * Runs the simulated server: start loads the zone and the setup, opens the ports and builds the
 * helpers, and then accept threads give each connection a thread of its own. In serve the first
 * four-byte header settles what the connection is: a login keeps it open for a series of commands,
 * an event channel makes it a feed, and other known codes are served as a single request, a PTZ
 * session or a stream. Before a reply is built its planned fault is taken from m_faults, and the
 * handler then bends the reply to match. Connections, logins and feeds are shared under m_mutex,
 * which is not held while threads are joined or replies are sent. stop raises m_stopping, wakes
 * the sleepers, shuts the sockets and joins the threads, in that order.
 */
#include "SimServer.h"

#include "SimCipher.h"
#include "SimEventScript.h"
#include "SimMediaCommands.h"
#include "SimPng.h"
#include "SimWire.h"

#include "platform/ThreadName.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <poll.h>
#include <sys/socket.h>

namespace sim {

using Header = std::array<std::uint8_t, 4>;

// Shared by the list in the server and by the connection's own thread, so it lives until both have
// let go. The thread sets `finished` as its last act, which tells reapFinished that a join will
// not block for long.
struct SimServer::Connection {
    int id = 0;
    int port = 0;
    SimSocket socket;
    std::thread thread;
    std::atomic<bool> finished{false};
    Role role = Role::Unknown;
};

// Lets other threads send on a connection that belongs to the feed's thread. The plain pointer is
// valid until close; the mutex keeps messages whole and makes close wait for a send that is under
// way.
struct SimServer::Feed {
    Connection* connection = nullptr;
    std::mutex sendMutex;
    bool closed = false; // set when the feed's thread lets go of the connection
    bool send(const std::vector<std::uint8_t>& bytes)
    {
        std::lock_guard lock(sendMutex);
        return !closed && connection->socket.sendAll(bytes);
    }
    void close()
    {
        std::lock_guard lock(sendMutex);
        closed = true;
    }
};

namespace {
// Thermal cameras stream the thermal scene: single ones as raw frames of their sensor's size,
// dual ones as 320 x 240 H.264 showing it, each frame followed by a raw sensor packet. A PTZ
// camera's picture is encoded again whenever it turns: small, so that is quick.
ChannelFormat channelFormatOfKind(const ChannelSpec& spec, ChannelFormat format)
{
    // A PTZ or thermal kind overrides the format handed in; the default format passes through for
    // the remaining kinds.
    if (spec.kind == ChannelKind::Ptz)
        return ChannelFormat { VideoCodec::H264, 8, 0, 0, AudioCodec::None }; // 352 x 288
    const bool small = hasSmallSensor(spec);
    if (spec.kind == ChannelKind::Thermal)
        return ChannelFormat { small ? VideoCodec::RawThermal80 : VideoCodec::RawThermal160, 0, 0, 0, AudioCodec::None };
    if (spec.kind == ChannelKind::DualThermal)
        return ChannelFormat { VideoCodec::XarDual, 34, 0, 0, AudioCodec::None };
    return format;
}


// A 4-byte length field, then the user name and the password in 128 bytes each: 260 bytes after
// the header.
constexpr std::size_t kLoginBodyBytes = 4 + 128 + 128;
constexpr std::int64_t kEarliestTime = -62'135'596'800; // 0001-01-01 00:00 UTC
constexpr std::int64_t kLatestTime = 253'402'300'799; // 9999-12-31 23:59:59 UTC
constexpr std::size_t kMaxSetupFileBytes = 16u << 20;

std::string describeUtc(std::int64_t t)
{
    LocalTime u = civilFromSeconds(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", u.year, u.month, u.day, u.hour, u.minute,
                  u.second);
    return buf;
}

// The setup file's check trailer: per byte lane (offset modulo 4) a sum from 255, complemented.
std::array<std::uint8_t, 4> fileTrailer(const std::vector<std::uint8_t>& data)
{
    // Worked through for a file of the two bytes 1 and 2: lane 0 wraps from 255 to 0 and gives
    // 255, lane 1 becomes 1 and gives 254, and the two untouched lanes give 0.
    std::array<std::uint8_t, 4> sums{255, 255, 255, 255};
    for (std::size_t i = 0; i < data.size(); ++i)
        sums[i % 4] = std::uint8_t(sums[i % 4] + data[i]);
    for (auto& s : sums)
        s = std::uint8_t(~s);
    return sums;
}

// A half of a date range: broken-down server-local time with 255 in byte 7.
void putLocalHalf(wire::Writer& w, const LocalTime& t)
{
    // Eight bytes in all. The 255 at the end is the same mark by which recordingRange and
    // spansOrMarks recognise a broken-down time in a request.
    w.u16(std::uint32_t(t.year)).u8(std::uint32_t(t.month)).u8(std::uint32_t(t.day));
    w.u8(std::uint32_t(t.hour)).u8(std::uint32_t(t.minute)).u8(std::uint32_t(t.second)).u8(255);
}

// A "trickle" or "edge" fault for the reply being sent, while it lives.
class TrickleScope
{
public:
    TrickleScope(SimSocket& socket, Fault fault, const SimOptions& options)
        : m_socket(socket)
    {
        m_socket.setTricklePause(fault == Fault::Trickle ? options.trickleMs : 0);
        m_socket.setEdgePause(fault == Fault::Edge ? options.edgeMs : 0);
    }
    // Clears both pauses, so that a later reply on the same socket goes out at normal speed again.
    ~TrickleScope()
    {
        m_socket.setTricklePause(0);
        m_socket.setEdgePause(0);
    }
    // A copy would clear the pauses when it died, while the reply was still being sent.
    TrickleScope(const TrickleScope&) = delete;
    TrickleScope& operator=(const TrickleScope&) = delete;

private:
    SimSocket& m_socket;
};

// Peeks without blocking, so bytes the client did send stay in the socket. An end of stream or an
// error counts as closed; while unread bytes wait, the answer is no.
bool peerClosed(SimSocket& s)
{
    if (!s.waitReadable(0))
        return false;
    char b;
    return ::recv(s.fd(), &b, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

} // namespace

SimServer::SimServer(SimOptions options) : m_options(std::move(options)) {}

SimServer::~SimServer()
{
    stop();
}

// A configured time is a starting point, not a frozen clock: it moves on with the log's elapsed
// time.
std::int64_t SimServer::nowUtc() const
{
    return m_startUtc + m_log.elapsedMs() / 1000;
}

// The order matters. Ports are opened before the setup is built, because the setup names the real
// server port; recordings, PTZ and media need the setup's channels; the accept threads come last,
// when what they serve exists. On failure after the cameras have been created, stop undoes what
// was begun. Calling it while the server runs does nothing and returns true.
bool SimServer::start(std::string* error)
{
    if (m_started)
        return true;
    if (!SimZone::load(m_options.zone, m_zone, error))
        return false;
    m_startUtc = m_options.now ? m_options.now : std::int64_t(std::time(nullptr));

    SetupContent fromFile;
    if (!m_options.setupFile.empty()) {
        std::ifstream in(m_options.setupFile, std::ios::binary);
        std::vector<std::uint8_t> bytes;
        if (in)
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && bytes.empty()) {
            if (error)
                *error = "cannot read the setup file " + m_options.setupFile;
            return false;
        }
        if (bytes.size() > kMaxSetupFileBytes) {
            if (error)
                *error = "setup file too large: " + m_options.setupFile;
            return false;
        }
        if (!readSetup(bytes, clientDecipher(), fromFile, error))
            return false;
        // The file's port counts only where the options leave it at -1 and the file names
        // something other than 3300. If it stays at -1, no second listener is opened and the login
        // port serves everything.
        if (m_options.serverPort == -1 && fromFile.serverPort != 3300)
            m_options.serverPort = fromFile.serverPort;
    }

    if (!m_loginListener.listen(m_options.loginPort, error))
        return false;
    m_loginPort = m_loginListener.port();
    m_serverPort = m_loginPort;
    if (m_options.serverPort >= 0 && m_options.serverPort != m_loginPort) {
        if (!m_serverListener.listen(m_options.serverPort, error)) {
            // Nothing else runs yet at this point, so closing the first listener is all there is
            // to undo.
            m_loginListener.shutdown();
            return false;
        }
        m_serverPort = m_serverListener.port();
    }

    m_cameras = std::make_unique<SimCameras>(m_log);
    if (m_options.setupFile.empty()
        && !m_cameras->start(m_options.channels, "admin", "camera", m_options.cameraBasicOnly, error)) {
        stop();
        return false;
    }
    m_setup = m_options.setupFile.empty() ? buildSetup(m_options, m_serverPort, clientEncipher()) : fromFile;
    // The recordings and the media server refer to this timeline, so it has to be made before
    // them, and the gaps go in before anything is derived from it.
    m_timeline = std::make_unique<Timeline>(m_options.seed, int(m_setup.channels.size()), m_startUtc);
    for (const SimOptions::Gap& gap : m_options.gaps)
        m_timeline->addGap(gap.channel, m_startUtc - gap.secondsAgo, gap.seconds);
    m_recordings = std::make_unique<SimRecordings>(m_options.seed, *m_timeline, m_zone, m_setup.channels);
    m_recordings->setFramesPerSecond(m_options.mediaOptions.fps);
    m_recordings->setSeededDay(m_options.dayEventCount, int(m_setup.users.size()));
    m_ptz = std::make_unique<SimPtz>(m_setup, m_log, m_faults, m_options.stallMs);
    if (m_options.media) {
        // Formats given in the options win for the first channels, the rest follow from the
        // channel's kind, and the resize drops formats beyond the last channel.
        std::vector<ChannelFormat> formats = m_options.formats;
        for (std::size_t i = formats.size(); i < m_setup.channels.size(); ++i)
            formats.push_back(channelFormatOfKind(m_setup.channels[i], defaultChannelFormat(int(i))));
        formats.resize(m_setup.channels.size());
        for (std::size_t i = 0; i < formats.size(); ++i) {
            if (m_setup.channels[i].kind == ChannelKind::DualThermal) {
                formats[i].thermalSensor = true;
                formats[i].smallSensor = hasSmallSensor(m_setup.channels[i]);
            }
        }
        m_media = std::make_unique<MediaServer>(*m_timeline, m_options.mediaOptions);
        if (!m_media->prepare(formats, error)) {
            stop();
            return false;
        }
        for (std::size_t i = 0; i < m_setup.channels.size(); ++i) {
            const ChannelKind kind = m_setup.channels[i].kind;
            m_media->setThermal(int(i), kind == ChannelKind::Thermal || kind == ChannelKind::DualThermal);
            if (i < m_options.recordedRotation.size())
                m_media->setRecordedRotation(int(i), m_options.recordedRotation[i]);
        }
        for (const SimOptions::RecordChange& change : m_options.recordChanges)
            if (!applyRecordChange(*m_media, change, m_startUtc, error)) {
                stop();
                return false;
            }
        // Empty entries differ from any view, so the call below makes a picture for each PTZ
        // channel before the first client can ask for one.
        m_shownViews.assign(m_setup.channels.size(), std::nullopt);
        if (!showPtzViews(error)) {
            stop();
            return false;
        }
    }
    // Parsed here so that a wrong script stops the start; the steps are thrown away, since their
    // times would belong to the start and not to the feed.
    if (!m_options.eventScript.empty()) {
        std::vector<FeedStep> steps;
        std::ifstream in(m_options.eventScript);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && text.empty()) {
            if (error)
                *error = "cannot read the event script " + m_options.eventScript;
            stop();
            return false;
        }
        if (!parseEventScript(text, m_startUtc, steps, error)) {
            stop();
            return false;
        }
        m_options.eventScript = text; // kept as text: each feed plays it with its own "now"
    }
    if (!m_options.logFile.empty() && !m_log.openFile(m_options.logFile, error)) {
        stop();
        return false;
    }

    // Must be false before the threads exist, because their loops end as soon as they see it true.
    m_stopping = false;
    m_started = true;
    m_acceptThreads.emplace_back([this] { acceptLoop(&m_loginListener); });
    if (m_serverPort != m_loginPort)
        m_acceptThreads.emplace_back([this] { acceptLoop(&m_serverListener); });
    // After start this is the one thread that calls showPtzViews, so m_shownViews needs no lock.
    // The loop ends when stop cuts the pause short.
    if (m_media)
        m_acceptThreads.emplace_back([this] {
            platform::setCurrentThreadName(L"Sim:PtzCamera");
            while (pause(kPtzFollowMs))
                showPtzViews(nullptr);
        });
    return true;
}

bool SimServer::showPtzViews(std::string* error)
{
    for (std::size_t i = 0; i < m_setup.channels.size(); ++i) {
        if (!SimPtz::isPtz(m_setup.channels[i]))
            continue;
        const SimPtz::Camera camera = m_ptz->camera(int(i));
        // Rounding to whole degrees and tenths of zoom decides when a new picture is due: a pan
        // from 12.1 to 12.4 changes nothing, a zoom from 1.04 to 1.06 goes from 10 to 11.
        const PtzView view { int(std::lround(camera.pan)), int(std::lround(camera.tilt)),
            int(std::lround(camera.zoom * 10)) };
        if (m_shownViews[i] == view)
            continue;
        if (!m_media->setPtzView(int(i), view, error))
            return false;
        // Noted only after the media server has taken the view, so a failed one is tried again in
        // the next round.
        m_shownViews[i] = view;
    }
    return true;
}

// Can be called repeatedly, and on a server that is only half started: threads are joined if
// joinable, and the cameras are stopped if they exist.
void SimServer::stop()
{
    {
        // The flag is set under the mutex that pause waits with; otherwise it could change between
        // a sleeper's test and its wait, and the wake-up would be lost.
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopCv.notify_all();
    m_loginListener.shutdown();
    m_serverListener.shutdown();
    if (m_cameras)
        m_cameras->stop();
    // Joined before the connections are collected, so no accept thread can add another one
    // afterwards.
    for (std::thread& t : m_acceptThreads)
        if (t.joinable())
            t.join();
    m_acceptThreads.clear();
    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(m_mutex);
        // Shutting the socket wakes a thread blocked in a receive or a send, which then leaves its
        // handler.
        for (auto& c : m_connections)
            c->socket.shutdownBoth();
        connections.swap(m_connections);
    }
    // Joined without m_mutex: threads on their way out still take it to remove their login or
    // feed, and would wait for ever if it were held here.
    for (auto& c : connections)
        if (c->thread.joinable())
            c->thread.join();
    m_started = false;
}

// True after the full time, false as soon as the server stops, also when it was stopping already.
// Callers use a false result as the order to give up.
bool SimServer::pause(int ms)
{
    std::unique_lock lock(m_stopMutex);
    return !m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

void SimServer::acceptLoop(SimListener* listener)
{
    platform::setCurrentThreadName(L"Sim:Accept");
    const int port = listener->port();
    while (!m_stopping) {
        SimSocket socket = listener->accept();
        // A failed accept is retried after a short pause, so a lasting error such as too many open
        // files does not spin the thread.
        if (!socket.isOpen()) {
            if (m_stopping)
                break;
            pause(10);
            continue;
        }
        // Comes before the lock, because reapFinished takes the same mutex, which cannot be locked
        // twice by one thread.
        reapFinished();
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            break;
        auto c = std::make_shared<Connection>();
        c->id = m_nextConnection++;
        c->port = port;
        c->socket = std::move(socket);
        m_connections.push_back(c);
        // Started and assigned under m_mutex. Even a thread that finishes at once cannot be reaped
        // before `thread` holds it, since the reaper needs the same lock. The captured pointer
        // keeps the connection alive for as long as the thread runs.
        c->thread = std::thread([this, c] {
            platform::setCurrentThreadName(L"Sim:Conn");
            serve(*c);
            // Tells the client at once that the connection is over; the object itself waits in the
            // list until the next accept or stop.
            c->socket.shutdownBoth();
            c->finished = true;
        });
    }
}

void SimServer::reapFinished()
{
    std::list<std::shared_ptr<Connection>> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->finished) {
                done.push_back(*it);
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock, so that other connections are not held up by a thread that is just
    // ending.
    for (auto& c : done)
        c->thread.join();
}

void SimServer::logRequest(Connection& c, const Header& h, std::vector<std::uint8_t> body, std::string note)
{
    LogEntry e;
    e.connection = c.id;
    e.port = c.port;
    e.role = c.role;
    e.header = h;
    e.body = std::move(body);
    e.note = std::move(note);
    m_log.add(std::move(e));
}

// Reads exactly `length` bytes or logs a fault and returns false; the caller must then leave
// without an answer. The buffer gets its full size before the read, so lengths sent by a client
// are bounded before they come here.
bool SimServer::readBody(Connection& c, const Header& h, std::vector<std::uint8_t>& body, std::size_t length)
{
    body.resize(length);
    if (c.socket.receiveExact(body.data(), length, m_options.idleTimeoutMs))
        return true;
    m_log.fault(c.id, c.port, c.role, h, "request body cut short (" + std::to_string(length) + " bytes expected)");
    return false;
}

// Only notes the fault: the request is served all the same, and a test finds the mismatch in the
// log.
void SimServer::checkSession(Connection& c, const Header& h)
{
    if (!isLiveSession(h[1]))
        m_log.fault(c.id, c.port, c.role, h,
                    "session byte " + std::to_string(h[1]) + " does not belong to a live login");
}

std::vector<int> SimServer::liveSessions() const
{
    std::lock_guard lock(m_mutex);
    std::vector<int> out;
    // One number per login, so a user with two sessions appears twice.
    for (const auto& [connection, user] : m_logins)
        out.push_back(user);
    std::sort(out.begin(), out.end());
    return out;
}

bool SimServer::isLiveSession(int session) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_logins.begin(), m_logins.end(), [&](const auto& l) { return l.second == session; });
}

void SimServer::serve(Connection& c)
{
    Header h{};
    if (!c.socket.receiveExact(h.data(), 4, m_options.idleTimeoutMs)) {
        if (!m_stopping)
            m_log.fault(c.id, c.port, c.role, h, "connection closed or idle before its first header");
        return;
    }
    const std::uint8_t code = h[0];
    // Peeks first, so that a fault of another kind is left for the handler to take. A refusal here
    // closes the connection without a byte; a refused login is left out because it still gets its
    // four-byte answer.
    if (code != kLogin && m_faults.peek(code) == Fault::Refuse) {
        m_faults.take(code);
        c.role = code == kEventChannel ? Role::Event : Role::Fresh;
        logRequest(c, h, {}, "refused (fault knob)");
        return;
    }
    switch (code) {
    case kLogin:
        c.role = Role::Command;
        serveCommand(c, h);
        return;
    case kEventChannel:
        c.role = Role::Event;
        serveEventFeed(c, h);
        return;
    case kQuery:
    case kRecordingRange:
    case kRecordingSpans:
    case kTimeMarks:
    case kAnalyzerText:
    case kDayData:
        c.role = Role::Fresh;
        serveOneShot(c, h);
        return;
    case kPtz:
        c.role = Role::Fresh;
        checkSession(c, h);
        m_ptz->serve(c.socket, c.id, h);
        return;
    case kLiveOrSetup: // first request on a fresh connection: a live stream
    case kFrame:
    case kPlayback:
    case kPreview:
        c.role = Role::Fresh;
        serveStream(c, h);
        return;
    // Codes that belong on a logged-in connection are told apart from unknown ones in the log; in
    // both cases the connection closes unanswered.
    default:
        c.role = Role::Fresh;
        m_log.fault(c.id, c.port, c.role, h,
                    code == kChannelStates || code == kTimeZone || code == kVersion
                        ? "request " + std::to_string(code) + " outside a logged-in command connection"
                        : "unknown request code " + std::to_string(code));
        return;
    }
}

// ---- command connection ------------------------------------------------------------------------

void SimServer::serveCommand(Connection& c, const Header& login)
{
    std::vector<std::uint8_t> body;
    if (!readBody(c, login, body, kLoginBodyBytes))
        return;
    const std::string userId = wire::textField(body.data() + 4, 128);
    const std::string password = wire::textField(body.data() + 132, 128);
    // Logged as a fault below if it is not 16, but the login goes on, as it does with an
    // unexpected header.
    const std::int32_t lengthField = wire::i32At(body.data(), 0);
    // The password is not kept in the log.
    std::vector<std::uint8_t> logged(body.begin(), body.begin() + 132);
    if (login != Header{0, 0, 0, 0} || lengthField != 16)
        m_log.fault(c.id, c.port, c.role, login, "login header or length field not as expected");

    const Fault fault = m_faults.take(kLogin);
    // A user's number is its position in the setup text; unlisted users count on after them and
    // so never match a session byte the client can send.
    int user = -1;
    const UserSpec* spec = nullptr;
    // Listed users come first and the search stops at the first match. With three listed users,
    // the first unlisted one has i = 3 and becomes number 1003, which no single byte can hold.
    for (std::size_t i = 0; i < m_setup.users.size() + m_options.unlistedUsers.size() && !spec; ++i) {
        const UserSpec& u = i < m_setup.users.size() ? m_setup.users[i]
                                                     : m_options.unlistedUsers[i - m_setup.users.size()];
        if (u.id == userId) {
            user = i < m_setup.users.size() ? int(i) : int(1000 + i);
            spec = &u;
        }
    }
    // Byte 1 is set when name and password match, byte 2 when the user's session limit is reached.
    // So 0 1 0 0 is a login, 0 1 1 0 means already connected, and all zeros means refused.
    std::uint8_t answer[4] = {0, 0, 0, 0};
    std::string note;
    if (fault == Fault::Refuse) {
        note = "login refused (fault knob)";
    } else if (!spec || spec->password != password) {
        note = !spec ? "login refused: unknown user " + userId : "login refused: wrong password for " + userId;
    } else {
        // One lock spans the clearing of dead sessions, the count and the entry of the new one, so
        // two logins at the same moment cannot both take the last free session.
        std::lock_guard lock(m_mutex);
        // A session whose client has hung up no longer counts, though its thread has not read the
        // end yet: a client that disconnects and logs in again at once is no second session.
        for (auto it = m_logins.begin(); it != m_logins.end();) {
            auto conn = std::find_if(m_connections.begin(), m_connections.end(),
                [&](const auto& other) { return other->id == it->first; });
            // Asks without waiting whether the peer has closed its side; POLLRDHUP reports that
            // even while unread bytes are queued. The descriptor stays valid during the call
            // because reaping needs the lock held here. An entry whose connection is no longer
            // listed is left alone.
            pollfd p{conn == m_connections.end() ? -1 : (*conn)->socket.fd(), POLLRDHUP, 0};
            const bool hungUp = it->first != c.id && p.fd >= 0 && ::poll(&p, 1, 0) == 1
                && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
            it = hungUp ? m_logins.erase(it) : std::next(it);
        }
        int live = int(std::count_if(m_logins.begin(), m_logins.end(), [&](const auto& l) { return l.second == user; }));
        answer[1] = 1;
        if (live >= spec->maxSessions) {
            answer[2] = 1; // already connected
            note = "login refused: " + userId + " already connected";
        } else {
            m_logins[c.id] = user;
            note = "login accepted: " + userId + " is session " + std::to_string(user);
        }
    }
    logRequest(c, login, logged, note);
    // Optional so that the pauses can end right after the login answer; the loop below makes a new
    // scope for each request.
    std::optional<TrickleScope> trickle(std::in_place, c.socket, fault, m_options);
    if (fault == Fault::Stall && !pause(m_options.stallMs))
        return;
    if (fault == Fault::CloseMidRecord) {
        c.socket.sendAll(answer, 2);
        return;
    }
    bool loggedIn = answer[1] == 1 && answer[2] == 0 && fault != Fault::Refuse;
    // A refused login and a failed send end alike: the entry is removed, if there was one, and the
    // connection closes.
    if (!c.socket.sendAll(answer, 4) || !loggedIn) {
        std::lock_guard lock(m_mutex);
        m_logins.erase(c.id);
        return;
    }

    trickle.reset();
    for (;;) {
        Header h{};
        if (!c.socket.receiveExact(h.data(), 4))
            break;
        // Taken once per request and passed down, so a fault planned for this code is used up by
        // this reply.
        const Fault f = m_faults.take(h[0]);
        const TrickleScope replyTrickle(c.socket, f, m_options);
        // Logged only; the request is still served by its code.
        if (h[1] != 0 || h[2] != 0 || h[3] != 0)
            m_log.fault(c.id, c.port, c.role, h, "command connection request with bytes 1 to 3 not zero");
        bool keep = true;
        switch (h[0]) {
        case kLiveOrSetup: // on the logged-in command connection: the setup file
            logRequest(c, h, {}, "setup file");
            if (f == Fault::Refuse)
                keep = false;
            else
                sendSetupFile(c, f);
            break;
        case kVersion: {
            logRequest(c, h, {}, "server version");
            std::vector<std::uint8_t> v(m_options.version, m_options.version + 4);
            // The 4 tells reply how long the first record is, so a cut answer consists of two
            // bytes.
            keep = f != Fault::Refuse && reply(c, v, f, 4);
            break;
        }
        case kChannelStates:
            logRequest(c, h, {}, "channel states");
            if (f == Fault::Refuse)
                keep = false;
            else
                sendChannelStates(c, f);
            break;
        case kTimeZone:
            logRequest(c, h, {}, "time zone");
            if (f == Fault::Refuse)
                keep = false;
            else
                sendZone(c, f);
            break;
        default:
            m_log.fault(c.id, c.port, c.role, h, "request " + std::to_string(h[0]) + " is not served on the command connection");
            keep = false;
        }
        // After a reply that was cut short or announced a wrong length, the client can no longer
        // tell where the next one begins, so the connection ends here.
        if (!keep || f == Fault::CloseMidRecord || f == Fault::Oversized)
            break;
    }
    // Frees the session for the next login, however the loop ended.
    std::lock_guard lock(m_mutex);
    m_logins.erase(c.id);
}

// Handles the two faults that work alike for simple replies: a stall before the first byte, and a
// cut inside the first record. Faults that alter the content are already in `bytes`, and a refusal
// is dealt with by the caller or in serve.
bool SimServer::reply(Connection& c, const std::vector<std::uint8_t>& bytes, Fault fault,
                      std::size_t firstRecordBytes)
{
    if (fault == Fault::Stall && !pause(m_options.stallMs))
        return false;
    if (fault == Fault::CloseMidRecord) {
        // Half the first record, at least one byte and never more than there is: for a record of 8
        // bytes, 4 are sent.
        c.socket.sendAll(bytes.data(), std::min(bytes.size(), std::max<std::size_t>(firstRecordBytes / 2, 1)));
        return false;
    }
    return c.socket.sendAll(bytes);
}

// Sends a length, the bytes of the setup and the four-byte trailer. It does not use reply, since a
// cut has to fall in the middle of the data and not in the length.
void SimServer::sendSetupFile(Connection& c, Fault fault)
{
    const std::vector<std::uint8_t>& data = m_setup.bytes;
    std::array<std::uint8_t, 4> trailer = fileTrailer(data);
    // The exclusive or with a non-zero value always changes the byte, so this one lane is sure to
    // fail the client's check.
    if (fault == Fault::BadTrailer)
        trailer[0] = std::uint8_t(trailer[0] ^ 0x5A);
    wire::Writer w;
    // An oversized length is followed by the real data without a trailer; the command loop then
    // closes the connection, so the client waits for bytes that never come.
    w.u32(fault == Fault::Oversized ? 0xFFFFFFF0u : std::uint32_t(data.size()));
    if (fault == Fault::Stall && !pause(m_options.stallMs))
        return;
    if (fault == Fault::CloseMidRecord) {
        w.bytes(data.data(), data.size() / 2);
        c.socket.sendAll(w.data());
        return;
    }
    w.bytes(data);
    if (fault != Fault::Oversized)
        w.bytes(trailer.data(), 4);
    c.socket.sendAll(w.data());
}

// Explicit states from the options are sent as they are, even if their number differs from the
// channels; without them each channel of the setup gets the one common state.
void SimServer::sendChannelStates(Connection& c, Fault fault)
{
    std::vector<std::uint8_t> states = m_options.channelStates;
    if (states.empty())
        states.assign(m_setup.channels.size(), m_options.channelState);
    // Three more states than the list has, to show how the client treats channels it does not
    // know.
    if (fault == Fault::ChannelOutOfRange)
        states.insert(states.end(), 3, m_options.channelState);
    wire::Writer w;
    std::uint32_t count = fault == Fault::Oversized ? 0xFFFF : std::uint32_t(states.size());
    w.u8(0).u8(0).u16(count);
    for (std::uint8_t s : states)
        w.u8(0).u8(0).u8(s).u8(0);
    reply(c, w.data(), fault, 8);
}

std::vector<std::uint8_t> SimServer::zoneBlock() const
{
    // Based on the start time and not on the running clock, so the block stays the same for the
    // whole run.
    int year = civilFromSeconds(m_startUtc).year;
    return m_zone.block(year - 5, year + 6);
}

void SimServer::sendZone(Connection& c, Fault fault)
{
    std::vector<std::uint8_t> block = zoneBlock();
    wire::Writer w;
    w.zeros(4).i32(fault == Fault::Oversized ? 0x7FFFFFFF : std::int32_t(block.size())).bytes(block);
    // Cut here and not in reply, so that the 8-byte head arrives whole and the block breaks off
    // halfway.
    if (fault == Fault::CloseMidRecord) {
        c.socket.sendAll(w.data().data(), 8 + block.size() / 2);
        return;
    }
    reply(c, w.data(), fault, 8);
}

// ---- event feed ----------------------------------------------------------------------------------

void SimServer::serveEventFeed(Connection& c, const Header& h)
{
    logRequest(c, h, {}, "event feed");
    checkSession(c, h);
    auto feed = std::make_shared<Feed>();
    feed->connection = &c;
    {
        // Registered before any fault or script is played, so a broadcast reaches the feed from
        // the start and waitForFeeds can see it.
        std::lock_guard lock(m_mutex);
        m_feeds.push_back(feed);
    }
    m_feedsChanged.notify_all();
    // A broadcast may still hold the feed after this; it must no longer reach the connection.
    auto unregister = [&] {
        {
            std::lock_guard lock(m_mutex);
            m_feeds.remove(feed);
        }
        // Waits for a broadcast that is just sending. After that Feed::send returns false without
        // touching the connection, which may then go away.
        feed->close();
        m_feedsChanged.notify_all();
    };

    const Fault fault = m_faults.take(kEventChannel);
    if (fault == Fault::CloseMidRecord) {
        std::vector<std::uint8_t> partial = eventMessage(EventSpec{});
        // Keeps the 4 bytes in front and half of the 128-byte record.
        partial.resize(4 + 64);
        feed->send(partial);
        unregister();
        return;
    }
    // Sends a status and an event for channel numbers far beyond the setup, and then goes on as a
    // normal feed.
    if (fault == Fault::ChannelOutOfRange) {
        EventSpec e;
        e.channel = 600;
        e.start = nowUtc();
        feed->send(statusRecord(60000, 1));
        feed->send(eventMessage(e));
    }
    if (fault == Fault::EndlessList) {
        // A flood without pauses: the client must keep up or drop the feed, never pile it up.
        std::vector<std::uint8_t> burst;
        for (int i = 0; i < 256; ++i) {
            // Cycles through the channels; the max avoids a remainder by zero when the setup has
            // none.
            auto s = statusRecord(std::uint16_t(i % std::max<std::size_t>(1, m_setup.channels.size())), 0);
            burst.insert(burst.end(), s.begin(), s.end());
        }
        while (!m_stopping && feed->send(burst)) {
        }
        unregister();
        return;
    }

    bool closedByScript = false;
    // Plays one step and returns false when the feed should end, be it by the script, a stop, a
    // failed send or a client that has gone.
    auto play = [&](const FeedStep& step) {
        switch (step.kind) {
        case FeedStep::Wait:
            // Sleeps in slices of at most 20 ms, so that a client closing during a long wait is
            // noticed soon: a wait of 50 ms becomes 20, 20 and 10.
            for (int waited = 0; waited < step.waitMs; waited += 20)
                if (!pause(std::min(20, step.waitMs - waited)) || peerClosed(c.socket))
                    return false;
            return true;
        case FeedStep::Send:
            return feed->send(step.bytes);
        case FeedStep::Close:
            closedByScript = true;
            return false;
        case FeedStep::Repeat:
            return true;
        }
        return true;
    };
    if (!m_options.eventScript.empty()) {
        std::vector<FeedStep> steps;
        // Parsed anew for each feed, with the time at which it begins. Errors are not reported,
        // because start has already accepted this text.
        parseEventScript(m_options.eventScript, nowUtc(), steps, nullptr);
        bool going = true;
        // Only a Repeat in the last place starts the script over; in other places play passes over
        // it.
        bool repeats = !steps.empty() && steps.back().kind == FeedStep::Repeat;
        do {
            for (const FeedStep& step : steps)
                if (!(going = play(step)))
                    break;
        } while (going && repeats && !m_stopping);
    } else if (m_options.randomEventsMs > 0) {
        // The connection number is added to the seed, so feeds differ from one another but can be
        // reproduced when clients connect in the same order.
        RandomFeed random(m_options.seed + std::uint32_t(c.id), m_options.randomEventsMs,
                          int(m_setup.channels.size()));
        while (!m_stopping && play(random.next(nowUtc()))) {
        }
    }
    if (!closedByScript) {
        // A quiet feed stays open until the client closes it.
        while (!m_stopping && !peerClosed(c.socket))
            c.socket.waitReadable(200);
    } else {
        // The log entry lets a test tell a close made by the script from one made by the client.
        logRequest(c, h, {}, "event feed closed by the server");
    }
    unregister();
}

int SimServer::feedCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_feeds.size());
}

// Waits for exactly `count` feeds, so it serves for feeds that go as well as for feeds that come;
// a higher number does not satisfy it.
bool SimServer::waitForFeeds(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_feedsChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return int(m_feeds.size()) == count; });
}

int SimServer::broadcast(const std::vector<std::uint8_t>& bytes)
{
    std::list<std::shared_ptr<Feed>> feeds;
    {
        // The list is copied and the lock given up before sending, so a slow client holds up the
        // broadcast but not logins or new feeds. A feed that closes meanwhile just does not count
        // as sent.
        std::lock_guard lock(m_mutex);
        feeds = m_feeds;
    }
    int sent = 0;
    for (auto& f : feeds)
        sent += f->send(bytes) ? 1 : 0;
    return sent;
}

// Only shuts the sockets; each feed's thread notices and unregisters itself, so feedCount may drop
// a little later. Holding m_mutex keeps the connection pointers valid, since a feed leaves the
// list before its connection ends.
void SimServer::closeFeeds()
{
    std::lock_guard lock(m_mutex);
    for (auto& f : m_feeds)
        f->connection->socket.shutdownBoth();
}

// ---- one-shot requests ---------------------------------------------------------------------------

std::int64_t SimServer::localToUtc(const std::uint8_t* p) const
{
    // Reads seven bytes: a two-byte year, then month, day, hour, minute and second. Whether byte 7
    // marks this form is for the caller to check first.
    LocalTime t{wire::u16At(p, 0), p[2], p[3], p[4], p[5], p[6]};
    return m_zone.toUtc(t);
}

// Day data names a channel by its id, while the other requests use its position; -1 means that no
// channel has the id.
int SimServer::channelIndexOf(int channelId) const
{
    for (std::size_t i = 0; i < m_setup.channels.size(); ++i)
        if (m_setup.channels[i].id == channelId)
            return int(i);
    return -1;
}

void SimServer::serveOneShot(Connection& c, const Header& h)
{
    checkSession(c, h);
    // Taken once for the whole request. A refusal does not get this far, because serve has already
    // closed the connection.
    const Fault fault = m_faults.take(h[0]);
    const TrickleScope trickle(c.socket, fault, m_options);
    switch (h[0]) {
    case kQuery:
        query(c, h, fault);
        break;
    case kRecordingRange:
        recordingRange(c, h, fault);
        break;
    case kRecordingSpans:
    case kTimeMarks:
        spansOrMarks(c, h, fault);
        break;
    case kAnalyzerText:
        analyzerTextRequest(c, h, fault);
        break;
    case kDayData:
        dayData(c, h, fault);
        break;
    default:
        break;
    }
}

void SimServer::query(Connection& c, const Header& h, Fault fault)
{
    std::vector<std::uint8_t> body;
    if (!readBody(c, h, body, 8))
        return;
    // The body holds the sub-code, the channel and the image id at bytes 0, 2 and 4; which of the
    // latter two counts depends on the sub-code.
    const int sub = wire::u16At(body.data(), 0);
    const int channel = wire::u16At(body.data(), 2);
    const int imageId = wire::i32At(body.data(), 4);
    wire::Writer w;
    if (sub == 1) {
        std::int64_t latest = m_recordings->lastRecorded();
        logRequest(c, h, body, "latest record time " + describeUtc(latest));
        w.i64(latest);
        reply(c, w.data(), fault, 8);
    } else if (sub == 2) {
        // Zero stands for a group without a picture and never matches. An unknown id is answered
        // with length 0, not with a closed connection.
        bool known = imageId != 0 && std::any_of(m_setup.groups.begin(), m_setup.groups.end(),
                                                   [&](const GroupSpec& g) { return g.emapImageId == imageId; });
        std::vector<std::uint8_t> png = known ? emapPicture(imageId) : std::vector<std::uint8_t>{};
        logRequest(c, h, body, "e-map image " + std::to_string(imageId) + (known ? "" : " (unknown: empty)"));
        w.i32(fault == Fault::Oversized ? 0x7FFFFFF0 : std::int32_t(png.size())).bytes(png);
        if (fault == Fault::Oversized) {
            c.socket.sendAll(w.data());
            return;
        }
        reply(c, w.data(), fault, w.size());
    } else if (sub == 101) {
        bool available = channel < int(m_setup.channels.size());
        {
            // Locked because setChannelAvailable may change the set from another thread.
            std::lock_guard lock(m_mutex);
            available = available && !m_unavailable.count(channel);
        }
        logRequest(c, h, body, "channel " + std::to_string(channel) + (available ? " available" : " not available"));
        w.u8(available ? 1 : 0);
        reply(c, w.data(), fault, 2);
    } else {
        // Logged in two entries, because a fault entry carries no body.
        logRequest(c, h, body, "");
        m_log.fault(c.id, c.port, c.role, h, "unknown query sub-code " + std::to_string(sub));
    }
}

void SimServer::recordingRange(Connection& c, const Header& h, Fault fault)
{
    std::vector<std::uint8_t> body;
    if (!readBody(c, h, body, 16))
        return;
    // Each half is eight bytes in one of two forms: local time if its byte 7 is 255, otherwise a
    // 64-bit count of UTC seconds.
    auto half = [&](int at) {
        return body[std::size_t(at) + 7] == 255 ? localToUtc(body.data() + at) : wire::i64At(body.data(), std::size_t(at));
    };
    // Raw halves are whatever the client sent: kept to years 1 to 9999, where the zone's
    // arithmetic holds.
    const std::int64_t askedFirst = std::clamp(half(0), kEarliestTime, kLatestTime);
    const std::int64_t askedLast = std::clamp(half(8), kEarliestTime, kLatestTime);
    logRequest(
        c, h, body, "recording range asked " + describeUtc(askedFirst) + " .. " + describeUtc(askedLast));
    // The day masks describe the server-local month in which the asked range begins.
    LocalTime month = m_zone.toLocal(askedFirst);
    std::vector<std::uint32_t> masks = m_recordings->dayMasks(month.year, month.month);
    // Repeats masks of real channels behind the list: with two channels the answer has five masks,
    // the extra ones being those of channels 0, 1 and 0. The size is taken before the loop adds to
    // it.
    if (fault == Fault::ChannelOutOfRange)
        for (std::size_t i = 0, n = masks.size(); i < 3 && n > 0; ++i)
            masks.push_back(masks[i % n]);
    wire::Writer w;
    // The range of everything recorded, whatever range was asked; the request only decides which
    // month the masks describe.
    putLocalHalf(w, m_zone.toLocal(m_recordings->firstRecorded()));
    putLocalHalf(w, m_zone.toLocal(m_recordings->lastRecorded()));
    w.i32(fault == Fault::Oversized ? 0x7FFFFFFF : std::int32_t(masks.size()));
    for (std::uint32_t m : masks)
        w.u32(m);
    reply(c, w.data(), fault, 16);
}

// Serves two requests with the same 20-byte body: a local time, the seconds before and after it,
// and a last number that is a channel for time marks but the length of a channel list for spans.
void SimServer::spansOrMarks(Connection& c, const Header& h, Fault fault)
{
    std::vector<std::uint8_t> body;
    if (!readBody(c, h, body, 20))
        return;
    if (body[7] != 255) {
        logRequest(c, h, body, "");
        m_log.fault(c.id, c.port, c.role, h, "range request without a broken-down server-local time");
        return;
    }
    const std::int64_t base = localToUtc(body.data());
    // The first distance is subtracted and the second added: noon with 3600 and 7200 asks for
    // 11:00 to 14:00.
    const std::int64_t from = base - wire::i32At(body.data(), 8);
    const std::int64_t to = base + wire::i32At(body.data(), 12);
    const std::uint32_t last = wire::u32At(body.data(), 16);
    const int channels = int(m_setup.channels.size());
    const std::string range = describeUtc(from) + " .. " + describeUtc(to);

    wire::Writer block;
    if (h[0] == kTimeMarks) {
        const int channel = int(std::int32_t(last));
        logRequest(c, h, body, "time marks of channel " + std::to_string(channel) + " " + range);
        std::vector<TimeMark> marks = m_recordings->timeMarks(channel, from, to);
        // The answer opens with the channel and the start of the range, to which the millisecond
        // offsets of the marks refer.
        block.i32(channel).i64(from);
        if (fault == Fault::Stall && !pause(m_options.stallMs))
            return;
        if (!c.socket.sendAll(block.data()))
            return;
        auto markBytes = [](const TimeMark& m) {
            return wire::Writer().u8(1).u8(0).u8(0).u8(m.kind).u32(m.ms).take();
        };
        if (fault == Fault::EndlessList) {
            // Marks without an end record, for as long as the client reads.
            TimeMark m{1, 0};
            while (!m_stopping && c.socket.sendAll(markBytes(m)))
                m.ms += 1000;
            return;
        }
        // A planned cut comes four bytes into the third mark, so the client has two whole ones by
        // then.
        for (std::size_t i = 0; i < marks.size(); ++i) {
            if (fault == Fault::CloseMidRecord && i == 2) {
                c.socket.sendAll(markBytes(marks[i]).data(), 4);
                return;
            }
            if (!c.socket.sendAll(markBytes(marks[i])))
                return;
        }
        // With fewer than three marks the loop had nothing to cut, so the list breaks off by
        // lacking its end record.
        if (fault == Fault::CloseMidRecord)
            return;
        // Eight zero bytes end the list. A real mark begins with 1, so it cannot be taken for the
        // end.
        c.socket.sendAll(std::vector<std::uint8_t>(8, 0));
        return;
    }

    // Tested before the list is read, since its size decides how much memory is taken.
    if (last > kMaxChannelList) {
        logRequest(c, h, body, "");
        m_log.fault(c.id, c.port, c.role, h, "span request for " + std::to_string(last) + " channels");
        return;
    }
    std::vector<std::uint8_t> list;
    if (!readBody(c, h, list, std::size_t(last) * 2))
        return;
    std::vector<std::uint8_t> logged = body;
    logged.insert(logged.end(), list.begin(), list.end());
    logRequest(c, h, logged, "spans of " + std::to_string(last) + " channel(s) " + range);
    block.i32(std::int32_t(last)).i64(from);
    if (fault == Fault::Stall && !pause(m_options.stallMs))
        return;
    if (!c.socket.sendAll(block.data()))
        return;
    std::vector<int> asked;
    for (std::uint32_t k = 0; k < last; ++k)
        asked.push_back(wire::u16At(list.data(), std::size_t(k) * 2));
    if (m_options.spanSectionOrder == "reversed")
        std::reverse(asked.begin(), asked.end());
    for (std::uint32_t k = 0; k < last; ++k) {
        // A limit of 2 sends two sections and closes before the third; a negative one means no
        // limit.
        if (m_options.spanSectionsBeforeClose >= 0 && int(k) >= m_options.spanSectionsBeforeClose)
            return;
        const int channel = asked[k];
        // An unknown channel still gets its section, with no spans in it, so the client receives
        // as many sections as it asked for.
        std::vector<Span> spans = channel < channels ? m_timeline->spans(channel, from, to) : std::vector<Span>{};
        wire::Writer w;
        std::int32_t count = std::int32_t(spans.size());
        if (fault == Fault::Oversized || fault == Fault::EndlessList)
            count = 0x7FFFFFFF;
        w.i32(fault == Fault::ChannelOutOfRange ? 9999 : channel).i32(count).i64(from);
        // The first 8 bytes are the channel and the count; the start time that should follow is
        // held back.
        if (fault == Fault::CloseMidRecord) {
            c.socket.sendAll(w.data().data(), 8);
            return;
        }
        // Both ends are sent as seconds from the start of the range: a span from 100 to 160 in a
        // range starting at 40 becomes 60 and 120.
        for (const Span& s : spans)
            w.i32(std::int32_t(s.start - from)).i32(std::int32_t(s.end - from));
        if (!c.socket.sendAll(w.data()))
            return;
        if (fault == Fault::EndlessList) {
            std::vector<std::uint8_t> span = wire::Writer().i32(0).i32(1).take();
            while (!m_stopping && c.socket.sendAll(span)) {
            }
            return;
        }
        // The count promised far more than the real spans just sent, and the connection ends here.
        if (fault == Fault::Oversized)
            return;
    }
}

std::u16string SimServer::analyzerText(int channel, const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_analyzerTexts.find({channel, name});
    // An absent text and an empty one look the same to the caller; xarItemCount relies on this for
    // its default.
    return it == m_analyzerTexts.end() ? std::u16string() : it->second;
}

bool SimServer::setAnalyzerText(int channel, const std::string& name, const std::u16string& text)
{
    std::lock_guard lock(m_mutex);
    auto it = m_analyzerTexts.find({ channel, name });
    const std::size_t replaced = it == m_analyzerTexts.end() ? 0 : it->second.size() * 2;
    // The bound covers the texts of all channels together, counted in bytes, less the one being
    // replaced: with 100 stored, a 30-byte text in place of a 20-byte one gives 110. If it is
    // exceeded, the old text stays.
    const std::size_t total = m_analyzerTextBytes - replaced + text.size() * 2;
    if (total > kMaxStoredTextBytes)
        return false;
    m_analyzerTextBytes = total;
    m_analyzerTexts[{ channel, name }] = text;
    return true;
}

// Gives thermalDay its number of items, so the samples match the text the client stored. "a", a
// tabbed line and then "b" count as two; blank lines do not count, and without a text there are
// two items.
int SimServer::xarItemCount(int channel) const
{
    const std::u16string text = analyzerText(channel, "xar");
    if (text.empty())
        return 2;
    // Each record's first line starts a line that is not a continuation (tab).
    int records = 0;
    bool lineStart = true;
    for (char16_t c : text) {
        if (lineStart && c != u'\t' && c != u'\n')
            ++records;
        lineStart = c == u'\n';
    }
    return records;
}

void SimServer::setThermalDay(int channelId, const std::string& date, std::vector<std::uint8_t> records)
{
    std::lock_guard lock(m_thermalDaysLock);
    // The key is the date as text and has to be in the form dayData builds, such as 2024-03-07; a
    // day in another form is never found.
    m_thermalDays[{ channelId, date }] = std::move(records);
}

std::optional<std::vector<std::uint8_t>> SimServer::thermalDayFile(int channelId, const std::string& date) const
{
    std::lock_guard lock(m_thermalDaysLock);
    const auto it = m_thermalDays.find({ channelId, date });
    if (it == m_thermalDays.end())
        return std::nullopt;
    return it->second;
}

// The 32-byte head holds the direction, the channel at byte 2, the length at 4 and the name from
// 8. A store is followed by the text and gets no answer, so the client learns of a rejected one
// only by reading back.
void SimServer::analyzerTextRequest(Connection& c, const Header& h, Fault fault)
{
    std::vector<std::uint8_t> body;
    if (!readBody(c, h, body, 32))
        return;
    const bool read = body[0] == 1;
    const int channel = wire::u16At(body.data(), 2);
    const std::int32_t length = wire::i32At(body.data(), 4);
    const std::string name = wire::textField(body.data() + 8, 24);
    if (read) {
        std::u16string text = analyzerText(channel, name);
        logRequest(c, h, body, "read analyser text \"" + name + "\" of channel " + std::to_string(channel));
        wire::Writer w;
        w.zeros(4).i32(fault == Fault::Oversized ? 0x7FFFFFF0 : std::int32_t(text.size() * 2)).zeros(24);
        for (char16_t u : text)
            w.u16(u);
        if (fault == Fault::Oversized) {
            c.socket.sendAll(w.data());
            return;
        }
        reply(c, w.data(), fault, 32);
        return;
    }
    // Checked before the text is read: the length sizes the buffer, and an odd one would end in
    // half a UTF-16 unit.
    if (length < 0 || std::uint32_t(length) > kMaxTextBytes || length % 2 != 0) {
        logRequest(c, h, body, "");
        m_log.fault(c.id, c.port, c.role, h, "analyser text length " + std::to_string(length) + " refused");
        return;
    }
    std::vector<std::uint8_t> text;
    if (!readBody(c, h, text, std::size_t(length)))
        return;
    std::u16string units;
    // Joins the bytes low byte first: 0x41 and 0x00 give the letter A.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        units.push_back(char16_t(text[i] | (text[i + 1] << 8)));
    const bool stored = setAnalyzerText(channel, name, units);
    std::vector<std::uint8_t> logged = body;
    logged.insert(logged.end(), text.begin(), text.end());
    logRequest(c, h, logged,
        (stored ? "stored analyser text \"" : "not stored analyser text \"") + name + "\" of channel "
            + std::to_string(channel));
    if (!stored)
        m_log.fault(c.id, c.port, c.role, h, "analyser texts past their total bound; text not stored");
}

// Answers from a byte offset, so a client can fetch just what it lacks. Kind 0 is events and uses
// the record offset, kind 255 is thermal data and uses the channel offset.
void SimServer::dayData(Connection& c, const Header& h, Fault fault)
{
    std::vector<std::uint8_t> body;
    if (!readBody(c, h, body, 16))
        return;
    const int kind = body[0], month = body[1], day = body[2], year = wire::u16At(body.data(), 4);
    const int channelId = wire::u16At(body.data(), 6);
    const std::int32_t channelOffset = wire::i32At(body.data(), 8);
    const std::int32_t recordOffset = wire::i32At(body.data(), 12);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    std::vector<std::uint8_t> data;
    std::shared_ptr<const std::vector<std::uint8_t>> events;
    std::int32_t from = 0;
    std::string note;
    // The month is tested before daysInMonth is called with it, and the day then against the
    // month's real length.
    bool dateOk = month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && year >= 1970;
    if (kind == 0) {
        from = recordOffset;
        if (dateOk)
            events = m_recordings->dayEventBytes(year, month, day);
        note = std::string("events of ") + date + " from byte " + std::to_string(from);
    } else if (kind == 255) {
        from = channelOffset;
        int channel = channelIndexOf(channelId);
        // A day set by setThermalDay goes before the computed one; both need a channel that the
        // setup knows.
        if (const auto given = thermalDayFile(channelId, date); given && channel >= 0)
            data = *given;
        else if (dateOk && channel >= 0)
            data = m_recordings->thermalDay(channel, year, month, day, xarItemCount(channel));
        note = "thermal data of channel id " + std::to_string(channelId) + " on " + date + " from byte " +
               std::to_string(from);
    }
    logRequest(c, h, body, note);
    // Logged as a fault, but an answer still follows, so the client is not left waiting; for an
    // unknown kind its length is 0.
    if ((kind != 0 && kind != 255) || !dateOk)
        m_log.fault(c.id, c.port, c.role, h, "day data request with kind " + std::to_string(kind) + " on " + date);
    const std::uint8_t* bytes = events ? events->data() : data.data();
    const std::size_t size = events ? events->size() : data.size();
    // An offset below zero or past the end becomes the end, which gives an empty answer. For a day
    // of 640 bytes, offset 512 leaves 128, one event record.
    if (from < 0 || std::size_t(from) > size)
        from = std::int32_t(size);
    wire::Writer w;
    w.i32(fault == Fault::Oversized ? 0x7FFFFFF0 : std::int32_t(size - std::size_t(from)));
    if (fault == Fault::None) {
        // Sent from where the day is kept: copying a large one takes a loaded sanitizer build
        // past the client's receive time-out.
        if (c.socket.sendAll(w.data()))
            c.socket.sendAll(bytes + from, size - std::size_t(from));
        return;
    }
    w.bytes(bytes + from, size - std::size_t(from));
    // Announces a huge length, sends at most 1024 bytes of data after it and closes.
    if (fault == Fault::Oversized) {
        c.socket.sendAll(w.data().data(), std::min<std::size_t>(w.size(), 4 + 1024));
        return;
    }
    // The first record is the length plus one event of 128 bytes, so a cut sends 66 bytes and ends
    // inside the event.
    reply(c, w.data(), fault, 4 + 128);
}

// ---- streams -------------------------------------------------------------------------------------

void SimServer::setChannelAvailable(int channel, bool available)
{
    // The set holds the exceptions, so a channel never mentioned is available. It affects the
    // answer to query 101; streams do not look at it.
    std::lock_guard lock(m_mutex);
    if (available)
        m_unavailable.erase(channel);
    else
        m_unavailable.insert(channel);
}

void SimServer::serveStream(Connection& c, const Header& h)
{
    checkSession(c, h);
    // Without the media plane the request is logged and the connection closes unanswered.
    if (!m_media || !MediaServer::handles(h[0])) {
        logRequest(c, h, {}, "stream request: this server runs without streams");
        return;
    }
    const Fault fault = m_faults.take(h[0]);
    if (fault == Fault::Stall && !pause(m_options.stallMs))
        return;
    logRequest(c, h, {}, "stream request handed to the media plane");
    // Lets the media server log a body once it has read it. It refers to this call's connection
    // and header, and so must not be kept beyond serve.
    const MediaServer::BodySink logBody
        = [this, &c, &h](const std::vector<std::uint8_t>& body) { logRequest(c, h, body, "stream request body"); };
    if (fault != Fault::CloseMidRecord && fault != Fault::Oversized) {
        m_media->serve(c.socket.fd(), h, m_stopping, &logBody);
        return;
    }
    // The stream breaks off once it runs: a live stream drops mid packet (or after a header
    // announcing an absurd length), a recorded one is cut 300 ms in.
    const int fd = c.socket.fd();
    // Decides how the stream is broken: live ones through the media server's drop for the channel,
    // others by shutting the socket.
    const bool live = h[0] == 17;
    std::atomic<bool> done{false};
    // Runs beside the stream, because serve blocks this thread until the stream ends. It looks at
    // `done` every 10 ms, so a client that leaves early does not keep it for the full delay.
    std::thread breaker([this, fd, live, fault, channel = h[2], &done] {
        for (int waited = 0; waited < (live ? 500 : 300) && !done && !m_stopping; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done || m_stopping)
            return;
        if (live)
            m_media->drop(channel, fault == Fault::Oversized ? DropKind::OversizedLength : DropKind::MidPacket);
        else
            ::shutdown(fd, SHUT_RDWR);
    });
    m_media->serve(fd, h, m_stopping, &logBody);
    done = true;
    // Must be joined before returning: the thread uses `done` on this stack frame and the
    // descriptor of this connection.
    breaker.join();
}

} // namespace sim
