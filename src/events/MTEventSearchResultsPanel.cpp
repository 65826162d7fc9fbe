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

SearchResultPlay searchResultPlay(const MTEventSearchData& result)
{
    return { result.channel, result.start, result.peakOffset, result.duration };
}

void MTEventSearchResultsPanel::selectSearchResult(MTEventSearchResultList*, const MTEventSearchData* result)
{
    if (!m_handler)
        return;
    if (result) {
        const SearchResultPlay play = searchResultPlay(*result);
        m_handler(&play);
    } else {
        m_handler(nullptr);
    }
}

void MTEventSearchResultsPanel::panelButtonClicked(MTEventSearchResultList*, const std::string&)
{
    if (m_searchButton)
        m_searchButton();
}
