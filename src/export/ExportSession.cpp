/*
 * Keeps pending export jobs as key/value files and turns a video job into the clip the engine
 * works on. A session built from a channel and a time is named from the clock and is complete in
 * memory; one built from a stored name gets its header from load(false) and its shapes from
 * load(true) once something needs them. save() rewrites header and shapes together, so it runs the
 * shape pass first when that has not happened. For a video, fetchRecordingInfo() has to come
 * before exportClip() if the clip is to carry the server's time marks and recorded end.
 */
#include "export/ExportSession.h"

#include "export/ExportCenter.h"
#include "export/ExportVideoClip.h"

#include "core/CFAppFolders.h"
#include "core/CFIniReader.h"
#include "core/CFLog.h"
#include "core/CFStdioFile.h"
#include "core/CFStringUtil.h"
#include "server/MTOneShotRequests.h"
#include "shapes/UIShapeDrawer.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace
{

constexpr int kLogExport = 4;

std::function<std::int64_t()>& nameClock()
{
    // Built on first use, so a call made while other static objects are being set up still finds
    // it constructed.
    static std::function<std::int64_t()> clock;
    return clock;
}

std::int64_t nameClockNow()
{
    return nameClock() ? nameClock()() : static_cast<std::int64_t>(std::time(nullptr));
}

// The error_code overloads turn a missing path or a refused access into false instead of an
// exception. *size is written only on success, so it means nothing after false.
bool isRegularFile(const std::wstring& path, std::int64_t* size)
{
    std::error_code error;
    const std::filesystem::path native(nativePath(path));
    if (!std::filesystem::is_regular_file(native, error))
        return false;
    const auto bytes = std::filesystem::file_size(native, error);
    if (error)
        return false;
    *size = static_cast<std::int64_t>(bytes);
    return true;
}

void removeIfFile(const std::wstring& path)
{
    std::int64_t size = 0;
    std::error_code error;
    if (isRegularFile(path, &size))
        std::filesystem::remove(std::filesystem::path(nativePath(path)), error);
}

} // namespace

ExportBaseSession::ExportBaseSession(
    std::int32_t kind_, std::int32_t extraId1_, std::int32_t extraId2_, std::int32_t channel_)
    : kind(kind_)
    , extraId1(extraId1_)
    , extraId2(extraId2_)
    , channel(channel_)
{
}

ExportBaseSession::~ExportBaseSession() = default;

void ExportBaseSession::setNameClock(std::function<std::int64_t()> clock)
{
    nameClock() = std::move(clock);
}

// The first name in a second ends in "-00", the next in "-01"; a different second starts again at
// 00. Both counter values are passed in by reference, so an image and a video named in the same
// second can share a name: they lie in the folders of different centres.
std::wstring ExportBaseSession::makeName(std::int32_t& counter, std::int64_t& counterSecond)
{
    const std::int64_t now = nameClockNow();
    if (now != counterSecond)
        counter = 0;
    const std::wstring name = formatString(L"%s-%02d", formatLocalTime(now, L"%Y%m%d-%H%M%S").c_str(), counter);
    ++counter;
    counterSecond = now;
    return name;
}

std::wstring ExportBaseSession::filePath(const std::wstring& extension) const
{
    // Reading and deleting get their paths here too, so they also create the folder. The parts are
    // joined without a separator, which is why folder() must end in "/".
    const std::wstring dir = folder();
    createFolders(dir);
    return dir + name + L"." + extension;
}

void ExportBaseSession::deleteFiles() const
{
    removeIfFile(filePath(L"ini"));
    removeIfFile(filePath(L"png"));
}

bool ExportBaseSession::readFile(const std::function<bool(const std::wstring&, const std::wstring&,
        const std::vector<std::wstring>&)>& handler) const
{
    const std::wstring path = filePath(L"ini");
    std::int64_t size = 0;
    // The size is checked before anything is read; a file of exactly kMaxFileBytes still passes.
    if (!isRegularFile(path, &size) || size > kMaxFileBytes)
        return false;
    return readKeyValueFile(path, handler, true);
}

std::shared_ptr<UIShapeDrawer> ExportBaseSession::readShape(
    const std::wstring& value, const std::vector<std::wstring>& continuation)
{
    if (continuation.size() > kMaxContinuationLines)
        return nullptr;
    return UIShapeDrawer::create(value, continuation);
}

bool ExportBaseSession::save()
{
    if (!modified)
        return true;
    // The file is replaced as a whole, so saving a session known only by its header would drop its
    // stored shapes. The shape pass leaves the header fields alone, so a changed channel or time
    // in memory is what gets written.
    if (!shapesLoaded)
        load(true);
    const std::wstring path = filePath(L"ini");
    const bool written = writeUnicodeTextFile(path, [this](CFStdioFile& file) {
        file.writeString(headerText());
        for (const auto& shape : shapes)
            file.writeString(formatStringLine(L"SHAPE", shape->toRecordString()));
    });
    if (!written) {
        CFLog::instance().writeFileOnly(kLogExport, L"Export session not saved: %s", path.c_str());
        return false;
    }
    modified = false;
    return true;
}

// --- Still image ---

namespace
{
std::int32_t s_imageCounter = 0;
std::int64_t s_imageCounterSecond = -1;
std::int32_t s_videoCounter = 0;
std::int64_t s_videoCounterSecond = -1;
} // namespace

ExportImageSession::ExportImageSession(std::int32_t extraId1_, std::int32_t extraId2_, std::int32_t channel_,
    std::int64_t time_, std::uint16_t millisecond_)
    : ExportBaseSession(kKindImage, extraId1_, extraId2_, channel_)
    , time(time_)
    , millisecond(millisecond_)
{
    name = makeName(s_imageCounter, s_imageCounterSecond);
    // There is no stored file to read shapes from, so save() must not run the shape pass.
    // `modified` is still false here: nothing is written until it is set.
    shapesLoaded = true;
}

ExportImageSession::ExportImageSession(std::wstring storedName)
    : ExportBaseSession(kKindImage, -1, -1, -1)
{
    name = std::move(storedName);
}

std::wstring ExportImageSession::folder() const
{
    return ExportImageCenter::instance().exportFolder();
}

void ExportImageSession::load(bool withShapes)
{
    shapes.clear();
    bool seenChannel = false, seenTime = false, seenMillisecond = false;
    readFile([&](const std::wstring& key, const std::wstring& value, const std::vector<std::wstring>& more) {
        if (key == L"CH_NO") {
            seenChannel = true;
            // Only the header pass takes header values; the shape pass must not overwrite fields
            // changed since then.
            if (!withShapes)
                channel = parseInt(value);
        } else if (key == L"TIMESTAMP") {
            seenTime = true;
            if (!withShapes)
                time = parseDateTime(value);
        } else if (key == L"MILLISECOND") {
            seenMillisecond = true;
            if (!withShapes)
                millisecond = static_cast<std::uint16_t>(parseInt(value));
        } else if (key == L"SHAPE" && withShapes) {
            // A record that makes no shape is skipped and the ones after it are still read.
            if (auto shape = readShape(value, more))
                shapes.push_back(std::move(shape));
        }
        // The header pass stops once all three keys were seen, which spares it the long keyframe
        // records. The shape pass reads to the end.
        return withShapes || !(seenChannel && seenTime && seenMillisecond);
    });
    // Set even when no file could be read, so ensureShapesLoaded() does not try again.
    if (withShapes)
        shapesLoaded = true;
}

// The keys must match those load() compares with, since this text is what it reads back.
std::wstring ExportImageSession::headerText() const
{
    return formatIntLine(L"CH_NO", channel) + formatTimeLine(L"TIMESTAMP", time)
        + formatIntLine(L"MILLISECOND", millisecond);
}

// --- Video clip ---

ExportVideoSession::ExportVideoSession(std::int32_t extraId1_, std::int32_t extraId2_, std::int32_t channel_,
    std::int64_t startTime_, std::int64_t endTime_)
    : ExportBaseSession(kKindVideo, extraId1_, extraId2_, channel_)
    , startTime(startTime_)
    , endTime(endTime_)
{
    name = makeName(s_videoCounter, s_videoCounterSecond);
    shapesLoaded = true;
}

ExportVideoSession::ExportVideoSession(std::wstring storedName)
    : ExportBaseSession(kKindVideo, -1, -1, -1)
{
    name = std::move(storedName);
}

std::wstring ExportVideoSession::folder() const
{
    return ExportVideoCenter::instance().exportFolder();
}

void ExportVideoSession::load(bool withShapes)
{
    shapes.clear();
    bool seenChannel = false, seenStart = false, seenEnd = false, seenShape = false;
    readFile([&](const std::wstring& key, const std::wstring& value, const std::vector<std::wstring>& more) {
        if (key == L"CH_NO") {
            seenChannel = true;
            if (!withShapes)
                channel = parseInt(value);
        } else if (key == L"TIME0") {
            seenStart = true;
            if (!withShapes)
                startTime = parseDateTime(value);
        } else if (key == L"TIME1") {
            seenEnd = true;
            if (!withShapes)
                endTime = parseDateTime(value);
        } else if (key == L"SHAPE") {
            seenShape = true;
            // The header pass notes that shapes exist without building them. A record that
            // readShape() refuses counts as well.
            hasShapes = true;
            if (withShapes) {
                if (auto shape = readShape(value, more))
                    shapes.push_back(std::move(shape));
            }
        }
        // The header pass also waits for the first SHAPE line, so a file without shapes is read to
        // its end.
        return withShapes || !(seenChannel && seenStart && seenEnd && seenShape);
    });
    if (withShapes)
        shapesLoaded = true;
}

bool ExportVideoSession::save()
{
    // Read first, because the base save clears `modified`. After a save that wrote nothing the
    // shape list may simply not be loaded, and its being empty says nothing about hasShapes.
    const bool wasModified = modified;
    const bool saved = ExportBaseSession::save();
    if (wasModified && saved)
        hasShapes = !shapes.empty();
    return saved;
}

std::wstring ExportVideoSession::headerText() const
{
    return formatIntLine(L"CH_NO", channel) + formatTimeLine(L"TIME0", startTime) + formatTimeLine(L"TIME1", endTime);
}

void ExportVideoSession::addTimeMark(std::uint8_t markKind, std::uint32_t offsetMs)
{
    // A ten-second clip gives 10000: a mark at 10000 is kept, one at 10001 is dropped.
    const auto clipMs = static_cast<std::uint32_t>(static_cast<std::int32_t>((endTime - startTime) * 1000));
    if (offsetMs > clipMs)
        return;
    if (!timeMarks.empty() && timeMarks.back().offsetMs == offsetMs) {
        TimeMark& previous = timeMarks.back();
        // Marks 1000, 2000 and another 2000 become 1000, 1500, 2000. With a single mark before it,
        // 500 and 500 become 499 and 500, while two marks at 0 both stay there because the offset
        // is unsigned. The sum is taken in 64 bits so that it cannot wrap.
        if (timeMarks.size() == 1)
            previous.offsetMs = offsetMs == 0 ? 0 : offsetMs - 1;
        else
            previous.offsetMs = static_cast<std::uint32_t>(
                (std::uint64_t(timeMarks[timeMarks.size() - 2].offsetMs) + previous.offsetMs) / 2);
    }
    timeMarks.push_back({markKind, offsetMs});
}

void ExportVideoSession::fetchRecordingInfo()
{
    fetchRecordingInfo(currentServerEndpoint());
}

// Each list is requested only while it is empty, so a second call keeps what the first one got.
void ExportVideoSession::fetchRecordingInfo(const MTServerEndpoint& server)
{
    // A list that broke off would end the export at its last mark: it is dropped (the export
    // then runs to the range's end) and asked for again next time.
    if (timeMarks.empty()
        && !requestTimeMarks(server, startTime, endTime, channel,
            [this](std::uint8_t markKind, std::uint32_t offsetMs) { addTimeMark(markKind, offsetMs); })) {
        if (!timeMarks.empty())
            CFLog::instance().writeFileOnly(kLogExport, L"Export time marks incomplete: %d dropped", int(timeMarks.size()));
        timeMarks.clear();
    }
    if (recordingSpans.empty())
        requestRecordingSpans(server, startTime, endTime, channel,
            [this](std::int64_t start, std::int64_t end) { recordingSpans.push_back({start, end}); });
}

std::shared_ptr<ExportVideoClip> ExportVideoSession::exportClip() const
{
    auto clip = std::make_shared<ExportVideoClip>();
    clip->channel = channel;
    clip->startTime = startTime;
    clip->endTime = endTime;
    clip->timeMarks.reserve(timeMarks.size());
    for (const TimeMark& mark : timeMarks)
        clip->timeMarks.push_back(static_cast<std::int32_t>(mark.offsetMs));
    // Only spans that overlap the clip count, each cut at the clip's end. For a clip from 100 to
    // 200, spans 50-120 and 150-250 give 120 and 200, so recordedEnd is 200. Without an overlap it
    // stays 0, which means unknown.
    for (const Span& span : recordingSpans)
        if (span.start < endTime && span.end > startTime)
            clip->recordedEnd = std::max(clip->recordedEnd, std::min(span.end, endTime));
    // The list is copied but the shapes are shared: adding to the session's list later does not
    // reach the clip, while a change to a shape does. Each clip makes its own shapesLock.
    clip->shapes = shapes;
    return clip;
}
