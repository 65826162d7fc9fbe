#pragma once
// Motion search sessions: a channel, a time range and the regions to watch, kept per server as a
// UTF-16 settings file and a binary result file in "Search-<host>/" of the user folder, and the
// result store the search worker fills while the UI thread lists it.
#include "platform/CriticalSection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class UIShapeDrawer;

// One result: 32 bytes, the same little-endian layout in memory and in the result file.
struct MTEventSearchData {
    std::int32_t channel = 0;
    std::int32_t region = 0;
    std::int64_t start = 0;     // first hit, UTC seconds
    std::int32_t duration = 0;  // start to the last hit
    std::int32_t peakOffset = 0;
    std::int32_t minimum = 0;   // changed pixels over the hits
    std::int32_t maximum = 0;
    bool operator==(const MTEventSearchData&) const = default;
};
static_assert(sizeof(MTEventSearchData) == 32);

constexpr int kSearchRecordBytes = 32;
void encodeSearchRecord(const MTEventSearchData& record, std::uint8_t* out);
MTEventSearchData decodeSearchRecord(const std::uint8_t* in);

class MTEventSearchROI
{
public:
    std::shared_ptr<UIShapeDrawer> shape;
    std::wstring title;
    // Edited on the UI thread while a preview run reads them.
    std::atomic<std::int32_t> threshold { 100 };
    std::atomic<std::int32_t> interval { 2 };
    // Written by the search worker, read by the UI for display.
    std::atomic<std::int32_t> count { 0 };
    // The result this region is extending (search worker only).
    MTEventSearchData* lastResult = nullptr;
    std::atomic<bool> checked { false };
};

class MTEventSearchSession
{
public:
    // Regions past this are not read: a session file is written by this program, and a hostile
    // one must not cost unbounded memory or masks.
    static constexpr int kMaxRegions = 256;
    // Settings files larger than this are treated as unreadable.
    static constexpr std::int64_t kMaxSettingsBytes = 16 * 1024 * 1024;

    static std::shared_ptr<MTEventSearchSession> create();
    // Reads folder + name + ".ini"; an unreadable file gives the defaults.
    static std::shared_ptr<MTEventSearchSession> load(const std::wstring& folder, const std::wstring& name);

    std::wstring name;
    std::wstring folder; // ends with "/"
    std::int32_t channel = -1;
    std::int64_t time0 = 0;
    std::int64_t time1 = 0;
    std::int64_t previewTime = 0;
    // Changed in size or order only under regionsLock (a run takes a snapshot under it).
    std::vector<std::shared_ptr<MTEventSearchROI>> regions;
    mutable std::mutex regionsLock;
    float shrink = 0.5f;
    // The filter is read by the search worker at append time.
    std::atomic<bool> filterActive { false };
    std::atomic<bool> useMinDuration { false };
    std::atomic<std::int32_t> minDuration { 0 };
    std::atomic<bool> useChosenRegions { false };
    bool modified = false;

    std::wstring settingsFilePath() const;
    std::wstring resultFilePath() const;
    // Writes the settings file whole; the old file stays when the write fails.
    bool save();

    // With add, appends a region for the shape (when none holds it yet); else finds it. Null for
    // an empty shape or, with add, when the region bound is reached.
    MTEventSearchROI* findOrAddRoi(const std::shared_ptr<UIShapeDrawer>& shape, bool add);
    void removeRoi(const std::shared_ptr<UIShapeDrawer>& shape);
    // Takes the region at `from` out and puts it at `to`; false for an invalid index.
    bool moveRoi(int from, int to);
    std::vector<std::shared_ptr<MTEventSearchROI>> regionsSnapshot() const;
    MTEventSearchROI* region(std::int64_t index) const;
    // The region's check flag, false for an invalid index; any thread.
    bool regionChecked(std::int64_t index) const;
    int regionCount() const { return static_cast<int>(regions.size()); }

    // 0.1 to 1.0; no number (NaN) gives 0.5.
    static float clampShrink(float value);
    // The shrink read from text; a text that is no number gives 0.5.
    static float parseShrink(const std::wstring& text);
};

bool searchResultPassesFilter(const MTEventSearchSession& session, const MTEventSearchData& record);

// The folder of the current server's sessions: "Search-<host>/" of the user folder, "Search/"
// without a server.
std::wstring searchSessionFolder();

// The results of the engine, in pages of 1000 records that never move, so that regions keep
// plain pointers to the result they extend. Appends, extensions, rebuilds and loads run under
// the store's lock; readers copy a record out under it.
class MTEventSearchResultPages
{
public:
    static constexpr int kPageRecords = 1000;
    // Loads and appends stop here (32 MB of records).
    static constexpr std::int64_t kMaxResults = 1000000;

    using Filter = std::function<bool(const MTEventSearchData&)>;

    MTEventSearchResultPages();

    // The stored record, or null when the bound is reached.
    MTEventSearchData* append(const MTEventSearchData& record);
    // Runs change on a stored record under the lock.
    void update(MTEventSearchData* record, const std::function<void(MTEventSearchData&)>& change);
    void clear();
    void setFilter(Filter filter);
    void rebuildFilteredRows();

    // Reads the file, at most kMaxResults records; a file that cannot be opened gives none.
    void load(const std::wstring& path);
    // Writes every record; the old file stays when the write fails.
    bool save(const std::wstring& path) const;

    std::int64_t total() const;
    int rowCount() const;
    // Filtered entry `row` (result order); false outside 0 <= row < rowCount.
    bool rowRecord(std::int64_t row, MTEventSearchData& out) const;
    // Display row r is filtered entry count - 1 - r.
    bool displayRowRecord(std::int64_t displayRow, MTEventSearchData& out) const;
    std::int64_t pageCount() const;
    std::int64_t currentPage() const;

private:
    struct Page {
        std::array<MTEventSearchData, kPageRecords> records {};
        int count = 0;
    };
    void rebuildLocked();
    const MTEventSearchData* recordLocked(std::int64_t number) const;

    mutable platform::CriticalSection m_lock;
    std::vector<std::unique_ptr<Page>> m_pages;
    std::int64_t m_currentPage = 0;
    std::int64_t m_total = 0;
    std::vector<std::uint32_t> m_rows;
    Filter m_filter;
};
