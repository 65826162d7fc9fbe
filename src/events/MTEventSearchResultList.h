#pragma once
// The motion search's results, newest first, in the event tables' two looks: full rows (the
// region drawn over the result's place) or thin text rows. While a search runs the list polls
// the engine's result state every 500 ms and reloads when results changed.
#include "events/MTEventSearchSession.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <optional>
#include <string>

class CSetupData;
class MTEventSearchEngine;
class MTEventSearchResultList;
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

    // store: the sessions and their engine (null: the running program's).
    explicit MTEventSearchResultList(MTEventSearchSessionStore* store = nullptr);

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

    MTEventSearchSessionStore* m_store;
    MTEventSearchResultListDelegate* m_delegate = nullptr;
    int m_seenSession = -1;
    bool m_searching = false;
    int m_selectedRow = -1;
    int m_displayMode = 0;
    MTEventSearchData m_selected {};
};
