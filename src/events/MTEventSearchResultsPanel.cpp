#include "events/MTEventSearchResultsPanel.h"

#include "events/MTEventSearchEngine.h"
#include "events/MTEventSearchSessionStore.h"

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

bool MTEventSearchResultsPanel::runFilterPopover(UIWidget*)
{
    // The filter popover is not part of this build yet.
    return false;
}

void MTEventSearchResultsPanel::openSearchDialog(UIDialog*)
{
    // The search dialog is not part of this build yet.
}

void MTEventSearchResultsPanel::selectSearchResult(MTEventSearchResultList*, const MTEventSearchData* result)
{
    if (m_handler)
        m_handler(result);
}

void MTEventSearchResultsPanel::panelButtonClicked(MTEventSearchResultList*, const std::string&)
{
}
