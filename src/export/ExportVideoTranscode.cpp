// The transcoding export: the range's packets into an AVI, MP4 or MKV file, re-encoded with the
// clip's shapes drawn in when it has any, else copied; audio copied; captions per second.
#include "export/ExportVideoEngine.h"

#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStringUtil.h"
#include "server/MTSocket.h"
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "ui/render/UID2D.h"
#include "video/CVideoDecoder.h"
#include "video/CVideoDecoderPool.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace
{
constexpr int kLogExport = 4;
constexpr int kShapedFrameRate = 30;
constexpr int kThermalFrameRate = 10;
}

// One transcoding job: the state its packet loop shares between the two video paths.
class ExportTranscodeJob
{
public:
    explicit ExportTranscodeJob(ExportVideoEngine& engine)
        : e(engine)
    {
    }

    bool run();

private:
    bool setUp(MTSocket& socket);
    bool handleVideo();
    bool encodePicture(std::uint8_t* picture, std::int64_t seconds, std::uint16_t milliseconds);
    bool receivePackets();
    void drawShapes(std::uint8_t* picture, std::int64_t seconds, std::uint16_t milliseconds);
    std::vector<std::shared_ptr<UIShapeDrawer>> shapes() const
    {
        platform::ScopedLock guard(*e.m_clip->shapesLock);
        return e.m_clip->shapes;
    }

    // The stamp of frame `index`; before the first (decoding times of reordered streams start
    // there) one source frame apart.
    std::int64_t stampOf(std::int64_t index) const
    {
        const std::int64_t step = CMediaFileWriter::kStampsPerSecond / std::max(1, e.m_sourceFrameRate);
        if (frameStamps.empty())
            return index * step;
        if (index < 0)
            return frameStamps.front() + index * step;
        if (index >= std::int64_t(frameStamps.size()))
            return frameStamps.back() + (index - std::int64_t(frameStamps.size()) + 1) * step;
        return frameStamps[std::size_t(index)];
    }

    ExportVideoEngine& e;
    ExportStampClock clock;
    UID2D renderer;
    std::vector<std::int64_t> frameStamps;
    bool writeFailed = false;
    bool avi = false;
    // The first and last video packets handed to the file (ms since 1970), -1 before any.
    std::int64_t firstWrittenMs = -1;
    std::int64_t lastWrittenMs = -1;
};

namespace
{
// The sound a container cannot hold ends the job before anything is written, saying why and
// where the sound would be kept.
void showSoundRefused()
{
    std::wstring text = CFLanguage::instance().textByKey("ExportSoundNotInMp4");
    if (text.empty())
        text = L"MP4 cannot hold this channel's G.711 sound, so nothing was exported. Export as AVI or MKV to keep the sound.";
    showMessageBox(text);
}
} // namespace

bool ExportVideoEngine::runTranscode()
{
    ExportTranscodeJob job(*this);
    return job.run();
}

bool ExportTranscodeJob::setUp(MTSocket& socket)
{
    auto fail = [this](const wchar_t* text) {
        if (text)
            showMessageBox(std::wstring(text));
        e.m_writer.abort();
        e.releaseDecoder();
        e.m_encoder.reset();
        return false;
    };
    if (e.freeMegabytes() < ExportVideoEngine::kStartFreeMegabytes) {
        e.m_diskFull = true;
        e.showNotEnoughDiskSpace();
        return false;
    }
    if (!e.m_writer.open(e.m_targetPath, e.m_subtitlePath)) {
        showMessageBox(std::wstring(L"Unsupported format"));
        return false;
    }
    avi = e.m_writer.container() == CMediaFileWriter::Container::Avi;
    if (!e.probeStream())
        return fail(L"Encoder generation failed");
    // The probe's key frame may still be held by a threaded decoder: it is no picture of the job.
    e.m_decoder->flush();
    if (e.m_audioEnabled && e.m_audioDecoder.codecContext()
        && !CMediaFileWriter::holdsAudio(e.m_writer.container(), e.m_audioDecoder.codecContext()->codec_id)) {
        showSoundRefused();
        return fail(nullptr);
    }
    if (e.m_encoder) {
        const bool thermal = e.m_videoCodec >= 254;
        const int rate = thermal ? kThermalFrameRate : kShapedFrameRate;
        e.m_encoder->open(rate, e.m_frameWidth, e.m_frameHeight, rate, !avi);
        if (!e.m_encoder->isOpen())
            return fail(L"Encoder generation failed");
    }
    if (!e.requestRange(socket)) {
        if (e.m_audioEnabled && e.m_audioDecoder.codecContext())
            avcodec_flush_buffers(e.m_audioDecoder.codecContext());
        e.m_oldestFileDeleted = true;
        CFLog::instance().writeFileOnly(kLogExport, std::wstring(L"Video Export Failed : Oldest file deleted(B)"));
        return fail(nullptr);
    }
    const AVCodecContext* video = e.m_encoder ? e.m_encoder->codecContext() : e.m_decoder->codecContext();
    const bool copying = !e.m_encoder;
    e.m_writer.setSourceRate(e.m_rateFrames, e.m_rateMilliseconds);
    if (!e.m_writer.addVideoStream(video, 0, e.m_frameWidth, e.m_frameHeight, e.m_sourceFrameRate,
            copying ? e.m_firstKeyFrame.data() : nullptr, copying ? int(e.m_firstKeyFrame.size()) : 0))
        return fail(L"Encoder generation failed");
    if (e.m_audioEnabled && e.m_audioDecoder.codecContext()
        && !e.m_writer.addAudioStream(e.m_audioDecoder.codecContext()))
        return fail(L"Unsupported format");
    if (!e.m_writer.openFile())
        return fail(L"File open error");
    e.m_writer.setReorderDepth(copying ? e.m_reorderDepth : 0);
    if (e.m_audioEnabled && e.m_audioDecoder.codecContext())
        avcodec_flush_buffers(e.m_audioDecoder.codecContext());
    if (e.m_encoder && !renderer.create(e.m_frameWidth, e.m_frameHeight))
        return fail(L"Encoder generation failed");
    for (const auto& shape : shapes()) {
        if (shape->canvas() != ShapeCanvas { 0, 0, e.m_frameWidth, e.m_frameHeight, 1.0f }) {
            shape->setCanvasGeometry(0, 0, e.m_frameWidth, e.m_frameHeight, 1.0f);
            shape->markStale();
        }
        shape->dipScale = 1.0f;
        // An export waits for its fills rather than drawing placeholders.
        shape->backgroundFills = false;
    }
    return true;
}

bool ExportTranscodeJob::run()
{
    MTSocket socket;
    if (!setUp(socket))
        return false;
    const std::int64_t rangeEnd = e.m_rangeEnd.load();
    std::int64_t changeTime = 0;
    // The stream broke off (a failed receive) rather than reaching the range's end.
    bool brokeOff = false;
    // The last packet was the server's "no recording" marker.
    bool afterMarker = false;
    while (e.m_running.load()) {
        if (e.freeMegabytes() < ExportVideoEngine::kRunningFreeMegabytes) {
            e.m_diskFull = true;
            break;
        }
        const bool received = socket.recvData(e.m_packet);
        const MTDataHeader& h = e.m_packet.header;
        if (!received) {
            brokeOff = true;
            break;
        }
        // A gap in the recording: the stream goes on after it.
        afterMarker = h.time == 0;
        if (h.time == 0)
            continue;
        const bool last = h.frameType == MTDataHeader::kKeyFrame && h.time >= rangeEnd;
        if (e.offsetOf(e.m_packet) > e.m_endOffsetMs)
            break;
        bool differs = false;
        if (h.frameType == MTDataHeader::kAudio) {
            differs = h.codec != e.m_audioCodec || h.format != e.m_audioFormat;
        } else if (h.isVideo()) {
            const bool thermal = e.m_videoCodec >= 254;
            differs = h.codec != e.m_videoCodec || (!thermal && e.sizeDiffers(e.m_packet));
        }
        if (differs) {
            changeTime = h.time;
            e.m_formatChanged = true;
            break;
        }
        if (last)
            break;
        if (h.frameType == MTDataHeader::kAudio) {
            if (e.m_audioEnabled && e.m_writer.hasAudioStream() && clock.started()) {
                const std::int64_t elapsed
                    = (h.time - clock.firstTime()) * 1000 + h.milliseconds - clock.firstMilliseconds();
                if (elapsed >= 0)
                    e.m_writer.writeAudioPacket(e.m_packet.data(), e.m_packet.length(), elapsed);
            }
        } else if (h.isVideo()) {
            if (!handleVideo())
                break;
            const std::int64_t ms = h.time * 1000 + h.milliseconds;
            if (firstWrittenMs < 0)
                firstWrittenMs = ms;
            lastWrittenMs = std::max(lastWrittenMs, ms);
            e.m_writer.writeSubtitle(h.time, float(h.milliseconds) / 1000.0f);
        }
        e.setProgress(h.time, h.milliseconds);
    }
    if (e.m_formatChanged)
        e.m_rangeEnd = changeTime;
    if (e.m_encoder && !writeFailed) {
        // The pictures the decoder still holds, then the encoder's own tail.
        while (std::uint8_t* picture = e.m_decoder->drain(true))
            if (!encodePicture(picture, e.m_decoder->frameTime(), e.m_decoder->frameMilliseconds()))
                break;
        if (!writeFailed && avcodec_send_frame(e.m_encoder->codecContext(), nullptr) >= 0)
            receivePackets();
    }
    for (const auto& shape : shapes())
        shape->releaseDeviceResources();
    if (brokeOff && e.m_running.load() && !writeFailed) {
        // Where the stream should have reached: the last recorded frame of the range when its
        // marks or spans are known. Without either, the server's "no recording" marker before
        // the break is taken for the recording's end.
        const ExportVideoClip& clip = *e.m_clip;
        const std::int64_t frameMs = std::max<std::int64_t>(1, std::int64_t(e.m_rateMilliseconds) / std::max(1, e.m_rateFrames));
        std::int64_t expected = e.m_rangeStart * 1000 + e.m_endOffsetMs;
        if (clip.recordedEnd > 0)
            expected = std::min(expected, clip.recordedEnd * 1000 - frameMs);
        const bool knownEnd = clip.recordedEnd > 0 || !clip.timeMarks.empty();
        const std::int64_t reached = lastWrittenMs >= 0 ? lastWrittenMs : e.m_rangeStart * 1000;
        // A frame or two short is the stream's own end, not a loss.
        if ((knownEnd || !afterMarker) && reached + 2 * frameMs < expected) {
            e.m_incomplete = true;
            e.m_writtenFrom = firstWrittenMs >= 0 ? firstWrittenMs : e.m_rangeStart * 1000;
            // To the end of the last frame that came.
            e.m_writtenTo = lastWrittenMs >= 0 ? reached + frameMs : reached;
            CFLog::instance().writeFileOnly(kLogExport, L"Video Export Incomplete : stream ended %lld ms short",
                static_cast<long long>(expected - reached));
        }
    }
    const bool keep = !e.m_diskFull && !writeFailed;
    const bool finished = e.m_writer.finish(keep);
    socket.close();
    e.releaseDecoder();
    e.m_encoder.reset();
    if (e.m_diskFull) {
        e.showNotEnoughDiskSpace();
        return false;
    }
    if (!finished) {
        showMessageBox(std::wstring(L"File open error"));
        return false;
    }
    // An incomplete file is kept as a cancelled one is; the dialog says what it holds.
    return !e.m_incomplete.load();
}

bool ExportTranscodeJob::handleVideo()
{
    const MTDataHeader& h = e.m_packet.header;
    if (!e.m_encoder) {
        const std::uint64_t stamp = clock.stamp(h.time, h.milliseconds);
        if (!e.m_writer.writeVideoPacket(e.m_packet.data(), e.m_packet.length(), stamp, h.frameType == MTDataHeader::kKeyFrame)) {
            writeFailed = true;
            return false;
        }
        return true;
    }
    std::uint8_t* picture = e.m_decoder->decodeFrame(e.m_packet, true);
    // A decoder holding pictures back (B-frames) gives nothing yet; the drain at the end does.
    if (!picture)
        return true;
    // A late picture is drawn at the time of its own packet.
    return encodePicture(picture, e.m_decoder->frameTime(), e.m_decoder->frameMilliseconds());
}

void ExportTranscodeJob::drawShapes(std::uint8_t* picture, std::int64_t seconds, std::uint16_t milliseconds)
{
    const int width = e.m_frameWidth;
    const int height = e.m_frameHeight;
    const QImage frame(picture, width, height, width * 4, QImage::Format_RGB32);
    renderer.beginDraw();
    renderer.drawBitmapAt(frame, 0, 0, 1.0f);
    platform::ScopedLock guard(*e.m_clip->shapesLock);
    for (const auto& shape : e.m_clip->shapes) {
        shape->setTime(seconds, milliseconds);
        shape->markStale();
        shape->prepareMosaic(picture, width, height, width * 4);
        shape->setFrameSource(picture, &frame, width, height, width * 4);
        if (auto* text = dynamic_cast<UIShapeDrawerTextBox*>(shape.get()))
            text->applyTimePlaceholders(seconds);
        shape->drawD2D(renderer, false, true);
    }
    renderer.endDraw();
}

bool ExportTranscodeJob::encodePicture(std::uint8_t* picture, std::int64_t seconds, std::uint16_t milliseconds)
{
    const bool thermal = e.m_videoCodec >= 254;
    if (thermal) {
        // Thermal pictures are encoded as they come, at the encoder's size.
        if (e.m_decoder->outputWidth() != e.m_encoder->width() || e.m_decoder->outputHeight() != e.m_encoder->height()
            || !e.m_encoder->convertFrame(picture))
            return true;
    } else {
        drawShapes(picture, seconds, milliseconds);
        const QImage& drawn = renderer.pixels();
        if (drawn.isNull() || !e.m_encoder->convertFrame(drawn.constBits()))
            return true;
    }
    AVFrame* frame = e.m_encoder->frame();
    // The encoder counts frames at its declared rate; each packet gets back the stamp of the
    // frame it carries, so reordered frames play in order at their recorded times.
    frameStamps.push_back(std::int64_t(clock.stamp(seconds, milliseconds)));
    frame->pts = std::int64_t(frameStamps.size()) - 1;
    if (avcodec_send_frame(e.m_encoder->codecContext(), frame) < 0)
        return true;
    return receivePackets();
}

bool ExportTranscodeJob::receivePackets()
{
    AVCodecContext* context = e.m_encoder->codecContext();
    AVPacket* packet = e.m_encoder->packet();
    while (avcodec_receive_packet(context, packet) >= 0) {
        const bool written = e.m_writer.writeEncodedPacket(packet, stampOf(packet->pts), stampOf(packet->dts));
        av_packet_unref(packet);
        if (!written) {
            writeFailed = true;
            return false;
        }
    }
    return true;
}
