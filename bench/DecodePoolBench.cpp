// Decoding and scaling through the decoder pool against FFmpeg's own command-line tool, and the
// simulator's cost of serving many live channels.
//
// 1. A 1080p H.264 recording is fetched from the simulator (playback request), decoded and scaled
//    to 960 x 540 B, G, R, X through the pool on one thread; `ffmpeg -threads 1` does the same
//    decode and bicubic scale to 960x540 BGRA on the same stream. Printed: both CPU times and
//    their ratio (target: the pool within 10 % of ffmpeg).
// 2. The simulator, in a process of its own, serves 16 live 1080p channels to 16 readers on
//    loopback, each reading through the client's receive path; printed: the simulator's CPU use in
//    % of one core (target: under 10 %, with every channel's pictures arriving), and the readers'.
//
// Usage: DecodePoolBench [seconds of video, default 30] [seconds of live measurement, default 10]
#include "BenchSupport.h"
#include "SimTimeline.h"
#include "media/MediaServer.h"
#include "media/SocketIo.h"
#include "server/MTData.h"
#include "server/MTDataCodes.h"
#include "server/MTSocket.h"
#include "video/CVideoDecoderPool.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

constexpr int kLiveChannels = 16;
constexpr std::uint8_t kResolution1080p = 18;

std::int64_t nowUtc()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A loopback listener whose accepted connections are handed to the simulator, each on a thread.
class Listener
{
public:
    explicit Listener(sim::MediaServer& server)
        : m_server(server)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_fd, 64) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~Listener()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        for (auto& t : m_threads)
            t.join();
    }
    int port() const { return m_port; }
    // Accepts until the listener is closed; runs on the caller's thread.
    void acceptForever()
    {
        for (;;) {
            int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            m_threads.emplace_back([this, fd] {
                std::array<std::uint8_t, 4> header {};
                if (sim::recvExact(fd, header.data(), 4, m_stop, 5000))
                    m_server.serve(fd, header, m_stop);
                ::close(fd);
            });
        }
    }

private:
    sim::MediaServer& m_server;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

// `seconds` of recorded 1080p H.264 video of channel 0, fetched as the client does: a playback
// request on a connection of its own, packets read with MTSocket.
std::vector<std::unique_ptr<MTData>> fetchRecording(
    sim::MediaServer& server, const sim::Timeline& timeline, int seconds)
{
    std::vector<std::unique_ptr<MTData>> packets;
    std::int64_t from = 0;
    for (const sim::Span& s : timeline.spans(0, timeline.now() - 7 * 86400, timeline.now())) {
        if (s.end - s.start >= seconds) {
            from = s.start;
            break;
        }
    }
    if (from == 0)
        return packets;
    auto listener = std::make_unique<Listener>(server);
    std::thread accepting([&] { listener->acceptForever(); });
    MTSocket socket;
    std::uint8_t header[4] = { 49, 0, 0, 0 };
    std::uint8_t body[32] = {};
    for (int i = 0; i < 8; ++i) {
        body[i] = std::uint8_t(std::uint64_t(from) >> (8 * i));
        body[8 + i] = std::uint8_t(std::uint64_t(from + seconds - 1) >> (8 * i));
    }
    if (socket.connect("127.0.0.1", listener->port()) && socket.sendBuffer(header, 4)
        && socket.sendBuffer(body, sizeof body)) {
        for (;;) {
            auto p = std::make_unique<MTData>();
            if (!socket.recvData(*p) || p->header.time == 0)
                break;
            if (p->header.isVideo())
                packets.push_back(std::move(p));
        }
    }
    socket.close();
    listener.reset();
    accepting.join();
    return packets;
}

sim::MediaOptions benchOptions()
{
    sim::MediaOptions options;
    options.cacheDir = sim::defaultMediaCacheDir();
    return options;
}

int decodeBenchmark(int seconds)
{
    sim::Timeline timeline(1, 1, nowUtc());
    sim::MediaServer server(timeline, benchOptions());
    std::string error;
    std::printf("preparing the 1080p H.264 channel (cached in %s)...\n", server.options().cacheDir.c_str());
    if (!server.prepare(
            { { sim::VideoCodec::H264, kResolution1080p, 0, 0, sim::AudioCodec::None } }, &error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    auto packets = fetchRecording(server, timeline, seconds);
    if (packets.size() < 50 || packets.front()->header.frameType != MTDataHeader::kKeyFrame) {
        std::fprintf(stderr, "the simulator sent no usable recording\n");
        return 1;
    }
    std::size_t bytes = 0;
    const auto dir
        = std::filesystem::temp_directory_path() / ("zyn-decode-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string stream = (dir / "stream.h264").string();
    {
        std::ofstream out(stream, std::ios::binary);
        for (const auto& p : packets) {
            out.write(reinterpret_cast<const char*>(p->data()), p->length());
            bytes += std::size_t(p->length());
        }
    }
    std::printf("stream: %zu frames of 1920x1080 H.264, %.1f Mbit/s\n", packets.size(),
        bytes * 8.0 / 1e6 / (packets.size() / 25.0));

    // The pool (one decoder, 960 x 540 output as a 640 x 360 tile asks for it) and ffmpeg take
    // turns, five rounds each; the best round of each counts, as the one least disturbed by
    // whatever else the machine runs.
    const int codecId = videoCodecCodeToAVCodecId(packets.front()->header.codec);
    double poolBest = 1e9, ffmpegBest = 1e9;
    // ffmpeg's own start (loading its libraries), the least of five `-version` runs, is taken off
    // its figure: the pool is measured inside a running program.
    double ffmpegStart = 1e9;
    for (int i = 0; i < 5; ++i)
        ffmpegStart = std::min(ffmpegStart, std::max(0.0, bench::runForCpu({ "ffmpeg", "-nostdin", "-v", "error", "-version" })));
    for (int round = 0; round < 5; ++round) {
        auto decoder = CVideoDecoderPool::instance().acquire(codecId, 1920, 1080, 0);
        if (!decoder) {
            std::fprintf(stderr, "no decoder\n");
            return 1;
        }
        decoder->setOutputSize(640, 360);
        int pictures = 0;
        const double start = threadCpuSeconds();
        for (const auto& p : packets)
            pictures += decoder->decodeFrame(*p, true) != nullptr;
        const double cpu = threadCpuSeconds() - start;
        if (pictures != int(packets.size()) || decoder->outputWidth() != 960
            || decoder->outputHeight() != 540) {
            std::fprintf(stderr, "pool decoded %d of %zu pictures at %dx%d\n", pictures, packets.size(),
                decoder->outputWidth(), decoder->outputHeight());
            return 1;
        }
        poolBest = std::min(poolBest, cpu);
        CVideoDecoderPool::instance().release(std::move(decoder));

        const double ffmpegCpu = bench::runForCpu({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
            "error", "-threads", "1", "-f", "h264", "-i", stream, "-filter_threads", "1", "-vf",
            "scale=960:540:flags=bicubic,format=bgra", "-f", "null", "-" });
        if (ffmpegCpu < 0) {
            std::fprintf(stderr, "ffmpeg did not run (is the ffmpeg package installed?)\n");
            return 1;
        }
        ffmpegBest = std::min(ffmpegBest, ffmpegCpu - ffmpegStart);
    }
    std::filesystem::remove_all(dir);

    const double n = double(packets.size());
    std::printf(
        "pool   : %.3f s CPU, %.2f ms a frame (%.0f frames/s)\n", poolBest, poolBest * 1e3 / n, n / poolBest);
    std::printf("ffmpeg : %.3f s CPU, %.2f ms a frame (%.0f frames/s), -threads 1, its start (%.3f s) taken off\n",
        ffmpegBest, ffmpegBest * 1e3 / n, n / ffmpegBest, ffmpegStart);
    const double ratio = poolBest / ffmpegBest;
    std::printf("ratio pool/ffmpeg: %.3f (target <= 1.10): %s\n", ratio, ratio <= 1.10 ? "met" : "MISSED");
    return 0;
}

// --- live load ------------------------------------------------------------------------------

// The child: the simulator serving live requests on a loopback port it writes to stdout.
int serveLive()
{
    sim::Timeline timeline(1, kLiveChannels, nowUtc());
    sim::MediaServer server(timeline, benchOptions());
    std::vector<sim::ChannelFormat> formats(
        kLiveChannels, { sim::VideoCodec::H264, kResolution1080p, 0, 0, sim::AudioCodec::Aac });
    std::string error;
    if (!server.prepare(formats, &error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    Listener listener(server);
    if (listener.port() == 0)
        return 1;
    std::printf("%d\n", listener.port());
    std::fflush(stdout);
    listener.acceptForever();
    return 0;
}

// User and system CPU seconds of a process so far.
std::pair<double, double> processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return { -1, -1 };
    // Fields after the command: state is field 3; utime and stime are fields 14 and 15.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    const double tick = double(sysconf(_SC_CLK_TCK));
    return { double(utime) / tick, double(stime) / tick };
}

int liveBenchmark(int seconds)
{
    int out[2];
    if (::pipe(out) != 0)
        return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string mode = "--serve-live";
    char* argv[] = { self.data(), mode.data(), nullptr };
    pid_t child;
    std::printf("preparing %d live 1080p H.264 + AAC channels in the simulator...\n", kLiveChannels);
    std::fflush(stdout);
    if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ) != 0)
        return 1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char line[32] = {};
    ssize_t got = ::read(out[0], line, sizeof line - 1);
    const int port = got > 0 ? std::atoi(line) : 0;
    if (port <= 0) {
        std::fprintf(stderr, "the simulator did not start\n");
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 1;
    }

    // Each channel read through the client's own receive path (MTSocket::recvData): packets parsed
    // and counted per channel, so "met" needs every channel's pictures to have arrived.
    std::atomic<bool> stop { false };
    std::atomic<bool> measuring { false };
    std::atomic<std::uint64_t> received { 0 };
    std::vector<std::atomic<std::int64_t>> frames(kLiveChannels);
    std::vector<std::unique_ptr<MTSocket>> sockets;
    for (int ch = 0; ch < kLiveChannels; ++ch)
        sockets.push_back(std::make_unique<MTSocket>());
    std::vector<std::thread> readers;
    double readersCpu[kLiveChannels] = {};
    for (int ch = 0; ch < kLiveChannels; ++ch) {
        readers.emplace_back([&, ch] {
            MTSocket& socket = *sockets[std::size_t(ch)];
            const std::uint8_t header[4] = { 17, 0, std::uint8_t(ch), 0 };
            if (!socket.connect("127.0.0.1", std::uint16_t(port)) || !socket.sendBuffer(header, 4))
                return;
            MTData packet;
            double cpuStart = -1;
            while (!stop && socket.recvData(packet)) {
                if (measuring && cpuStart < 0)
                    cpuStart = threadCpuSeconds();
                if (!measuring)
                    continue;
                received += std::uint64_t(packet.length()) + 24;
                if (packet.header.isVideo())
                    ++frames[std::size_t(ch)];
            }
            if (cpuStart >= 0)
                readersCpu[ch] = threadCpuSeconds() - cpuStart;
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // past the first bursts
    const auto cpu0 = processCpuSeconds(child);
    const auto wall0 = std::chrono::steady_clock::now();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    measuring = false;
    const auto cpu1 = processCpuSeconds(child);
    const double user = cpu1.first - cpu0.first, system = cpu1.second - cpu0.second, cpu = user + system;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double megabits = double(received.load()) * 8 / 1e6 / wall;
    stop = true;
    for (auto& socket : sockets)
        socket->shutdown();
    for (auto& t : readers)
        t.join();
    ::kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    ::close(out[0]);

    // The simulator streams 25 pictures a second a channel; a channel short of 90 % of them in
    // the measured time did not get what was served.
    std::int64_t fewest = frames[0].load();
    double readersTotal = 0;
    for (int ch = 0; ch < kLiveChannels; ++ch) {
        fewest = std::min(fewest, frames[std::size_t(ch)].load());
        readersTotal += readersCpu[ch];
    }
    const bool allArrived = double(fewest) >= 0.9 * 25.0 * wall;
    const double percent = cpu / wall * 100;
    std::printf("simulator serving %d live 1080p channels: %.1f Mbit/s in all, %.2f %% of one core "
                "(user %.2f %%, system %.2f %%; target < 10 %%); the client's receive path reading them: "
                "%.2f %% of one core; fewest pictures on a channel %lld in %.1f s (at least %.0f expected): %s\n",
        kLiveChannels, megabits, percent, user / wall * 100, system / wall * 100, readersTotal / wall * 100,
        static_cast<long long>(fewest), wall, 0.9 * 25.0 * wall, percent < 10 && allArrived ? "met" : "MISSED");
    return percent < 10 && allArrived ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--serve-live") == 0)
        return serveLive();
    const int videoSeconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    const int liveSeconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    int result = decodeBenchmark(videoSeconds);
    if (result == 0)
        result = liveBenchmark(liveSeconds);
    return result;
}
