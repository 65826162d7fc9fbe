#pragma once
// What a simulated recording server is made of: its ports, channels, groups, users, zone, seed,
// event feed and fault knobs. Filled from the command line by zynsim, or directly by tests.
#include "media/MediaServer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class ChannelKind {
    Video,       // a plain camera
    Ptz,         // a camera with pan/tilt/zoom
    Thermal,     // single-sensor thermal camera, 160 x 120
    DualThermal, // dual-sensor thermal camera, 160 x 120
    Mobile,      // a mobile source; the client asks whether it may be shown
};

struct ChannelSpec {
    int id = 1; // channel id of the setup text (the wire's channel number is id - 1)
    ChannelKind kind = ChannelKind::Video;
    std::string title;
    float liveBufferSeconds = 0; // above 0: the setup line carries "LS=<seconds>" (a live delay)
    // A thermal camera's device type in the setup text; empty: its kind's, "XAR_160x120" or
    // "XAR_DUAL_160x120".
    std::string deviceType;
    // A thermal camera's parameter API port (the device line's HTTP port); 0: none, 80 is written.
    int cameraPort = 0;
};

// Makes `spec` a thermal camera of one of the nine thermal device types; false for another name.
bool setThermalType(ChannelSpec& spec, const std::string& type);
// Its sensor is 80 x 60 (else 160 x 120).
bool hasSmallSensor(const ChannelSpec& spec);

struct UserSpec {
    std::string id;
    std::string password; // plain; the setup text carries it enciphered
    int maxSessions = 1;  // live logins allowed at once; one more is "already connected"
};

struct GroupSpec {
    std::string name;
    std::string layout = "2x2";
    std::vector<int> memberIds; // channel ids
    int emapImageId = 0;        // 0: no e-map
};

struct SimOptions {
    int loginPort = 0;   // 0: a free port
    int serverPort = -1; // -1: the login port; 0: a free port of its own
    std::uint32_t seed = 1;
    std::int64_t now = 0; // UTC seconds the recordings end at; 0: the clock at start
    std::string zone = "Europe/Berlin";
    std::uint8_t version[4] = {1, 2, 0, 0}; // reply of request 22, bytes b0..b3
    std::uint8_t channelState = 0x01;       // state byte of every channel in request 18's reply
    std::vector<std::uint8_t> channelStates; // request 18's records; empty: one per channel

    std::vector<ChannelSpec> channels;
    std::vector<UserSpec> users;
    std::vector<UserSpec> unlistedUsers; // may log in, but the setup text does not list them
    std::vector<GroupSpec> groups;
    std::string setupFile;    // serve this text file as it is in place of a generated one
    // Global setup lines "KEY = VALUE" of the generated text: each replaces the generated line of
    // its key or is added after them.
    std::vector<std::string> setupKeys;
    std::string eventScript;  // event feed script (see EventScript.h); empty: none
    int randomEventsMs = 0;   // above 0: a random event feed with about this interval
    int dayEventCount = 0;    // above 0: every day's events (request 96) are this many seeded records
    // Per channel index: the rotation code (1 = 90, 2 = 180, 3 = 270 degrees) that recorded
    // frames (requests 48, 49, 50) carry; missing or 0: none.
    std::vector<std::uint8_t> recordedRotation;
    // Stretches left unrecorded on top of the seeded timeline's gaps.
    struct Gap {
        int channel = 0;              // channel index
        std::int64_t secondsAgo = 0;  // the gap starts this long before the server's start
        std::int64_t seconds = 0;
    };
    std::vector<Gap> gaps;
    // Recordings that change format at a recorded second: a camera reconfigured then.
    struct RecordChange {
        int channel = 0;            // channel index
        std::int64_t second = 0;    // UTC second, or (beforeStart) seconds before the server's start
        bool beforeStart = false;
        ChannelFormat format;
    };
    std::vector<RecordChange> recordChanges;
    std::string logFile;      // request log written here as well, one line per entry
    bool cameraBasicOnly = false; // the thermal cameras ask for Basic credentials, not Digest
    int stallMs = 3000;       // how long a "stall" fault keeps a reply back
    int trickleMs = 1500;     // pause between the bytes of a "trickle" reply
    int edgeMs = 1800;        // how long an "edge" reply is held back (the client allows 2000)
    int idleTimeoutMs = 10000; // a connection that does not finish its request within this is closed
    // Request 35 with several channels: the order of the sections ("asked": as the list asks,
    // "reversed": last asked first) and a close after this many whole sections (-1: none).
    std::string spanSectionOrder = "asked";
    int spanSectionsBeforeClose = -1;

    bool media = true;                  // serve streams (17 on a fresh connection, 48, 49, 50)
    MediaOptions mediaOptions;
    std::vector<ChannelFormat> formats; // per channel index; missing ones take defaultChannelFormat

    // Four video channels, one group with an e-map, three users.
    static SimOptions defaults();
    static std::vector<ChannelSpec> channelsFromKinds(const std::string& kinds);
};

const char* channelKindName(ChannelKind kind);

} // namespace sim
