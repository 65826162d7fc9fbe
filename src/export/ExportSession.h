#pragma once
// One pending export job: a still image (one recorded frame) or a video clip (a time range) of one
// channel, with the shapes drawn over it. Each session is a UTF-16 key/value file "<name>.ini" in
// its centre's folder; a still image also keeps its frame as "<name>.png" beside it.
//
// Sessions are held by shared pointer (dialogs, the shape editor, the export engine). They are
// created, loaded and saved on the UI thread; the export engine reads one from its own thread
// while the progress dialog blocks the UI, so the session has no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIShapeDrawer;
struct ExportVideoClip;
struct MTServerEndpoint;

class ExportBaseSession
{
public:
    static constexpr std::int32_t kKindVideo = 0;
    static constexpr std::int32_t kKindImage = 1;
    // A session file larger than this is not read: hours of tracked keyframes take a few MB.
    static constexpr std::int64_t kMaxFileBytes = 64LL << 20;
    // A shape record with more continuation lines than this (hours of keyframes) is left out.
    static constexpr std::size_t kMaxContinuationLines = 1u << 19;

    ExportBaseSession(std::int32_t kind, std::int32_t extraId1, std::int32_t extraId2, std::int32_t channel);
    virtual ~ExportBaseSession();
    ExportBaseSession(const ExportBaseSession&) = delete;
    ExportBaseSession& operator=(const ExportBaseSession&) = delete;

    // The centre's folder, the name, "." and the extension; the folders are made when missing.
    virtual std::wstring filePath(const std::wstring& extension) const;
    // Header pass (withShapes false) or shape pass (true); a missing or unreadable file leaves the
    // fields as they were, apart from the emptied shape list.
    virtual void load(bool withShapes) = 0;
    // The shape pass when it has not run yet: a session reopened by its header has none in
    // memory, and whatever draws or exports it needs them.
    void ensureShapesLoaded()
    {
        if (!shapesLoaded)
            load(true);
    }
    // Writes the file when modified. A failed write keeps `modified` and the old file, and is
    // logged; false then.
    virtual bool save();
    virtual bool isValid() const = 0;
    // Deletes "<name>.ini" and "<name>.png" where they exist.
    void deleteFiles() const;
    // The folder the session's files lie in, ending in "/".
    virtual std::wstring folder() const = 0;

    // The wall clock that names new sessions (UTC seconds); tests replace it, empty restores it.
    static void setNameClock(std::function<std::int64_t()> clock);

    const std::int32_t kind;
    std::wstring name;
    std::vector<std::shared_ptr<UIShapeDrawer>> shapes;
    bool hasShapes = false;
    std::int32_t extraId1 = -1;
    std::int32_t extraId2 = -1;
    std::int32_t channel = -1;
    bool modified = false;
    bool shapesLoaded = false;

protected:
    // "%Y%m%d-%H%M%S-%02d" of the clock's second in local time; the counter restarts each second
    // and counts per kind (counter and second are the caller's).
    static std::wstring makeName(std::int32_t& counter, std::int64_t& counterSecond);
    // Reads the file within bounds; the handler sees each key, value and continuation lines and
    // answers false to stop. False when the file is missing, too large or unreadable.
    bool readFile(const std::function<bool(const std::wstring& key, const std::wstring& value,
        const std::vector<std::wstring>& continuation)>& handler) const;
    // The shape a SHAPE line with its continuation lines makes, or null.
    static std::shared_ptr<UIShapeDrawer> readShape(
        const std::wstring& value, const std::vector<std::wstring>& continuation);
    // The header lines of the file, each ending in "\n".
    virtual std::wstring headerText() const = 0;
};

class ExportImageSession : public ExportBaseSession
{
public:
    // A new session, named now; `shapesLoaded` (nothing stored yet).
    ExportImageSession(std::int32_t extraId1, std::int32_t extraId2, std::int32_t channel, std::int64_t time,
        std::uint16_t millisecond);
    // A stored session to be reopened by name (ids and channel -1, time 0).
    explicit ExportImageSession(std::wstring storedName);

    void load(bool withShapes) override;
    bool isValid() const override { return time != 0 && channel >= 0; }
    std::wstring folder() const override;

    std::int64_t time = 0;
    std::uint16_t millisecond = 0;

protected:
    std::wstring headerText() const override;
};

class ExportVideoSession : public ExportBaseSession
{
public:
    struct TimeMark {
        std::uint8_t kind = 0;
        std::uint32_t offsetMs = 0;
        bool operator==(const TimeMark&) const = default;
    };
    struct Span {
        std::int64_t start = 0;
        std::int64_t end = 0;
        bool operator==(const Span&) const = default;
    };

    ExportVideoSession(std::int32_t extraId1, std::int32_t extraId2, std::int32_t channel, std::int64_t startTime,
        std::int64_t endTime);
    explicit ExportVideoSession(std::wstring storedName);

    void load(bool withShapes) override;
    bool save() override;
    bool isValid() const override { return startTime != 0 && endTime != 0 && startTime < endTime && channel >= 0; }
    std::wstring folder() const override;

    // Fills the empty lists from the current server (requests 36 and 35); blocks the caller.
    void fetchRecordingInfo();
    void fetchRecordingInfo(const MTServerEndpoint& server);
    // What an engine job needs of the session: channel, range, time marks and shapes.
    std::shared_ptr<ExportVideoClip> exportClip() const;
    // Adds one reported mark: one beyond the clip is dropped; a repeat of the previous offset
    // moves the previous mark back (to -1 ms when first, else halfway to the one before).
    void addTimeMark(std::uint8_t markKind, std::uint32_t offsetMs);

    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    std::int64_t previewTime = 0;
    std::int32_t previewMillisecond = 0;
    std::vector<TimeMark> timeMarks;
    std::vector<Span> recordingSpans;

protected:
    std::wstring headerText() const override;
};
