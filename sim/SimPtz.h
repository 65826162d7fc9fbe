#pragma once
// Request 64: the PTZ sessions of the simulated server. One holder per channel (freed by the end
// command or after idle seconds), the 8-byte commands with their replies, each PTZ channel's
// presets and tour kept in the client's text forms, and a camera whose pan, tilt and zoom follow
// the speeds and preset recalls. Every byte of each PTZ connection is kept, both ways, timed.
#include "SimFaults.h"
#include "SimRequestLog.h"
#include "SimSetupText.h"
#include "SimSocket.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class SimPtz {
public:
    // Holder index of a camera the server keeps for itself.
    static constexpr int kServerHolder = 255;

    struct WireRecord {
        std::int64_t timeMs = 0; // since the server started
        int connection = 0;
        int channel = 0;
        bool fromClient = false;
        std::vector<std::uint8_t> bytes;
    };
    struct Preset {
        int number = 0;
        std::u16string title;
    };
    struct Step {
        int preset = 0;
        int seconds = 0;
    };
    struct Tour {
        bool enabled = true;
        int s = 0, f = 0;
        std::vector<Step> steps;
    };
    // Pan and tilt in degrees, zoom 1..10; speeds as the last commands gave them (-1000..1000).
    struct Camera {
        double pan = 0, tilt = 0, zoom = 1;
        int panSpeed = 0, tiltSpeed = 0, zoomSpeed = 0;
        int current = -1; // position of the recalled preset, -1 after a move
    };

    SimPtz(const SetupContent& setup, SimRequestLog& log, SimFaults& faults, int stallMs);

    // Serves one connection whose header (code 64) has been read.
    void serve(SimSocket& socket, int connection, const std::array<std::uint8_t, 4>& header);

    std::vector<WireRecord> wire() const;
    // What the client sent on a channel's connections, in order, as 8-byte records and texts
    // (the header and session id of each connection are left out).
    std::vector<std::vector<std::uint8_t>> clientBytes(int channel) const;
    std::vector<Preset> presets(int channel) const;
    std::optional<Tour> tour(int channel) const;
    Camera camera(int channel) const;
    int holderSession(int channel) const; // 0: free
    // Another login (its session index) or the server (255) holds the channel; -1 frees it.
    void hold(int channel, int holderIndex);
    // The 208 text served byte for byte in place of the channel's presets and tour.
    void setRawText(int channel, std::vector<std::uint8_t> bytes);
    // Preset and tour changes (202 to 205) are answered 300 instead of 301.
    void setRefuseChanges(bool refuse) { m_refuseChanges = refuse; }
    void setIdleSeconds(int seconds) { m_idleSeconds = seconds; }
    // "ptz-hold CH INDEX", "ptz-free CH", "ptz-refuse-changes on|off"; empty when not ours.
    std::string runCommand(const std::string& line);

    static bool isPtz(const ChannelSpec& channel);
    // The channel's preset and tour text in the client's line form (UTF-16LE).
    std::u16string presetText(int channel) const;

private:
    struct Holder {
        int session = 0; // session id, 0 none
        int index = 0;   // login session byte of the holder, 255 the server
        std::chrono::steady_clock::time_point lastSeen;
    };
    struct Channel {
        bool ptz = false;
        std::vector<Preset> presets;
        std::optional<Tour> tour;
        std::optional<std::vector<std::uint8_t>> rawText;
        Holder holder;
        Camera camera;
        std::map<int, Camera> stored; // preset number -> position
        std::chrono::steady_clock::time_point moved;
    };

    bool record(int connection, int channel, bool fromClient, const void* data, std::size_t n);
    void advance(Channel& ch); // m_mutex
    void sortPresets(Channel& ch);
    bool heldByOther(Channel& ch, int sessionId); // m_mutex

    const SetupContent& m_setup;
    SimRequestLog& m_log;
    SimFaults& m_faults;
    int m_stallMs;
    std::atomic<bool> m_refuseChanges{false};
    std::atomic<int> m_idleSeconds{5};
    mutable std::mutex m_mutex;
    std::vector<Channel> m_channels;
    std::vector<WireRecord> m_wire;
    int m_nextSession = 1;
};

} // namespace sim
