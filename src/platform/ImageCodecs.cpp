/*
 * Writes a QImage to disk as BMP, JPEG, TIFF, PNG or GIF. writeImageFile rejects empty input, then
 * sends GIF to FFmpeg and the other formats to Qt's image writer. Both routes fill a temporary
 * file that takes the target's name only after success. For GIF the picture is first reduced to
 * indexed colour, then encoded as a single frame.
 */
#include "platform/ImageCodecs.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace platform {
namespace {

constexpr ImageEncoder kEncoders[] = {
    {"image/bmp", ImageFormat::Bmp},   {"image/jpeg", ImageFormat::Jpeg}, {"image/gif", ImageFormat::Gif},
    {"image/tiff", ImageFormat::Tiff}, {"image/png", ImageFormat::Png},
};

const char* qtFormatName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Bmp:
        return "bmp";
    case ImageFormat::Jpeg:
        return "jpeg";
    case ImageFormat::Tiff:
        return "tiff";
    case ImageFormat::Png:
        return "png";
    // GIF has no Qt writer name; writeImageFile sends it to writeGif before this function is
    // reached.
    case ImageFormat::Gif:
        break;
    }
    return nullptr;
}

bool writeWithQt(const QString& path, const QImage& image, ImageFormat format, int quality)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, qtFormatName(format));
    // A negative quality leaves the writer's default in place, and 150 is cut to 100.
    if (format == ImageFormat::Jpeg && quality >= 0)
        writer.setQuality(quality > 100 ? 100 : quality);
    // JPEG and BMP have no alpha channel; hand them an opaque picture rather than let the
    // writer guess what transparent pixels should look like.
    bool opaqueOnly = format == ImageFormat::Jpeg || format == ImageFormat::Bmp;
    const QImage& toWrite = opaqueOnly && image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!writer.write(toWrite)) {
        file.cancelWriting();
        return false;
    }
    // The target is replaced only here; the earlier returns leave it as it was.
    return file.commit();
}

// GIF's one level of transparency: pixels below half opacity become the transparent index.
constexpr int kGifTransparentBelow = 128;

// The picture in 8-bit indexed colour. The palette comes from Qt's conversion of the opaque
// colours (exact when the picture has at most 256 colours, else dithered); pixels below half
// opacity take one more, fully transparent entry. A picture that already needs all 256 entries
// takes Qt's own conversion with transparency (a fixed palette) instead.
QImage toGifIndexed(const QImage& image)
{
    bool transparent = false;
    QImage opaque = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < opaque.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < opaque.width(); ++x) {
            // The alpha must be tested before the next statement overwrites it. A pixel of alpha
            // 127 counts as transparent, one of 128 as opaque.
            transparent |= qAlpha(row[x]) < kGifTransparentBelow;
            row[x] |= 0xFF000000u;
        }
    }
    QImage indexed = opaque.convertToFormat(QImage::Format_RGB32)
                         .convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    if (!transparent || indexed.isNull())
        return indexed;
    QList<QRgb> table = indexed.colorTable();
    // An index is one byte, so a full table leaves no room for the transparent entry.
    if (table.size() >= 256)
        return image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    // The new entry goes at the end, so existing indexes keep their colours: with 10 entries, 0..9
    // are taken and clear is 10.
    const int clear = static_cast<int>(table.size());
    table.append(qRgba(0, 0, 0, 0));
    indexed.setColorTable(table);
    // The alpha is read from the original image, since the opaque copy has lost it. Size and
    // threshold match the first pass, so the same pixels are picked.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) < kGifTransparentBelow)
                indexed.setPixel(x, y, static_cast<uint>(clear));
    return indexed;
}

// One frame through FFmpeg's GIF encoder and muxer; the encoder makes the palette entry of
// least opacity (when below half) the transparent colour.
bool encodeGif(const QByteArray& nativePath, const QImage& image)
{
    QImage indexed = toGifIndexed(image);
    if (indexed.isNull())
        return false;

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (!codec)
        return false;

    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "gif", nativePath.constData()) < 0 || !format)
        return false;
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // These flags tell the cleanup below what has been done so far; ok stays false on each early
    // break.
    bool ok = false;
    bool opened = false;
    bool headerWritten = false;

    // The loop runs once: a break anywhere inside leads to the shared cleanup, so no step needs
    // its own release code.
    do {
        if (!encoder || !frame || !packet)
            break;
        encoder->width = indexed.width();
        encoder->height = indexed.height();
        encoder->pix_fmt = AV_PIX_FMT_PAL8;
        encoder->time_base = AVRational{1, 25};
        if (avcodec_open2(encoder, codec, nullptr) < 0)
            break;
        AVStream* stream = avformat_new_stream(format, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
            break;
        stream->time_base = encoder->time_base;
        if (avio_open(&format->pb, nativePath.constData(), AVIO_FLAG_WRITE) < 0)
            break;
        opened = true;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "loop", "-1", 0); // a still picture: no looping extension
        int header = avformat_write_header(format, &options);
        av_dict_free(&options);
        if (header < 0)
            break;
        headerWritten = true;

        frame->format = AV_PIX_FMT_PAL8;
        frame->width = indexed.width();
        frame->height = indexed.height();
        if (av_frame_get_buffer(frame, 0) < 0)
            break;
        // Copied row by row because linesize may be larger than the width: both images can pad
        // their rows, by different amounts. Each pixel is one index byte.
        for (int y = 0; y < indexed.height(); ++y)
            std::memcpy(frame->data[0] + y * frame->linesize[0], indexed.constScanLine(y),
                        static_cast<size_t>(indexed.width()));
        // For PAL8 frames the second plane holds 256 palette entries as native 32-bit ARGB, the
        // same layout as QRgb.
        auto* palette = reinterpret_cast<uint32_t*>(frame->data[1]);
        const QList<QRgb> table = indexed.colorTable();
        // Unused entries are filled with opaque black. Left at zero they would have no opacity,
        // and the encoder could take one of them as the transparent colour.
        for (int i = 0; i < 256; ++i)
            palette[i] = i < table.size() ? table[i] : 0xFF000000u;
        frame->pts = 0;

        // The null frame ends the input and starts draining, so the loop below finishes with
        // AVERROR_EOF once the packets are out.
        bool failed = avcodec_send_frame(encoder, frame) < 0 || avcodec_send_frame(encoder, nullptr) < 0;
        while (!failed) {
            int got = avcodec_receive_packet(encoder, packet);
            if (got == AVERROR_EOF)
                break;
            if (got < 0) {
                failed = true;
                break;
            }
            // avformat_write_header may have changed the stream's time base, so the timestamps are
            // converted from the encoder's. One tick of 1/25 would become four ticks of 1/100.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                failed = true;
            av_packet_unref(packet);
        }
        if (failed)
            break;
        ok = av_write_trailer(format) >= 0;
        // Cleared even when the trailer failed, so that the cleanup does not write it a second
        // time.
        headerWritten = false;
    } while (false);

    // Reached when encoding failed after the header: the trailer call lets the muxer release its
    // state, and the result remains false.
    if (headerWritten)
        av_write_trailer(format);
    // Must come before avformat_free_context, which does not close the output file itself.
    if (opened)
        avio_closep(&format->pb);
    // The three free calls below accept null pointers, so a failed allocation needs no separate
    // case.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
    return ok;
}

bool writeGif(const QString& path, const QImage& image)
{
    // FFmpeg writes by name: reserve a temporary name beside the target, then rename over it.
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    // Removes the temporary file on each early return below.
    temp.setAutoRemove(true);
    if (!temp.open())
        return false;
    QString tempPath = temp.fileName();
    // Closing keeps the file and its name; encodeGif opens it again by that name.
    temp.close();
    if (!encodeGif(QFile::encodeName(tempPath), image))
        return false;
    // Both names are in the same folder, so the rename replaces an existing target in one step
    // without copying.
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    // The temporary name is gone after the rename, so there is nothing left to remove.
    temp.setAutoRemove(false);
    return true;
}

} // namespace

std::span<const ImageEncoder> imageEncoders()
{
    // The span views a static table and stays valid for the whole run.
    return kEncoders;
}

bool writeImageFile(const std::wstring& path, const QImage& image, ImageFormat format, int quality)
{
    if (image.isNull() || path.empty())
        return false;
    QString target = QString::fromStdWString(path);
    if (format == ImageFormat::Gif)
        return writeGif(target, image);
    return writeWithQt(target, image, format, quality);
}

} // namespace platform
