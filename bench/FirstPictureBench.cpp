// Process start to first live picture: zynsim runs in this process; the client starts as a
// process with a connect-and-play command line (it connects at once; without a playback page the
// live tiles are what it shows) and, asked through ZYN_FIRST_PICTURE_REPORT, writes the
// milliseconds from its own start to its first presented live picture. The reference, measured in
// the same run: ffmpeg starting and decoding the same stream's first key frame from a file.
// Each side runs kSamples times, taking turns; printed: every sample, the medians, their ratio and
// the goal (the client's median under 1.5 s, every start giving a picture).
#include "BenchSupport.h"
#include "SimServer.h"
#include "media/MediaServer.h"

#include "server/CSetupData.h"
#include "server/MTData.h"
#include "server/MTDataHeader.h"
#include "server/MTSocket.h"
#include "server/RemoteConnMngr.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int kSamples = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string clientPath(const char* self)
{
    if (const char* env = std::getenv("ZYNCLIENT"))
        return env;
    // bench/ and src/app/ are siblings in the build tree.
    return (fs::canonical(fs::path(self)).parent_path().parent_path() / "src/app/zynclient").string();
}

} // namespace

int main(int, char** argv)
{
    const fs::path work = fs::temp_directory_path() / ("zyn-first-picture-" + std::to_string(::getpid()));
    fs::create_directories(work);
    setenv("ZYNCLIENT_HOME", work.c_str(), 1);
    setenv("ZYNCLIENT_CIPHER_KEY", "benchKeyAbcd", 1);

    sim::SimOptions o = sim::SimOptions::defaults();
    o.loginPort = 0;
    o.serverPort = 0;
    o.channels = sim::SimOptions::channelsFromKinds("vvvv");
    o.formats.assign(4, sim::ChannelFormat { sim::VideoCodec::H264, 0, 1920, 1080, sim::AudioCodec::None });
    o.mediaOptions.loopSeconds = 4;
    o.mediaOptions.cacheDir = sim::defaultMediaCacheDir();
    sim::SimServer server(o);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "zynsim: %s\n", error.c_str());
        return 1;
    }

    // Channel 0's stream from its first key frame into a file, for ffmpeg.
    const fs::path stream = work / "ch0.h264";
    {
        RemoteConnMngr manager;
        if (!manager.connect("127.0.0.1", server.loginPort(), "admin", "1234") || !manager.login()
            || !manager.receiveSetup((work / "temp.ini").wstring())) {
            std::fprintf(stderr, "login to zynsim failed\n");
            return 1;
        }
        MTSocket socket;
        const std::uint8_t header[4] = { 17, std::uint8_t(CSetupData::current()->sessionIndex), 0, 0 };
        if (!socket.connect("127.0.0.1", server.serverPort()) || !socket.sendBuffer(header, 4))
            return 1;
        std::ofstream out(stream, std::ios::binary);
        MTData packet;
        bool keySeen = false;
        for (int frames = 0; frames < 3 && socket.recvData(packet);) {
            const MTDataHeader& h = packet.header;
            if (!h.isVideo())
                continue;
            keySeen = keySeen || h.frameType == MTDataHeader::kKeyFrame;
            if (!keySeen)
                continue;
            out.write(reinterpret_cast<const char*>(packet.data()),
                std::min<std::int64_t>(h.length, packet.length()));
            ++frames;
        }
        CSetupData::clearServerSetup();
    }

    // The client: start to first drawn picture, as it reports it; -1 when none came in 30 s.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto runClient = [&](int sample) {
        const fs::path report = work / ("first-picture-" + std::to_string(sample) + ".txt");
        setenv("ZYN_FIRST_PICTURE_REPORT", report.c_str(), 1);
        const double clientStart = nowMs();
        pid_t client = bench::spawn(
            { clientPath(argv[0]), "127.0.0.1", std::to_string(server.loginPort()), "admin", "1234", "0" });
        double clientMs = -1;
        while (nowMs() - clientStart < 30000) {
            std::ifstream in(report);
            if (in >> clientMs)
                break;
            clientMs = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(client, SIGTERM);
        ::waitpid(client, nullptr, 0);
        unsetenv("ZYN_FIRST_PICTURE_REPORT");
        return clientMs;
    };
    // ffmpeg: process start to the first key frame decoded; -1 when it failed.
    auto runFfmpeg = [&] {
        const double ffStart = nowMs();
        pid_t ff = bench::spawn({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "h264", "-i",
            stream.string(), "-frames:v", "1", "-f", "null", "-" });
        int status = 0;
        ::waitpid(ff, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? nowMs() - ffStart : -1.0;
    };
    // The two take turns, so a burst of load on the machine falls on both alike.
    std::vector<double> clientTimes, ffmpegTimes;
    bool allPictures = true, ffmpegRan = true;
    for (int sample = 0; sample < kSamples; ++sample) {
        const double c = runClient(sample);
        const double f = runFfmpeg();
        allPictures = allPictures && c >= 0;
        ffmpegRan = ffmpegRan && f >= 0;
        std::printf("sample %d: client %.0f ms, ffmpeg %.0f ms\n", sample + 1, c, f);
        clientTimes.push_back(c);
        ffmpegTimes.push_back(f);
    }
    server.stop();
    fs::remove_all(work);
    if (!ffmpegRan) {
        std::fprintf(stderr, "ffmpeg did not run (is the ffmpeg package installed?)\n");
        return 1;
    }
    const double clientMs = median(clientTimes), ffmpegMs = median(ffmpegTimes);
    const bool met = allPictures && clientMs < 1500;
    std::printf("first live picture drawn: median %.0f ms after the client started (%d samples%s); "
                "ffmpeg first key frame median %.0f ms; ratio %.2f; goal under 1500 ms: %s\n",
        clientMs, kSamples, allPictures ? "" : ", some with no picture within 30 s", ffmpegMs, clientMs / ffmpegMs,
        met ? "met" : "MISSED");
    return met ? 0 : 1;
}
