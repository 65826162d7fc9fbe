// The live display under the load of a 16-camera wall, against FFmpeg's own tool doing the
// decoding and scaling alone.
//
// zynsim runs as a process of its own with 16 live 1080p25 H.264 channels; this process logs in,
// feeds the 16 live streams into a 1920 x 1080 display in the 4 x 4 layout (offscreen platform)
// for the measured time, and keeps each stream's payload. Then `ffmpeg -threads 1
// -filter_threads 1` decodes that payload with a bicubic scale to 480 x 270 BGRA, the 16 streams
// side by side at their pace while the client goes on with the live streams, so that both are
// measured over the same time on the same machine; and, for reference, one after the other.
// Printed for every phase: frames received, decoded, scaled and drawn. The client's CPU a frame
// decoded and scaled against ffmpeg's, which decodes and scales every frame (target: at most
// 1.15 x, with every received frame decoded and scaled), every received frame drawn (less 1 %),
// the time from a packet's arrival to its picture presented on the window, one sample per frame
// shown (target: median under 40 ms), and resident memory per channel at 10 s and at the end of
// the measured time (target: under 40 MB and flat). A target is "met" only when all its
// conditions hold.
//
// Overload mode (--overload): the client (this process, after zynsim has started) is pinned to
// one core, far fewer than 16 x 1080p25 needs; no ffmpeg comparison. Targets: arrival to
// presented median under 300 ms and 95th percentile under 1 s, the last 10 s no worse than the
// first 10 s after warm-up, memory flat, a synthetic click answered within 100 ms, and every tile
// kept alive: at least 5 % of its frames shown and never more than 2 s without a new picture.
//
// Usage: LiveDisplayBench [--overload] [seconds, default 60]
#include "BenchSupport.h"
#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "server/CSetupData.h"
#include "server/MTDataCodes.h"
#include "server/MTSocket.h"
#include "server/RemoteConnMngr.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"
#include "video/display/CVideoDisplayCtrl.h"
#include "video/display/VideoDisplayItem.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kChannels = 16;
using Clock = std::chrono::steady_clock;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

double selfCpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Pins every thread of this process to the first core it may use (as taskset -c would), and so
// every thread started later.
bool pinToOneCore()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
        ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    bool ok = true;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ok = sched_setaffinity(pid_t(std::atoll(task.path().filename().c_str())), sizeof one, &one) == 0 && ok;
    std::printf("client pinned to core %d\n", core);
    return ok;
}

double percentile(std::vector<double> v, int p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * std::size_t(p) / 100)];
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// Sums a counter over the tiles.
template <typename Counter> std::int64_t sumOver(CVideoDisplayCtrl& display, Counter counter)
{
    std::int64_t n = 0;
    for (auto& t : display.tiles)
        n += (t.get()->*counter).load();
    return n;
}

double residentMb()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One live stream into one tile, as a live receiver does; keeps the payload and arrival times.
struct Feeder {
    Feeder(CVideoDisplayCtrl& display, int port, int session, int channel, const std::string& dump)
        : display(display)
        , channel(channel)
        , out(dump, std::ios::binary)
    {
        thread = std::thread([this, port, session] { run(port, session); });
    }
    ~Feeder()
    {
        stop = true;
        socket.shutdown();
        thread.join();
    }
    void run(int port, int session)
    {
        const std::uint8_t header[4] = { 17, std::uint8_t(session), std::uint8_t(channel), 0 };
        if (!socket.connect("127.0.0.1", port) || !socket.sendBuffer(header, 4))
            return;
        MTData packet;
        while (!stop && socket.recvData(packet)) {
            const MTDataHeader& h = packet.header;
            if (!h.isVideo())
                continue;
            display.tiles[std::size_t(channel)]->announceFromKeyFrame(packet);
            std::lock_guard<std::mutex> g(lock);
            if (paused) {
                held.emplace_back();
                held.back().first.copyFrom(packet);
                held.back().second = nowMs();
                continue;
            }
            for (auto& [p, arrival] : held)
                deliver(p, arrival);
            held.clear();
            deliver(packet, nowMs());
        }
    }
    // Counts a packet while measuring, then hands it to its tile (lock held).
    void deliver(const MTData& packet, double arrival)
    {
        const MTDataHeader& h = packet.header;
        if (measuring) {
            arrivals[h.time * 1000 + h.milliseconds] = arrival;
            ++received;
            // Kept from the first key frame on, so that ffmpeg gets a stream it can start on.
            dumping = dumping || h.frameType == MTDataHeader::kKeyFrame;
            if (dumping) {
                out.write(reinterpret_cast<const char*>(packet.data()),
                    std::min<std::int64_t>(h.length, packet.length()));
                ++dumped;
            }
        }
        ++delivered;
        display.pushVideoFrame(channel, &packet);
        lastPushedMs = h.time * 1000 + h.milliseconds;
    }
    CVideoDisplayCtrl& display;
    const int channel;
    std::ofstream out;
    MTSocket socket;
    std::atomic<bool> stop { false };
    bool measuring = false; // lock
    bool paused = false; // lock: packets are held, not pushed
    std::deque<std::pair<MTData, double>> held; // lock (packets do not move)
    std::int64_t lastPushedMs = -1; // lock
    bool dumping = false;
    std::mutex lock;
    std::map<std::int64_t, double> arrivals; // stream time -> arrival
    std::int64_t received = 0;
    std::int64_t dumped = 0; // frames in the payload file
    std::int64_t delivered = 0; // lock: every packet handed over, measured or not
    std::thread thread;
};
} // namespace

int main(int argc, char** argv)
{
    bool overload = false;
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--overload")
            overload = true;
        else
            seconds = std::max(overload ? 25 : 12, std::atoi(argv[i]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path build = exe.parent_path().parent_path();
    const std::filesystem::path work
        = std::filesystem::temp_directory_path() / ("zyn-display-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work / "home");
    setenv("ZYNCLIENT_HOME", (work / "home").c_str(), 1);
    QApplication app(argc, argv);
    CFLanguage::instance().load("zyn", L"en");
    startTheme(1.0f, programFolder());

    // zynsim, in a process of its own.
    bench::SimProcess sim;
    std::printf(
        "starting zynsim with %d live 1080p25 H.264 channels (encoded loops are cached)...\n", kChannels);
    std::fflush(stdout);
    const bool simStarted = sim.start(build, { "--port", "0", "--channels", std::string(kChannels, 'v'), "--no-groups",
        "--format", "all:h264:1920x1080", "--media-cache", bench::zynsimMediaCache() });
    const std::string line = sim.firstLine();
    const int loginPort = simStarted ? sim.loginPort() : 0;
    auto stopSim = [&] { sim.stop(); };
    RemoteConnMngr manager;
    if (loginPort <= 0 || !manager.connect("127.0.0.1", loginPort, "admin", "1234") || !manager.login()
        || !manager.receiveSetup((work / "setup.ini").wstring())) {
        std::fprintf(stderr, "cannot log in to zynsim (%s)\n", line.c_str());
        stopSim();
        return 1;
    }
    auto setup = CSetupData::current();
    if (overload && !pinToOneCore()) {
        std::fprintf(stderr, "cannot pin the client to one core\n");
        stopSim();
        return 1;
    }

    QWidget parent;
    parent.resize(1920, 1080);
    auto display = std::make_shared<CVideoDisplayCtrl>();
    display->createWindow(&parent, 1);
    display->setGeometry(0, 0, 1920, 1080);
    display->resizeToClient();
    display->init(0);
    display->showAllChannels(4, 0);
    // Shown, so that presents reach the window (its paints are where latency is measured).
    parent.show();

    std::vector<std::unique_ptr<Feeder>> feeders;
    for (int ch = 0; ch < kChannels; ++ch)
        feeders.push_back(std::make_unique<Feeder>(*display, setup->serverPort, setup->sessionIndex, ch,
            (work / ("ch" + std::to_string(ch) + ".h264")).string()));

    // Warm-up: every tile shows a picture, the layout animation is over.
    const double startWait = nowMs();
    while (nowMs() - startWait < 20000) {
        app.processEvents();
        bool all = !display->renderer.animating;
        for (auto& t : display->tiles)
            all = all && t->presentedCount.load() > 0;
        if (all)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // The window of measurement opens and closes with no picture in flight: the feeders hold their
    // packets until every tile has drawn the last one pushed, so each frame drawn in the window
    // was received in it.
    auto settle = [&](bool measure) {
        for (auto& f : feeders) {
            std::lock_guard<std::mutex> g(f->lock);
            f->paused = true;
        }
        const double since = nowMs();
        for (bool all = false; !all && nowMs() - since < 3000;) {
            app.processEvents();
            all = true;
            for (int ch = 0; ch < kChannels; ++ch) {
                Feeder& f = *feeders[std::size_t(ch)];
                std::lock_guard<std::mutex> g(f.lock);
                all = all && display->tiles[std::size_t(ch)]->drawnTimeMs.load() == f.lastPushedMs;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<std::int64_t> drawn(kChannels);
        for (int ch = 0; ch < kChannels; ++ch) {
            Feeder& f = *feeders[std::size_t(ch)];
            std::lock_guard<std::mutex> g(f.lock);
            drawn[std::size_t(ch)] = display->tiles[std::size_t(ch)]->drawnCount.load();
            f.measuring = measure;
            f.paused = false;
        }
        return drawn;
    };

    // Measurement. A picture counts as presented when the window paints after its render pass:
    // at each paint, every tile whose drawn picture changed gives one sample (arrival to now),
    // so a frame replaced before a paint gives none.
    const std::vector<std::int64_t> drawn0 = settle(true);
    const std::int64_t decoded0 = sumOver(*display, &VideoDisplayItem::decodedCount);
    const std::int64_t scaled0 = sumOver(*display, &VideoDisplayItem::scaledCount);
    std::vector<std::int64_t> received0(kChannels);
    for (int ch = 0; ch < kChannels; ++ch) {
        std::lock_guard<std::mutex> g(feeders[std::size_t(ch)]->lock);
        received0[std::size_t(ch)] = feeders[std::size_t(ch)]->received;
    }
    const double cpu0 = selfCpuSeconds();
    const double t0 = nowMs();
    double rss10 = 0;
    std::vector<std::pair<double, double>> samples; // (time since t0, latency)
    std::vector<std::int64_t> lastDrawn(kChannels, -1);
    // Per tile: when its picture last changed on the window, and the longest it went without.
    std::vector<double> lastChange(kChannels, 0.0), longestStill(kChannels, 0.0);
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        const double now = nowMs();
        for (int ch = 0; ch < kChannels; ++ch) {
            const std::int64_t t = display->tiles[std::size_t(ch)]->drawnTimeMs.load();
            if (t == lastDrawn[std::size_t(ch)])
                continue;
            lastDrawn[std::size_t(ch)] = t;
            longestStill[std::size_t(ch)] = std::max(longestStill[std::size_t(ch)], now - t0 - lastChange[std::size_t(ch)]);
            lastChange[std::size_t(ch)] = now - t0;
            Feeder& f = *feeders[std::size_t(ch)];
            std::lock_guard<std::mutex> g(f.lock);
            auto it = f.arrivals.find(t);
            if (it != f.arrivals.end())
                samples.emplace_back(now - t0, now - it->second);
        }
    };
    display->installEventFilter(&watch);
    // A button in the window, clicked by synthetic mouse events every 2 s: the time from posting
    // the press to the click's handler is how long the UI takes to answer.
    QPushButton button(&parent);
    button.setGeometry(0, 0, 40, 20);
    button.lower();
    std::vector<double> clicks;
    double clickPosted = -1;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        if (clickPosted >= 0)
            clicks.push_back(nowMs() - clickPosted);
        clickPosted = -1;
    });
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        const QPointF at(10, 10);
        clickPosted = nowMs();
        QApplication::postEvent(&button,
            new QMouseEvent(QEvent::MouseButtonPress, at, button.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier));
        QApplication::postEvent(&button,
            new QMouseEvent(QEvent::MouseButtonRelease, at, button.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                Qt::NoModifier));
    });
    clicker.start(2000);
    // The loop sleeps until the display posts a present (or the tick), as the program's own event
    // loop does: polling would count the harness's spinning as the client's CPU.
    QTimer tick;
    tick.start(50);
    while (nowMs() - t0 < seconds * 1000.0) {
        app.processEvents(QEventLoop::WaitForMoreEvents);
        if (rss10 == 0 && nowMs() - t0 >= 10000)
            rss10 = residentMb();
    }
    clicker.stop();
    display->removeEventFilter(&watch);
    tick.stop();
    const double wall = (nowMs() - t0) / 1000.0;
    const double cpu = selfCpuSeconds() - cpu0;
    const double rssEnd = residentMb();
    const std::vector<std::int64_t> drawn1 = settle(false);
    const std::int64_t decodedMeasured = sumOver(*display, &VideoDisplayItem::decodedCount) - decoded0;
    const std::int64_t scaledMeasured = sumOver(*display, &VideoDisplayItem::scaledCount) - scaled0;
    std::int64_t received = 0, drawn = 0, dumped = 0;
    std::vector<double> shares;
    double longestStillAll = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        Feeder& f = *feeders[std::size_t(ch)];
        std::lock_guard<std::mutex> g(f.lock);
        received += f.received;
        const std::int64_t tileDrawn = drawn1[std::size_t(ch)] - drawn0[std::size_t(ch)];
        const std::int64_t tileReceived = f.received - received0[std::size_t(ch)];
        drawn += tileDrawn;
        shares.push_back(tileReceived > 0 ? double(tileDrawn) / double(tileReceived) : 0.0);
        longestStillAll = std::max({ longestStillAll, longestStill[std::size_t(ch)],
            wall * 1000.0 - lastChange[std::size_t(ch)] });
        dumped += f.dumped;
        f.out.close();
    }
    const double fewestShare = *std::min_element(shares.begin(), shares.end());

    std::vector<double> latencies, first10, last10;
    const double warm = 2000; // the first pictures after the window opened
    for (const auto& [at, latency] : samples) {
        latencies.push_back(latency);
        if (at >= warm && at < warm + 10000)
            first10.push_back(latency);
        if (at >= seconds * 1000.0 - 10000)
            last10.push_back(latency);
    }
    const double median = percentile(latencies, 50), p95 = percentile(latencies, 95);
    std::printf("measured %.1f s%s, %d channels of 1920 x 1080 in the 4 x 4 layout of a 1920 x 1080 display\n",
        wall, overload ? " on one core" : "", kChannels);
    std::printf("client: CPU %.2f s (%.0f %% of one core), %.2f ms a frame decoded and scaled\n", cpu,
        cpu / wall * 100, scaledMeasured > 0 ? cpu * 1000 / double(scaledMeasured) : -1);
    std::printf("measured phase: frames received %lld, decoded %lld, scaled %lld, drawn %lld\n", (long long)received,
        (long long)decodedMeasured, (long long)scaledMeasured, (long long)drawn);
    std::printf("frames shown a tile: fewest %.1f %%, median %.1f %% of those received; longest any tile went "
                "without a new picture: %.0f ms\n",
        fewestShare * 100, percentile(shares, 50) * 100, longestStillAll);
    std::printf("arrival to presented on the window: median %.1f ms, 95th percentile %.1f ms, %zu samples (one a "
                "frame shown)\n",
        median, p95, latencies.size());
    const bool memoryFlat = rssEnd < rss10 * 1.1 + 16;
    std::printf("resident memory: %.1f MB at 10 s, %.1f MB at the end = %.1f MB a channel\n", rss10, rssEnd,
        rssEnd / kChannels);
    if (overload) {
        feeders.clear();
        display.reset();
        stopSim();
        std::filesystem::remove_all(work);
        const double firstMedian = percentile(first10, 50), lastMedian = percentile(last10, 50);
        const double firstP95 = percentile(first10, 95), lastP95 = percentile(last10, 95);
        const bool steady = !first10.empty() && !last10.empty() && lastMedian <= std::max(firstMedian * 1.2, firstMedian + 30)
            && lastP95 <= std::max(firstP95 * 1.2, firstP95 + 50);
        const double clickMax = clicks.empty() ? -1 : *std::max_element(clicks.begin(), clicks.end());
        std::printf("target median < 300 ms and 95th percentile < 1000 ms: %s\n",
            verdict(median >= 0 && median < 300 && p95 < 1000));
        std::printf("first 10 s after warm-up: median %.1f ms, 95th %.1f ms; last 10 s: median %.1f ms, 95th %.1f "
                    "ms (target: no worse): %s\n",
            firstMedian, firstP95, lastMedian, lastP95, verdict(steady));
        std::printf("memory flat (end within 10 %% + 16 MB of 10 s): %s\n", verdict(memoryFlat));
        std::printf("synthetic clicks: %zu answered, median %.1f ms, slowest %.1f ms (target < 100 ms): %s\n",
            clicks.size(), percentile(clicks, 50), clickMax,
            verdict(!clicks.empty() && clickMax < 100 && clicks.size() + 1 >= std::size_t(seconds / 2)));
        std::printf("every tile alive (at least 5 %% of its frames shown, never 2 s without a new picture): %s\n",
            verdict(fewestShare >= 0.05 && longestStillAll < 2000));
        return 0;
    }

    // The CPU comparison: ffmpeg (-threads 1 -filter_threads 1) decodes the payload just received,
    // 16 streams side by side at their pace (-re) as the client decodes them, while the client goes
    // on with the live streams. Both run over the same wall time on the same machine, so a change
    // of clock speed or a busy neighbour weighs on both alike; compared per frame.
    auto ffmpegArgs = [&](int ch, bool realTime) {
        std::vector<std::string> a { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
            "-filter_threads", "1" };
        if (realTime)
            a.push_back("-re");
        for (const char* s : { "-f", "h264", "-i" })
            a.push_back(s);
        a.push_back((work / ("ch" + std::to_string(ch) + ".h264")).string());
        for (const char* s : { "-vf", "scale=480:270:flags=bicubic", "-pix_fmt", "bgra", "-f", "null", "-" })
            a.push_back(s);
        return a;
    };
    auto deliveredNow = [&] {
        std::int64_t n = 0;
        for (auto& f : feeders) {
            std::lock_guard<std::mutex> g(f->lock);
            n += f->delivered;
        }
        return n;
    };
    std::vector<std::vector<std::string>> sideBySide;
    for (int ch = 0; ch < kChannels; ++ch)
        sideBySide.push_back(ffmpegArgs(ch, true));
    const std::int64_t delivered0 = deliveredNow();
    const std::int64_t decodedBeside0 = sumOver(*display, &VideoDisplayItem::decodedCount);
    const std::int64_t scaledBeside0 = sumOver(*display, &VideoDisplayItem::scaledCount);
    const std::int64_t drawnBeside0 = sumOver(*display, &VideoDisplayItem::drawnCount);
    const double cpuBeside0 = selfCpuSeconds();
    const double wallBeside0 = nowMs();
    std::atomic<double> ffmpegCpu { -1 };
    std::atomic<bool> ffmpegDone { false };
    std::thread ffmpegRun([&] {
        ffmpegCpu = bench::runAllForCpu(sideBySide);
        ffmpegDone = true;
    });
    tick.start(50);
    while (!ffmpegDone.load())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    ffmpegRun.join();
    const double cpuBeside = selfCpuSeconds() - cpuBeside0;
    const double wallBeside = (nowMs() - wallBeside0) / 1000.0;
    const std::int64_t deliveredBeside = deliveredNow() - delivered0;
    const std::int64_t decodedBeside = sumOver(*display, &VideoDisplayItem::decodedCount) - decodedBeside0;
    const std::int64_t scaledBeside = sumOver(*display, &VideoDisplayItem::scaledCount) - scaledBeside0;
    const std::int64_t drawnBeside = sumOver(*display, &VideoDisplayItem::drawnCount) - drawnBeside0;
    feeders.clear();
    display.reset();
    stopSim();

    // For reference: the same payload one stream after the other at full speed, the client alone
    // (one busy core runs faster than many sharing the machine; the clock may differ between the
    // two runs).
    double ffmpegSerialCpu = 0;
    for (int ch = 0; ch < kChannels && ffmpegCpu >= 0 && ffmpegSerialCpu >= 0; ++ch) {
        const double c = bench::runForCpu(ffmpegArgs(ch, false));
        ffmpegSerialCpu = c < 0 ? -1 : ffmpegSerialCpu + c;
    }
    if (ffmpegCpu < 0 || ffmpegSerialCpu < 0) {
        std::fprintf(stderr, "ffmpeg did not run (is the ffmpeg package installed?)\n");
        return 1;
    }
    std::filesystem::remove_all(work);

    // Per frame of the same work: ffmpeg decodes and scales every frame, so the client's CPU goes
    // over the frames it decoded and scaled.
    const double clientPerFrame = scaledBeside > 0 ? cpuBeside / double(scaledBeside) : -1;
    const double ffmpegPerFrame = dumped > 0 ? ffmpegCpu / double(dumped) : -1;
    const double ratio = clientPerFrame > 0 && ffmpegPerFrame > 0 ? clientPerFrame / ffmpegPerFrame : -1;
    const double serialRatio = ffmpegSerialCpu > 0 && scaledMeasured > 0
        ? (cpu / double(scaledMeasured)) / (ffmpegSerialCpu / double(dumped))
        : -1;
    // Packets arrive a little before and after the counts are taken: two frames a channel either way.
    const bool allDecodedBeside = std::llabs(decodedBeside - deliveredBeside) <= 2 * kChannels
        && std::llabs(scaledBeside - deliveredBeside) <= 2 * kChannels;
    std::printf("side by side for %.1f s: frames received %lld, decoded %lld, scaled %lld, drawn %lld; client %.2f "
                "ms a frame decoded and scaled, ffmpeg %.2f ms a frame (%lld frames): ratio %.3f (target <= 1.15 "
                "with every frame decoded and scaled): %s\n",
        wallBeside, (long long)deliveredBeside, (long long)decodedBeside, (long long)scaledBeside,
        (long long)drawnBeside, clientPerFrame * 1000, ffmpegPerFrame * 1000, (long long)dumped, ratio,
        verdict(ratio >= 0 && ratio <= 1.15 && allDecodedBeside));
    std::printf("reference, ffmpeg one stream after the other at full speed: %.2f ms a frame, client alone "
                "against it %.3f\n",
        dumped > 0 ? ffmpegSerialCpu * 1000 / double(dumped) : -1, serialRatio);
    // The render pass may fold two pictures that land between its passes into one drawing: 1 %.
    const bool allDrawn = drawn * 100 >= received * 99;
    std::printf("measured phase, every received frame decoded and scaled, and drawn (less 1 %%): %s\n",
        verdict(received == decodedMeasured && received == scaledMeasured && allDrawn));
    std::printf("arrival to presented median < 40 ms (with every frame decoded): %s\n",
        verdict(median >= 0 && median < 40 && received == decodedMeasured));
    std::printf("resident memory < 40 MB a channel and flat: %s\n", verdict(rssEnd / kChannels < 40 && memoryFlat));
    return 0;
}
