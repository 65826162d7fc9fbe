#pragma once
// The event tables of the tool windows: one row per record that passes the table's filter,
// newest first, in full rows (the event's recorded picture behind the texts) or thin text rows.
// The live table keeps the connected server's latest events in a ring; the playback table shows
// the playback store's day.
//
// Threads: the event reader appends and replaces records under ringLock; the UI thread copies a
// record under ringLock before it paints or hands it on, so no row shows a half-replaced record
// and records leave the table by value. Row state (count, selection, scroll) changes only on the
// UI thread, through at most one pending refresh job.
#include "app/events/EventWindows.h"
#include "core/CFData.h"
#include "core/CFJobGuard.h"
#include "events/MTEventFilter.h"
#include "events/MTEventRing.h"
#include "platform/CriticalSection.h"
#include "server/MTData.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CSetupData;

// One cached thumbnail; its identity is the record's, not its ring slot.
struct MTEventThumbnail {
    enum State { kFree = 0, kWanted = 1, kFetching = 2, kDone = 3 };
    int state = kFree;
    std::int64_t time = 0;
    int channel = -1;
    int row = 0;
    int tries = 0; // fetches that found a frame without a picture, for a fresh event
    MTEventItem event; // the record it was made for (identity: start, code, channel, subId)
    std::shared_ptr<const QImage> bitmap; // replaced whole by the worker, never painted in place
};

// Fetches and paints thumbnails; replaceable so tests need no server.
class MTEventThumbnailSource
{
public:
    virtual ~MTEventThumbnailSource() = default;
    // 0: nothing arrived; 1: a frame without a picture; 2: a frame was decoded (picture may be
    // null when the decoder gave none). rotation is the packet's code (255 marker checked).
    virtual int fetch(std::int64_t time, int channel, QImage& picture, int& rotation) = 0;
};

class MTEventTable : public UIWidgetTableStyleSubDlg
{
public:
    // UTC now, replaceable in tests.
    static std::function<std::int64_t()>& nowUtc();

    MTEventTable();
    ~MTEventTable() override;

    // --- Labels and metrics, shared with the motion-search list ---
    static std::wstring timeLabel(const MTEventItem& e);
    static std::wstring titleLabel(const MTEventItem& e, const CSetupData& setup);
    // Thermal temperatures, alert vID or the image event's user; empty for other types.
    static std::wstring secondLabel(const MTEventItem& e, const CSetupData& setup);
    static std::int64_t thumbnailTime(const MTEventItem& e);
    static int fullRowHeight(int eventTableWidth, float scale);
    static int thinRowHeight(float scale);
    static bool sameEvent(const MTEventItem& a, const MTEventItem& b);
    // Row height and scrollbar colours of a mode (0 full, 1 thin) applied to a table, rows repainted.
    static void applyRowMode(UIWidgetTable& table, int mode);
    // Paints a picture (or none) fitted and rotated into a bitmap, with the event's region.
    static void paintThumbnail(
        QImage& bitmap, const QImage* picture, int rotation, const MTEventItem& e, std::uint32_t background);

    // --- Operations ---
    void refilter();
    void setDisplayMode(int mode);
    int displayMode() const { return m_displayMode; }
    void activateRow(int row);
    // The record of a display row, by value; none outside the rows.
    std::optional<MTEventItem> recordAtRow(int row);
    int rowCount() { return filterView.lockedCount(); }
    // Empties the rows (live table: also the ring).
    virtual void clearEvents();
    // Loads, resets or assigns the active filter under the view's lock. A reset saves the
    // user's values first and lets go of the file; an assignment (the user's edit) is saved.
    void loadFilter(const std::wstring& name);
    void resetFilter();
    void applyEditFilter();
    // Centres a row in the view, as far as the scroll range allows.
    void centreRow(int row);
    int firstVisibleRow() const;
    void setThumbnailSource(std::shared_ptr<MTEventThumbnailSource> source) { m_source = std::move(source); }
    // Request 48 against the current server, decoded with a pooled decoder (the default source).
    static std::shared_ptr<MTEventThumbnailSource> serverThumbnailSource();
    // Fetches one wanted thumbnail on the calling thread (the shared worker's job body); false
    // when none was wanted. One fetch per job, so day loads on the same worker wait for one
    // fetch at most, not for the whole queue.
    bool thumbnailJob(std::uint32_t background, QSize size);
    // Fetches waiting at most; beyond it the wanted entry farthest from the row asked for goes.
    static constexpr int kMaxWantedThumbnails = 16;

    MTEventFilterView filterView;
    // The records the rows come from: the playback store, or the live table's ring slots.
    CFData* records = nullptr;
    std::int32_t capacity = 0;
    std::int32_t count = 0;
    std::int32_t head = 0;
    std::list<MTEventThumbnail> thumbnails;
    platform::CriticalSection ringLock;
    MTEventTableDelegate* delegate = nullptr;
    void* displayCtrl = nullptr;
    int selectedRow = -1;
    std::optional<MTEventItem> selectedEvent;

    // UIWidgetTable slots.
    void renderItem(Row& row) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onPanelButtonClicked(const UIWidgetTableButton::Item& item) override;
    void onScrollStopped() override;

protected:
    void afterCreate() override;
    // Pull the rows in line with the view: count, selection off, top, repaint.
    void rebuildRows(bool toTop = true);
    // Posts one refresh to the UI thread; further calls while it waits add nothing.
    void scheduleRefresh();
    void paintFullRow(UIGr& gr, const QRectF& cell, int row, const MTEventItem& e);
    void drawTexts(UIGr& gr, const QRectF& cell, const MTEventItem& e, bool full, bool selected);
    std::uint8_t* ringData() { return records ? records->data() : nullptr; }

    int m_displayMode = 0;
    // Under ringLock: which connection the rows belong to (see takeDayReply).
    std::uint64_t m_connection = 0;
    std::atomic<bool> m_refreshPending { false };
    std::shared_ptr<MTEventThumbnailSource> m_source;
    // The shared worker's jobs run under a pass of it; the destructor closes it (and so waits
    // for a running job) before anything in use is freed.
    CFJobGuard m_jobs;
    // Runs fn on the shared worker under the job guard.
    void postGuardedJob(std::function<void()> fn);
    void postThumbnailJob(std::uint32_t background, QSize size);
    std::atomic<bool> m_thumbnailJobQueued { false };
};

class MTEventTableLive : public MTEventTable
{
public:
    // The day load's reply goes into this class's ring: the jobs end before the ring goes.
    ~MTEventTableLive() override;
    // Any thread. Copies the record; true when the rows changed.
    bool addEvent(const MTEventItem& record);
    // UI thread: sizes the ring and asks for today's events on the shared worker.
    void reloadToday(int capacity);
    // Its first step: an empty ring of that many slots (0 keeps nothing).
    void sizeRing(int capacity);
    // The reply of the day request (worker side, also for tests): keeps the newest `capacity`
    // records, then the pushes that came meanwhile, and schedules the refresh.
    // A reply is taken only for the connection it was asked for: `tag` is connectionTag() when
    // the request was made; sizeRing and clearEvents start a new connection.
    void takeDayReply(const CFData& reply, std::uint64_t tag);
    std::uint64_t connectionTag();
    // Records held, oldest first (tests and diagnostics).
    std::vector<MTEventItem> heldRecords();
    void clearEvents() override;
    std::uint64_t overwrittenUnseen() const { return m_overwritten; }

    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;

private:
    // Under ringLock: the rows read the ring as it is now.
    void showRingLocked();
    // Under ringLock: a record was appended, so the rows of the thumbnails move down by one.
    void shiftThumbnailRowsLocked();
    MTEventRing m_ring;
    std::uint64_t m_overwritten = 0;
};

class MTEventTablePlay : public MTEventTable
{
public:
    void setEvents(CFData* records, const std::optional<MTEventItem>& select, bool showRefresh);
    void onItemClicked(int index, QPoint pointInCell) override;
};
