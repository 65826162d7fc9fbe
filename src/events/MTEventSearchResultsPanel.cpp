/*
 * Links the result list to the playback event window. The list reports selections and button
 * presses to the panel, which passes them on through two handlers set by its user. Questions about
 * sessions, filter and engine go to the store.
 */
#include "events/MTEventSearchResultsPanel.h"

#include "events/MTEventSearchDlg.h"
#include "events/MTEventSearchEngine.h"
#include "events/MTEventSearchFilterDlg.h"
#include "events/MTEventSearchSessionStore.h"
#include "playback/CDlgMainPlay.h"

MTEventSearchResultsPanel::MTEventSearchResultsPanel(MTEventSearchSessionStore* store)
    : m_store(store)
    , m_list(std::make_shared<MTEventSearchResultList>(store))
{
    m_list->setDelegate(this);
}

MTEventSearchSessionStore* MTEventSearchResultsPanel::store() const
{
    // Asked anew on each call, so a panel built without a store follows whichever one is current.
    return m_store ? m_store : MTEventSearchSessionStore::current();
}

void MTEventSearchResultsPanel::reloadSessions()
{
    if (auto* sessions = store())
        sessions->reloadSearchSessions();
}

bool MTEventSearchResultsPanel::filterActive() const
{
    auto* sessions = store();
    return sessions && sessions->isSearchFilterActive();
}

bool MTEventSearchResultsPanel::engineBusy() const
{
    auto* sessions = store();
    return sessions && sessions->engine() && sessions->engine()->isBusy();
}

bool MTEventSearchResultsPanel::runFilterPopover(UIWidget* anchor)
{
    return runSearchFilterPopover(anchor, store());
}

void MTEventSearchResultsPanel::openSearchDialog(UIDialog* page)
{
    if (auto* player = dynamic_cast<CDlgMainPlay*>(page))
        player->stopPlayback();
    MTEventSearchDlg::runOnce(page);
}

SearchResultPlay searchResultPlay(const MTEventSearchData& result, const MTEventSearchSession* session)
{
    SearchResultPlay play { result.channel, result.start, result.peakOffset, result.duration, result.region, nullptr };
    if (session && result.region >= 0) {
        // The bounds check and the access use one copied list, so a region removed meanwhile
        // cannot shift the index between them. With 3 regions, index 3 leaves the shape null.
        const auto regions = session->regionsSnapshot();
        if (std::size_t(result.region) < regions.size() && regions[std::size_t(result.region)])
            play.shape = regions[std::size_t(result.region)]->shape;
    }
    return play;
}

void MTEventSearchResultsPanel::selectSearchResult(MTEventSearchResultList*, const MTEventSearchData* result)
{
    if (!m_handler)
        return;
    if (result) {
        auto* sessions = store();
        const auto session = sessions ? sessions->currentSession() : nullptr;
        const SearchResultPlay play = searchResultPlay(*result, session.get());
        // The handler gets the address of a local, good only during the call; it must copy what it
        // keeps.
        m_handler(&play);
    } else {
        m_handler(nullptr);
    }
}

void MTEventSearchResultsPanel::panelButtonClicked(MTEventSearchResultList*, const std::string&)
{
    // The key is ignored: any panel button the list reports runs this one handler.
    if (m_searchButton)
        m_searchButton();
}
