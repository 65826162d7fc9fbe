// zynsim: the simulated recording server. Serves on loopback until interrupted.
#include "SimCipher.h"
#include "SimClientConfig.h"
#include "SimEventScript.h"
#include "SimMediaCommands.h"
#include "SimServer.h"
#include "SimThermal.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Printed as it stands by --help. Defaults and limits are typed out here by hand, so a change to
// the option handling in main() or to a default needs the matching text changed too. It is a raw
// string, so quotes and sequences such as \r\n appear as written.
const char kHelp[] = R"(zynsim - simulated recording server for zynClient

Usage: zynsim [options]

Listens on 127.0.0.1 and speaks the server side of the recording-server protocol: login, setup
file, version, channel states, time zone, event feed, recording queries, e-map images and
analyser texts. Recordings come from one deterministic timeline per channel (same seed, same
answers); server-local times follow the real rules of the chosen time zone.

Ports and setup
  --port N                 login port (default 3300; 0 picks a free port)
  --server-port N          port the setup text names as ZYN_SERVER_PORT, served as well
                           (default: the login port)
  --channels KINDS         one letter per channel: v video, p PTZ, t thermal, d dual thermal,
                           m mobile (default vvvv)
  --group NAME:LAYOUT:IDS[:EMAP]
                           a device group (repeatable); IDS are channel ids joined by ",",
                           EMAP an e-map image id in hex (default: Lobby:2x2:1,2,3,4:1a2f)
  --no-groups              no device groups
  --user ID:PASSWORD[:MAX] a user (repeatable; replaces the default users admin:1234,
                           operator:op-pass, viewer:view:2); MAX live logins at once (default 1)
  --setup-file PATH        serve this setup text (UTF-16LE or UTF-8) instead of a generated one;
                           its users, devices, groups and ZYN_SERVER_PORT are used
  --setup-key KEY=VALUE    a global line of the generated setup text (repeatable), e.g.
                           SCREENSPLIT_ON_START=2; it replaces the generated line of that key
  --print-setup            print the generated setup text and exit
  --client-config DIR      write DIR/configClient.ini with a saved account for this simulator
                           (title "zynsim", 127.0.0.1, the login port, the first user) once
                           listening, for a client whose user folder is DIR
  Passwords are enciphered with the client's cipher key ($ZYNCLIENT_CIPHER_KEY, else the key
  file in the user folder), so client and simulator must see the same one.

Server
  --seed N                 seed of the recordings and of the random event feed (default 1)
  --now UTC                UTC seconds at which the recordings end (default: the clock)
  --zone NAME              time zone of the server (default Europe/Berlin)
  --version A.B.C.D        reply of the version request (default 1.2.0.0)
  --state N                state byte of every channel in the channel-state reply (default 1)

Event feed (each event connection plays it from the start)
  --analyzer-text INDEX:NAME:FILE
                           the analyser text NAME of channel INDEX (request 80, e.g.
                           0:xar:regions.txt) from a UTF-8 file, as if a client stored it
  --thermal-type ID:TYPE    channel ID becomes a thermal camera of device type TYPE: XAR_160x120
                           or XAR_80x60 (raw frames of the sensor's size, codes 255 and 254),
                           XAR_DUAL, XAR_DUAL_80x60, XAR_DUAL_80x60_PRIMARY,
                           XAR_DUAL_80x60_SECONDARY (80 x 60 sensor), XAR_DUAL_160x120,
                           XAR_DUAL_160x120_PRIMARY or XAR_DUAL_160x120_SECONDARY: dual cameras
                           send 320 x 240 H.264 (codec 253) showing the sensor picture at
                           (0.25, 0.25, 0.5, 0.5), each frame followed by a raw packet of
                           frame type 255 (t and d of --channels are XAR_160x120 and
                           XAR_DUAL_160x120)
  --camera-basic           the thermal cameras' parameter API asks for Basic credentials (else
                           Digest); each thermal device line carries its listener's port
  --thermal-day ID:YYYY-MM-DD:FILE
                           serve the file's bytes as channel ID's thermal day records of that
                           day (request 96 kind 255); other days follow the published formula
                           with one item per record of the channel's "xar" text
  --events FILE            script of steps: wait MS | status CH|all FLAGS | event key=value... |
                           refresh | header B0 B1 B2 B3 | partial N | close | repeat
  --random-events MS       random status, event and refresh records about every MS
                           (the setup asks the client to sound alarms for 10 s:
                           ALARM_ENABLE_PC_SOUND, ALARM_PLAY_DURATION_SECONDS; --setup-key
                           changes them)
  Script lines may quote values with blanks (text="Door 1"); texts are UTF-8 of up to 28
  UTF-16 units. "flood COUNT [CHANNELS]" sends COUNT numbered events, each followed by a
  status, without pauses (see SimEventScript.h for their numbering).

Day events (request 96)
  --day-events N           every day holds N records made from the seed (any size, past
                           65,535 too): every type and shape, durations 0 and 65535, texts,
                           image users past the user list, channel number 600, starts sharing
                           a second; starts ascend, and per channel so do the ends
                           (default: one event where each recording starts)

Streams (live 17 on a fresh connection, frame 48, playback 49, preview 50)
  --no-media               answer no stream requests (no encoding at start)
  --media-cache DIR        keep the encoded picture loops in DIR between runs
  --fps N                  frames per second of every channel (default 25)
  --loop-seconds N         length of each channel's picture loop (default 10)
  --camera-like            closer to real cameras: H.264 at about 4 Mbit/s; live H.264 with
                           two B-frames and a key frame every 1.5 s from the loop's start (not
                           on whole seconds), frames up to 30 ms late and in bursts of 3
  --recorded-bframes N     recorded H.264 with N B-frames in a row (0..4; default 0)
  --format CH|all:CODEC:WxH[:AUDIO]
                           a channel's stream format (repeatable): CODEC mpeg4, h264, hevc or
                           unknown (H.264 data under a codec byte no decoder knows),
                           AUDIO none, mulaw, alaw, aac, aac48 (48 kHz stereo) or aac48raw
                           (without ADTS); e.g. all:h264:1920x1080
  --motion CH:X,Y,W,H:FROM-TO,...
                           channel id CH becomes a still scene in which a box moves inside the
                           rectangle (pixels) during the given UTC seconds (recorded streams);
                           repeat for more rectangles
  --record-change CH:SECOND:CODEC:WxH[:AUDIO]
                           channel id CH's recordings take that format (as --format) from the
                           recorded SECOND on, a UTC second or -N (N seconds before the start):
                           a camera reconfigured then; every request (48, 49, 50) sees the
                           same; repeatable, several per channel (each up to the next)
  --playback-past-end      playback streams (49) run on past the asked end until the client
                           closes, with no end packet
  --playback-drop-after S  playback streams (49) break off after S seconds of stream, with no
                           end packet
  --gap CH:AGO:SECONDS     channel id CH has no recording for SECONDS from AGO seconds before
                           the start (on top of the seeded gaps; repeatable)
  --rotate CH:CODE         recorded frames (48, 49, 50) of channel id CH carry rotation code
                           CODE (1 = 90, 2 = 180, 3 = 270 degrees) with marker byte 255

Faults and log
  --fault CODE:KIND[:TIMES]
                           misbehave on request CODE (or "any"): refuse, stall,
                           close-mid-record, bad-trailer, oversized, endless,
                           channel-out-of-range, trickle (one byte at a time),
                           edge (each reply just inside the client's deadline);
                           TIMES limits it to that many requests; streams (17, 48, 49,
                           50) take refuse, stall, close-mid-record and (live) oversized;
                           PTZ (64) takes refuse, stall, close-mid-record and oversized (a
                           text length past the bytes sent)
  --stall-ms MS            how long a stall holds a reply back (default 3000)
  --span-order asked|reversed  order of the channel sections of request 35 (default asked)
  --span-close-after K     request 35 closes after K whole channel sections
  --trickle-ms MS          pause between the bytes of a trickle reply (default 1500)
  --edge-ms MS             how long an edge reply is held back (default 1800)
  --log FILE               write the request log (every header and body) to FILE
  --control                read commands from standard input: the event-script steps
                           (sent to every open feed), "fault SPEC", "faults clear",
                           "close-feeds", "quit", and for live streams "stall CH MS",
                           "drop CH clean|mid|oversized", "video-lost CH on|off",
                           "audio-stopped CH on|off", "format CH CODEC:WxH[:AUDIO]",
                           "record-change CH SECOND CODEC:WxH[:AUDIO]" (as --record-change),
                           "marks CH PRESET ROTATION FLAGS TILESTATE", "thermal CH hot=T cold=T"
                           (the thermal scene's spot temperatures; CH a channel id),
                           "raw-fault CH none|short|long|odd|mismatched" (raw thermal frames a
                           row short, a row long, a byte short, or under the other raw size's
                           codec and resolution bytes),
                           and for PTZ (request 64) "ptz-hold CH INDEX" (another login's
                           session index, or 255 the server, holds channel index CH),
                           "ptz-free CH", "ptz-refuse-changes on|off" (reply 300),
                           and for the thermal cameras' parameter API (CH a channel id)
                           "camera CH NAME=value", "camera CH reply=plain|ok|crlf|text|empty"
                           (SetParam answers "OK", "ok", "OK\r\n", "FAILED" or nothing; the last
                           two store nothing), "camera CH fault=refuse|stall|401|none",
                           "camera CH auth=digest|basic"

  --help                   this text
)";

// The one stop signal of the program: set by the signal handler or by the end of the control
// thread, and polled by the main loop, which does the actual shutdown.
std::atomic<bool> g_quit{false};

// Stores a flag and nothing else, because very little is allowed inside a signal handler; closing
// sockets or printing has to wait for main().
void onSignal(int)
{
    g_quit = true;
}

// Succeeds only if the whole text is a number, so "80x" and "" fail. Base 0 lets the prefix
// decide: 0x10 is 16 and 010 is 8. out is written even on failure, so it is to be read only after
// a true result.
bool parseInt(const char* text, long long& out)
{
    char* end = nullptr;
    out = std::strtoll(text, &end, 0);
    return end != text && *end == 0;
}

// Keeps empty pieces in the middle but yields none after a final colon: "a::b" gives three pieces,
// "a:b:" gives two and an empty text gives none. Callers therefore test the size before they
// index.
std::vector<std::string> splitColon(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string piece; std::getline(in, piece, ':');)
        out.push_back(piece);
    return out;
}

// Exit code 2 marks a command line that was not accepted, while main() returns 1 for failures that
// come after it, such as a port or file that cannot be opened.
int usageError(const std::string& what)
{
    std::cerr << "zynsim: " << what << " (see --help)\n";
    return 2;
}

} // namespace

// The order of the steps matters: read all options, apply those that depend on others, build the
// server, arm the faults, start listening, load the files that go into a running server, then wait
// for g_quit.
int main(int argc, char** argv)
{
    sim::SimOptions options = sim::SimOptions::defaults();
    // Kept as text until the loop has ended, because a format refers to channels and --channels
    // may stand later on the command line.
    std::vector<std::string> formatSpecs;
    // Set before the options are read, so that --port can replace it.
    options.loginPort = 3300;
    std::string clientConfigDir;
    std::vector<std::string> analyzerTexts; // INDEX:NAME:FILE
    std::vector<std::string> thermalDays; // ID:DATE:FILE
    std::vector<std::string> thermalTypes; // ID:TYPE
    // usersGiven and groupsGiven tell whether the default lists are already gone, so the first
    // --user or --group replaces the defaults and later ones add to the list.
    bool printSetup = false, control = false, usersGiven = false, groupsGiven = false, camera = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i onto it, so the loop does not read it as an option.
        // Null means the command line has ended.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long long n = 0;
        const char* v = nullptr;
        // Acts as soon as it is reached, so mistakes further along the command line are not
        // reported.
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (a == "--print-setup") {
            printSetup = true;
        } else if (a == "--control") {
            control = true;
        } else if (a == "--camera-basic") {
            options.cameraBasicOnly = true;
        } else if (a == "--no-media") {
            options.media = false;
        } else if (a == "--playback-past-end") {
            options.mediaOptions.playbackPastEnd = true;
        } else if (a == "--camera-like") {
            // The key frame distance of this bundle is left out here because it depends on --fps,
            // which may still follow; camera remembers to work it out after the loop.
            options.mediaOptions.h264Kbps = 4000;
            options.mediaOptions.liveJitterMs = 30;
            options.mediaOptions.liveBurstFrames = 3;
            options.mediaOptions.liveBFrames = 2;
            camera = true;
        } else if (a == "--no-groups") {
            // Drops groups named earlier as well as the defaults. A --group that comes later still
            // adds one, since groupsGiven is now set.
            options.groups.clear();
            groupsGiven = true;
        } else if (!(v = value())) {
            // Options without a value must be tested above this point, because the condition takes
            // the next argument for whatever name gets this far, known or not.
            return usageError("missing value after " + a);
        } else if (a == "--port" && parseInt(v, n) && n >= 0 && n < 65536) {
            // A value that fails its range test does not stop here: the chain goes on to its last
            // branch, so --port 70000 ends in the general usage error.
            options.loginPort = int(n);
        } else if (a == "--server-port" && parseInt(v, n) && n >= 0 && n < 65536) {
            options.serverPort = int(n);
        } else if (a == "--channels") {
            options.channels = sim::SimOptions::channelsFromKinds(v);
            // The same limit of 512 bounds the channel ids in --motion, --gap and --rotate. Those
            // are checked against the constant and not against this list, which may not be final
            // when they are read.
            if (options.channels.empty() || options.channels.size() > 512)
                return usageError("--channels takes 1 to 512 of the letters v, p, t, d, m");
        } else if (a == "--group") {
            auto f = splitColon(v);
            if (f.size() < 3)
                return usageError("--group NAME:LAYOUT:IDS[:EMAP]");
            // The image id is read as hexadecimal without needing a prefix, so 1a2f is 6703.
            // Without the fourth field it is 0.
            sim::GroupSpec g{f[0], f[1], {}, f.size() > 3 ? int(std::strtol(f[3].c_str(), nullptr, 16)) : 0};
            std::stringstream ids(f[2]);
            for (std::string id; std::getline(ids, id, ',');)
                g.memberIds.push_back(std::atoi(id.c_str()));
            if (!groupsGiven)
                options.groups.clear();
            groupsGiven = true;
            options.groups.push_back(g);
        } else if (a == "--user") {
            auto f = splitColon(v);
            if (f.size() < 2 || f[0].empty())
                return usageError("--user ID:PASSWORD[:MAX]");
            if (!usersGiven)
                options.users.clear();
            usersGiven = true;
            // The login limit is at least 1: a missing field, 0, a negative number and a text
            // without digits all give 1.
            options.users.push_back({f[0], f[1], f.size() > 2 ? std::max(1, std::atoi(f[2].c_str())) : 1});
        } else if (a == "--setup-key") {
            std::string line = v;
            const auto eq = line.find('=');
            // Each entry stands for one line of the setup text, so a line break inside it would
            // start another line. An empty key is refused too.
            if (eq == std::string::npos || eq == 0 || line.find_first_of("\r\n") != std::string::npos)
                return usageError("--setup-key KEY=VALUE");
            // Only the first = separates key and value, so the value may contain more of them:
            // A=B=C becomes "A = B=C".
            options.setupKeys.push_back(line.substr(0, eq) + " = " + line.substr(eq + 1));
        } else if (a == "--thermal-type") {
            thermalTypes.push_back(v); // applied once the channels are known
        } else if (a == "--thermal-day") {
            // Day files and analyser texts are loaded into the server itself, so both lists wait
            // until start() has succeeded.
            thermalDays.push_back(v);
        } else if (a == "--analyzer-text") {
            analyzerTexts.push_back(v);
        } else if (a == "--client-config") {
            clientConfigDir = v;
        } else if (a == "--setup-file") {
            options.setupFile = v;
        } else if (a == "--seed" && parseInt(v, n)) {
            // Narrowed to 32 bits, so -1 becomes 4294967295 and seeds that differ by a multiple of
            // 2^32 are the same seed.
            options.seed = std::uint32_t(n);
        } else if (a == "--now" && parseInt(v, n) && n > 0) {
            options.now = n;
        } else if (a == "--zone") {
            options.zone = v;
        } else if (a == "--version") {
            unsigned b[4];
            // sscanf returns how many numbers it stored, so a version with fewer than four parts
            // is refused.
            if (std::sscanf(v, "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) != 4)
                return usageError("--version A.B.C.D");
            for (int k = 0; k < 4; ++k)
                options.version[k] = std::uint8_t(b[k]);
        } else if (a == "--state" && parseInt(v, n) && n >= 0 && n < 256) {
            options.channelState = std::uint8_t(n);
        } else if (a == "--events") {
            options.eventScript = v;
        } else if (a == "--random-events" && parseInt(v, n) && n > 0) {
            options.randomEventsMs = int(n);
        } else if (a == "--day-events" && parseInt(v, n) && n >= 0 && n <= 500'000) {
            options.dayEventCount = int(n);
        } else if (a == "--motion") {
            // CH:X,Y,W,H:FROM-TO,... (channel id; pixels; UTC seconds, inclusive)
            const std::string text = v;
            // Only the first colon is split off here. The remainder has a colon of its own between
            // rectangle and times, and goes whole to parseMotionRegion().
            const std::size_t colon = text.find(':');
            long long id = 0;
            // The tests run from left to right, so the table is indexed only with an id already
            // found to be in range. Ids count from 1 on the command line and from 0 in the table.
            // A further --motion for the same channel passes the same entry to the parser again.
            if (colon == std::string::npos || !parseInt(text.substr(0, colon).c_str(), id) || id < 1 || id > 512
                || !sim::parseMotionRegion(text.substr(colon + 1), options.mediaOptions.motion[int(id - 1)]))
                return usageError("--motion CH:X,Y,W,H:FROM-TO,...");
        } else if (a == "--gap") {
            auto f = splitColon(v);
            long long id = 0, ago = 0, seconds = 0;
            // A gap must start at least a second back and last at least a second. The id is stored
            // counting from 0, so 3:600:60 becomes {2, 600, 60}.
            if (f.size() != 3 || !parseInt(f[0].c_str(), id) || id < 1 || id > 512 || !parseInt(f[1].c_str(), ago)
                || ago < 1 || !parseInt(f[2].c_str(), seconds) || seconds < 1)
                return usageError("--gap CH:AGO:SECONDS");
            options.gaps.push_back({ int(id - 1), ago, seconds });
        } else if (a == "--record-change") {
            sim::SimOptions::RecordChange change;
            if (!sim::parseRecordChange(v, change))
                return usageError("--record-change CH:SECOND:CODEC:WxH[:AUDIO]");
            options.recordChanges.push_back(change);
        } else if (a == "--rotate") {
            auto f = splitColon(v);
            long long id = 0, code = 0;
            if (f.size() != 2 || !parseInt(f[0].c_str(), id) || id < 1 || id > 512
                || !parseInt(f[1].c_str(), code) || code < 0 || code > 3)
                return usageError("--rotate CH:CODE");
            // The table grows to the highest id named and fills the channels in between with 0:
            // 4:1 on an empty table gives 0, 0, 0, 1. The size test matters because resizing for a
            // lower id would cut off codes already set.
            if (options.recordedRotation.size() < std::size_t(id))
                options.recordedRotation.resize(std::size_t(id), 0);
            options.recordedRotation[std::size_t(id - 1)] = std::uint8_t(code);
        } else if (a == "--fault") {
            // checked here, applied once the server exists
        } else if (a == "--span-order" && (std::string(v) == "asked" || std::string(v) == "reversed")) {
            // Just these two words pass; another one falls through to the usage error at the end
            // of the chain.
            options.spanSectionOrder = v;
        } else if (a == "--span-close-after" && parseInt(v, n) && n >= 0) {
            options.spanSectionsBeforeClose = int(n);
        } else if (a == "--stall-ms" && parseInt(v, n) && n >= 0) {
            options.stallMs = int(n);
        } else if (a == "--trickle-ms" && parseInt(v, n) && n >= 0) {
            options.trickleMs = int(n);
        } else if (a == "--edge-ms" && parseInt(v, n) && n >= 0) {
            options.edgeMs = int(n);
        } else if (a == "--media-cache") {
            options.mediaOptions.cacheDir = v;
        } else if (a == "--fps" && parseInt(v, n) && n > 0 && n <= 60) {
            options.mediaOptions.fps = int(n);
        } else if (a == "--playback-drop-after" && parseInt(v, n) && n > 0) {
            options.mediaOptions.playbackDropAfterS = int(n);
        } else if (a == "--recorded-bframes" && parseInt(v, n) && n >= 0 && n <= 4) {
            options.mediaOptions.recordedBFrames = int(n);
        } else if (a == "--loop-seconds" && parseInt(v, n) && n > 0 && n <= 60) {
            options.mediaOptions.loopSeconds = int(n);
        } else if (a == "--format") {
            formatSpecs.push_back(v); // applied once the channels are known
        } else if (a == "--log") {
            options.logFile = v;
        } else {
            // Reached by an unknown name and also by a known one whose value failed its test,
            // hence the wording. v cannot be null here, as a missing value has already returned.
            return usageError("unknown option or bad value: " + a + " " + v);
        }
    }

    // Whole-number division gives 25 * 3 / 2 = 37 frames.
    if (camera) // 1.5 s at the final frame rate, rounded down: off the second at 25 frames a second
        options.mediaOptions.liveKeyFrames = std::max(1, options.mediaOptions.fps * 3 / 2);
    // These specs change entries of options.channels, so they have to come after the loop, when
    // --channels can no longer replace the list.
    for (const std::string& spec : thermalTypes) {
        const auto colon = spec.find(':');
        long long id = 0;
        const std::string idText = spec.substr(0, colon);
        // A spec without a colon is refused by the first test, so colon + 1 is used only when
        // there is one. Ids are held to the real number of channels here, not to 512.
        if (colon == std::string::npos || !parseInt(idText.c_str(), id) || id < 1 || id > int(options.channels.size())
            || !sim::setThermalType(options.channels[std::size_t(id - 1)], spec.substr(colon + 1)))
            return usageError("--thermal-type " + spec);
    }
    for (const std::string& spec : formatSpecs)
        if (!sim::applyFormatSpec(spec, int(options.channels.size()), options.formats))
            return usageError("--format " + spec);

    // Placed after the type and format specs so that the text is made from the finished options.
    // It returns before a server is built, so no port is opened.
    if (printSetup) {
        // A negative server port stands for one that was not given, and the login port takes its
        // place.
        int port = options.serverPort >= 0 ? options.serverPort : options.loginPort;
        for (const std::string& line : sim::setupLines(options, port, sim::clientEncipher()))
            std::cout << line << "\n";
        return 0;
    }

    sim::SimServer server(options);
    // A second pass over the command line, because a fault is parsed by the server's own fault
    // table, which did not exist during the first. argv[++i] steps onto the spec, so argv[i] in
    // the message is the spec and not the option name. Doing this before start() lets even the
    // first request meet a fault.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--fault") == 0 && !server.faults().parse(argv[++i]))
            return usageError(std::string("bad fault ") + argv[i]);
    std::string error;
    if (!server.start(&error)) {
        std::cerr << "zynsim: " << error << "\n";
        return 1;
    }
    // Installed once the server has started; until then an interrupt ends the process in the
    // default way.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The ports come from the server and not from the options, since --port 0 leaves the choice
    // open until start(). std::endl flushes, so a program waiting on a pipe for this line sees it
    // at once.
    std::cout << "zynsim listening on 127.0.0.1:" << server.loginPort() << " (server port "
              << server.serverPort() << ", " << server.setup().channels.size() << " channels, zone "
              << server.zone().name() << ")" << std::endl;
    // The server is already listening, yet a text that cannot be loaded still ends the program
    // with 1. Each pass has its own error string, so a message cannot carry over from one spec to
    // the next.
    for (const std::string& spec : analyzerTexts) {
        std::string error;
        if (!sim::loadAnalyzerText(server, spec, &error)) {
            std::cerr << "zynsim: --analyzer-text " << spec << ": " << error << "\n";
            return 1;
        }
    }
    for (const std::string& spec : thermalDays) {
        std::string error;
        if (!sim::loadThermalDay(server, spec, &error)) {
            std::cerr << "zynsim: --thermal-day " << spec << ": " << error << "\n";
            return 1;
        }
    }
    // Written after start() because the account needs the port that was really opened, which is
    // not known earlier with --port 0.
    if (!clientConfigDir.empty()) {
        sim::ClientAccount account;
        account.port = server.loginPort();
        // If there are no users, the account keeps the user and password that ClientAccount starts
        // with.
        if (!options.users.empty()) {
            account.userId = options.users.front().id;
            account.password = options.users.front().password;
        }
        if (!sim::writeClientConfig(clientConfigDir, account, &error)) {
            std::cerr << "zynsim: " << error << "\n";
            return 1;
        }
    }

    if (control) {
        // Commands are read on a thread of their own because getline blocks, while the main loop
        // has to keep watching for a signal.
        std::thread reader([&] {
            // The end of standard input has the same effect as quit, so a script that closes its
            // pipe stops the simulator. Whoever starts it with --control must therefore keep the
            // input open.
            for (std::string line; !g_quit && std::getline(std::cin, line);) {
                std::istringstream words(line);
                std::string verb;
                words >> verb;
                // A blank line is passed over without a reply.
                if (verb.empty())
                    continue;
                std::string rest;
                std::getline(words, rest);
                if (verb == "quit") {
                    break;
                } else if (verb == "fault") {
                    // rest still begins with the blank that followed the verb; reading a word from
                    // a stream skips it and takes the spec alone.
                    std::istringstream r(rest);
                    std::string spec;
                    r >> spec;
                    // Goes to the same parser as --fault, so both take the same form,
                    // CODE:KIND[:TIMES]. A bad spec is reported here and the program goes on,
                    // while on the command line it ends it.
                    std::cout << (server.faults().parse(spec) ? "ok" : "bad fault") << std::endl;
                } else if (verb == "faults") {
                    server.faults().clear();
                    std::cout << "ok" << std::endl;
                } else if (std::string reply = server.media() ? sim::runMediaCommand(*server.media(), line, server.timeline().now()) : "";
                           !reply.empty()) {
                    // The media, camera and PTZ handlers are offered the whole line in that order,
                    // and an empty reply means that the line was not theirs. When there is no
                    // media object, that step counts as an empty reply and the line moves on to
                    // the cameras.
                    std::cout << reply << std::endl;
                } else if (std::string cameraReply = server.cameras().runCommand(line); !cameraReply.empty()) {
                    // A name declared in one of these conditions stays in scope in the branches
                    // after it, so each reply needs a name of its own.
                    std::cout << cameraReply << std::endl;
                } else if (std::string ptzReply = server.ptz().runCommand(line); !ptzReply.empty()) {
                    std::cout << ptzReply << std::endl;
                } else if (verb == "close-feeds") {
                    server.closeFeeds();
                    std::cout << "ok" << std::endl;
                } else {
                    // A line that none of the branches above claimed is read as event script, so
                    // the steps of an --events file can also be typed here.
                    std::vector<sim::FeedStep> steps;
                    std::string why;
                    if (!sim::parseEventScript(line, server.nowUtc(), steps, &why)) {
                        // A mistyped command ends up here as well: the script parser's reason is
                        // printed as the reply, and the thread waits for the next line.
                        std::cout << why << std::endl;
                        continue;
                    }
                    int sent = 0;
                    // Steps of another kind are passed over, so a line without a Send step reports
                    // 0 feeds. sent is overwritten each time and not added up: after several
                    // records it holds the result of the last broadcast.
                    for (const auto& s : steps)
                        if (s.kind == sim::FeedStep::Send)
                            sent = server.broadcast(s.bytes);
                    std::cout << "sent to " << sent << " feed(s)" << std::endl;
                }
            }
            // Reached through quit, the end of input or a flag that was already set; the main loop
            // then does the rest.
            g_quit = true;
        });
        // Detached because a signal can end the program while getline is still waiting, and a join
        // would then hang until another line came in.
        reader.detach();
    }
    // Looks at the flag about ten times a second, so stopping begins within roughly 100 ms of a
    // request.
    while (!g_quit)
        ::usleep(100 * 1000);
    // The server is stopped here on the main thread, so neither the signal handler nor the control
    // thread has to do it.
    server.stop();
    return 0;
}
