#pragma once
// The motion search's results, newest first, in the event tables' two looks: full rows (the
// region drawn over the result's place) or thin text rows. While a search runs the list polls
// the engine's result state every 500 ms and reloads when results changed.
#include "core/CFJobGuard.h"
#include "events/MTEventSearchSession.h"
#include "platform/CriticalSection.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <QImage>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <optional>
#include <string>

class CSetupData;
class MTEventSearchEngine;
class MTEventSearchResultList;
class MTEventThumbnailSource;
class MTEventSearchSessionStore;

class MTEventSearchResultListDelegate
{
public:
    virtual ~MTEventSearchResultListDelegate() = default;
    // result null: none selected any more.
    virtual void selectSearchResult(MTEventSearchResultList* list, const MTEventSearchData* result) = 0;
    virtual void updateResultCount(MTEventSearchResultList* list, int count) = 0;
    virtual void panelButtonClicked(MTEventSearchResultList* list, const std::string& key) = 0;
};

class MTEventSearchResultList : public UIWidgetTableStyleSubDlg
{
public:
    static constexpr std::uint32_t kPollTimer = 1;
    static constexpr int kPollMs = 500;

    // Thumbnails kept at most; the oldest finished ones go first.
    static constexpr std::size_t kMaxThumbnails = 64;

    // store: the sessions and their engine (null: the running program's).
    explicit MTEventSearchResultList(MTEventSearchSessionStore* store = nullptr);
    ~MTEventSearchResultList() override;

    // Where the pictures of the rows come from (default: request 48 to the current server).
    void setThumbnailSource(std::shared_ptr<MTEventThumbnailSource> source) { m_source = std::move(source); }
    // The frame a result's picture shows: its peak.
    static std::int64_t thumbnailTime(const MTEventSearchData& result) { return result.start + result.peakOffset; }

    void setDelegate(MTEventSearchResultListDelegate* delegate) { m_delegate = delegate; }
    void reload();
    void clearSelection();
    void setDisplayMode(int mode);
    int displayMode() const { return m_displayMode; }
    void setSearching(bool searching);
    bool searching() const { return m_searching; }
    int selectedRow() const { return m_selectedRow; }
    // The result of a display row, by value; none outside the rows.
    std::optional<MTEventSearchData> resultAtRow(int row) const;

    // Labels of a result: "hh:mm:ss" in the server's zone (with " (<n>sec)"), and
    // "Ch#<id> <title>[ / <region title>]" when channel and region exist; empty otherwise.
    static std::wstring timeLabel(const MTEventSearchData& result);
    static std::wstring titleLabel(
        const MTEventSearchData& result, const CSetupData& setup, const MTEventSearchSession* session);

    // UIWidgetTable slots.
    void renderItem(Row& row) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onPanelButtonClicked(const UIWidgetTableButton::Item& item) override;
    void onScrollStopped() override;

protected:
    void afterCreate() override;
    void onTimer(std::uint32_t id) override;

private:
    MTEventSearchSessionStore* store() const;
    MTEventSearchEngine* engine() const;

    struct Thumbnail {
        enum State { kWanted, kFetching, kDone };
        State state = kWanted;
        std::int32_t channel = -1;
        std::int32_t region = -1;
        std::int64_t time = 0;
        int row = 0;
        std::shared_ptr<const QImage> picture; // null when done without one
    };
    // The entry of a result, or a new wanted one (then true: a fetch is to be queued).
    std::shared_ptr<const QImage> thumbnailFor(const MTEventSearchData& result, int row, bool& queue);
    void postThumbnailJob(QSize size);
    void thumbnailJob(QSize size);
    void dropThumbnails();

    MTEventSearchSessionStore* m_store;
    platform::CriticalSection m_thumbLock;
    std::vector<Thumbnail> m_thumbnails;
    std::shared_ptr<MTEventThumbnailSource> m_source;
    // Jobs run under a pass; the list closes it (waiting for a running one) when it goes.
    CFJobGuard m_jobs;
    std::atomic<bool> m_jobQueued { false };
    MTEventSearchResultListDelegate* m_delegate = nullptr;
    int m_seenSession = -1;
    bool m_searching = false;
    int m_selectedRow = -1;
    int m_displayMode = 0;
    MTEventSearchData m_selected {};
};
