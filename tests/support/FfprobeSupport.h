/*
 * Runs ffprobe and ffmpeg through the shell and turns what they print into values a test can
 * check. ffprobe() reads one JSON report in two passes, first the streams, then the packets, whose
 * key flags are counted into the stream they belong to. Both tools go through runCommand(), which
 * yields their output but no exit status.
 */
#pragma once
// What ffprobe and ffmpeg, run as programs, say of a media file: its streams with codecs, sizes,
// durations and frame counts, and the errors of a full decode. Tests judge exported files by the
// same tools a user would.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <string>
#include <vector>

namespace zyntest
{

struct ProbedStream {
    std::string type; // "video", "audio"
    std::string codec;
    int width = 0;
    int height = 0;
    double duration = 0;
    long frames = -1;
    long keyFrames = 0;
    std::string rFrameRate;
    std::string avgFrameRate;
    int sampleRate = 0;
    int channels = 0;
};

struct ProbedFile {
    bool ok = false;
    std::string formatName;
    double duration = 0;
    std::vector<ProbedStream> streams;

    // The first stream of that type, or null. The pointer goes into streams, so it holds only
    // while this object lives and the vector is unchanged.
    const ProbedStream* stream(const std::string& type) const
    {
        for (const ProbedStream& s : streams)
            if (s.type == type)
                return &s;
        return nullptr;
    }
};

inline std::string runCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

inline ProbedFile ffprobe(const std::string& path)
{
    ProbedFile file;
    // -count_frames decodes the streams to fill nb_read_frames, and the packet entry adds the list
    // that key frames are counted from. Error text is dropped, leaving only JSON.
    const std::string json = runCommand("ffprobe -v error -count_frames -show_format -show_streams -show_entries "
                                        "packet=stream_index,flags -of json "
        + quoted(path) + " 2>/dev/null");
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    // No output, broken JSON and an empty report all end here with ok false.
    if (root.isEmpty())
        return file;
    file.ok = true;
    file.formatName = root["format"].toObject()["format_name"].toString().toStdString();
    file.duration = root["format"].toObject()["duration"].toString().toDouble();
    for (const QJsonValue& value : root["streams"].toArray()) {
        const QJsonObject s = value.toObject();
        ProbedStream p;
        p.type = s["codec_type"].toString().toStdString();
        p.codec = s["codec_name"].toString().toStdString();
        p.width = s["width"].toInt();
        p.height = s["height"].toInt();
        p.duration = s["duration"].toString().toDouble();
        // ffprobe writes this count, the durations and the sample rate as JSON strings, on which a
        // direct toInt() would give 0; a missing count becomes -1.
        p.frames = s["nb_read_frames"].toString("-1").toLong();
        p.rFrameRate = s["r_frame_rate"].toString().toStdString();
        p.avgFrameRate = s["avg_frame_rate"].toString().toStdString();
        p.sampleRate = s["sample_rate"].toString().toInt();
        p.channels = s["channels"].toInt();
        file.streams.push_back(p);
    }
    for (const QJsonValue& value : root["packets"].toArray()) {
        const QJsonObject packet = value.toObject();
        const int index = packet["stream_index"].toInt();
        // stream_index serves as a position in streams, which works because the loop above appends
        // every stream in report order.
        if (index >= 0 && index < int(file.streams.size()) && packet["flags"].toString().startsWith('K'))
            ++file.streams[std::size_t(index)].keyFrames;
    }
    return file;
}

// What a full decode of every stream reports as errors; empty for a clean file.
inline std::string ffmpegDecodeErrors(const std::string& path)
{
    // ffmpeg reports on stderr, hence the redirect; the null format makes it decode without
    // writing a file.
    return runCommand("ffmpeg -nostdin -v error -i " + quoted(path) + " -f null - 2>&1");
}

} // namespace zyntest
