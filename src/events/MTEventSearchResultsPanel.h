/*
 * Presents the result list behind two interfaces: the window drives it through
 * MTEventSearchResults, and the list reports back through its delegate interface. Display calls go
 * straight to the list, while calls about sessions and the engine go to the store. Selections and
 * button presses leave again through the stored handlers.
 */
#pragma once
// The result list as the playback event window uses it (its result mode).
#include "events/MTEventSearchResultList.h"
#include "events/MTEventToolDlg.h"

#include <functional>
#include <memory>

// What the page plays of a result: its channel, start, peak offset, and the shape of the session's
// region it belongs to.
SearchResultPlay searchResultPlay(const MTEventSearchData& result, const MTEventSearchSession* session);

class MTEventSearchResultsPanel : public MTEventSearchResults, public MTEventSearchResultListDelegate
{
public:
    explicit MTEventSearchResultsPanel(MTEventSearchSessionStore* store = nullptr);

    // MTEventSearchResults
    std::shared_ptr<UIWidget> widget() override { return m_list; }
    void reload() override { m_list->reload(); }
    void clearSelection() override { m_list->clearSelection(); }
    void setSearching(bool searching) override { m_list->setSearching(searching); }
    void setDisplayMode(int mode) override { m_list->setDisplayMode(mode); }
    int displayMode() const override { return m_list->displayMode(); }
    void setInputEnabled(bool enabled) override { m_list->inputEnabled = enabled; }
    void reloadSessions() override;
    bool filterActive() const override;
    bool engineBusy() const override;
    bool runFilterPopover(UIWidget* anchor) override;
    void openSearchDialog(UIDialog* page) override;
    // Replaces any earlier handler. It is called with null when the selection goes, and an empty
    // one turns selection reports off.
    void setResultHandler(std::function<void(const SearchResultPlay* result)> handler) override
    {
        m_handler = std::move(handler);
    }
    void setSearchButtonHandler(std::function<void()> handler) override { m_searchButton = std::move(handler); }

    // MTEventSearchResultListDelegate
    void selectSearchResult(MTEventSearchResultList* list, const MTEventSearchData* result) override;
    // Required by the delegate interface; the count is not passed on.
    void updateResultCount(MTEventSearchResultList*, int) override { }
    void panelButtonClicked(MTEventSearchResultList* list, const std::string& key) override;

    std::shared_ptr<MTEventSearchResultList> list() const { return m_list; }

private:
    MTEventSearchSessionStore* store() const;

    // Null means the current store, resolved by store() at each use.
    MTEventSearchSessionStore* m_store;
    // Shared, because widget() hands the same list out as a UIWidget.
    std::shared_ptr<MTEventSearchResultList> m_list;
    std::function<void(const SearchResultPlay*)> m_handler;
    std::function<void()> m_searchButton;
};
