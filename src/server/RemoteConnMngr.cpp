/*
 * Runs a client session over two sockets: a command connection for requests and their replies, and
 * an event connection read by its own thread. The steps connect, login and receiveSetup build on
 * each other: the first stores the host and credentials, the last finds the session index that
 * startEvents sends in its greeting. A deadline on the command socket can bound the whole
 * sequence. The reader merges statuses under m_pendingLock and wakes the UI thread to post them,
 * while events go straight from the reader to the delegate.
 */
#include "server/RemoteConnMngr.h"

#include "core/CFEncoding.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStringUtil.h"
#include "core/CFTimeZone.h"
#include "platform/ThreadName.h"
#include "server/CSetupData.h"
#include "server/MTEventCollectorDelegate.h"
#include "server/ServerLog.h"

#include <cerrno>
#include <unistd.h>

// The event connection: a socket whose reader waits through quiet times. The receive time-out
// still bounds every record once its first byte has arrived.
class RemoteEventSocket : public CFSocket {
public:
    // False when the peer closed, the socket failed or the stop flag was set.
    bool receiveHeader(RemoteEventHeader& header, const std::atomic<bool>& stop)
    {
        auto* p = reinterpret_cast<std::uint8_t*>(&header);
        for (;;) {
            if (stop || !isConnected())
                return false;
            // Only the first byte is awaited without limit. A time-out here reports EAGAIN or
            // EWOULDBLOCK and means nothing was sent yet, so the loop looks at the stop flag and
            // waits again; 0 means the peer closed.
            long got = receiveSome(p, 1);
            if (got == 1)
                break;
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
        }
        return receiveBuffer(p + 1, sizeof header - 1);
    }
};

RemoteConnMngr::RemoteConnMngr() = default;

RemoteConnMngr::~RemoteConnMngr()
{
    // A reader left running would outlive the object it writes to.
    stopEvents();
}

void RemoteConnMngr::fail(const std::wstring& text)
{
    // Stored before the box is shown, so lastMessage() already gives this text when the box
    // appears.
    m_lastMessage = text;
    showMessageBox(text);
}

void RemoteConnMngr::failByKey(const char* key)
{
    // A key without a text in the current language is shown as the key itself, so the user never
    // gets an empty box.
    std::wstring text = CFLanguage::instance().textByKey(key);
    fail(text.empty() ? ansiToWide(key) : text);
}

bool RemoteConnMngr::connect(const std::string& host, int port, const std::string& userId,
                             const std::string& password)
{
    // Kept beyond this call: login sends the credentials, and startEvents opens its second
    // connection to the same host and port.
    m_host = host;
    m_port = port;
    m_userId = userId;
    m_password = password;
    m_lastMessage.clear();
    m_command.close();
    if (m_command.connect(host, port) && m_command.isConnected())
        return true;
    m_command.close();
    failByKey(kMsgConnectionFailed);
    return false;
}

void RemoteConnMngr::beginSequence()
{
    // A fixed point in time, not a time-out per reply: a sequence begun at 10.0 s must end by 14.0
    // s however many replies it takes.
    m_sequenceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSequenceBaseMs);
    m_command.setExchangeDeadline(m_sequenceEnd);
}

bool RemoteConnMngr::sequenceOverrun() const
{
    // The epoch value stands for no open sequence and has to be ruled out first, since it lies in
    // the past and would count as overrun.
    return m_sequenceEnd != std::chrono::steady_clock::time_point {}
        && std::chrono::steady_clock::now() >= m_sequenceEnd;
}

void RemoteConnMngr::dropSequence()
{
    m_sequenceEnd = {};
    m_command.setExchangeDeadline({});
}

bool RemoteConnMngr::endSequence()
{
    // Read before dropSequence resets the end point; afterwards the answer would be false every
    // time.
    const bool overrun = sequenceOverrun();
    dropSequence();
    if (!overrun)
        return true;
    serverLog(L"connect sequence with %hs:%d took longer than its bound; connection dropped", m_host.c_str(), m_port);
    m_command.close();
    failByKey(kMsgConnectionFailed);
    return false;
}

bool RemoteConnMngr::login()
{
    const MTCommandHeader header = MTCommandHeader::make(REQ_LOGIN);
    // The peer expects the password in clear text in its field.
    const MTLoginRequest request = MTLoginRequest::make(m_userId, m_password);
    MTLoginReply reply;
    // The fields go out one by one, so no struct padding reaches the wire, and the chain stops at
    // the first failure.
    bool exchanged = m_command.sendBuffer(&header, sizeof header) &&
                     m_command.sendBuffer(&request.length, sizeof request.length) &&
                     m_command.sendBuffer(request.userId, sizeof request.userId) &&
                     m_command.sendBuffer(request.password, sizeof request.password) &&
                     m_command.receiveBuffer(&reply, sizeof reply);
    if (!exchanged) {
        // A broken connection is no wrong password: say what happened.
        serverLog(L"login to %hs:%d failed: %s", m_host.c_str(), m_port, m_command.lastError().c_str());
        m_command.close();
        failByKey(kMsgConnectionFailed);
        return false;
    }
    // Tested ahead of isAccepted, so this refusal gets its own message and not the one about a
    // wrong password.
    if (reply.isAlreadyConnected()) {
        m_command.close();
        failByKey(kMsgAlreadyConnected);
        return false;
    }
    if (!reply.isAccepted()) {
        m_command.close();
        failByKey(kMsgIdPwNotMatch);
        return false;
    }
    return true;
}

bool RemoteConnMngr::receiveSetup(const std::wstring& path)
{
    const MTCommandHeader header = MTCommandHeader::make(REQ_LIVE_STREAM);
    m_command.setMaxFileBytes(MTLimits::kSetupFileBytes);
    // The download has bounds of its own (its size at the floor rate): the sequence's bound moves
    // on by the time it takes.
    struct ExtendSequence {
        // The destructor runs on every way out of receiveSetup and moves the bound by the time
        // since this object was made. With the end at 14.0 s, a start at 11.0 s and a return at
        // 17.0 s, the new end is 20.0 s.
        RemoteConnMngr& self;
        const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
        ~ExtendSequence()
        {
            // With no sequence open there is nothing to move; adding to the epoch value would turn
            // it into a bound that has already passed.
            if (self.m_sequenceEnd == std::chrono::steady_clock::time_point {})
                return;
            self.m_sequenceEnd += std::chrono::steady_clock::now() - started;
            self.m_command.setExchangeDeadline(self.m_sequenceEnd);
        }
    } extend { *this };
    // Lifts the sequence's bound for the download, which it could otherwise cut off; the
    // destructor above puts the moved bound back.
    m_command.setExchangeDeadline({});
    if (!m_command.sendBuffer(&header, sizeof header) || !m_command.receiveFile(path)) {
        serverLog(L"setup download from %hs:%d failed: %s", m_host.c_str(), m_port, m_command.lastError().c_str());
        ::unlink(wideToUtf8(path).c_str());
        m_command.close();
        failByKey(kMsgConnectionFailed);
        return false;
    }
    std::shared_ptr<CSetupData> setup = CSetupData::loadServerSetup(path);
    ::unlink(wideToUtf8(path).c_str());
    setup->serverHost = m_host;
    // Reset first, so a user missing from this setup does not leave the index of an earlier
    // session behind.
    m_sessionIndex = -1;
    const int index = setup->userIndexOf(ansiToWide(m_userId));
    if (index < 0) {
        m_command.close();
        CSetupData::clearServerSetup();
        fail(kUserNotRegistered);
        return false;
    }
    m_sessionIndex = index;
    // The host and session index are filled in before publish hands the setup on.
    setup->sessionIndex = index;
    CSetupData::publish(setup);
    return true;
}

std::int32_t RemoteConnMngr::requestServerVersion()
{
    const MTCommandHeader header = MTCommandHeader::make(REQ_SERVER_VERSION);
    std::uint8_t version[4] = {};
    // Failure gives 0 without a message and without closing the connection here.
    if (!m_command.sendBuffer(&header, sizeof header) || !m_command.receiveBuffer(version, sizeof version))
        return 0;
    return serverVersionNumber(version);
}

bool RemoteConnMngr::requestChannelStates(std::vector<std::uint8_t>& states)
{
    const MTCommandHeader header = MTCommandHeader::make(REQ_CHANNEL_STATES);
    MTChannelStateHead head;
    if (!m_command.sendBuffer(&header, sizeof header) || !m_command.receiveBuffer(&head, sizeof head))
        return false;
    // The count is 16 bits, so even a lying server costs at most 256 KiB of reading, and the
    // records must arrive as one reply in the time those bytes are allowed.
    const CFSocket::ReplyDeadline whole(m_command, std::uint64_t(head.count) * sizeof(MTChannelStateItem));
    // Every announced record is read, even those beyond states, because unread bytes would be
    // taken for the start of the next reply. With 64 records and 16 states, 64 are read and 16
    // stored; with 16 records and 64 states, the last 48 keep their values.
    for (std::uint32_t i = 0; i < head.count; ++i) {
        MTChannelStateItem item;
        if (!m_command.receiveBuffer(&item, sizeof item))
            return false;
        if (i < states.size())
            states[i] = item.state;
    }
    return true;
}

std::vector<std::uint8_t> RemoteConnMngr::requestTimeZone()
{
    const MTCommandHeader header = MTCommandHeader::make(REQ_TIME_ZONE);
    MTTimeZoneReplyHead head;
    if (!m_command.sendBuffer(&header, sizeof header) || !m_command.receiveBuffer(&head, sizeof head))
        return {};
    // Checked before the length sizes the vector. The connection is closed because the unread
    // block would be mistaken for the next reply.
    if (head.length < 0 || head.length > MTLimits::kTimeZoneBlockBytes) {
        serverLog(L"time-zone block of %d bytes from %hs refused; connection dropped", int(head.length),
                  m_host.c_str());
        m_command.close();
        return {};
    }
    std::vector<std::uint8_t> block(std::size_t(head.length));
    if (!m_command.receiveBuffer(block.data(), block.size()))
        return {};
    CFTimeZone::instance().setServerZone(block.data(), block.size());
    return block;
}

void RemoteConnMngr::startEvents()
{
    if (m_host.empty())
        return;
    // An earlier reader has to end before m_event is replaced, as it uses that socket without a
    // lock; assigning to a std::thread that is still joinable would also terminate the program.
    stopEvents();
    m_event = std::make_unique<RemoteEventSocket>();
    // Bounded like every other connection: 2 s to connect, 2000 ms per record once it has begun.
    if (!m_event->connect(m_host, m_port)) {
        m_event.reset();
        return;
    }
    // Only the low byte of the index is sent: 3 stays 3, and the -1 of a session without an index
    // becomes 255.
    const MTCommandHeader hello = MTCommandHeader::make(REQ_EVENT_CHANNEL, m_sessionIndex & 0xFF);
    if (!m_event->sendBuffer(&hello, sizeof hello)) {
        m_event.reset();
        return;
    }
    // stopEvents above left the flag set; it must be cleared before the thread starts, or the loop
    // would end at once.
    m_stop = false;
    // Set here and not in the thread, so the reader counts as running even before it is first
    // scheduled.
    m_readerRunning = true;
    m_reader = std::thread([this] {
        platform::setCurrentThreadName(L"RemoteEvents");
        eventLoop();
        m_readerRunning = false;
    });
}

void RemoteConnMngr::stopEvents()
{
    // The flag goes up before the shutdown, so the woken reader finds it set. Calling this twice
    // or before any start does no harm, but it must not be called on the reader thread, for
    // example from collectEvent, because a thread cannot join itself.
    m_stop = true;
    // Shutting down wakes a reader blocked in its receive; the handle is released after it ended.
    if (m_event)
        m_event->shutdown();
    if (m_reader.joinable())
        m_reader.join();
    m_event.reset();
}

void RemoteConnMngr::setOwnerWindow(platform::WindowHandle window)
{
    m_ownerWindow = window;
    // The pump is made once; later calls only change the window the statuses go to.
    if (!m_statusPump) {
        m_statusPump = std::make_unique<platform::MessageReceiver>(
            [this](std::uint32_t, platform::WParam, platform::LParam) -> platform::LParam {
                takeStatuses();
                return 0;
            });
        m_statusPumpHandle = m_statusPump->handle();
    }
}

void RemoteConnMngr::postStatus(platform::WParam wparam, platform::LParam lparam)
{
    if (!m_ownerWindow || !m_statusPumpHandle)
        return;
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        if (wparam == kStatusFeedEnded) {
            m_pending.ended = true;
        } else if (wparam == kStatusRestartStreams) {
            m_pending.restart = true;
        } else {
            const auto state = static_cast<std::uint8_t>(lparam);
            // A channel's first status gets a new slot and later ones update it in place. The
            // statuses (3, 1), (5, 0), (3, 0) leave two entries: channel 3 with state 0 and
            // restart set, then channel 5 with state 0.
            auto [at, added] = m_pending.slotOf.try_emplace(wparam, m_pending.channels.size());
            if (added)
                m_pending.channels.push_back({ wparam, state, false });
            PendingStatuses::Channel& entry = m_pending.channels[at->second];
            entry.state = state;
            entry.restart = entry.restart || (state & 1);
        }
        // A hand-over is already on its way and will take this status along, so no second message
        // is queued.
        if (m_handOverPosted)
            return;
        m_handOverPosted = true;
    }
    // Posted outside the lock. If posting fails, the flag is cleared but the statuses stay
    // pending, so the next status tries again and delivers them too.
    if (!platform::postMessage(m_statusPumpHandle, platform::kMsgServerStatus)) {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        m_handOverPosted = false;
    }
}

void RemoteConnMngr::takeStatuses()
{
    PendingStatuses taken;
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        // The swap empties the pending set in one short step, and clearing the flag under the same
        // lock means a status arriving afterwards posts a new hand-over instead of being stranded.
        std::swap(taken, m_pending);
        m_handOverPosted = false;
    }
    // Continuing the example in postStatus, channel 3 is posted with 1 and then 0, and channel 5
    // once with 0.
    for (const auto& entry : taken.channels) {
        // Bit 0 is also part of the lamp: a restart seen on the way is posted first, then the
        // latest state, so a channel that went down is not left shown as connected.
        if (entry.restart && !(entry.state & 1))
            platform::postMessage(m_ownerWindow, platform::kMsgServerStatus, entry.channel, entry.state | 1);
        platform::postMessage(m_ownerWindow, platform::kMsgServerStatus, entry.channel, entry.state);
    }
    if (taken.restart)
        platform::postMessage(m_ownerWindow, platform::kMsgServerStatus, kStatusRestartStreams, 0);
    if (taken.ended)
        platform::postMessage(m_ownerWindow, platform::kMsgServerStatus, kStatusFeedEnded, 0);
}

void RemoteConnMngr::eventLoop()
{
    if (!m_event->isConnected())
        return;
    while (!m_stop) {
        RemoteEventHeader header;
        if (!m_event->receiveHeader(header, m_stop) || m_stop)
            break;
        // The stop flag is tested again after the receive, so a header that arrives during a stop
        // is not acted on.
        m_eventHeader = header;
        switch (header.type) {
        case RemoteEventHeader::kStatus:
            if (header.value == RemoteEventHeader::kAllChannels) {
                if (header.flags & 1)
                    postStatus(kStatusRestartStreams, 0);
            } else {
                postStatus(header.value, header.flags);
            }
            break;
        case RemoteEventHeader::kEvent: {
            // The record is received straight into the ring and the delegate gets a pointer to it,
            // on this thread. The fifth event after it overwrites the slot, so the pointer must
            // not be used beyond that.
            MTEventItem& slot = m_ring[std::size_t(m_ringIndex)];
            if (m_event->receiveBuffer(&slot, sizeof slot)) {
                if (m_eventDelegate)
                    m_eventDelegate->collectEvent(&slot, false);
                // Moves on only after a whole record, so a broken one leaves its slot to be
                // reused; after slot 4 comes (4 + 1) % 5 = 0.
                m_ringIndex = (m_ringIndex + 1) % kRingSlots;
            }
            break;
        }
        case RemoteEventHeader::kRefresh:
            // A refresh carries no record: the null item and the true flag tell the delegate so.
            if (m_eventDelegate)
                m_eventDelegate->collectEvent(nullptr, true);
            break;
        default: // nothing follows an unknown header
            break;
        }
    }
    // Only shut down here, not destroyed: m_event belongs to the manager, and stopEvents resets it
    // after joining this thread.
    m_event->shutdown();
    // Reported after a requested stop as well as after a lost connection, so the owner window
    // cannot tell the two apart by this message.
    postStatus(kStatusFeedEnded, 0);
}
