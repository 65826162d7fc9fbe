/*
 * Hooks the motion search into the program by filling factories and callbacks; no engine, store or
 * panel is built here, as each lambda does its work when called, and an engine of another type
 * makes the store's engine getter yield null.
 */
#include "app/AppModules.h"
#include "app/shell/CAppContext.h"
#include "events/MTEventSearchDlg.h"
#include "events/MTEventSearchEngineMotionDetection.h"
#include "events/MTEventSearchResultsPanel.h"
#include "events/MTEventSearchSessionStore.h"
#include "playback/PlaybackSearch.h"

void installMotionSearch(AppModules& modules)
{
    modules.searchEngineFactory = [] { return std::make_unique<MTEventSearchEngineMotionDetection>(); };
    modules.searchSessionStoreFactory = [] {
        return std::make_unique<MTEventSearchSessionStore>(
            [] { return dynamic_cast<MTEventSearchEngine*>(CAppContext::instance().searchEngine()); });
    };
    MTEventToolPlayDlg::resultListFactory() = [] { return std::make_unique<MTEventSearchResultsPanel>(); };
    playbackSearch().isOpen = [] { return MTEventSearchDlg::isOpen(); };
    playbackSearch().run = [](UIDialog* page) { MTEventSearchDlg::runOnce(page); };
}
