// The video export engine against FFmpeg's command-line tool on the same packets. zynsim runs as a
// process of its own with one 1080p25 H.264 channel; this process logs in and exports from it.
//
// 1. Copies of COPY seconds (default 600): the engine's MP4 without shapes and its ".v" raw copy,
//    against `ffmpeg -c copy` into MP4 of the same packets read from a file (fetched from zynsim
//    with the same playback request beforehand). Target: 1.1 times ffmpeg.
// 2. A shaped export of SHAPED seconds (default 60): a filled rectangle and a text box, preset
//    medium, against `ffmpeg -c:v libx264 -preset medium -g 30 -bf 1` with a drawbox and a
//    drawtext filter, at the source size, both with the engine's libx264 thread count
//    (CVideoEncoder::kEncoderThreads, printed), one decoding thread and 30 frames a second
//    declared, as the engine has them; the shapes must show in the engine's picture.
//    Target: 1.15 times ffmpeg.
// Each line prints wall and CPU seconds (user + system) of both and their ratios; "met" only when
// every ratio (wall and CPU) holds its target and every file, the ".v" copy too, has the stream's
// frames. One run
// each, no subtitles. The engine's CPU is this process's without the thread that waits for it;
// zynsim's is on neither side; ffmpeg's start (a `-version` run) is taken off ffmpeg's figures.
//
// Usage: ExportBench [COPY seconds] [SHAPED seconds]
#include "BenchSupport.h"
#include "SimTimeline.h"
#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "core/CFLanguage.h"
#include "export/ExportVideoEngine.h"
#include "server/CSetupData.h"
#include "server/MTCommandHeader.h"
#include "server/MTData.h"
#include "server/MTDataCodes.h"
#include "server/MTDataHeader.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"
#include "server/MTSocket.h"
#include "server/RemoteConnMngr.h"
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "ui/theme/UIThemeStartup.h"

#include <QApplication>
#include <QImage>

#include <iterator>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr std::uint32_t kSeed = 1;
fs::path s_benchWork;

// The process's CPU seconds without the calling thread's: the main thread only waits for the
// engine here, which ffmpeg has no counterpart of.
double jobCpuSeconds()
{
    rusage all {}, waiter {};
    getrusage(RUSAGE_SELF, &all);
    getrusage(RUSAGE_THREAD, &waiter);
    return bench::cpuSecondsOf(all) - bench::cpuSecondsOf(waiter);
}

struct Cost {
    double wall = -1;
    double cpu = -1;
};

// A recorded stretch of channel 0 at least `seconds` long, from the same timeline zynsim serves.
std::int64_t recordedStretch(std::int64_t now, int seconds)
{
    const sim::Timeline timeline(kSeed, 1, now);
    for (const sim::Span& s : timeline.spans(0, now - 7 * 86400, now))
        if (s.end - s.start > seconds)
            return s.start;
    return 0;
}

// The channel's H.264 packets of [from, from + seconds) as the engine asks for them, written as an
// Annex B stream. False when the server sent nothing usable.
bool fetchToFile(const MTServerEndpoint& server, std::int64_t from, int seconds, const fs::path& file, long& frames)
{
    MTSocket socket;
    if (!socket.connect(server.host, server.port))
        return false;
    const MTCommandHeader header = MTCommandHeader::make(REQ_PLAYBACK_STREAM, server.sessionIndex, 0, 0);
    MTPlaybackRequest body;
    body.start = from;
    body.end = from + seconds;
    body.channel = 0;
    body.exportStream = 1;
    if (!socket.sendBuffer(&header, sizeof header) || !socket.sendBuffer(&body, sizeof body))
        return false;
    std::ofstream out(file, std::ios::binary);
    frames = 0;
    const std::int64_t endMs = (from + seconds) * 1000;
    for (;;) {
        MTData p;
        if (!socket.recvData(p) || p.header.time == 0)
            break;
        if (!p.header.isVideo())
            continue;
        // The engine ends at the range's end: the frame stamped with it is not written.
        if (p.header.time * 1000 + p.header.milliseconds >= endMs)
            break;
        out.write(reinterpret_cast<const char*>(p.data()), p.length());
        ++frames;
    }
    socket.close();
    return frames > 0;
}

Cost runEngine(const std::shared_ptr<ExportVideoClip>& clip, const fs::path& target, int preset)
{
    ExportVideoEngine& engine = ExportVideoEngine::instance();
    const double wall0 = bench::seconds(), cpu0 = jobCpuSeconds();
    engine.startExport(clip, utf8ToWide(target.string()), false, preset);
    while (engine.isBusy()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Cost cost { bench::seconds() - wall0, jobCpuSeconds() - cpu0 };
    if (!engine.succeeded() || engine.formatChanged() || !fs::exists(target))
        return {};
    return cost;
}

Cost runFfmpeg(std::vector<std::string> args, const Cost& start = { 0, 0 })
{
    const double wall0 = bench::seconds();
    const double cpu = bench::runForCpu(std::move(args));
    if (cpu < 0)
        return {};
    return { bench::seconds() - wall0 - start.wall, cpu - start.cpu };
}

// What ffmpeg spends on starting (loading its libraries) before any job, the least of a few
// runs: the engine's side is measured inside a running program, so ffmpeg's job is too.
Cost ffmpegStart(const std::string& ffmpeg)
{
    Cost least { 1e9, 1e9 };
    for (int i = 0; i < 5; ++i) {
        const Cost c = runFfmpeg({ ffmpeg, "-nostdin", "-v", "error", "-version" });
        if (c.cpu < 0)
            return { 0, 0 };
        least = { std::min(least.wall, c.wall), std::min(least.cpu, c.cpu) };
    }
    return least;
}

// Video packets of a ".v" dump (each record: the 24-byte header, the picture size when the header
// calls for one, the payload); -1 when the file does not end on a record's end.
long countDumpFrames(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long frames = 0;
    std::size_t at = 0;
    while (at + MTDataHeader::kBytes <= bytes.size()) {
        const MTDataHeader h = MTDataHeader::fromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
        at += MTDataHeader::kBytes + (h.hasPictureSize() ? MTDataHeader::kPictureSizeBytes : 0) + h.length;
        frames += h.isVideo();
    }
    return at == bytes.size() ? frames : -1;
}

// Frame `index` of a file as ffmpeg decodes it, as a picture (null when it cannot).
QImage frameOf(const fs::path& file, const std::string& format, int index, const fs::path& png)
{
    std::vector<std::string> args { "ffmpeg", "-nostdin", "-v", "error", "-y" };
    if (!format.empty())
        args.insert(args.end(), { "-f", format });
    args.insert(args.end(), { "-i", file.string(), "-vf", "select=eq(n\\," + std::to_string(index) + ")", "-frames:v",
        "1", png.string() });
    return bench::runForCpu(args) < 0 ? QImage() : QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
}

// The shapes in the shaped file: the filled rectangle green at its centre, and the text box's area
// changed against the source picture (the rest of the picture is the same but for coding noise).
bool shapesDrawn(const QImage& out, const QImage& source, const QRect& box, const QRect& textArea, int& textChanged)
{
    textChanged = 0;
    if (out.isNull() || source.isNull() || out.size() != source.size())
        return false;
    const QRgb c = out.pixel(box.center());
    const bool green = qGreen(c) > 150 && qRed(c) < 70 && qBlue(c) < 70;
    for (int y = textArea.top(); y <= textArea.bottom(); ++y)
        for (int x = textArea.left(); x <= textArea.right(); ++x) {
            const QRgb a = out.pixel(x, y), b = source.pixel(x, y);
            textChanged += std::abs(qGray(a) - qGray(b)) > 64;
        }
    return green && textChanged * 100 > textArea.width() * textArea.height();
}

long countFrames(const fs::path& file)
{
    const std::string command = "ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets "
                                "-of csv=p=0 '" + file.string() + "'";
    long frames = -1;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%ld", &frames) != 1)
            frames = -1;
        ::pclose(pipe);
    }
    return frames;
}

// One comparison line; true when both ratios hold the target.
bool report(const char* what, const Cost& ours, const Cost& theirs, double target)
{
    if (ours.wall <= 0 || theirs.wall <= 0 || ours.cpu <= 0 || theirs.cpu <= 0) {
        std::printf("%-28s failed (engine %.2f s, ffmpeg %.2f s)\n", what, ours.wall, theirs.wall);
        return false;
    }
    const double wallRatio = ours.wall / theirs.wall, cpuRatio = ours.cpu / theirs.cpu;
    const bool met = wallRatio <= target && cpuRatio <= target;
    std::printf("%-28s wall %7.2f s vs %7.2f s = %.2fx   cpu %7.2f s vs %7.2f s = %.2fx   target %.2fx %s\n", what,
        ours.wall, theirs.wall, wallRatio, ours.cpu, theirs.cpu, cpuRatio, target, met ? "met" : "not met");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    const int copySeconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
    const int shapedSeconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const fs::path build = exe.parent_path().parent_path();
    const fs::path work = fs::temp_directory_path() / ("zyn-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "home");
    // At exit, after the program has written its profile while closing down.
    s_benchWork = work;
    std::atexit([] {
        std::error_code error;
        fs::remove_all(s_benchWork, error);
    });
    setenv("ZYNCLIENT_HOME", (work / "home").c_str(), 1);
    bench::useOffscreenResources();
    QApplication app(argc, argv);
    // The encoder's closing statistics would bury the results.
    av_log_set_level(AV_LOG_ERROR);
    CFLanguage::instance().load("zyn", L"en");
    startTheme(1.0f, programFolder());

    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t copyFrom = recordedStretch(now, copySeconds);
    const std::int64_t shapedFrom = recordedStretch(now, shapedSeconds);
    if (!copyFrom || !shapedFrom) {
        std::fprintf(stderr, "no recorded stretch of %d s\n", copySeconds);
        return 1;
    }

    // zynsim, in a process of its own, on the same timeline as recordedStretch.
    bench::SimProcess sim;
    std::printf("starting zynsim with one 1080p25 H.264 channel (encoded loops are cached)...\n");
    std::fflush(stdout);
    const bool simStarted = sim.start(build, { "--port", "0", "--channels", "v", "--no-groups", "--seed",
        std::to_string(kSeed), "--now", std::to_string(now), "--format", "1:h264:1920x1080", "--media-cache",
        bench::zynsimMediaCache() });
    const int loginPort = simStarted ? sim.loginPort() : 0;
    auto finish = [&](int code) {
        sim.stop();
        return code;
    };
    RemoteConnMngr manager;
    if (loginPort <= 0 || !manager.connect("127.0.0.1", loginPort, "admin", "1234") || !manager.login()
        || !manager.receiveSetup((work / "setup.ini").wstring())) {
        std::fprintf(stderr, "cannot log in to zynsim (%s)\n", sim.firstLine().c_str());
        return finish(1);
    }
    // The engine checks the real free space on every packet, as the program does.
    if (ExportVideoEngine::freeDiskMegabytes((work / "copy.mp4").wstring()) < ExportVideoEngine::kStartFreeMegabytes) {
        std::fprintf(stderr, "less than %d MB free under %s\n", ExportVideoEngine::kStartFreeMegabytes, work.c_str());
        return finish(1);
    }
    const MTServerEndpoint server = currentServerEndpoint();

    // The same packets from a file for ffmpeg.
    long copyFrames = 0, shapedFrames = 0;
    const fs::path copyStream = work / "copy.h264", shapedStream = work / "shaped.h264";
    if (!fetchToFile(server, copyFrom, copySeconds, copyStream, copyFrames)
        || !fetchToFile(server, shapedFrom, shapedSeconds, shapedStream, shapedFrames)) {
        std::fprintf(stderr, "zynsim sent no recording\n");
        return finish(1);
    }
    std::printf("copies: %ld frames of 1920x1080 H.264 (%.0f MB); shaped: %ld frames\n", copyFrames,
        double(fs::file_size(copyStream)) / 1e6, shapedFrames);

    auto clipOf = [](std::int64_t from, int seconds) {
        auto clip = std::make_shared<ExportVideoClip>();
        clip->channel = 0;
        clip->startTime = from;
        clip->endTime = from + seconds;
        return clip;
    };
    const std::string ffmpeg = "ffmpeg";
    const Cost start = ffmpegStart(ffmpeg);
    std::printf("ffmpeg's own start (taken off its figures): wall %.3f s, cpu %.3f s\n", start.wall, start.cpu);
    auto input = [&](const fs::path& stream, const char* rate) {
        return std::vector<std::string> { ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "h264", "-framerate", rate, "-i",
            stream.string() };
    };

    // Copies.
    std::vector<std::string> copyArgs = input(copyStream, "25");
    for (const char* a : { "-c", "copy", "-f", "mp4" })
        copyArgs.push_back(a);
    copyArgs.push_back((work / "ffmpeg-copy.mp4").string());
    const Cost ffmpegCopy = runFfmpeg(copyArgs, start);
    const Cost engineMp4 = runEngine(clipOf(copyFrom, copySeconds), work / "copy.mp4", CVideoEncoder::kDefaultPreset);
    const Cost engineRaw = runEngine(clipOf(copyFrom, copySeconds), work / "copy.v", CVideoEncoder::kDefaultPreset);
    const long mp4Frames = countFrames(work / "copy.mp4"), ffmpegFrames = countFrames(work / "ffmpeg-copy.mp4");
    const long rawFrames = countDumpFrames(work / "copy.v");
    std::printf("frames: engine MP4 %ld, engine .v %ld, ffmpeg MP4 %ld, stream %ld\n", mp4Frames, rawFrames,
        ffmpegFrames, copyFrames);

    // Shaped: a filled rectangle and a text box.
    auto shaped = clipOf(shapedFrom, shapedSeconds);
    auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    rect->setBounds(0.1f, 0.5f, 0.25f, 0.25f);
    rect->fillType = UIShapeDrawer::kFillColor;
    rect->fillColor.setRGBA(0, 200, 0, 255);
    auto text = std::dynamic_pointer_cast<UIShapeDrawerTextBox>(UIShapeDrawer::createOfType(UIShapeDrawer::kTypeText));
    text->setBounds(0.05f, 0.05f, 0.6f, 0.1f);
    text->setText(L"Entrance {HHMMSS}");
    shaped->shapes = { rect, text };
    const int medium = 5;
    std::printf("shaped export at preset %s\n", CVideoEncoder::presetName(medium));
    const Cost engineShaped = runEngine(shaped, work / "shaped.mp4", medium);
    // As the engine does: one decoding thread, each source frame a frame at the declared 30 per
    // second, libx264's own thread count.
    std::vector<std::string> encodeArgs = input(shapedStream, "30");
    encodeArgs.insert(encodeArgs.end() - 2, { "-threads", "1" });
    // The encoder with the engine's thread count, not ffmpeg's automatic one.
    const std::string encoderThreads = std::to_string(CVideoEncoder::kEncoderThreads);
    for (const char* a : { "-vf",
             "drawbox=x=192:y=540:w=480:h=270:color=0x00C800:t=fill,"
             "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='Entrance %{localtime\\:%H%M%S}':"
             "x=96:y=54:fontsize=64:fontcolor=white",
             "-c:v", "libx264", "-threads:v", encoderThreads.c_str(), "-preset", "medium", "-g", "30", "-bf", "1",
             "-pix_fmt", "yuv420p", "-f", "mp4" })
        encodeArgs.push_back(a);
    std::printf("libx264 threads: engine %d, ffmpeg %s\n", CVideoEncoder::kEncoderThreads, encoderThreads.c_str());
    encodeArgs.push_back((work / "ffmpeg-shaped.mp4").string());
    const Cost ffmpegShaped = runFfmpeg(encodeArgs, start);
    const long shapedOut = countFrames(work / "shaped.mp4"), ffmpegShapedOut = countFrames(work / "ffmpeg-shaped.mp4");
    std::printf("frames: engine shaped %ld, ffmpeg shaped %ld, stream %ld\n", shapedOut, ffmpegShapedOut, shapedFrames);
    // Frame 30 of the engine's file against the same frame of the source stream.
    int textChanged = 0;
    const bool drawnShapes = shapesDrawn(frameOf(work / "shaped.mp4", "", 30, work / "shaped-30.png"),
        frameOf(shapedStream, "h264", 30, work / "source-30.png"), QRect(192, 540, 480, 270), QRect(96, 54, 1152, 108),
        textChanged);
    std::printf("shapes in the engine's picture (frame 30): rectangle %s, text box area %d pixels changed: %s\n",
        drawnShapes ? "drawn" : "missing or wrong", textChanged, drawnShapes ? "drawn" : "NOT drawn");

    std::printf("\n");
    bool met = mp4Frames == copyFrames && rawFrames == copyFrames && ffmpegFrames == copyFrames
        && shapedOut == shapedFrames && ffmpegShapedOut == shapedFrames && drawnShapes;
    met = report("MP4 copy, no shapes", engineMp4, ffmpegCopy, 1.1) && met;
    met = report(".v raw copy", engineRaw, ffmpegCopy, 1.1) && met;
    met = report("shaped, preset medium", engineShaped, ffmpegShaped, 1.15) && met;
    std::printf("%s\n", met ? "met" : "not met");
    return finish(0);
}
