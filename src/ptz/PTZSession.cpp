/*
 * Carries camera commands from the window to a worker that sends them to the recording server.
 * Controls put records into the queue and wake the worker; run() loops over sessions, and
 * runSession() takes one record a pass, opens a connection for it, sends it, reads the reply its
 * code calls for and closes. Results go back as posted messages, whose texts wait in m_notices
 * until takeNotice() fetches them. m_stateLock ties start and end decisions to the queue's
 * contents and the loop's flags; m_lock guards the endpoint source and the notices. startThread()
 * must come before startSession(), which does nothing without it.
 */
#include "ptz/PTZSession.h"

#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStopwatch.h"
#include "core/CFEncoding.h"
#include "server/CSetupData.h"
#include "server/CSetupUser.h"
#include "server/MTCommandHeader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr int kIdleWaitMs = 1000;
constexpr double kPaceSeconds = 0.1;
constexpr std::size_t kPostDepth = 2;

bool isSpeed(int code) { return code == PTZ_CMD_PAN_TILT || code == PTZ_CMD_ZOOM; }

bool isSessionRecord(const PTZCommandQueue::Entry& e)
{
    return e.record.code == PTZ_CMD_SESSION_START || e.record.code == PTZ_CMD_SESSION_END;
}

bool isPresetNumber(int number) { return number >= 0 && number <= kPtzMaxPresetNumber; }

// The language text with its one "%s" replaced; texts from files are never used as formats.
std::wstring withArgument(const std::string& key, const wchar_t* fallback, const std::wstring& argument)
{
    std::wstring text = CFLanguage::instance().textByKey(key);
    if (text.empty())
        text = fallback;
    // One replacement only, so a "%s" inside the argument stays as it is: "PTZ is in use by %s."
    // with "admin" gives "PTZ is in use by admin.". A text without the mark is returned unchanged.
    if (const auto at = text.find(L"%s"); at != std::wstring::npos)
        text.replace(at, 2, argument);
    return text;
}
} // namespace

// ---- queue -----------------------------------------------------------------------------------------

void PTZCommandQueue::post(int code, int p1, int p2, std::wstring text)
{
    std::lock_guard lock(m_lock);
    Entry entry{PTZCommand::make(code, p1, p2), std::move(text)};
    // Only the newest record may be replaced, so a speed never moves ahead of another command.
    // With speeds a and b of one code waiting, posting c leaves a, c; with a speed and then a
    // preset recall waiting, c is added as a third record.
    if (m_entries.size() >= kPostDepth && isSpeed(code) && m_entries.back().record.code == code)
        m_entries.back() = std::move(entry);
    else
        m_entries.push_back(std::move(entry));
}

void PTZCommandQueue::append(int code, int p1, int p2, std::wstring text)
{
    std::lock_guard lock(m_lock);
    m_entries.push_back({PTZCommand::make(code, p1, p2), std::move(text)});
}

std::optional<PTZCommandQueue::Entry> PTZCommandQueue::take()
{
    std::lock_guard lock(m_lock);
    if (m_entries.empty())
        return std::nullopt;
    Entry entry = std::move(m_entries.front());
    m_entries.pop_front();
    return entry;
}

void PTZCommandQueue::putBack(Entry entry)
{
    std::lock_guard lock(m_lock);
    m_entries.push_front(std::move(entry));
}

void PTZCommandQueue::postSession(int code, int channel)
{
    std::lock_guard lock(m_lock);
    m_entries.push_back({PTZCommand::make(code, 0, 0), {}, channel});
}

bool PTZCommandQueue::endsLast(int channel) const
{
    std::lock_guard lock(m_lock);
    // Searched from the newest record back, skipping commands that are not session records: start
    // 3, end 3, preset recall still counts as ending last. With no session record waiting the
    // answer is false.
    const auto last = std::find_if(m_entries.rbegin(), m_entries.rend(), isSessionRecord);
    return last != m_entries.rend() && last->record.code == PTZ_CMD_SESSION_END
        && (channel < 0 || last->channel == channel);
}

bool PTZCommandQueue::cancelLastEnd(int channel)
{
    std::lock_guard lock(m_lock);
    const auto last = std::find_if(m_entries.rbegin(), m_entries.rend(), isSessionRecord);
    if (last == m_entries.rend() || last->record.code != PTZ_CMD_SESSION_END || last->channel != channel)
        return false;
    // A reverse iterator's base() points one element past the one it names, hence the step with
    // next() before erasing. The commands queued around the end keep their order.
    m_entries.erase(std::next(last).base());
    return true;
}

void PTZCommandQueue::dropEnds()
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_entries, [](const Entry& e) { return e.record.code == PTZ_CMD_SESSION_END; });
}

void PTZCommandQueue::dropSpeeds()
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_entries, [](const Entry& e) { return isSpeed(e.record.code); });
}

std::vector<PTZCommandQueue::Entry> PTZCommandQueue::waiting() const
{
    std::lock_guard lock(m_lock);
    return {m_entries.begin(), m_entries.end()};
}

void PTZCommandQueue::clear()
{
    std::lock_guard lock(m_lock);
    m_entries.clear();
}

// ---- session -----------------------------------------------------------------------------------

PTZSession& PTZSession::instance()
{
    static PTZSession session;
    return session;
}

PTZSession::PTZSession()
    : m_endpoint(currentServerEndpoint)
{
}

PTZSession::~PTZSession()
{
    requestStop();
    m_socket.close();
}

void PTZSession::setEndpointSource(std::function<MTServerEndpoint()> source)
{
    // openConnection() calls the source while holding this same lock, so a source must not call
    // back into a method that takes m_lock, such as takeNotice(); the mutex is not recursive.
    std::lock_guard lock(m_lock);
    m_endpoint = source ? std::move(source) : std::function<MTServerEndpoint()>(currentServerEndpoint);
}

PTZCommand PTZSession::panTiltCommand(float x, float y)
{
    // Right 0.5 and down 0.25 become 500 and -250. The values are not clamped here, so the caller
    // keeps x and y within -1..1.
    return PTZCommand::make(PTZ_CMD_PAN_TILT, int(x * 1000.0f), int(y * -1000.0f));
}

PTZCommand PTZSession::zoomCommand(float speed) { return PTZCommand::make(PTZ_CMD_ZOOM, int(speed * 1000.0f), 0); }

void PTZSession::panTilt(float x, float y)
{
    if (!isActive())
        return;
    const PTZCommand c = panTiltCommand(x, y);
    m_queue.post(c.code, c.p1, c.p2);
    wake();
}

void PTZSession::zoom(float speed)
{
    if (!isActive())
        return;
    const PTZCommand c = zoomCommand(speed);
    m_queue.post(c.code, c.p1, c.p2);
    wake();
}

// True means queued, not carried out. For add, modify, delete and the tour save the server's
// confirmation arrives later as PTZ_NOTICE_DONE with the command's code.
bool PTZSession::queuePreset(int code, int p1, int p2, std::wstring text)
{
    if (!isActive())
        return false;
    m_queue.post(code, p1, p2, std::move(text));
    wake();
    return true;
}

bool PTZSession::recallPreset(int number)
{
    // One recall per choice.
    return isPresetNumber(number) && queuePreset(PTZ_CMD_PRESET_GOTO, number, 0, {});
}

bool PTZSession::storePreset(int number)
{
    return isPresetNumber(number) && queuePreset(PTZ_CMD_PRESET_STORE, number, 0, {});
}

bool PTZSession::addPreset(int number, const std::wstring& title)
{
    // The first parameter is -1 because a new preset has no position yet; the number travels
    // second, as it does in modifyPreset().
    return isPresetNumber(number) && queuePreset(PTZ_CMD_PRESET_ADD, -1, number, title);
}

bool PTZSession::modifyPreset(int position, int number, const std::wstring& title)
{
    return isPresetNumber(number) && position >= 0 && position <= kPtzMaxPresetNumber &&
           queuePreset(PTZ_CMD_PRESET_MODIFY, position, number, title);
}

bool PTZSession::deletePreset(int position)
{
    return position >= 0 && position <= kPtzMaxPresetNumber && queuePreset(PTZ_CMD_PRESET_DELETE, position, 0, {});
}

bool PTZSession::saveTour(const std::wstring& line)
{
    return queuePreset(PTZ_CMD_TOUR_SAVE, 0, 0, line);
}

void PTZSession::startThread()
{
    if (m_threadStarted)
        return;
    m_threadStarted = true;
    m_thread.setJob([this](CFThread::StopFlag* stop) { run(stop); });
    m_thread.start(L"PTZClientCommCenter");
}

// Decides under m_stateLock, as the worker does when it takes a record, so an end is seen either
// still waiting in the queue or already marked by m_ending. Example: channel 3 runs, is hidden and
// the window moves to 5. End 3 waits and cannot be cancelled for 5, so start 5 is queued behind it
// and m_restarts becomes 1; the worker ends 3 and then goes on with 5.
void PTZSession::startSession()
{
    if (!m_threadStarted)
        return;
    std::lock_guard lock(m_stateLock);
    const int channel = m_channel;
    // A session runs, or one is queued to follow the one ending.
    if (m_running && (!m_ending || m_restarts > 0)) {
        // Shown again before the worker took the end: the session goes on.
        if (m_queue.cancelLastEnd(channel)) {
            m_queue.append(PTZ_CMD_CURRENT_PRESET, 0, 0);
            wake();
            return;
        }
        // The last session record is not an end, so the session running or queued will stay and a
        // repeated show adds nothing.
        if (!m_queue.endsLast())
            return;
    } else if (!m_running) {
        m_queue.dropEnds(); // left by a refused session: nothing holds a camera any more
    }
    m_queue.postSession(PTZ_CMD_SESSION_START, channel);
    m_queue.append(PTZ_CMD_CURRENT_PRESET, 0, 0);
    if (m_running) {
        ++m_restarts; // the loop ends the session before, then starts this one
    } else {
        m_running = true; // set here so that a hide right after this still ends the session
        m_thread.wake();
    }
    wake();
}

void PTZSession::endSession()
{
    std::lock_guard lock(m_stateLock);
    // Nothing to end when no loop runs, or when the worker already took the end and no start was
    // queued after it. With a restart pending, the end is queued for that next session.
    if (!m_running || (m_ending && m_restarts == 0))
        return;
    const int channel = m_channel;
    if (m_queue.endsLast(channel))
        return;
    m_queue.postSession(PTZ_CMD_SESSION_END, channel);
    wake();
}

bool PTZSession::takeRestart()
{
    if (m_restarts == 0)
        return false;
    --m_restarts;
    m_ending = false;
    return true;
}

void PTZSession::requestStop()
{
    // The flag is set before the wake, so a worker roused from its wait finds it and leaves before
    // taking another record.
    m_stopRequested = true;
    wake();
    if (m_threadStarted)
        m_thread.stop();
}

std::optional<PTZSession::Notice> PTZSession::takeNotice(platform::LParam id)
{
    std::lock_guard lock(m_lock);
    auto it = m_notices.find(id);
    if (it == m_notices.end())
        return std::nullopt;
    Notice notice = std::move(it->second);
    m_notices.erase(it);
    return notice;
}

void PTZSession::postNotice(int notice, int confirmedCode, std::wstring text)
{
    platform::LParam id;
    {
        std::lock_guard lock(m_lock);
        // The notice is stored before its message is posted, since the window may handle the
        // message at once and ask for it by id. If posting fails nobody will come for the entry,
        // so it is erased again.
        id = m_nextNotice++;
        m_notices[id] = Notice{notice, confirmedCode, std::move(text)};
    }
    if (!platform::postMessage(m_target, platform::kMsgPtzResult, platform::WParam(notice), id)) {
        std::lock_guard lock(m_lock);
        m_notices.erase(id);
    }
}

std::wstring PTZSession::holderName(const PTZReply& reply, const CSetupData& setup)
{
    const int index = reply.holderIndex();
    // Tested before the range check, so the server's own index is never looked up among the users.
    // An index out of range or an empty user slot gives the unknown name.
    if (index == kPtzServerHolder)
        return L"ZYN Server";
    if (index < 0 || index >= int(setup.users.size()) || !setup.users[std::size_t(index)])
        return L"Unknown Server";
    return setup.users[std::size_t(index)]->userId;
}

std::wstring PTZSession::occupiedMessage(const std::wstring& holder)
{
    return withArgument("PTZMessageAlreadyOccupied", L"PTZ is in use by %s.", holder);
}

std::wstring PTZSession::noAnswerMessage()
{
    return withArgument("PTZMessageNoAnswer", L"The server did not answer the PTZ request.", {});
}

bool PTZSession::readReply(PTZReply& reply)
{
    // Cleared first so that nothing of an earlier reply remains. Callers read the reply only when
    // this returns true.
    reply = PTZReply{};
    return m_socket.receiveBuffer(reply.bytes, sizeof reply.bytes);
}

void PTZSession::closeConnection() { m_socket.close(); }

// On true the connection is left open for the caller to send its record and close; on false it is
// already closed and the refusal notice posted. The session id sent after the header is 0 until
// the server has answered a start record. A channel out of range ends like a missing answer.
bool PTZSession::openConnection(int channel)
{
    MTServerEndpoint server;
    {
        std::lock_guard lock(m_lock);
        server = m_endpoint();
    }
    PTZReply reply;
    bool answered = false;
    // A channel the header byte cannot name would reach another camera: no connection at all.
    if (channel >= 0 && channel <= kPtzMaxChannel) {
        m_socket.connect(server.host, server.port);
        const MTCommandHeader header = MTCommandHeader::make(REQ_PTZ_SESSION, server.sessionIndex, channel, 0);
        const std::int32_t id = m_sessionId;
        m_socket.sendBuffer(&header, sizeof header);
        m_socket.sendBuffer(&id, sizeof id);
        answered = readReply(reply);
    }
    if (answered && reply.code() != PTZ_REPLY_OCCUPIED) {
        m_active = true;
        return true;
    }
    const std::wstring message =
        answered ? occupiedMessage(holderName(reply, *CSetupData::current())) : noAnswerMessage();
    m_active = false;
    closeConnection();
    postNotice(PTZ_NOTICE_REFUSED, 0, message);
    return false;
}

void PTZSession::run(CFThread::StopFlag* stop)
{
    {
        std::lock_guard lock(m_stateLock);
        m_running = true;
        m_ending = false;
    }
    m_sessionChannel = m_channel;
    for (;;) {
        m_sessionId = 0;
        // A session that took its end record leaves this flag set; without the reset the session
        // following it would stop on its first pass.
        m_stopRequested = false;
        runSession(stop);
        CFLog::instance().writeUser(L"PTZ Session End (id=%d)", int(m_sessionId.load()));
        m_queue.dropSpeeds();
        m_active = false;
        // The lock is held from here through the return, so a concurrent startSession() either
        // raises m_restarts in time for this check or finds m_running false and wakes the thread
        // itself.
        std::lock_guard lock(m_stateLock);
        // A start that came while this session ended begins the next one on this pass.
        if ((stop && stop->load()) || !takeRestart()) {
            m_restarts = 0;
            m_ending = false;
            m_running = false;
            return;
        }
    }
}

void PTZSession::runSession(CFThread::StopFlag* stop)
{
    do {
        m_wake.wait(kIdleWaitMs);
        // Reset before the queue is read: a record posted after the take sets the event again and
        // the next wait returns at once. Reset afterwards, that wake could be lost.
        m_wake.reset();
        if ((stop && stop->load()) || m_stopRequested)
            return;
        std::optional<PTZCommandQueue::Entry> entry;
        {
            std::lock_guard lock(m_stateLock);
            entry = m_queue.take();
            if (entry && entry->record.code == PTZ_CMD_SESSION_END)
                m_ending = true;
        }
        // An end queued for channel 3 still goes to 3 after the window has moved to 5. Records
        // without a channel follow the last start record, not m_channel.
        const int channel = entry && entry->channel >= 0 ? entry->channel : m_sessionChannel;
        if (entry && entry->record.code == PTZ_CMD_SESSION_START)
            m_sessionChannel = channel;
        if (!openConnection(channel)) {
            // Refused: what waits stays for the next session.
            if (entry)
                m_queue.putBack(std::move(*entry));
            return;
        }
        CFStopwatch pacing;
        // An idle pass opens a connection too, so an occupied camera or a silent server ends the
        // session even when nothing is queued.
        if (!entry) {
            const PTZCommand idle = PTZCommand::make(PTZ_CMD_IDLE);
            m_socket.sendBuffer(&idle, sizeof idle);
            closeConnection();
            continue;
        }
        const int code = entry->record.code;
        if (!m_socket.sendBuffer(&entry->record, sizeof entry->record)) {
            closeConnection();
            continue;
        }
        PTZReply reply;
        switch (code) {
        case PTZ_CMD_SESSION_START: {
            std::int32_t id = 0;
            if (m_socket.receiveBuffer(&id, sizeof id)) {
                m_sessionId = id;
                CFLog::instance().writeUser(L"PTZ Session start (id=%d)", int(id));
            }
            break;
        }
        case PTZ_CMD_SESSION_END:
            m_stopRequested = true;
            closeConnection();
            return;
        case PTZ_CMD_PRESET_LIST:
        case PTZ_CMD_PRESET_TEXT:
            if (readReply(reply)) {
                const int length = reply.value();
                // Checked before the buffer is allocated, because the length comes from the wire.
                // This break leaves the switch without a notice, while a length of 0 or less posts
                // one with an empty text.
                if (length > kPtzMaxTextBytes) {
                    closeConnection();
                    break;
                }
                std::string bytes(std::size_t(length > 0 ? length : 0), '\0');
                if (length <= 0 || m_socket.receiveBuffer(bytes.data(), bytes.size()))
                    postNotice(code == PTZ_CMD_PRESET_LIST ? PTZ_NOTICE_PRESET_LIST : PTZ_NOTICE_PRESET_TEXT, code,
                               ptzTextFromBytes(bytes));
            }
            break;
        case PTZ_CMD_PRESET_ADD:
        case PTZ_CMD_PRESET_MODIFY:
        case PTZ_CMD_TOUR_SAVE:
            // The text follows the record on the same connection, before the server's reply is
            // read; the delete case joins below because it has no text to send.
            m_socket.sendString(entry->text);
            [[fallthrough]];
        case PTZ_CMD_PRESET_DELETE:
            if (readReply(reply) && reply.code() == PTZ_REPLY_DONE)
                postNotice(PTZ_NOTICE_DONE, code, {});
            break;
        case 206:
        case 207:
            readReply(reply);
            break;
        case PTZ_CMD_CURRENT_PRESET:
            // The value fits in the message itself, so no entry is stored and takeNotice() has
            // nothing to fetch for it.
            if (readReply(reply))
                platform::postMessage(m_target, platform::kMsgPtzResult, PTZ_NOTICE_CURRENT_PRESET,
                                      platform::LParam(reply.value()));
            break;
        default:
            break;
        }
        // Time already spent since the connection opened counts towards the pace: after 0.03 s
        // about 70 ms remain, after 0.15 s the result is negative and there is no sleep.
        const int ms = int((kPaceSeconds - double(pacing.elapsed())) * 1000.0);
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        closeConnection();
    } while (!m_stopRequested && !(stop && stop->load()));
}

std::wstring ptzTextFromBytes(std::string_view bytes)
{
    // An odd last byte is dropped, and the scan goes two bytes at a time so that zeros from
    // neighbouring characters are not taken for an end. The nine bytes 41 00 42 00 00 00 43 00 00
    // are cut to eight, then end at 4, giving "AB".
    std::size_t length = bytes.size() & ~std::size_t(1);
    for (std::size_t i = 0; i + 1 < length; i += 2)
        if (bytes[i] == 0 && bytes[i + 1] == 0) {
            length = i;
            break;
        }
    return utf16LeToWide(bytes.substr(0, length));
}
