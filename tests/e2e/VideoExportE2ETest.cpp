// The video export engine against zynsim's recordings: copies of every codec into every
// container, a shaped export, raw dumps, refused ranges, format changes, gaps, disk space,
// cancelling, and tracking the test pattern's bouncing box. Every file is judged by ffprobe and a
// full ffmpeg decode.
#include "E2eSupport.h"
#include "StreamSinkSupport.h"

#include "SimTimeline.h"
#include "core/CFEncoding.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStdioFile.h"
#include "export/ExportObjectTracker.h"
#include "export/ExportVideoEngine.h"
#include "export/ExportVideoInstall.h"
#include "export/ExportCenter.h"
#include "export/ExportVideoMainDlg.h"
#include "export/ExportVideoSaveDlg.h"
#include "media/TestPattern.h"
#include "media/VDump.h"
#include "playback/MTTimebeltSlim.h"
#include "server/MTCommandHeader.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "support/FfprobeSupport.h"
#include "support/RenderToPng.h"
#include "ui/UIWidgetButton.h"
#include "ui/controls/UIWidgetButtonCheckbox.h"
#include "ui/controls/UIWidgetEdit.h"

#include <QImage>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace e2e;
namespace fs = std::filesystem;

namespace
{

constexpr int kFps = 5;
// Sound and pictures are compared at a camera's rate: the stamps lie half a frame early.
constexpr int kCameraFps = 25;

sim::ChannelFormat format(sim::VideoCodec codec, std::uint8_t code, sim::AudioCodec audio, int w = 0, int h = 0)
{
    return { codec, code, std::uint16_t(w), std::uint16_t(h), audio };
}

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first picture of a file as ffmpeg decodes it (B, G, R, A rows).
QImage firstPicture(const fs::path& path, int width, int height)
{
    const std::string raw = zyntest::runCommand("ffmpeg -nostdin -v error -i " + zyntest::quoted(path.string())
        + " -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null");
    if (raw.size() != std::size_t(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    std::memcpy(image.bits(), raw.data(), raw.size());
    return image;
}

// The presentation (or decoding) times in seconds of the file's video packets in file order; NaN
// where there is none.
std::vector<double> videoPacketTimes(const fs::path& path, const char* entry = "pts_time")
{
    const std::string csv = zyntest::runCommand(std::string("ffprobe -v error -select_streams v -show_entries packet=")
        + entry + " -of csv=p=0 " + zyntest::quoted(path.string()));
    std::vector<double> times;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            times.push_back(std::isdigit(static_cast<unsigned char>(line[0])) ? std::stod(line) : std::nan(""));
    return times;
}

// The file's video stream, checked for codec, size and frame count; null when there is none.
const zyntest::ProbedStream* expectVideo(
    const zyntest::ProbedFile& file, const std::string& codec, int width, int height, long frames)
{
    const zyntest::ProbedStream* video = file.stream("video");
    EXPECT_TRUE(file.ok && video);
    if (!video)
        return nullptr;
    EXPECT_EQ(video->codec, codec);
    EXPECT_EQ(video->width, width);
    EXPECT_EQ(video->height, height);
    EXPECT_EQ(video->frames, frames);
    return video;
}

class VideoExportE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // The texts the user reads.
        CFLanguage::instance().load("zyn", L"en");
    }
    void TearDown() override
    {
        engine().cancelAndWait(30000);
        engine().setFreeSpaceProbe({});
        SimFixture::TearDown();
    }

    void startWith(std::vector<sim::ChannelFormat> formats, int loopSeconds = 1, int fps = kFps)
    {
        const std::string kinds(formats.size(), 'v');
        sim::SimOptions o = streamingOptions(options(), kinds, std::move(formats), loopSeconds);
        o.mediaOptions.fps = fps;
        startSim(o);
        ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
        engine().setFreeSpaceProbe([this](const std::wstring&) { return freeMb.load(); });
    }

    static ExportVideoEngine& engine() { return ExportVideoEngine::instance(); }

    // A second from which the channel is recorded for at least `seconds` (and one more).
    std::int64_t recordedStretch(int channel, int seconds) const
    {
        const sim::Timeline& t = sim->timeline();
        for (std::int64_t s = t.now() - 6 * 3600; s < t.now() - seconds - 1; s += 60) {
            const auto spans = t.spans(channel, s, s + seconds + 1);
            if (spans.size() == 1 && spans[0].start == s && spans[0].end == s + seconds + 1)
                return s;
        }
        ADD_FAILURE() << "no recorded stretch";
        return 0;
    }

    std::shared_ptr<ExportVideoClip> clipOf(int channel, std::int64_t start, int seconds) const
    {
        auto clip = std::make_shared<ExportVideoClip>();
        clip->channel = channel;
        clip->startTime = start;
        clip->endTime = start + seconds;
        return clip;
    }

    bool run(const std::shared_ptr<ExportVideoClip>& clip, const fs::path& target, bool subtitles = false, int preset = 0)
    {
        engine().startExport(clip, utf8ToWide(target.string()), subtitles, preset);
        return pumpUntil([] { return !engine().isBusy(); }, 180000);
    }

    std::vector<std::string> filesIn(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::atomic<std::int64_t> freeMb { 100000 };
};

} // namespace

// Without shapes the packets are copied as served: every frame at its own time (the second one
// 0.040 s after the first), a key frame per second, the sound beside them; G.711 has no place in
// MP4, and the user is told why and where the sound would be kept.
TEST_F(VideoExportE2E, CopiesKeepTheServedFramesInEveryContainer)
{
    startWith({ format(sim::VideoCodec::H264, 34, sim::AudioCodec::Aac), format(sim::VideoCodec::Hevc, 34, sim::AudioCodec::None),
        format(sim::VideoCodec::Mpeg4, 34, sim::AudioCodec::Mulaw),
        format(sim::VideoCodec::H264, 0, sim::AudioCodec::Alaw, 352, 288) }, 1, kCameraFps);
    constexpr int kSeconds = 4;
    const struct {
        int channel;
        const char* file;
        const char* video;
        int width, height;
        const char* audio; // null: none
    } cases[] = {
        { 0, "h264.mp4", "h264", 320, 240, "aac" }, { 0, "h264.mkv", "h264", 320, 240, "aac" },
        { 0, "h264.avi", "h264", 320, 240, "aac" }, { 1, "hevc.avi", "hevc", 320, 240, nullptr },
        { 1, "hevc.mp4", "hevc", 320, 240, nullptr }, { 1, "hevc.mkv", "hevc", 320, 240, nullptr },
        { 2, "mpeg4.avi", "mpeg4", 320, 240, "pcm_mulaw" }, { 2, "mpeg4.mkv", "mpeg4", 320, 240, "pcm_mulaw" },
        { 3, "sized.mkv", "h264", 352, 288, "pcm_alaw" }, { 3, "sized.avi", "h264", 352, 288, "pcm_alaw" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path target = scratch / c.file;
        ASSERT_TRUE(run(clipOf(c.channel, recordedStretch(c.channel, kSeconds), kSeconds), target));
        EXPECT_TRUE(engine().succeeded());
        EXPECT_EQ(boxes->texts(), std::vector<std::wstring> {});
        const zyntest::ProbedFile file = zyntest::ffprobe(target.string());
        const zyntest::ProbedStream* video = expectVideo(file, c.video, c.width, c.height, kSeconds * kCameraFps);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->keyFrames, kSeconds);
        const zyntest::ProbedStream* audio = file.stream("audio");
        if (c.audio) {
            ASSERT_TRUE(audio);
            EXPECT_EQ(audio->codec, c.audio);
            const double videoSeconds = video->duration > 0 ? video->duration : double(kSeconds);
            if (audio->duration > 0)
                EXPECT_NEAR(audio->duration, videoSeconds, 0.1);
        } else {
            EXPECT_FALSE(audio);
        }
        EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
        if (!std::string(c.file).ends_with(".avi")) {
            const std::vector<double> times = videoPacketTimes(target);
            ASSERT_EQ(times.size(), std::size_t(kSeconds * kCameraFps));
            for (std::size_t i = 1; i < times.size(); ++i)
                EXPECT_NEAR(times[i] - times[i - 1], 1.0 / kCameraFps, 0.002) << i;
        }
        if (std::string(c.file) == "hevc.avi") {
            const std::string head = readBytes(target).substr(0, 200);
            EXPECT_EQ(head.substr(112, 4), "HEVC");
            EXPECT_EQ(head.substr(188, 4), "HEVC");
        }
    }
    // G.711 cannot go into MP4: refused before a file exists, saying why and what keeps it.
    ASSERT_TRUE(run(clipOf(2, recordedStretch(2, kSeconds), kSeconds), scratch / "mulaw.mp4", true));
    EXPECT_FALSE(engine().succeeded());
    EXPECT_EQ(boxes->texts(), std::vector<std::wstring> { CFLanguage::instance().textByKey("ExportSoundNotInMp4") });
    EXPECT_NE(boxes->texts().front().find(L"AVI or MKV"), std::wstring::npos);
    EXPECT_FALSE(fs::exists(scratch / "mulaw.mp4"));
    EXPECT_FALSE(fs::exists(scratch / "mulaw.mp4.part"));
    EXPECT_FALSE(fs::exists(scratch / "mulaw.mp4.srt.part"));
}

// AAC at 48 kHz stereo, framed by the camera or raw: one ADTS header in MKV, none in MP4 and AVI;
// every file decodes to stereo at 48 kHz beside the video.
TEST_F(VideoExportE2E, Aac48kStereoWithAndWithoutAdts)
{
    sim::ChannelFormat framed = format(sim::VideoCodec::H264, 34, sim::AudioCodec::Aac);
    framed.aacStereo48k = true;
    sim::ChannelFormat raw = framed;
    raw.aacRaw = true;
    startWith({ framed, raw }, 1, kCameraFps);
    constexpr int kSeconds = 3;
    for (int channel : { 0, 1 })
        for (const char* name : { "a.mkv", "a.mp4", "a.avi" }) {
            const fs::path target = scratch / (std::to_string(channel) + name);
            SCOPED_TRACE(target.filename().string());
            ASSERT_TRUE(run(clipOf(channel, recordedStretch(channel, kSeconds), kSeconds), target));
            EXPECT_TRUE(engine().succeeded());
            const zyntest::ProbedFile file = zyntest::ffprobe(target.string());
            ASSERT_TRUE(expectVideo(file, "h264", 320, 240, kSeconds * kCameraFps));
            const zyntest::ProbedStream* audio = file.stream("audio");
            ASSERT_TRUE(audio);
            EXPECT_EQ(audio->codec, "aac");
            EXPECT_EQ(audio->sampleRate, 48000);
            EXPECT_EQ(audio->channels, 2);
            // About 47 frames of 1024 samples a second.
            EXPECT_NEAR(double(audio->frames), kSeconds * 48000.0 / 1024, 4.0);
            EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
            // MKV holds ADTS frames with exactly one header each: no doubled sync word.
            const std::string bytes = readBytes(target);
            const std::size_t first = bytes.find("\xFF\xF1\x4C\x80");
            if (std::string(name) == "a.mkv") {
                ASSERT_NE(first, std::string::npos);
                EXPECT_NE(bytes.compare(first + 7, 2, "\xFF\xF1"), 0);
            } else {
                EXPECT_EQ(first, std::string::npos);
            }
        }
}

// Shapes are drawn into every frame, re-encoded as H.264 at the source size with a key frame
// every 30 frames, one frame per source frame, and a caption per recorded second.
TEST_F(VideoExportE2E, ShapedExportDrawsTheShapesIntoEveryFrame)
{
    startWith({ format(sim::VideoCodec::H264, 34, sim::AudioCodec::Aac) }, 1, kCameraFps);
    constexpr int kSeconds = 8;
    const std::int64_t start = recordedStretch(0, kSeconds);
    auto clip = clipOf(0, start, kSeconds);
    auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    rect->setBounds(0.1f, 0.5f, 0.25f, 0.25f);
    rect->fillType = UIShapeDrawer::kFillColor;
    rect->fillColor.setRGBA(0, 200, 0, 255);
    auto mosaic = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    mosaic->setBounds(0.6f, 0.5f, 0.3f, 0.3f);
    mosaic->fillType = UIShapeDrawer::kFillMosaic;
    auto text = std::dynamic_pointer_cast<UIShapeDrawerTextBox>(UIShapeDrawer::createOfType(UIShapeDrawer::kTypeText));
    ASSERT_TRUE(text);
    text->setBounds(0.05f, 0.05f, 0.9f, 0.2f);
    text->setText(L"{YMD} {HHMMSS}");
    clip->shapes = { rect, mosaic, text };
    const fs::path target = scratch / "shaped.mp4";
    ASSERT_TRUE(run(clip, target, true, 0));
    EXPECT_TRUE(engine().succeeded());
    EXPECT_EQ(boxes->texts(), std::vector<std::wstring> {});

    const zyntest::ProbedFile file = zyntest::ffprobe(target.string());
    const zyntest::ProbedStream* video = expectVideo(file, "h264", 320, 240, kSeconds * kCameraFps);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->keyFrames, (kSeconds * kCameraFps + 29) / 30);
    ASSERT_TRUE(file.stream("audio"));
    EXPECT_NEAR(file.stream("audio")->duration, video->duration, 0.1);
    EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
    // The encoder declares 30 frames a second whatever the source's rate.
    const std::string timing = zyntest::runCommand("ffmpeg -nostdin -i " + zyntest::quoted(target.string())
        + " -c copy -bsf:v trace_headers -f null - 2>&1 | grep -m2 -E 'num_units_in_tick|time_scale'");
    EXPECT_NE(timing.find("= 1\n"), std::string::npos) << timing;
    EXPECT_NE(timing.find("= 60\n"), std::string::npos) << timing;

    const QImage picture = firstPicture(target, 320, 240);
    ASSERT_FALSE(picture.isNull());
    zyntest::savePng(picture, "export-shaped-frame");
    const QColor inside = picture.pixelColor(int(0.225 * 320), int(0.625 * 240));
    EXPECT_LT(std::abs(inside.green() - 200), 24);
    EXPECT_LT(inside.red(), 30);
    EXPECT_LT(inside.blue(), 30);
    // The mosaic's blocks are flat: neighbours inside one block agree.
    const QColor a = picture.pixelColor(int(0.6 * 320) + 1, int(0.5 * 240) + 1);
    const QColor b = picture.pixelColor(int(0.6 * 320) + 3, int(0.5 * 240) + 3);
    EXPECT_LT(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()), 24);

    // Into AVI as well: every packet has its time from 0 on, rising a frame at a time, and the
    // sound lies beside the pictures (nothing poorly interleaved).
    const fs::path avi = scratch / "shaped.avi";
    ASSERT_TRUE(run(clip, avi, false, 5));
    EXPECT_TRUE(engine().succeeded());
    const zyntest::ProbedFile aviFile = zyntest::ffprobe(avi.string());
    const zyntest::ProbedStream* aviVideo = expectVideo(aviFile, "h264", 320, 240, kSeconds * kCameraFps);
    ASSERT_TRUE(aviVideo && aviFile.stream("audio"));
    EXPECT_NEAR(aviVideo->duration, double(kSeconds), 0.1);
    EXPECT_NEAR(aviFile.stream("audio")->duration, aviVideo->duration, 0.1);
    const std::vector<double> aviTimes = videoPacketTimes(avi, "dts_time");
    ASSERT_EQ(aviTimes.size(), std::size_t(kSeconds * kCameraFps));
    EXPECT_EQ(aviTimes[0], 0.0);
    for (std::size_t i = 1; i < aviTimes.size(); ++i)
        EXPECT_NEAR(aviTimes[i] - aviTimes[i - 1], 1.0 / kCameraFps, 0.002) << i;
    const std::string warnings = zyntest::runCommand("ffmpeg -nostdin -v warning -i " + zyntest::quoted(avi.string())
        + " -f null - 2>&1");
    EXPECT_EQ(warnings, "");

    // A caption per recorded second but the last.
    const std::string captions = readBytes(scratch / "shaped.mp4.srt");
    int count = 0;
    for (std::size_t at = captions.find("-->"); at != std::string::npos; at = captions.find("-->", at + 1))
        ++count;
    EXPECT_EQ(count, kSeconds - 1);
    EXPECT_EQ(captions.rfind("1\n00:00:00,000 --> 00:00:01,000\n" + wideToUtf8(formatLocalTime(start, L"%Y/%m/%d %H:%M:%S")), 0), 0u)
        << captions.substr(0, 80);
}

// A ".v" target holds the stream exactly as the server sent it, up to the end offset.
TEST_F(VideoExportE2E, RawCopyIsTheServedStream)
{
    startWith({ format(sim::VideoCodec::H264, 0, sim::AudioCodec::Aac, 1280, 720) });
    constexpr int kSeconds = 3;
    const std::int64_t start = recordedStretch(0, kSeconds);
    const fs::path target = scratch / "clip.v";
    { std::ofstream(target) << "old content"; } // replaced, not appended to
    ASSERT_TRUE(run(clipOf(0, start, kSeconds), target));
    EXPECT_EQ(engine().progress(), 100);
    EXPECT_TRUE(engine().succeeded());
    const std::string copy = readBytes(target);
    ASSERT_GT(copy.size(), 28u);
    EXPECT_EQ(copy.substr(24, 4), std::string("\x00\x05\xD0\x02", 4));

    MTPlaybackRequest body;
    body.start = start;
    body.end = start + kSeconds;
    body.channel = 0;
    body.exportStream = 1;
    std::vector<std::uint8_t> bytes(sizeof body);
    std::memcpy(bytes.data(), &body, sizeof body);
    const fs::path dump = scratch / "served.v";
    ASSERT_TRUE(sim::recordStream(*sim->media(), { REQ_PLAYBACK_STREAM, 0, 0, 0 }, bytes, 100000, 4000, dump.string()));
    const std::string served = readBytes(dump);
    ASSERT_GT(served.size(), copy.size());
    EXPECT_TRUE(served.compare(0, copy.size(), copy) == 0);
    // The copy stopped at the first packet past the end offset.
    sim::VDumpReader reader;
    ASSERT_TRUE(reader.open(dump.string()));
    sim::DumpPacket packet;
    std::size_t offset = 0;
    while (offset < copy.size() && reader.next(packet) == sim::VDumpReader::Result::Packet)
        offset += 24 + (packet.header.frameType == 1 && packet.header.format == 0 ? 4 : 0) + packet.payload.size();
    EXPECT_EQ(offset, copy.size());
    ASSERT_EQ(reader.next(packet), sim::VDumpReader::Result::Packet);
    EXPECT_GT((packet.header.time - start) * 1000 + packet.header.milliseconds, kSeconds * 1000);
}

// A range whose oldest recording is gone: no file from a transcode, an empty one from a raw copy.
TEST_F(VideoExportE2E, RefusedRangeEndsEveryJob)
{
    startWith({ format(sim::VideoCodec::H264, 34, sim::AudioCodec::None) });
    const std::int64_t before = sim->timeline().firstRecorded() - 100;
    ASSERT_TRUE(run(clipOf(0, before, 5), scratch / "clip.mp4", true));
    EXPECT_TRUE(engine().oldestFileDeleted());
    EXPECT_FALSE(engine().succeeded());
    EXPECT_EQ(boxes->texts(), std::vector<std::wstring> { L"Encoder generation failed" });
    EXPECT_EQ(filesIn(scratch), std::vector<std::string> {});
    ASSERT_TRUE(run(clipOf(0, before, 5), scratch / "clip.v"));
    EXPECT_TRUE(engine().oldestFileDeleted());
    EXPECT_EQ(filesIn(scratch), std::vector<std::string> { "clip.v" });
    EXPECT_EQ(fs::file_size(scratch / "clip.v"), 0u);
}

// Recordings that change size, codec or sound part-way: the file holds the part before the
// change, whole and playable, and the range's end moves to the changed second.
TEST_F(VideoExportE2E, FormatChangeStopsAtTheChangedSecond)
{
    startWith({ format(sim::VideoCodec::H264, 34, sim::AudioCodec::None), format(sim::VideoCodec::H264, 34, sim::AudioCodec::None),
        format(sim::VideoCodec::H264, 34, sim::AudioCodec::None), format(sim::VideoCodec::H264, 34, sim::AudioCodec::Aac) });
    constexpr int kSeconds = 6;
    const struct {
        const char* file;
        int channel;
        int changeAfter;
        sim::ChannelFormat changed;
        int frames; // the key frame of the changed second comes before its first sound
        const char* audio; // null: none
    } cases[] = {
        { "size.mkv", 0, 2, format(sim::VideoCodec::H264, 35, sim::AudioCodec::None), 2 * kFps, nullptr },
        { "codec.mp4", 1, 3, format(sim::VideoCodec::Hevc, 34, sim::AudioCodec::None), 3 * kFps, nullptr },
        { "lateaudio.mkv", 2, 3, format(sim::VideoCodec::H264, 34, sim::AudioCodec::Mulaw), 3 * kFps + 1, nullptr },
        { "soundformat.avi", 3, 2, format(sim::VideoCodec::H264, 34, sim::AudioCodec::Alaw), 2 * kFps + 1, "aac" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::int64_t start = recordedStretch(c.channel, kSeconds);
        ASSERT_TRUE(sim->media()->setRecordedChange(c.channel, start + c.changeAfter, c.changed));
        const fs::path target = scratch / c.file;
        ASSERT_TRUE(run(clipOf(c.channel, start, kSeconds), target));
        EXPECT_TRUE(engine().formatChanged());
        EXPECT_EQ(engine().rangeEnd(), start + c.changeAfter);
        EXPECT_TRUE(engine().succeeded());
        EXPECT_EQ(filesIn(scratch), std::vector<std::string> { c.file }); // no part file left
        const zyntest::ProbedFile file = zyntest::ffprobe(target.string());
        const zyntest::ProbedStream* video = expectVideo(file, "h264", 320, 240, c.frames);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->keyFrames, (c.frames + kFps - 1) / kFps);
        EXPECT_NEAR(file.duration, double(c.frames) / kFps, 0.3);
        const zyntest::ProbedStream* audio = file.stream("audio");
        EXPECT_EQ(audio ? audio->codec : "", c.audio ? c.audio : "");
        if (audio)
            EXPECT_NEAR(audio->duration, double(c.changeAfter), 0.3);
        EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
        fs::remove(target);
    }
}

// A range over a gap: the recorded seconds on both sides, nothing for the gap, and the gap's
// marker ends nothing.
TEST_F(VideoExportE2E, GapsAreSkippedNotEnded)
{
    startWith({ format(sim::VideoCodec::H264, 34, sim::AudioCodec::Aac) });
    const sim::Timeline& t = sim->timeline();
    // The first gap of 5 s to 10 min between two spans of at least 3 s.
    std::int64_t from = 0, gapStart = 0, gapEnd = 0;
    for (std::int64_t s = t.now() - 30 * 3600; s < t.now() - 3600 && !from; s += 600) {
        const auto spans = t.spans(0, s, s + 3600);
        for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
            const std::int64_t gap = spans[i + 1].start - spans[i].end;
            if (gap >= 5 && gap <= 600 && spans[i].end - spans[i].start >= 3 && spans[i + 1].end - spans[i + 1].start >= 3) {
                gapStart = spans[i].end;
                gapEnd = spans[i + 1].start;
                from = gapStart - 2;
                break;
            }
        }
    }
    ASSERT_NE(from, 0) << "no gap in the timeline";
    const int seconds = int(gapEnd + 2 - from);
    const fs::path target = scratch / "gap.mp4";
    ASSERT_TRUE(run(clipOf(0, from, seconds), target, true));
    EXPECT_TRUE(engine().succeeded());
    EXPECT_FALSE(engine().formatChanged());
    EXPECT_EQ(engine().progress(), 100 * (seconds - 1) / seconds);
    const zyntest::ProbedFile file = zyntest::ffprobe(target.string());
    ASSERT_TRUE(file.stream("video"));
    EXPECT_EQ(file.stream("video")->frames, 4 * kFps) << "gap " << gapEnd - gapStart << " s";
    EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
    // Every container keeps the gap: the first picture after it, the sound and the caption of
    // its second all stand where the recording has them. AVI repeats the last picture over it.
    const std::string afterGap = CMediaFileWriter::captionTime(float(gapEnd - from)) + " --> "
        + CMediaFileWriter::captionTime(float(gapEnd - from + 1)) + "\n"
        + wideToUtf8(formatLocalTime(gapEnd, L"%Y/%m/%d %H:%M:%S")) + "\n";
    for (const char* name : { "gap.mp4", "gap.mkv", "gap.avi" }) {
        SCOPED_TRACE(name);
        const fs::path kept = scratch / name;
        if (!fs::exists(kept))
            ASSERT_TRUE(run(clipOf(0, from, seconds), kept, true));
        EXPECT_TRUE(engine().succeeded());
        const zyntest::ProbedFile probed = zyntest::ffprobe(kept.string());
        const zyntest::ProbedStream* video = probed.stream("video");
        const zyntest::ProbedStream* audio = probed.stream("audio");
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->frames, 4 * kFps);
        // Matroska gives no stream durations: the file's is the picture's there.
        const double pictureSeconds = video->duration > 0 ? video->duration : probed.duration;
        EXPECT_NEAR(pictureSeconds, double(seconds), 0.3);
        if (audio->duration > 0)
            EXPECT_NEAR(audio->duration, pictureSeconds, 0.3);
        const std::vector<double> times = videoPacketTimes(kept, std::string(name) == "gap.avi" ? "dts_time" : "pts_time");
        ASSERT_EQ(times.size(), std::size_t(4 * kFps));
        EXPECT_NEAR(times[2 * kFps] - times[0], double(gapEnd - from), 0.05);
        const std::string captions = readBytes(wideToUtf8(ExportVideoEngine::subtitlePathFor(utf8ToWide(kept.string()))));
        EXPECT_NE(captions.find(afterGap), std::string::npos) << captions;
        EXPECT_EQ(zyntest::ffmpegDecodeErrors(kept.string()), "");
    }
    // Each video of the range keeps captions of its own name: none overwrote another's.
    for (const char* name : { "gap.mp4.srt", "gap.mkv.srt", "gap.avi.srt" })
        EXPECT_NE(readBytes(scratch / name).find(afterGap), std::string::npos) << name;
    // A range that starts inside the gap is probed from the first recording after it.
    ASSERT_TRUE(run(clipOf(0, gapStart + 1, int(gapEnd + 2 - gapStart - 1)), scratch / "ingap.mkv"));
    EXPECT_TRUE(engine().succeeded());
    ASSERT_TRUE(zyntest::ffprobe((scratch / "ingap.mkv").string()).stream("video"));
    EXPECT_EQ(zyntest::ffprobe((scratch / "ingap.mkv").string()).stream("video")->frames, 2 * kFps);
}

// Free space: 499 MB refuses, 500 starts; below 100 MB during the run the file goes.
TEST_F(VideoExportE2E, DiskSpaceRefusesAndStops)
{
    startWith({ format(sim::VideoCodec::H264, 34, sim::AudioCodec::None) });
    const std::int64_t start = recordedStretch(0, 4);
    freeMb = 499;
    ASSERT_TRUE(run(clipOf(0, start, 4), scratch / "clip.mp4", true));
    EXPECT_TRUE(engine().diskFull());
    EXPECT_EQ(boxes->texts().size(), 1u);
    EXPECT_EQ(filesIn(scratch), std::vector<std::string> {});
    freeMb = 500;
    boxes->clear();
    ASSERT_TRUE(run(clipOf(0, start, 4), scratch / "clip.mp4", true));
    EXPECT_FALSE(engine().diskFull());
    EXPECT_TRUE(engine().succeeded());
    EXPECT_EQ(filesIn(scratch), (std::vector<std::string> { "clip.mp4", "clip.mp4.srt" }));
    fs::remove(scratch / "clip.mp4");
    fs::remove(scratch / "clip.mp4.srt");
    // The space runs out after the first few checks.
    std::atomic<int> checks { 0 };
    engine().setFreeSpaceProbe([&](const std::wstring&) -> std::int64_t { return ++checks > 5 ? 99 : 600; });
    ASSERT_TRUE(run(clipOf(0, start, 4), scratch / "clip.mp4", true));
    EXPECT_TRUE(engine().diskFull());
    EXPECT_FALSE(engine().succeeded());
    EXPECT_EQ(boxes->texts().size(), 1u);
    EXPECT_EQ(filesIn(scratch), std::vector<std::string> {});
}

// Until the job ends nothing carries the final name; a cancelled export is finished and kept.
TEST_F(VideoExportE2E, CancelKeepsAFinishedFileAndNothingIsFinalBefore)
{
    startWith({ format(sim::VideoCodec::H264, 0, sim::AudioCodec::Aac, 1280, 720) });
    constexpr int kSeconds = 120;
    auto clip = clipOf(0, recordedStretch(0, kSeconds), kSeconds);
    auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    rect->setBounds(0.1f, 0.1f, 0.3f, 0.3f);
    rect->fillType = UIShapeDrawer::kFillBlur;
    clip->shapes = { rect };
    const fs::path target = scratch / "long.mkv";
    engine().startExport(clip, utf8ToWide(target.string()), true, 0);
    EXPECT_TRUE(engine().isBusy());
    ASSERT_TRUE(pumpUntil([] { return engine().progress() >= 2; }, 120000));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(scratch / "long.mkv.srt"));
    EXPECT_TRUE(fs::exists(scratch / "long.mkv.part"));
    engine().cancel();
    ASSERT_TRUE(pumpUntil([] { return !engine().isBusy(); }, 60000));
    EXPECT_LT(engine().progress(), 100);
    EXPECT_TRUE(engine().succeeded());
    EXPECT_EQ(filesIn(scratch), (std::vector<std::string> { "long.mkv", "long.mkv.srt" }));
    const zyntest::ProbedFile file = zyntest::ffprobe(target.string());
    ASSERT_TRUE(file.stream("video"));
    EXPECT_GT(file.stream("video")->frames, 0);
    EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
}

// The export a killed process was running: run only as the child of the test below, which names
// the target in ZYN_KILLED_EXPORT_TARGET and kills the process part-way.
TEST_F(VideoExportE2E, ExportRunUntilKilled)
{
    const char* targetText = std::getenv("ZYN_KILLED_EXPORT_TARGET");
    if (!targetText)
        GTEST_SKIP() << "runs only as the child of KilledProcessLeavesNothingUnderTheFinalName";
    startWith({ format(sim::VideoCodec::H264, 0, sim::AudioCodec::Aac, 1280, 720) });
    auto clip = clipOf(0, recordedStretch(0, 600), 600);
    auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    rect->setBounds(0.1f, 0.1f, 0.3f, 0.3f);
    clip->shapes = { rect };
    engine().startExport(clip, utf8ToWide(targetText), true, 0);
    // Killed long before the end.
    pumpUntil([] { return !engine().isBusy(); }, 600000);
    ADD_FAILURE() << "the export ended before the process was killed";
}

// A process killed during an export leaves its part files, never a file under the final name.
TEST_F(VideoExportE2E, KilledProcessLeavesNothingUnderTheFinalName)
{
    const fs::path target = scratch / "killed.mp4";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=VideoExportE2E.ExportRunUntilKilled";
    const std::string env = "ZYN_KILLED_EXPORT_TARGET=" + target.string();
    // The child's own scratch home lies inside ours, so that it goes with ours.
    const fs::path childTemp = scratch / "child";
    fs::create_directories(childTemp);
    const std::string temp = "TMPDIR=" + childTemp.string();
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(const_cast<char*>(temp.c_str()));
    envp.push_back(nullptr);
    char* argv[] = { const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr };
    // The child's test output goes to a file of its own.
    const std::string log = (childTemp / "child.log").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    const fs::path part = scratch / "killed.mp4.part";
    // Killed once the part file holds some frames (or as soon as anything has the final name).
    const bool writing = pumpUntil([&] {
        std::error_code error;
        return fs::exists(target) || (fs::file_size(part, error) > 100000 && !error);
    }, 180000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(writing) << "the child never wrote its part file: " << readBytes(log);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(scratch / "killed.mp4.srt"));
    EXPECT_TRUE(fs::exists(part));
    // Only the part files: nothing else carries a name of the export.
    for (const std::string& name : filesIn(scratch))
        EXPECT_TRUE(name == "child" || name.ends_with(".part")) << name;
}

namespace
{

// Records the tracked frames on the engine's thread.
class TrackingDelegate : public ExportVideoEngineAnalyzeDelegate
{
public:
    explicit TrackingDelegate(UIShapeDrawer& shape)
        : m_shape(shape)
    {
    }
    void onAnalyzeFrame(std::uint8_t* pixels, int width, int height, std::int64_t time, std::uint16_t ms) override
    {
        std::lock_guard lock(mutex);
        const std::int64_t at = time * 1000 + ms;
        inOrder = inOrder && at > lastMs;
        lastMs = at;
        ++frames;
        // The blue box's left edge lies where the last keyframe says.
        if (!m_shape.keyframes.empty()) {
            const ShapeKeyframe k = m_shape.keyframes.back();
            const int x = int(std::lround(k.x * width));
            const int y = int(std::lround((k.y + k.h / 2) * height));
            if (x >= 0 && x < width && y >= 0 && y < height) {
                const std::uint8_t* p = pixels + (std::size_t(y) * width + x) * 4;
                blueEdges += p[0] > 200 && p[1] < 60 && p[2] < 60 ? 1 : 0;
            }
            if (frames == 10)
                saved = QImage(pixels, width, height, width * 4, QImage::Format_RGB32).copy();
        }
    }
    void onAnalyzeFinished(ExportTrackingEnd end) override
    {
        std::lock_guard lock(mutex);
        ++finished;
        lastEnd = end;
    }
    std::mutex mutex;
    int frames = 0;
    int blueEdges = 0;
    int finished = 0;
    ExportTrackingEnd lastEnd = ExportTrackingEnd::Failed;
    bool inOrder = true;
    std::int64_t lastMs = 0;
    QImage saved;

private:
    UIShapeDrawer& m_shape;
};

// Where the test pattern's box stands at a time: loop frame = frames since 1970 mod loop length.
QPoint patternBox(std::int64_t time, int ms, int width, int height, int loopFrames)
{
    const sim::PatternBox box
        = sim::patternBoxAt(width, height, int((time * kFps + ms * kFps / 1000) % loopFrames));
    return { box.x, box.y };
}

} // namespace

// KCF and CSRT follow the bouncing box within 8 px on 90 % of the frames; the others run and
// are reported; a cancelled run says so once.
TEST_F(VideoExportE2E, TrackingFollowsTheBouncingBox)
{
    constexpr int kLoopSeconds = 10;
    startWith({ format(sim::VideoCodec::H264, 34, sim::AudioCodec::None) }, kLoopSeconds);
    // Within one pass of the loop (it starts again after 10 s, the box jumping back).
    constexpr int kSeconds = 6;
    // Three seconds into the loop the box stands clear of the picture's edges.
    const std::int64_t start = recordedStretch(0, kSeconds + 3) + 3;
    auto clip = clipOf(0, start, kSeconds);
    const int box = 240 / 6;
    for (int type : { 2, 7, 1, 4 }) {
        SCOPED_TRACE(type);
        auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
        const QPoint at = patternBox(start, 0, 320, 240, kLoopSeconds * kFps);
        shape->setBounds(float(at.x()) / 320, float(at.y()) / 240, float(box) / 320, float(box) / 240);
        TrackingDelegate delegate(*shape);
        engine().startTracking(clip, shape, start, 0, type, 1.0f, 5, &delegate);
        EXPECT_TRUE(engine().isBusy());
        ASSERT_TRUE(pumpUntil([] { return !engine().isBusy(); }, 180000));
        std::lock_guard lock(delegate.mutex);
        EXPECT_EQ(delegate.finished, 1);
        EXPECT_EQ(delegate.lastEnd, ExportTrackingEnd::Finished);
        EXPECT_TRUE(delegate.inOrder);
        EXPECT_TRUE(shape->timed);
        EXPECT_FALSE(shape->hidden);
        EXPECT_EQ(shape->baseTime, std::uint64_t(start));
        int near = 0;
        const int tracked = int(shape->keyframes.size()) - 1;
        for (std::size_t i = 1; i < shape->keyframes.size(); ++i) {
            const ShapeKeyframe& k = shape->keyframes[i];
            const QPoint expected = patternBox(start + k.offsetMs / 1000, k.offsetMs % 1000, 320, 240, kLoopSeconds * kFps);
            near += std::abs(k.x * 320 - expected.x()) <= 8 && std::abs(k.y * 240 - expected.y()) <= 8 ? 1 : 0;
        }
        std::printf("tracker %d: %d of %d frames within 8 px, %d frames to the delegate\n", type, near, tracked, delegate.frames);
        // Every frame after the first goes to the delegate, tracked or not.
        EXPECT_EQ(delegate.frames, kSeconds * kFps - 1);
        EXPECT_EQ(engine().rangeEnd(), std::int64_t(shape->baseTime) + shape->keyframes.back().offsetMs / 1000);
        if (type == 2 || type == 7) {
            EXPECT_GE(near * 10, (kSeconds * kFps - 1) * 9);
            EXPECT_GE(delegate.blueEdges * 10, tracked * 9);
            if (type == 2 && !delegate.saved.isNull())
                zyntest::savePng(delegate.saved, "export-tracked-frame");
        }
    }
    // A cancel: one finish, marked cancelled.
    auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    shape->setBounds(0.1f, 0.1f, 0.2f, 0.2f);
    TrackingDelegate delegate(*shape);
    engine().startTracking(clipOf(0, recordedStretch(0, 60), 60), shape, recordedStretch(0, 60), 0, 7, 1.0f, 1000, &delegate);
    ASSERT_TRUE(pumpUntil([&] { std::lock_guard lock(delegate.mutex); return delegate.frames >= 3; }, 120000));
    engine().cancel();
    ASSERT_TRUE(pumpUntil([] { return !engine().isBusy(); }, 60000));
    std::lock_guard lock(delegate.mutex);
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(delegate.lastEnd, ExportTrackingEnd::Cancelled);
    EXPECT_FALSE(shape->hidden);
}

// The program's exit step cancels a running export and returns once the engine is idle, then
// runs what was in the step before.
TEST_F(VideoExportE2E, ExitStepCancelsARunningExport)
{
    startWith({ format(sim::VideoCodec::H264, 0, sim::AudioCodec::None, 1280, 720) });
    auto clip = clipOf(0, recordedStretch(0, 120), 120);
    auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    rect->setBounds(0.1f, 0.1f, 0.3f, 0.3f);
    clip->shapes = { rect };
    AppModules modules;
    int centres = 0;
    modules.exportExitStep = [&] { centres += engine().isBusy() ? 100 : 1; };
    installVideoExport(modules);
    engine().startExport(clip, utf8ToWide((scratch / "exit.mp4").string()), false, 0);
    ASSERT_TRUE(pumpUntil([] { return engine().progress() >= 1; }, 120000));
    modules.exportExitStep();
    EXPECT_FALSE(engine().isBusy());
    EXPECT_EQ(centres, 1);
    EXPECT_TRUE(fs::exists(scratch / "exit.mp4"));
}

namespace
{
// A belt without a page: the dialog reads and moves its marks and range.
class PagelessBelt : public MTTimebeltSlim
{
public:
    PagelessBelt()
        : MTTimebeltSlim(nullptr)
    {
    }
    ~PagelessBelt() override { stopThreads(); }
};

// The video export dialog of channel 0 over a belt whose export marks span `seconds` from
// `start`, saving into `folder` in the format of index `format`; `created` when it was made.
struct MarkedRangeDialog {
    MarkedRangeDialog(std::int64_t start, int seconds, const fs::path& folder, int format, bool subtitles)
    {
        setDefaultButtonTextColors("TC_PLAIN_BTN", "");
        if (!belt.createWindow(&host, 500))
            return;
        belt.initialize(0);
        belt.rangeStart = start - 7200;
        belt.rangeEnd = start + 7200;
        belt.setExportRangeStart(start);
        belt.setExportRangeEnd(start + seconds);
        dialog.channel = 0;
        dialog.timebelt = &belt;
        created = dialog.Create() && dialog.currentSession;
        if (!created)
            return;
        dialog.onItemSelected(dialog.formatList.get(), format);
        dialog.folderEdit->setText(utf8ToWide(folder.string()));
        dialog.subtitleCheck->ticked = subtitles;
    }
    QWidget host;
    PagelessBelt belt;
    ExportVideoMainDlg dialog { nullptr };
    bool created = false;
};
}

// The video export dialog as the user runs it: the belt's marks, the export button, the progress
// dialog on the engine, the completion message and a file that plays.
TEST_F(VideoExportE2E, DialogExportsTheMarkedRange)
{
    startWith({ format(sim::VideoCodec::H264, 34, sim::AudioCodec::Aac) }, 1, kCameraFps);
    constexpr int kSeconds = 3;
    const std::int64_t start = recordedStretch(0, kSeconds);
    MarkedRangeDialog marked(start, kSeconds, scratch, 1, true);
    ASSERT_TRUE(marked.created);
    ExportVideoMainDlg& dialog = marked.dialog;
    const PagelessBelt& belt = marked.belt;
    const std::wstring name = dialog.fileNameText();
    ASSERT_EQ(name.substr(name.size() - 4), L".mp4");
    dialog.onWidgetClicked(dialog.exportButton.get());

    const fs::path target = scratch / wideToUtf8(name);
    const std::vector<std::wstring> texts = boxes->texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), CFLanguage::instance().textByKey("ExportVideoCompleteMessage") + L"\n" + utf8ToWide(target.string()));
    EXPECT_EQ(belt.exportMarkStart, start);
    EXPECT_EQ(belt.exportMarkEnd, start + kSeconds);
    const zyntest::ProbedFile file = zyntest::ffprobe(target.string());
    const zyntest::ProbedStream* video = expectVideo(file, "h264", 320, 240, kSeconds * kCameraFps);
    ASSERT_TRUE(video);
    EXPECT_TRUE(file.stream("audio"));
    EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
    EXPECT_TRUE(fs::exists(target.string() + ".srt"));
}

// Recorded H.264 with B-frames, copied: the packets stay in decoding order with rising decoding
// times, each presentation time once, and the pictures come out in order; in AVI the pictures
// last as long as the range and the sound beside them.
TEST_F(VideoExportE2E, CopiedBFramesKeepTheirOrder)
{
    sim::SimOptions o = streamingOptions(options(), "v", { format(sim::VideoCodec::H264, 34, sim::AudioCodec::Aac) }, 1);
    o.mediaOptions.fps = kCameraFps;
    o.mediaOptions.recordedBFrames = 2;
    startSim(o);
    ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
    engine().setFreeSpaceProbe([this](const std::wstring&) { return freeMb.load(); });
    constexpr int kSeconds = 3;
    const std::int64_t start = recordedStretch(0, kSeconds);
    for (const char* name : { "bframes.mp4", "bframes.mkv" }) {
        SCOPED_TRACE(name);
        const fs::path target = scratch / name;
        ASSERT_TRUE(run(clipOf(0, start, kSeconds), target));
        EXPECT_TRUE(engine().succeeded());
        ASSERT_TRUE(expectVideo(zyntest::ffprobe(target.string()), "h264", 320, 240, kSeconds * kCameraFps));
        EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
        const std::string csv = zyntest::runCommand("ffprobe -v error -select_streams v -show_entries packet=pts,dts "
            "-of csv=p=0 " + zyntest::quoted(target.string()));
        std::vector<std::pair<double, double>> packets; // pts, dts
        std::istringstream lines(csv);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t comma = line.find(',');
            // A missing time ("N/A") reads as NaN and fails every comparison below.
            auto number = [](const std::string& text) {
                return text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')
                    ? std::nan("") : std::stod(text);
            };
            if (comma != std::string::npos)
                packets.emplace_back(number(line.substr(0, comma)), number(line.substr(comma + 1)));
        }
        ASSERT_EQ(packets.size(), std::size_t(kSeconds * kCameraFps)) << csv;
        // Matroska keeps no decoding times (ffprobe guesses them): only MP4's are checked.
        const bool storesDts = std::string(name).ends_with(".mp4");
        bool reordered = false;
        std::vector<double> shown;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            if (storesDts)
                EXPECT_LE(packets[i].second, packets[i].first) << i;
            if (i > 0) {
                if (storesDts)
                    EXPECT_LT(packets[i - 1].second, packets[i].second) << i;
                reordered = reordered || packets[i].first < packets[i - 1].first;
            }
            shown.push_back(packets[i].first);
        }
        EXPECT_TRUE(reordered); // the recording really has B-frames
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
        // Presentation times one frame apart.
        const double step = (shown.back() - shown.front()) / double(shown.size() - 1);
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_NEAR(shown[i] - shown[i - 1], step, step * 0.2) << i;
    }
    const fs::path avi = scratch / "bframes.avi";
    ASSERT_TRUE(run(clipOf(0, start, kSeconds), avi));
    EXPECT_TRUE(engine().succeeded());
    const zyntest::ProbedFile file = zyntest::ffprobe(avi.string());
    const zyntest::ProbedStream* video = expectVideo(file, "h264", 320, 240, kSeconds * kCameraFps);
    ASSERT_TRUE(video && file.stream("audio"));
    EXPECT_EQ(video->rFrameRate, "25/1");
    EXPECT_NEAR(video->duration, double(kSeconds), 0.1);
    EXPECT_NEAR(file.stream("audio")->duration, video->duration, 0.1);
    EXPECT_EQ(zyntest::ffmpegDecodeErrors(avi.string()), "");
}

// A thermal camera's raw sensor frames from request 49 (254: 80 x 60, 255: 160 x 120) become an
// H.264 picture of the sensor's size.
TEST_F(VideoExportE2E, ThermalRawStreamsAreTranscoded)
{
    // Channel 0 is a thermal camera in its own format (raw 160 x 120); channel 1 streams raw 80 x 60.
    startSim(streamingOptions(options(), "tv", { format(sim::VideoCodec::RawThermal160, 255, sim::AudioCodec::None),
        format(sim::VideoCodec::RawThermal80, 254, sim::AudioCodec::None) }, 1));
    ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
    engine().setFreeSpaceProbe([this](const std::wstring&) { return freeMb.load(); });
    constexpr int kSeconds = 2;
    const struct {
        int channel;
        int width, height;
    } cases[] = { { 0, 160, 120 }, { 1, 80, 60 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        const fs::path target = scratch / ("thermal" + std::to_string(c.channel) + ".mp4");
        ASSERT_TRUE(run(clipOf(c.channel, recordedStretch(c.channel, kSeconds), kSeconds), target));
        EXPECT_TRUE(engine().succeeded());
        const zyntest::ProbedFile file = zyntest::ffprobe(target.string());
        const zyntest::ProbedStream* video = file.stream("video");
        ASSERT_TRUE(file.ok && video);
        EXPECT_EQ(video->codec, "h264");
        EXPECT_EQ(video->width, c.width);
        EXPECT_EQ(video->height, c.height);
        EXPECT_GT(video->frames, 0);
        EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
    }
}

// Gaps set by option (5 s and 2 min): a range over one holds the recorded seconds on both sides.
TEST_F(VideoExportE2E, OptionGapsOfFiveSecondsAndTwoMinutes)
{
    const struct {
        int channel;
        int gapSeconds;
    } cases[] = { { 0, 5 }, { 1, 120 } };
    sim::SimOptions o = streamingOptions(options(), "vv",
        { format(sim::VideoCodec::H264, 34, sim::AudioCodec::None), format(sim::VideoCodec::H264, 34, sim::AudioCodec::None) });
    // One gap in the middle of each of the last hours: the seeded timeline records some of them.
    for (const auto& c : cases)
        for (int hour = 2; hour < 30; ++hour)
            o.gaps.push_back({ c.channel, hour * 3600 + 1800, c.gapSeconds });
    startSim(o);
    ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
    engine().setFreeSpaceProbe([this](const std::wstring&) { return freeMb.load(); });
    const sim::Timeline& t = sim->timeline();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gapSeconds);
        std::int64_t gapStart = 0;
        for (int hour = 2; hour < 30 && !gapStart; ++hour) {
            const std::int64_t g = t.now() - hour * 3600 - 1800;
            const auto spans = t.spans(c.channel, g - 3, g + c.gapSeconds + 3);
            const std::vector<sim::Span> around = { { g - 3, g }, { g + c.gapSeconds, g + c.gapSeconds + 3 } };
            if (spans == around)
                gapStart = g;
        }
        ASSERT_NE(gapStart, 0) << "no recorded hour around the gaps";
        const int seconds = c.gapSeconds + 4;
        const fs::path target = scratch / ("optiongap" + std::to_string(c.gapSeconds) + ".mp4");
        ASSERT_TRUE(run(clipOf(c.channel, gapStart - 2, seconds), target));
        EXPECT_TRUE(engine().succeeded());
        const zyntest::ProbedFile file = zyntest::ffprobe(target.string());
        ASSERT_TRUE(file.stream("video"));
        EXPECT_EQ(file.stream("video")->frames, 4 * kFps);
        EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
    }
}

namespace
{
// HOME (and with it Documents, where the export sessions lie) inside the scratch folder while
// it lives.
class ScratchHome
{
public:
    explicit ScratchHome(const fs::path& home)
    {
        if (const char* old = std::getenv("HOME"))
            m_old = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~ScratchHome() { setenv("HOME", m_old.c_str(), 1); }

private:
    std::string m_old;
};

// What the day's log files hold, as text.
std::wstring logText(const fs::path& folder)
{
    std::wstring all;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file()) {
            const std::string bytes = readBytes(entry.path());
            all += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), qsizetype(bytes.size() / 2))
                       .toStdWString();
        }
    return all;
}
} // namespace

// A session stored yesterday with a mask and reopened by its header (as the centre's reload
// reopens it) is exported with the mask drawn in, re-encoded.
TEST_F(VideoExportE2E, StoredSessionIsExportedWithItsShapes)
{
    startWith({ format(sim::VideoCodec::H264, 34, sim::AudioCodec::None) }, 1, kCameraFps);
    const ScratchHome home(scratch);
    constexpr int kSeconds = 2;
    const std::int64_t start = recordedStretch(0, kSeconds);
    auto& center = ExportVideoCenter::instance();
    center.clear();
    std::wstring name;
    {
        auto made = center.addSession(-1, -1, 0, start, start + kSeconds);
        auto mask = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
        mask->setBounds(0.1f, 0.5f, 0.25f, 0.25f);
        mask->fillType = UIShapeDrawer::kFillColor;
        mask->fillColor.setRGBA(0, 200, 0, 255);
        made->shapes = { mask };
        made->modified = true;
        ASSERT_TRUE(made->save());
        name = made->name;
    }
    center.clear();
    const std::shared_ptr<ExportVideoSession> stored = center.openSession(name);
    ASSERT_TRUE(stored->isValid());
    ASSERT_TRUE(stored->hasShapes);
    ASSERT_TRUE(stored->shapes.empty());

    const fs::path target = scratch / "stored.mkv";
    ExportVideoSaveDlg progress(nullptr, engine());
    progress.session = stored;
    progress.targetPath = utf8ToWide(target.string());
    progress.presetIndex = 0;
    progress.includeSubtitle = false;
    progress.DoModal();
    center.clear();
    EXPECT_TRUE(engine().succeeded());
    EXPECT_EQ(boxes->texts(), std::vector<std::wstring> {});
    ASSERT_TRUE(expectVideo(zyntest::ffprobe(target.string()), "h264", 320, 240, kSeconds * kCameraFps));
    const QImage picture = firstPicture(target, 320, 240);
    ASSERT_FALSE(picture.isNull());
    const QColor inside = picture.pixelColor(int(0.225 * 320), int(0.625 * 240));
    EXPECT_LT(std::abs(inside.green() - 200), 24) << inside.name().toStdString();
    EXPECT_LT(inside.red(), 30);
    EXPECT_LT(inside.blue(), 30);
}

// The server goes away three seconds into an eight-second export: the user is told the export is
// incomplete and what the file holds, never that it was exported; the user log says so too, and
// the part that came is kept as a cancelled export keeps it.
TEST_F(VideoExportE2E, ServerLostDuringExportIsReportedIncomplete)
{
    sim::SimOptions o = streamingOptions(options(), "v", { format(sim::VideoCodec::H264, 34, sim::AudioCodec::Aac) }, 1);
    o.mediaOptions.fps = kCameraFps;
    o.mediaOptions.playbackDropAfterS = 3;
    startSim(o);
    ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
    engine().setFreeSpaceProbe([this](const std::wstring&) { return freeMb.load(); });
    const ScratchHome home(scratch);
    CFLog::instance().writer().setFolder((scratch / "log").wstring());
    constexpr int kSeconds = 8;
    const std::int64_t start = recordedStretch(0, kSeconds);
    ExportVideoCenter::instance().clear();
    MarkedRangeDialog marked(start, kSeconds, scratch, 2, false);
    ASSERT_TRUE(marked.created);
    ExportVideoMainDlg& dialog = marked.dialog;
    const std::wstring name = dialog.fileNameText();
    dialog.onWidgetClicked(dialog.exportButton.get());
    const fs::path target = scratch / wideToUtf8(name);

    EXPECT_TRUE(engine().incomplete());
    EXPECT_FALSE(engine().succeeded());
    auto at = [](std::int64_t t) { return ExportBaseMainDlg::zonedAt(t).formatTime(); };
    std::wstring expected = CFLanguage::instance().textByKey("ExportVideoIncompleteMessage");
    for (const std::wstring& value : { at(start), at(start + 3), at(start), at(start + kSeconds) })
        expected.replace(expected.find(L"%s"), 2, value);
    const std::vector<std::wstring> texts = boxes->texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), expected + L"\n" + utf8ToWide(target.string()));
    const std::wstring done = CFLanguage::instance().textByKey("ExportVideoCompleteMessage");
    for (const std::wstring& text : texts)
        EXPECT_EQ(text.find(done), std::wstring::npos);
    // The three seconds that came are kept, whole and playable.
    const zyntest::ProbedFile file = zyntest::ffprobe(target.string());
    ASSERT_TRUE(expectVideo(file, "h264", 320, 240, 3 * kCameraFps));
    EXPECT_EQ(zyntest::ffmpegDecodeErrors(target.string()), "");
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    // A USER line, whatever user text an earlier login left.
    const std::wstring line = L")- Written : " + at(start) + L" - " + at(start + 3) + L" (incomplete)\r\n";
    EXPECT_TRUE(pumpUntil([&] { return logText(scratch / "log").find(line) != std::wstring::npos; }))
        << QString::fromStdWString(logText(scratch / "log")).toStdString();
    const std::wstring logged = logText(scratch / "log");
    const std::size_t at0 = logged.find(line);
    const std::size_t lineStart = at0 == std::wstring::npos ? 0 : logged.rfind(L'\n', at0) + 1;
    EXPECT_NE(logged.substr(lineStart, at0 - lineStart).find(L"\tUSER\t("), std::wstring::npos);
    CFLog::instance().writer().setFolder(L"");
    ExportVideoCenter::instance().clear();
}

// A time-mark list that breaks off after two marks is no list: the export runs to the range's
// end with every frame, and the next fetch asks again and gets them all.
TEST_F(VideoExportE2E, BrokenMarkListIsAskedAgain)
{
    startWith({ format(sim::VideoCodec::H264, 34, sim::AudioCodec::None) }, 1, kCameraFps);
    constexpr int kSeconds = 4;
    const std::int64_t start = recordedStretch(0, kSeconds);
    ExportVideoSession session(-1, -1, 0, start, start + kSeconds);
    sim->faults().set(36, sim::Fault::CloseMidRecord, 1);
    session.fetchRecordingInfo();
    EXPECT_EQ(session.timeMarks.size(), 0u);
    const fs::path target = scratch / "marks.mp4";
    ASSERT_TRUE(run(session.exportClip(), target));
    EXPECT_TRUE(engine().succeeded());
    ASSERT_TRUE(expectVideo(zyntest::ffprobe(target.string()), "h264", 320, 240, kSeconds * kCameraFps));
    session.fetchRecordingInfo();
    EXPECT_EQ(session.timeMarks.size(), std::size_t(kSeconds * kCameraFps));
}
