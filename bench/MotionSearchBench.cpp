// Motion search over an hour of one 1080p25 H.264 channel: zynsim runs as its own process with a
// motion channel (a box moves inside two rectangles at scheduled seconds); the search engine runs
// here with two polygon regions around the rectangles and shrink 0.5. The reference, on the same
// packets streamed the same way from the same zynsim: `ffmpeg -threads 1` decoding them to null
// as they come, before and after the search (their mean compared). zynsim's CPU counts on neither
// side. Printed: wall and CPU times of both, the CPU per frame of each engine worker, whether
// every scheduled motion was found once in its region (its start to the second, its duration or
// one second more) and nothing else, and the goal (search CPU at most 1.15 x ffmpeg's). "met"
// only when every condition holds.
//
// MotionSearchBench [MINUTES]   (default 60; run it on the reserved cores: taskset -c 6,7)
#include "BenchSupport.h"

#include "SimTimeline.h"

#include "core/CFAppFolders.h"
#include "events/MTEventSearchEngineMotionDetection.h"
#include "events/MTEventSearchSessionStore.h"
#include "server/CSetupData.h"
#include "server/MTCommandHeader.h"
#include "server/MTData.h"
#include "server/MTSocket.h"
#include "server/RemoteConnMngr.h"
#include "shapes/UIShapeDrawerPolygon.h"

#include <QGuiApplication>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace fs = std::filesystem;

namespace
{

constexpr int kWidth = 1920, kHeight = 1080;
constexpr std::uint32_t kSeed = 11;
constexpr std::int64_t kNow = 1765000000;

struct Motion {
    int region;
    std::int64_t from, to; // whole seconds, inclusive
};

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string simPath(const char* self)
{
    if (const char* env = std::getenv("ZYNSIM"))
        return env;
    return (fs::canonical(fs::path(self)).parent_path().parent_path() / "sim/zynsim").string();
}

struct ThreadCpu {
    double seconds = 0;
    int threads = 0; // a decoder's own threads would take its worker's name
};

// CPU seconds of this process's threads by name (the first 15 characters, as the kernel keeps them).
std::map<std::string, ThreadCpu> threadCpu()
{
    std::map<std::string, ThreadCpu> out;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm"), stat(entry.path() / "stat");
        std::string name, line;
        std::getline(comm, name);
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14)
                user = std::stod(field);
            if (i == 15) {
                system = std::stod(field);
                break;
            }
        }
        out[name].seconds += (user + system) / tick;
        ++out[name].threads;
    }
    return out;
}

double processCpu()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return bench::cpuSecondsOf(usage);
}

// The channel's packets of [from, to] as the search gets them, their video payloads written to
// `out` as they come; the number of video packets, or -1.
int streamPackets(std::int64_t from, std::int64_t to, int out)
{
    const auto setup = CSetupData::current();
    MTSocket socket;
    if (!socket.connect(setup->serverHost, setup->serverPort))
        return -1;
    const MTCommandHeader header = MTCommandHeader::make(49, setup->sessionIndex, 0, 0);
    std::uint8_t request[32] = {};
    std::memcpy(request, &from, 8);
    std::memcpy(request + 8, &to, 8);
    request[20] = 1;
    if (!socket.sendBuffer(&header, sizeof header) || !socket.sendBuffer(request, sizeof request))
        return -1;
    MTData packet;
    int frames = 0;
    while (socket.recvData(packet)) {
        const std::int64_t time = packet.header.time;
        if (time == 0 || time > to)
            break;
        if (!packet.header.isVideo())
            continue;
        const auto* data = reinterpret_cast<const char*>(packet.data());
        std::int64_t left = std::min<std::int64_t>(packet.header.length, packet.length());
        while (left > 0) {
            const ssize_t written = ::write(out, data, static_cast<std::size_t>(left));
            if (written <= 0)
                return -1;
            data += written;
            left -= written;
        }
        ++frames;
    }
    return frames;
}

// ffmpeg on one thread decoding the channel's packets of [from, to] to null, fed from the server
// while it streams, as the search is: both decode beside the same simulator's work. Its CPU
// seconds (user + system) or -1; the number of video packets in `frames`.
double ffmpegOnStream(std::int64_t from, std::int64_t to, int& frames)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> args = { "ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-f", "h264",
        "-i", "pipe:0", "-f", "null", "-" };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (!spawned) {
        ::close(fds[1]);
        return -1;
    }
    std::signal(SIGPIPE, SIG_IGN); // a failed ffmpeg shows as a failed write
    frames = streamPackets(from, to, fds[1]);
    ::close(fds[1]);
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || frames <= 0)
        return -1;
    return bench::cpuSecondsOf(usage);
}

std::shared_ptr<UIShapeDrawer> polygonAround(int x, int y, int w, int h)
{
    // A pentagon holding the rectangle, in picture fractions.
    const float l = float(x - 40) / kWidth, t = float(y - 40) / kHeight;
    const float r = float(x + w + 40) / kWidth, b = float(y + h + 40) / kHeight;
    auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypePoly);
    auto& poly = static_cast<UIShapeDrawerPolygon&>(*shape);
    poly.vertices = { { l, t }, { (l + r) / 2, t - 30.0f / kHeight }, { r, t }, { r, b }, { l, b } };
    poly.fitBoundsToVertices();
    return shape;
}

} // namespace

int main(int argc, char** argv)
{
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const std::int64_t length = std::int64_t(minutes) * 60;
    bench::useOffscreenResources();
    const fs::path work = fs::temp_directory_path() / ("zyn-motion-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    setenv("ZYNCLIENT_HOME", work.c_str(), 1);
    setenv("ZYNCLIENT_CIPHER_KEY", "benchKeyAbcd", 1);
    QGuiApplication app(argc, argv);

    // An hour recorded without a gap, from the simulator's own timeline.
    const sim::Timeline timeline(kSeed, 1, kNow);
    std::int64_t t0 = 0;
    for (std::int64_t end = kNow - 60; end > kNow - 20 * 86400 && !t0; end -= 1800)
        for (const sim::Span& span : timeline.spans(0, end - length - 120, end))
            if (span.end - span.start >= length + 60) {
                t0 = span.start + 30;
                break;
            }
    if (!t0) {
        std::fprintf(stderr, "no recorded stretch of %d minutes in the timeline\n", minutes);
        return 1;
    }

    // Two rectangles; the box moves in each a few times an hour, for one to three seconds.
    const int rect[2][4] = { { 200, 200, 400, 300 }, { 1200, 560, 480, 360 } };
    std::vector<Motion> schedule;
    const std::int64_t step = std::clamp<std::int64_t>((length - 100) / 4, 10, 300); // both rectangles move
    for (std::int64_t at = 90, k = 0; at + 5 < length; at += step, ++k)
        schedule.push_back({ int(k % 2), t0 + at, t0 + at + k % 3 });
    std::string motion[2];
    for (int r = 0; r < 2; ++r) {
        motion[r] = "1:" + std::to_string(rect[r][0]) + "," + std::to_string(rect[r][1]) + ","
            + std::to_string(rect[r][2]) + "," + std::to_string(rect[r][3]) + ":";
        bool first = true;
        for (const Motion& m : schedule)
            if (m.region == r) {
                motion[r] += (first ? "" : ",") + std::to_string(m.from) + "-" + std::to_string(m.to);
                first = false;
            }
    }

    const int loginPort = freePort(), serverPort = freePort();
    std::fprintf(stderr, "zynsim --motion %s --motion %s\n", motion[0].c_str(), motion[1].c_str());
    const pid_t simulator = bench::spawn({ simPath(argv[0]), "--port", std::to_string(loginPort), "--server-port",
        std::to_string(serverPort), "--channels", "v", "--no-groups", "--seed", std::to_string(kSeed), "--now",
        std::to_string(kNow), "--fps", "25", "--format", "1:h264:1920x1080", "--motion", motion[0], "--motion",
        motion[1] });
    RemoteConnMngr manager;
    bool connected = false;
    for (int i = 0; i < 600 && !connected; ++i) {
        if (::waitpid(simulator, nullptr, WNOHANG) == simulator) {
            std::fprintf(stderr, "zynsim ended before it took a login\n");
            return 1;
        }
        connected = manager.connect("127.0.0.1", loginPort, "admin", "1234") && manager.login()
            && manager.receiveSetup((work / "temp.ini").wstring());
        if (!connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the loops are still encoding
    }
    if (!connected) {
        std::fprintf(stderr, "could not log in to zynsim\n");
        ::kill(simulator, SIGTERM);
        ::waitpid(simulator, nullptr, 0);
        return 1;
    }

    double loadBefore[1] = {};
    ::getloadavg(loadBefore, 1);
    // The reference before and after the search, their mean compared: a load that drifts over
    // the run weighs on both sides alike.
    struct Reference {
        double wall = 0, cpu = -1;
    } reference[2];
    int frames = 0;
    const auto runReference = [&](Reference& out) {
        const double start = bench::seconds();
        out.cpu = ffmpegOnStream(t0, t0 + length - 1, frames);
        out.wall = bench::seconds() - start;
    };
    runReference(reference[0]);

    MTEventSearchEngineMotionDetection engine;
    MTEventSearchSessionStore store([&] { return &engine; });
    store.reloadSearchSessions();
    auto session = store.currentSession();
    session->channel = 0;
    session->time0 = t0;
    session->time1 = t0 + length - 1;
    session->shrink = 0.5f;
    // Thresholds for regions this large: the running average keeps a big mover's trace a moment.
    for (const auto& r : rect)
        store.findOrAddSearchRoi(polygonAround(r[0], r[1], r[2], r[3]), true)->threshold = 400;
    const auto cpuBefore = threadCpu();
    const double processBefore = processCpu();
    const double searchStart = bench::seconds();
    bool started = store.startSearch(0);
    while (started && engine.isBusy())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double searchWall = bench::seconds() - searchStart;
    const double searchCpu = processCpu() - processBefore;
    const auto cpuAfter = threadCpu();
    runReference(reference[1]);
    const double ffCpu
        = reference[0].cpu > 0 && reference[1].cpu > 0 ? (reference[0].cpu + reference[1].cpu) / 2 : -1.0;
    ::kill(simulator, SIGTERM);
    ::waitpid(simulator, nullptr, 0);

    // Every scheduled motion once, in its region, start and duration to the second; nothing else.
    int found = 0, extra = 0;
    MTEventSearchData r;
    for (int row = 0; engine.results().rowRecord(row, r); ++row) {
        bool matched = false;
        // A long crossing of a big box stays in the running average a moment: one second more.
        for (const Motion& m : schedule)
            matched = matched
                || (r.region == m.region && std::int64_t(r.start) == m.from && std::int64_t(r.duration) >= m.to - m.from
                    && std::int64_t(r.duration) <= m.to - m.from + 1);
        (matched ? found : extra) += 1;
        if (!matched)
            std::printf("  unscheduled result: region %d at +%lld s for %d s (count %d..%d)\n", r.region,
                static_cast<long long>(std::int64_t(r.start) - t0), r.duration, r.minimum, r.maximum);
    }

    std::printf("%d min of 1080p25 H.264, %d video packets, %zu scheduled motions\n", minutes, frames,
        schedule.size());
    for (const Motion& m : schedule)
        std::printf("  scheduled: region %d at +%lld s for %lld s\n", m.region, static_cast<long long>(m.from - t0),
            static_cast<long long>(m.to - m.from));
    for (int i = 0; i < 2; ++i)
        std::printf("ffmpeg -threads 1 %s the search: wall %.1f s, CPU %.1f s (%.2f ms a frame)\n",
            i == 0 ? "before" : "after", reference[i].wall, reference[i].cpu,
            frames > 0 ? reference[i].cpu * 1000 / frames : 0.0);
    std::printf("search: wall %.1f s, CPU %.1f s (%.2f ms a frame)%s\n", searchWall, searchCpu,
        frames > 0 ? searchCpu * 1000 / frames : 0.0, engine.lastRunFailed() ? ", the run FAILED" : "");
    for (const auto& [name, after] : cpuAfter)
        if (name.rfind("SearchEngine", 0) == 0) {
            const double used = after.seconds - (cpuBefore.count(name) ? cpuBefore.at(name).seconds : 0.0);
            std::printf("  %-16s CPU %.1f s (%.2f ms a frame), %d thread%s\n", name.c_str(), used,
                frames > 0 ? used * 1000 / frames : 0.0, after.threads, after.threads == 1 ? "" : "s");
        }
    double loadAfter[1] = {};
    ::getloadavg(loadAfter, 1);
    std::printf("machine load (1 min average): %.1f before, %.1f after\n", loadBefore[0], loadAfter[0]);
    const double ratio = ffCpu > 0 ? searchCpu / ffCpu : 0.0;
    std::printf("ffmpeg mean CPU %.1f s (%.2f ms a frame)\n", ffCpu, frames > 0 ? ffCpu * 1000 / frames : 0.0);
    const bool allFound = found == int(schedule.size()) && extra == 0;
    std::printf("motions found %d of %zu, other results %d; CPU ratio %.2f; goal at most 1.15 with all motion "
                "found: %s\n",
        found, schedule.size(), extra, ratio,
        started && !engine.lastRunFailed() && ffCpu > 0 && allFound && ratio <= 1.15 ? "met" : "MISSED");
    fs::remove_all(work);
    return 0;
}
