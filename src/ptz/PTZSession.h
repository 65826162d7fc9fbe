#pragma once
// The process-wide PTZ session: a worker that opens one connection (request 64) per command to
// the recording server, paces the commands, idles once a second and posts what the window must
// see as WM_PTZ_RESULT. The window and its controls put records into the queue.
#include "core/CFSocket.h"
#include "core/CFThread.h"
#include "platform/WindowMessages.h"
#include "ptz/PTZCommand.h"
#include "server/MTOneShotRequests.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CSetupData;

// The records waiting for the worker; each carries the text that follows it on the wire.
class PTZCommandQueue
{
public:
    struct Entry {
        PTZCommand record;
        std::wstring text;
        int channel = -1; // where it goes; -1: the running session's channel
    };

    // Appends while fewer than two records wait; otherwise a speed (102, 103) replaces a newest
    // waiting speed of the same code, so the camera follows the latest one. Anything else queues.
    void post(int code, int p1, int p2, std::wstring text = {});
    // Always appends.
    void append(int code, int p1, int p2, std::wstring text = {});
    std::optional<Entry> take();
    // A record taken but not sent goes back to the front.
    void putBack(Entry entry);
    // Session records carry their channel: a switch to another camera must not redirect them.
    void postSession(int code, int channel);
    // The last waiting session record (start or end) is an end, of the channel or (-1) any.
    bool endsLast(int channel = -1) const;
    // Removes that end when it is the channel's; true when it did.
    bool cancelLastEnd(int channel);
    // Removes every waiting end.
    void dropEnds();
    // Speeds still waiting when a session ends must not move the camera later.
    void dropSpeeds();
    std::vector<Entry> waiting() const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::deque<Entry> m_entries;
};

class PTZSession
{
public:
    // What a notice hands over besides its code: the reply text (0, 3), the confirmed command
    // (1) or the message (10). Taken once by the window that handles the notice.
    struct Notice {
        int notice = -1;
        int confirmedCode = 0;
        std::wstring text;
    };

    static PTZSession& instance();
    PTZSession();
    ~PTZSession();
    PTZSession(const PTZSession&) = delete;
    PTZSession& operator=(const PTZSession&) = delete;

    // x right-positive, y down-positive (screen sense), each in -1..1; queued only while active.
    void panTilt(float x, float y);
    void zoom(float speed);
    // Their records: each product truncated towards zero; the tilt parameter is up-positive.
    static PTZCommand panTiltCommand(float x, float y);
    static PTZCommand zoomCommand(float speed);
    // The preset commands; false (nothing queued) when inactive or the number cannot travel.
    bool recallPreset(int number);
    bool storePreset(int number);
    bool addPreset(int number, const std::wstring& title);
    bool modifyPreset(int position, int number, const std::wstring& title);
    bool deletePreset(int position);
    bool saveTour(const std::wstring& line);

    PTZCommandQueue& queue() { return m_queue; }
    void wake() { m_wake.set(); }
    bool isActive() const { return m_active.load(); }
    // A loop is in progress (starting, or active).
    bool isRunning() const { return m_running.load(); }
    void setChannel(int channel) { m_channel = channel; }
    int channel() const { return m_channel.load(); }
    void setTargetWindow(platform::WindowHandle window) { m_target = window; }
    // Where each connection goes; the current server's by default (tests point it elsewhere).
    void setEndpointSource(std::function<MTServerEndpoint()> source);

    // Once, by the tool window at its creation.
    void startThread();
    // The window was shown: start a session unless one runs; an end still waiting for this channel
    // is taken back instead, and a session ending (or waiting to end on another channel) is
    // followed by a new one. Hidden: end it, even one still starting.
    void startSession();
    void endSession();
    void requestStop();

    // The hand-over of a notice posted with this lParam; none when it was taken already.
    std::optional<Notice> takeNotice(platform::LParam id);

    // The holder named by a refused opening.
    static std::wstring holderName(const PTZReply& reply, const CSetupData& setup);
    static std::wstring occupiedMessage(const std::wstring& holder);
    static std::wstring noAnswerMessage();

    // The worker's loop (one session), and its one connection.
    void run(CFThread::StopFlag* stop);
    // Posts WM_PTZ_RESULT to the window with what the notice hands over.
    void postNotice(int notice, int confirmedCode, std::wstring text);

private:
    bool openConnection(int channel);
    // One session: passes until its end record, a refusal or a stop.
    void runSession(CFThread::StopFlag* stop);
    // Under m_stateLock: the loop goes on with a new session instead of ending.
    bool takeRestart();
    void closeConnection();
    bool readReply(PTZReply& reply);
    bool queuePreset(int code, int p1, int p2, std::wstring text);

    CFThread m_thread;
    CFThreadSync m_wake;
    PTZCommandQueue m_queue;
    CFSocket m_socket; // worker only
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<int> m_channel{-1};
    std::atomic<int> m_sessionId{0};
    std::atomic<platform::WindowHandle> m_target{0};
    bool m_threadStarted = false;
    // Start and end decisions against the queue and the loop's state.
    std::mutex m_stateLock;
    bool m_ending = false;  // the worker took an end record
    int m_restarts = 0;     // starts queued while the loop was ending, each a session of its own
    int m_sessionChannel = -1; // worker only: where records without a channel go

    std::mutex m_lock; // endpoint source, notices
    std::function<MTServerEndpoint()> m_endpoint;
    std::map<platform::LParam, Notice> m_notices;
    platform::LParam m_nextNotice = 1;
};

// A UTF-16LE text as the server sends it: up to its byte count or an earlier zero character.
std::wstring ptzTextFromBytes(std::string_view bytes);
