#pragma once
// The application-wide state that outlives the pages: the motion search engine, the two calendar
// data providers of the playback views and the search session store, made by their subsystems
// through their AppModules slots. UI thread only. It is torn down in the application's exit step (the
// search workers stopped while everything they use still exists), not by a static destructor.
#include "app/AppModules.h"

#include <array>
#include <memory>
#include <vector>

class CAppContext
{
public:
    // Without a start() first, a context with no modules.
    static CAppContext& instance();
    // Tears down any context and makes the one of these modules (the application's start).
    static void start(const AppModules& modules);
    // Stops the engine, then releases the providers and the sessions. A later instance() makes
    // a new context.
    static void teardown();

    // Nothing registered: no engine, never busy.
    AppSearchEngine* searchEngine() const { return m_searchEngine.get(); }
    bool isSearchBusy() const { return m_searchEngine && m_searchEngine->isBusy(); }
    AppCalendarProvider* calendarProvider(int index) const;
    AppSearchSessionStore* searchSessionStore() const { return m_sessions.get(); }

    // The one channel both calendar providers read.
    std::vector<int> calendarChannels;
    bool searchSessionsNeedReload = false;

    explicit CAppContext(const AppModules& modules);
    ~CAppContext();

private:
    std::unique_ptr<AppSearchEngine> m_searchEngine;
    std::array<std::unique_ptr<AppCalendarProvider>, 2> m_calendarProviders;
    std::unique_ptr<AppSearchSessionStore> m_sessions;
};

// Shows "SearchStopMessage" (OK only): an action that would pull the server or the windows from
// under a running search was refused.
void showSearchStopMessage();
// True (after showing the message) when a running search refuses the action.
bool refuseWhileSearching();
