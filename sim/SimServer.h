#pragma once
// The simulated recording server's control plane: it listens on loopback on the login port and the
// server port, tells each connection's role from its first header, and answers the login, the setup
// file, version, channel states, time zone, the event feed and the one-shot requests. Stream requests
// (live 17 on a fresh connection, 48, 49, 50) go to the media plane.
#include "SimCamera.h"
#include "SimFaults.h"
#include "SimOptions.h"
#include "SimPtz.h"
#include "SimRecordings.h"
#include "SimRequestLog.h"
#include "SimSetupText.h"
#include "SimSocket.h"
#include "SimTimeline.h"
#include "SimZone.h"
#include "media/MediaServer.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace sim {

class SimServer {
public:
    // Codes of the requests, as the server reads them.
    enum : std::uint8_t {
        kLogin = 0,
        kQuery = 15,
        kEventChannel = 16,
        kLiveOrSetup = 17,
        kChannelStates = 18,
        kTimeZone = 21,
        kVersion = 22,
        kRecordingRange = 32,
        kRecordingSpans = 35,
        kTimeMarks = 36,
        kFrame = 48,
        kPlayback = 49,
        kPreview = 50,
        kPtz = 64,
        kAnalyzerText = 80,
        kDayData = 96,
    };
    static constexpr std::uint32_t kMaxTextBytes = 1u << 20;   // analyser texts we accept
    static constexpr std::size_t kMaxStoredTextBytes = 8u << 20; // all stored analyser texts together
    static constexpr std::uint32_t kMaxChannelList = 4096;     // channels in one span request

    explicit SimServer(SimOptions options);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Listens and starts serving; false with a reason (ports taken, zone or setup file unreadable).
    bool start(std::string* error);
    void stop();

    int loginPort() const { return m_loginPort; }
    int serverPort() const { return m_serverPort; }
    const SimOptions& options() const { return m_options; }
    const SetupContent& setup() const { return m_setup; }
    const SimZone& zone() const { return m_zone; }
    const Timeline& timeline() const { return *m_timeline; }
    const SimRecordings& recordings() const { return *m_recordings; }
    // The media plane; null when the server runs without streams.
    MediaServer* media() { return m_media.get(); }
    std::vector<std::uint8_t> zoneBlock() const;
    SimRequestLog& log() { return m_log; }
    SimFaults& faults() { return m_faults; }
    // Whether request 15/101 says the channel may be shown (a mobile source going away and back).
    void setChannelAvailable(int channel, bool available);
    // The server's clock: the recordings' "now" plus the time since start.
    std::int64_t nowUtc() const;

    // Request 64: PTZ sessions, presets, tours and the cameras.
    SimPtz& ptz() { return *m_ptz; }
    // The thermal cameras' parameter API.
    SimCameras& cameras() { return *m_cameras; }

    // Session indexes with a live login (an open, logged-in command connection).
    std::vector<int> liveSessions() const;
    bool isLiveSession(int session) const;

    // Event feed, for tests driving it directly: sent to every open feed connection.
    int feedCount() const;
    bool waitForFeeds(int count, int timeoutMs) const;
    int broadcast(const std::vector<std::uint8_t>& bytes);
    void closeFeeds();

    // Stored analyser texts (request 80), keyed by channel and name.
    std::u16string analyzerText(int channel, const std::string& name) const;
    // False (nothing stored) when the texts together would pass kMaxStoredTextBytes.
    bool setAnalyzerText(int channel, const std::string& name, const std::u16string& text);
    // A thermal channel's day records (channel id, "YYYY-MM-DD") served as given.
    void setThermalDay(int channelId, const std::string& date, std::vector<std::uint8_t> records);

private:
    struct Connection;
    struct Feed;

    void acceptLoop(SimListener* listener);
    void reapFinished();
    void serve(Connection& c);
    void serveCommand(Connection& c, const std::array<std::uint8_t, 4>& header);
    void serveEventFeed(Connection& c, const std::array<std::uint8_t, 4>& header);
    void serveOneShot(Connection& c, const std::array<std::uint8_t, 4>& header);
    void serveStream(Connection& c, const std::array<std::uint8_t, 4>& header);

    void sendSetupFile(Connection& c, Fault fault);
    void sendChannelStates(Connection& c, Fault fault);
    void sendZone(Connection& c, Fault fault);
    void query(Connection& c, const std::array<std::uint8_t, 4>& h, Fault fault);
    void recordingRange(Connection& c, const std::array<std::uint8_t, 4>& h, Fault fault);
    void spansOrMarks(Connection& c, const std::array<std::uint8_t, 4>& h, Fault fault);
    void analyzerTextRequest(Connection& c, const std::array<std::uint8_t, 4>& h, Fault fault);
    void dayData(Connection& c, const std::array<std::uint8_t, 4>& h, Fault fault);

    // Sends a reply, misbehaving as the fault says; false when the connection should end.
    bool reply(Connection& c, const std::vector<std::uint8_t>& bytes, Fault fault, std::size_t firstRecordBytes);
    bool readBody(Connection& c, const std::array<std::uint8_t, 4>& h, std::vector<std::uint8_t>& body,
                  std::size_t length);
    void logRequest(Connection& c, const std::array<std::uint8_t, 4>& h, std::vector<std::uint8_t> body,
                    std::string note);
    void checkSession(Connection& c, const std::array<std::uint8_t, 4>& h);
    bool pause(int ms); // false when the server is stopping
    std::int64_t localToUtc(const std::uint8_t* fields) const;
    int channelIndexOf(int channelId) const;
    // Each PTZ channel's live picture follows its camera, re-encoded when the view has changed.
    bool showPtzViews(std::string* error);
    static constexpr int kPtzFollowMs = 100;

    SimOptions m_options;
    SimZone m_zone;
    std::unique_ptr<Timeline> m_timeline;
    std::unique_ptr<SimRecordings> m_recordings;
    std::unique_ptr<MediaServer> m_media;
    SetupContent m_setup;
    SimRequestLog m_log;
    SimFaults m_faults;
    std::unique_ptr<SimPtz> m_ptz;
    std::unique_ptr<SimCameras> m_cameras;
    std::vector<std::optional<PtzView>> m_shownViews; // start, then the camera thread
    std::set<int> m_unavailable; // m_mutex
    std::int64_t m_startUtc = 0;

    SimListener m_loginListener, m_serverListener;
    int m_loginPort = 0, m_serverPort = 0;
    std::vector<std::thread> m_acceptThreads;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_started{false};
    mutable std::mutex m_stopMutex;
    std::condition_variable m_stopCv;

    mutable std::mutex m_mutex; // connections, logins, feeds, analyser texts
    std::list<std::shared_ptr<Connection>> m_connections;
    int m_nextConnection = 1;
    std::map<int, int> m_logins; // connection -> user index
    std::list<std::shared_ptr<Feed>> m_feeds;
    mutable std::condition_variable m_feedsChanged;
    std::map<std::pair<int, std::string>, std::u16string> m_analyzerTexts;
    std::map<std::pair<int, std::string>, std::vector<std::uint8_t>> m_thermalDays; // id, "YYYY-MM-DD"
    mutable std::mutex m_thermalDaysLock;
    // The records of the channel's "xar" text: the items its day records carry (2 without one).
    int xarItemCount(int channel) const;
    std::optional<std::vector<std::uint8_t>> thermalDayFile(int channelId, const std::string& date) const;
    std::size_t m_analyzerTextBytes = 0;
};

} // namespace sim
