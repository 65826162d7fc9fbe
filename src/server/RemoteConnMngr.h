#pragma once
// The client's session with one recording server: the logged-in command connection (login, setup
// download, version, channel states, time zone) and the event connection with its reader thread.
// The live page owns one and runs the connect sequence on the UI thread; the manager does not
// reconnect by itself.
#include "core/CFSocket.h"
#include "platform/WindowMessages.h"
#include "server/MTEventItem.h"
#include "server/MTRequestRecords.h"

#include <array>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class MTEventCollectorDelegate;
class RemoteEventSocket;

class RemoteConnMngr {
public:
    static constexpr int kRingSlots = 5;
    // Message 0x7EA to the owner window: (channel index, state byte) for one channel's status, or
    // these two values with 0.
    static constexpr platform::WParam kStatusRestartStreams = 0xFFFFFFFEu;
    static constexpr platform::WParam kStatusFeedEnded = 0xFFFFFFFFu;
    // Texts of the connect sequence (language keys, and the one literal).
    static constexpr const char* kMsgConnectionFailed = "MsgMainConnectionFailed";
    static constexpr const char* kMsgAlreadyConnected = "MsgMainConnectionAleradyConnected";
    static constexpr const char* kMsgIdPwNotMatch = "MsgMainConnectionIdPwNotMatch";
    static constexpr const wchar_t* kUserNotRegistered = L"User ID not registered";

    // The connect sequence as a whole, from connect to the time zone, ends within this plus the
    // time the setup download took (itself bounded by the setup's size at the floor rate): every
    // reply has its own deadline, but a server answering each one just inside it would otherwise
    // hold the sequence for as long as it likes.
    static constexpr int kSequenceBaseMs = 4000;

    RemoteConnMngr();
    ~RemoteConnMngr();
    RemoteConnMngr(const RemoteConnMngr&) = delete;
    RemoteConnMngr& operator=(const RemoteConnMngr&) = delete;

    void setEventDelegate(MTEventCollectorDelegate* delegate) { m_eventDelegate = delegate; }
    // UI thread, before startEvents: the window that receives 0x7EA.
    void setOwnerWindow(platform::WindowHandle window);

    // The connect sequence, in this order, on the UI thread. Each failure shows its message,
    // closes the command connection and returns false.
    bool connect(const std::string& host, int port, const std::string& userId, const std::string& password);
    bool login();
    // Downloads the setup file into path, parses and publishes it, deletes the file and finds the
    // session index.
    bool receiveSetup(const std::wstring& path);

    // The live page's requests on the command connection after the setup download. Each reply
    // is checked against its bounds; past them the command connection is dropped.
    // The version number, 0 when no reply arrived.
    std::int32_t requestServerVersion();
    // Stores each record's state byte into states[i] for the channels that exist (i < size);
    // false when the reply broke off (states read so far stay).
    bool requestChannelStates(std::vector<std::uint8_t>& states);
    // The zone block, handed to the time-zone service when it arrived whole; empty on failure.
    std::vector<std::uint8_t> requestTimeZone();

    // Opens the sequence's bound (before connect); every reply after it must come before the
    // bound. endSequence closes it: false when the bound was passed, which fails the sequence as
    // a refused connection does (message shown, command connection closed).
    void beginSequence();
    bool endSequence();
    // Closes the bound of a sequence that has already failed (and said so): no second message.
    void dropSequence();
    bool sequenceOverrun() const;

    void startEvents();
    void stopEvents();
    bool isEventReaderRunning() const { return m_readerRunning; }

    int sessionIndex() const { return m_sessionIndex; }
    const std::string& host() const { return m_host; }
    int port() const { return m_port; }
    CFSocket& commandConnection() { return m_command; }
    // The text of the last message the connect sequence showed (empty when none).
    const std::wstring& lastMessage() const { return m_lastMessage; }

private:
    void fail(const std::wstring& text);
    void failByKey(const char* key);
    void eventLoop();
    // Reader thread: keeps the status for the UI thread (see PendingStatuses).
    void postStatus(platform::WParam wparam, platform::LParam lparam);
    // UI thread: posts what is pending to the owner window.
    void takeStatuses();

    // A flood of statuses reaches the UI as no more than one message per channel (two when a
    // restart was seen but the latest state has bit 0 clear): each channel's latest untaken
    // status, the restart of all streams once, the end of the feed last, and one hand-over in
    // flight.
    struct PendingStatuses {
        struct Channel {
            platform::WParam channel;
            std::uint8_t state;  // the latest one, as the lamp shows it
            bool restart;        // bit 0 was set in any status merged here
        };
        std::vector<Channel> channels; // in order of arrival
        std::unordered_map<platform::WParam, std::size_t> slotOf;
        bool restart = false;
        bool ended = false;
    };
    std::mutex m_pendingLock;
    PendingStatuses m_pending;
    bool m_handOverPosted = false;
    std::unique_ptr<platform::MessageReceiver> m_statusPump;
    platform::WindowHandle m_statusPumpHandle = 0;

    std::string m_host;
    int m_port = 0;
    std::string m_userId;
    std::string m_password;
    int m_sessionIndex = -1;
    MTEventCollectorDelegate* m_eventDelegate = nullptr;
    std::thread m_reader;
    std::atomic<bool> m_readerRunning{false};
    std::atomic<bool> m_stop{false};
    std::unique_ptr<RemoteEventSocket> m_event;
    CFSocket m_command;
    platform::WindowHandle m_ownerWindow = 0;
    RemoteEventHeader m_eventHeader;
    int m_ringIndex = 0;
    std::array<MTEventItem, kRingSlots> m_ring;
    std::wstring m_lastMessage;
    std::chrono::steady_clock::time_point m_sequenceEnd {}; // epoch: no sequence open
};
