#pragma once
// The playback time belt's base: the loaded day and its extra hours, the play position, the
// recording spans of the shown channels, the export marks and the play speeds. User actions
// become calls of MTTimebeltDelegate (the playback page). Drawing, buttons and zoom come from
// MTTimebeltSlim.
//
// Spans are fetched on "Timebelt:Receive": the page's query fills blocks taken from the pool
// without any lock the drawer or the UI thread waits on, and the belt swaps them into
// spanBlocks in one step under spanLock, so a slow reply never stalls drawing.
#include "core/CFStopwatch.h"
#include "core/CFThread.h"
#include "core/CFZonedTime.h"
#include "playback/TimebeltSpeedList.h"
#include "server/MTRequestRecords.h"
#include "ui/UIWidget.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CPlaybackSpanLists;
class MTEventData;
struct MTEventItem;

// One channel's recording spans: offsets after baseTime, ascending, start <= t < end.
struct TimebeltSpanBlock {
    std::int64_t baseTime = 0;
    bool needsBase = true;
    std::vector<MTRecordingSpan> spans;
    std::int32_t flags = 0; // bit 0: drawn with red 100
    std::int32_t channelIndex = 0;
    std::int32_t deviceNumber = 0; // channel number in the setup table - 1

    // Appends a span in UTC seconds; the first one sets the base.
    void append(std::int64_t start, std::int64_t end);
    void reset();
};

// Idle blocks for the query to reuse; only the fetch thread and destruction touch it.
class TimebeltSpanPool
{
public:
    std::unique_ptr<TimebeltSpanBlock> take();
    void give(std::unique_ptr<TimebeltSpanBlock> block);
    std::size_t size() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TimebeltSpanBlock>> m_free;
};

using TimebeltSpanBlocks = std::vector<std::unique_ptr<TimebeltSpanBlock>>;

// Implemented by the playback page; every call comes on the UI thread except the query.
class MTTimebeltDelegate
{
public:
    virtual ~MTTimebeltDelegate() = default;
    virtual void seekTo(std::int64_t time) = 0;
    virtual void playFrom(std::int64_t time) = 0;
    virtual void setPlayPosition(std::int64_t time) = 0;
    virtual void pausePlayback() = 0;
    virtual void resumePlayback(std::int64_t cursor) = 0;
    virtual void stopStreams() = 0;
    virtual void stepFrame() = 0;
    virtual void setSlowMode(bool on) = 0;
    virtual void setPlaySpeed(float speed) = 0;
    virtual void closePreview() = 0;
    virtual void showPreviousPreview() = 0;
    virtual void showNextPreview() = 0;
    virtual void setPreviewLayout(std::int32_t interval, std::int32_t count, std::int64_t centre) = 0;
    virtual void exportImage() = 0;
    virtual void exportVideo(std::int64_t start, std::int64_t end) = 0;
    virtual void redrawHost() = 0;
    virtual void showBookmarkList(bool show) = 0;
    // On "Timebelt:Receive": one block per channel of the reply (server order, maybe fewer than
    // asked), taken from pool, appended to out. A long wait ends early once *stop is set.
    // False when nothing reached the server: the belt keeps the spans it has.
    virtual bool queryTimebeltRangeInfo(TimebeltSpanPool& pool, const std::vector<std::int32_t>& channels,
        std::int64_t dayStart, std::int32_t secondsBefore, std::int32_t secondsAfter, TimebeltSpanBlocks& out,
        const std::atomic<bool>& stop)
        = 0;
};

struct TimebeltButton {
    enum Fade : int { kFadeNone = 0, kFadeOut1, kFadeIn1, kFadeIn2, kFadeOut2 };

    UIRect rect;
    std::int32_t id = 0;
    QImage normalImage, overImage, downImage, disabledImage;
    std::wstring title;
    bool hidden = false;
    bool disabled = false;
    bool fading = false;
    int fade = kFadeNone;
};

class MTTimebelt : public UIWidget
{
public:
    explicit MTTimebelt(MTTimebeltDelegate* delegate);
    ~MTTimebelt() override;

    virtual void initialize(std::int32_t style) = 0;
    virtual void selectChannel(std::int32_t row) = 0;
    virtual void setControlMode(std::int32_t mode) = 0;
    virtual bool setCursorTime(std::int64_t time);
    virtual std::int64_t findRecordingNear(std::int64_t time, std::int32_t maxPixels) = 0;
    virtual void setChannelsAndRange(const std::vector<std::int32_t>* channels, const void* channelData,
        std::int64_t start, std::int64_t end, bool resetView);
    virtual void setPreviewRange(std::int64_t start, std::int32_t interval, std::int32_t count, bool fitZoom);
    virtual void beginHostResize() = 0;
    virtual void updateLayout() = 0;
    virtual void requestRedraw(bool dirty) = 0;
    virtual float zoom() const { return 0.0f; }
    virtual void setZoom(float) { }
    virtual void closeBookmarkList() { }
    virtual void reset() { }
    // On the fetch thread before the span query (subclasses load their own day data here).
    virtual void fetchOverlayData() { }
    virtual void layoutControls() { }
    virtual void centerOnRecordings() = 0;

    void playFromTime(std::int64_t time);
    void stopForStep();
    void pausePlay();
    void resumePlay();
    void switchSlowMode(bool on);
    void setExportRangeStart(std::int64_t time);
    void setExportRangeEnd(std::int64_t time);
    void exportMarkedRange();
    bool isTimeInRecording(std::int64_t time);

    // Where the page's playback items read the spans; a copy goes there after each swap.
    void setSpanLists(CPlaybackSpanLists* lists) { m_spanLists.store(lists); }
    // Copies of the current blocks (channel index, base, spans), taken under spanLock.
    std::vector<TimebeltSpanBlock> spanSnapshot();
    // Wakes the fetch thread; the page calls it when the spans may have changed.
    void refetch();
    // True from a change of channels or range until the fetch it started has ended.
    bool loadingSpans() const { return m_fetchDone.load() < m_fetchWanted.load(); }
    // Completed fetches (each followed by the ready message); for waiting in tests and tools.
    int fetchCount() const { return m_fetches.load(); }
    // Ready messages handled on the UI thread (each ran centerOnRecordings).
    int readyCount() const { return m_ready; }

    bool paused() const { return pauseButton.disabled; }
    bool playingNormal() const { return playButton.disabled; }

    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;

    MTTimebeltDelegate* delegate = nullptr;
    std::int64_t viewDayStart = 0, viewDayEnd = 0;
    std::int64_t dayStart = 0, dayEnd = 0;
    std::int64_t rangeStart = 0, rangeEnd = 0;
    std::int64_t cursorTime = 0;
    std::int64_t nextRecordingTime = 0;
    std::int64_t lastSeekTime = 0;
    CFZonedTime cursorZoned, zoned1, zoned2, zoned3;
    bool dstInRange = false;
    std::int32_t viewLength = 0, dayLength = 0;
    const std::vector<std::int32_t>* channels = nullptr;
    const void* channelData = nullptr;
    std::vector<std::int32_t> channelList; // copy taken on the UI thread at the last range
    TimebeltSpanPool freeBlocks;
    TimebeltSpanBlocks spanBlocks; // guarded by spanLock
    platform::CriticalSection spanLock;
    std::int32_t selectedRow = -2;
    std::int32_t controlMode = 0;
    std::int32_t layoutStyle = 0;
    std::int64_t previewStart = 0, previewFocusTime = 0, previewMarkTime = 0;
    std::int32_t previewInterval = 0, previewCount = 0, previewGridSide = 0;
    std::int64_t exportMarkStart = 0, exportMarkEnd = 0;
    TimebeltSpeedList speeds;
    bool animationRunning = false;
    float animationPhase = 0.2f, animationTotal = 0.4f;
    CFStopwatch animationClock;
    TimebeltButton pauseButton, playButton;
    bool slowMode = false;
    MTEventData* eventData = nullptr;
    const MTEventItem* eventHighlight = nullptr;
    std::int32_t extraHoursBefore = 1, extraHoursAfter = 1;

protected:
    // Message 0x7EC on the UI thread.
    virtual void onRangeInfoReady() { centerOnRecordings(); }
    // The channels and day start the running fetch was started for (fetch thread).
    void fetchParameters(std::vector<std::int32_t>& channelIndexes, std::int64_t& fetchDayStart);
    // Stops the fetch thread (and with it any query); subclasses stop their own threads first.
    void stopFetch();
    // True when daylight saving is in force at the server at this UTC time.
    static bool serverDaylightAt(std::int64_t utc, CFZonedTime& scratch);
    // The blocks a row selection reads: the selected channel's, or all for a negative row.
    // Called under spanLock.
    std::vector<const TimebeltSpanBlock*> selectedBlocks() const;

private:
    void fetchJob(const std::atomic<bool>& stop);

    std::atomic<CPlaybackSpanLists*> m_spanLists { nullptr };
    CFThread m_fetchThread;
    std::mutex m_fetchParamsLock;
    std::vector<std::int32_t> m_fetchChannels;
    std::int64_t m_fetchDayStart = 0;
    std::int32_t m_fetchBefore = 0, m_fetchAfter = 0;
    std::atomic<int> m_fetches { 0 };
    std::atomic<int> m_fetchWanted { 0 }, m_fetchDone { 0 };
    int m_ready = 0;
};
