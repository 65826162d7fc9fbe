#pragma once
// The search half of the application context: the current server's motion search sessions, the
// current one, the filter copy the filter popover undoes to, and starting the engine. UI thread.
#include "app/shell/ShellHooks.h"
#include "events/MTEventSearchSession.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MTEventSearchEngine;

class MTEventSearchSessionStore : public AppSearchSessionStore
{
public:
    using EngineSource = std::function<MTEventSearchEngine*()>;
    using Clock = std::function<std::int64_t()>;

    // engine: the process's engine (null while there is none); now: UTC seconds.
    explicit MTEventSearchSessionStore(EngineSource engine, Clock now = {});

    // AppSearchSessionStore
    void markForReload() override { m_reload = true; }

    // Reads the session list again when marked or when the current server's folder is not the
    // one read (not while a run goes on); selects the first and loads its results.
    void reloadSearchSessions();
    std::shared_ptr<MTEventSearchSession> addSearchSessionFromFile(const std::wstring& folder, const std::wstring& fileName);
    void newSearchSession();
    // index must name a session; the current one's results are loaded afterwards.
    void deleteSearchSession(int index);
    // Makes session `index` current and loads its results (ignored outside the list).
    void selectSearchSession(int index);
    // Start checks in order, each told by a message box; false when refused.
    bool startSearch(std::int64_t previewStart);
    void setSearchPreviewTime(std::int64_t time);
    MTEventSearchROI* findOrAddSearchRoi(const std::shared_ptr<UIShapeDrawer>& shape, bool add);
    void removeSearchRoi(const std::shared_ptr<UIShapeDrawer>& shape);
    void backupSearchFilter();
    void restoreSearchFilter();
    void applySearchFilter();
    bool isSearchFilterActive() const;

    const std::vector<std::shared_ptr<MTEventSearchSession>>& sessions() const { return m_sessions; }
    std::shared_ptr<MTEventSearchSession> currentSession() const;
    int currentIndex() const { return m_currentIndex; }
    bool needsReload() const { return m_reload; }
    MTEventSearchEngine* engine() const { return m_engine ? m_engine() : nullptr; }

    // The store of the running program (null before its module is installed).
    static MTEventSearchSessionStore* current();

private:
    struct FilterCopy {
        bool active = false;
        bool useMinDuration = false;
        std::int32_t minDuration = 0;
        bool useChosenRegions = false;
        std::vector<bool> checked; // one per region
    };

    void loadCurrentResults();
    void setCurrent(int index);
    std::wstring uniqueSessionName(const std::wstring& folder) const;

    EngineSource m_engine;
    Clock m_now;
    std::vector<std::shared_ptr<MTEventSearchSession>> m_sessions;
    mutable std::mutex m_currentLock; // the filter reads the current session on the search worker
    std::shared_ptr<MTEventSearchSession> m_current;
    int m_currentIndex = 0;
    FilterCopy m_filterCopy;
    bool m_reload = true;
    std::wstring m_folder; // the folder the sessions were read from
};

// The channel whose recorded days the search dialog's date pickers mark (-1: none chosen).
void publishCalendarChannel(int channel);

struct AppModules;
// Fills the motion search slots: the engine and the session store of the application context.
void installMotionSearch(AppModules& modules);
