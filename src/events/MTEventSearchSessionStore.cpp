/*
 * Keeps the motion search sessions of one server folder in a list with one of them current, and
 * passes search commands to that session or to the engine. A change of session goes through
 * setCurrent, which swaps the pointer and publishes its channel to the calendars, and then
 * loadCurrentResults, which fills the engine's result store and installs the filter. The list and
 * the index belong to the UI thread; m_current is also read by the filter on the search worker, so
 * it is replaced under m_currentLock. While the engine is busy, a reload, a result load and a
 * second start are refused.
 */
#include "events/MTEventSearchSessionStore.h"

#include "app/shell/CAppContext.h"
#include "core/CFAppFolders.h"
#include "core/CFStdioFile.h"
#include "core/CFStringUtil.h"
#include "events/MTEventSearchEngine.h"
#include "playback/PlayVideoCalendarDataProvider.h"
#include "server/CSetupData.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

// An empty clock falls back to the system time, so m_now can be called without a test. The engine
// source may stay empty, since engine() tests it.
MTEventSearchSessionStore::MTEventSearchSessionStore(EngineSource engine, Clock now)
    : m_engine(std::move(engine))
    , m_now(now ? std::move(now) : Clock([] { return static_cast<std::int64_t>(std::time(nullptr)); }))
{
}

// Gives null for an empty slot and also for a store of another type.
MTEventSearchSessionStore* MTEventSearchSessionStore::current()
{
    return dynamic_cast<MTEventSearchSessionStore*>(CAppContext::instance().searchSessionStore());
}

void MTEventSearchSessionStore::reloadSearchSessions()
{
    // Each server has a folder of its own: sessions read for another server are never used.
    const std::wstring folder = searchSessionFolder();
    if (!m_reload && folder == m_folder)
        return;
    // Returning while busy leaves m_reload and m_folder as they were, so the next call tries
    // again.
    MTEventSearchEngine* engine = this->engine();
    // A run owns its session and its file until it has written it.
    if (engine && engine->isBusy())
        return;
    m_sessions.clear();
    m_folder = folder;
    forEachFileInFolder(folder, L"*.ini", [this](const std::wstring& in, const std::wstring& fileName) {
        addSearchSessionFromFile(in, fileName);
    });
    // With no file in the folder a new session is made, so index 0 below is valid.
    if (m_sessions.empty())
        newSearchSession();
    setCurrent(0);
    loadCurrentResults();
    m_reload = false;
}

std::shared_ptr<MTEventSearchSession> MTEventSearchSessionStore::addSearchSessionFromFile(
    const std::wstring& folder, const std::wstring& fileName)
{
    // Cuts at the last dot only: "a.b.ini" loads the session "a.b".
    const std::size_t dot = fileName.rfind(L'.');
    auto session = MTEventSearchSession::load(folder, dot == std::wstring::npos ? fileName : fileName.substr(0, dot));
    m_sessions.push_back(session);
    return session;
}

std::wstring MTEventSearchSessionStore::uniqueSessionName(const std::wstring& folder) const
{
    const std::wstring base = formatLocalTime(m_now(), L"%Y%m%d-%H%M%S");
    // Looks in the list and on disk, as a session whose save failed has no file yet. The error
    // argument keeps exists() from throwing; a path it cannot check counts as free.
    auto taken = [&](const std::wstring& name) {
        for (const auto& session : m_sessions)
            if (session->name == name)
                return true;
        std::error_code error;
        return std::filesystem::exists(nativePath(folder + name + L".ini"), error);
    };
    std::wstring name = base;
    // When the base name is taken it tries base-2, then base-3, until one is free.
    for (int n = 2; taken(name); ++n)
        name = base + L"-" + std::to_wstring(n);
    return name;
}

void MTEventSearchSessionStore::newSearchSession()
{
    auto session = MTEventSearchSession::create();
    session->folder = searchSessionFolder();
    session->name = uniqueSessionName(session->folder);
    const std::int64_t now = m_now();
    session->channel = -1;
    // Start and end are equal, so startSearch refuses with "No time range" until a range has been
    // set.
    session->time0 = session->time1 = session->previewTime = now;
    session->shrink = 0.5f;
    session->save();
    m_sessions.push_back(session);
    setCurrent(static_cast<int>(m_sessions.size()) - 1);
    loadCurrentResults();
}

void MTEventSearchSessionStore::deleteSearchSession(int index)
{
    if (index < 0 || index >= static_cast<int>(m_sessions.size()))
        return;
    // A reference into the vector, so both paths must be built before the erase below. A result
    // file that does not exist is no error, as the return values are not used.
    const auto& session = m_sessions[static_cast<std::size_t>(index)];
    std::remove(nativePath(session->folder + session->name + L".ini").c_str());
    std::remove(nativePath(session->folder + session->name + L".d").c_str());
    m_sessions.erase(m_sessions.begin() + index);
    if (m_sessions.empty()) {
        newSearchSession();
        return;
    }
    // m_current still holds the old pointer, so it has to be set again. The index is only clamped:
    // with three sessions and the last one current, deleting that one gives min(2, 1) = 1.
    setCurrent(std::min(m_currentIndex, static_cast<int>(m_sessions.size()) - 1));
    loadCurrentResults();
}

void MTEventSearchSessionStore::selectSearchSession(int index)
{
    if (index < 0 || index >= static_cast<int>(m_sessions.size()))
        return;
    setCurrent(index);
    loadCurrentResults();
}

// The index must be inside the list unless the list is empty, which makes m_current null and the
// published channel -1.
void MTEventSearchSessionStore::setCurrent(int index)
{
    m_currentIndex = index;
    {
        std::lock_guard lock(m_currentLock);
        m_current = m_sessions.empty() ? nullptr : m_sessions[static_cast<std::size_t>(index)];
    }
    publishCalendarChannel(m_current ? m_current->channel : -1);
}

// No channel is published as a list holding -1, not as an empty list.
void publishCalendarChannel(int channel)
{
    CAppContext& context = CAppContext::instance();
    context.calendarChannels = { channel };
    // Both date pickers' calendars mark the days this channel recorded.
    for (int i = 0; i < 2; ++i)
        if (auto* provider = dynamic_cast<PlayVideoCalendarDataProvider*>(context.calendarProvider(i)))
            provider->setChannels(context.calendarChannels);
}

void MTEventSearchSessionStore::loadCurrentResults()
{
    MTEventSearchEngine* engine = this->engine();
    // A run owns the store until it has written its file.
    if (!engine || !m_current || engine->isBusy())
        return;
    engine->loadResults(*m_current);
    // Installed again after each load, so that filterActive matches the options of the session
    // just loaded.
    applySearchFilter();
}

bool MTEventSearchSessionStore::startSearch(std::int64_t previewStart)
{
    const auto setup = CSetupData::current();
    const auto& session = m_current;
    // The checks form a chain, so the first one that fails gives the message. Equal times are
    // refused too, and a null engine shares the message of a busy one.
    const wchar_t* refusal = nullptr;
    if (!session)
        refusal = L"No session";
    else if (session->channel < 0 || !setup || !setup->channel(session->channel))
        refusal = L"No channel";
    else if (session->regions.empty())
        refusal = L"No ROIs";
    else if (session->time0 >= session->time1)
        refusal = L"No time range";
    MTEventSearchEngine* engine = this->engine();
    if (!refusal && (!engine || engine->isBusy()))
        refusal = L"Already backup started";
    if (refusal) {
        showMessageBox(std::wstring(refusal));
        return false;
    }
    return engine->start(session, previewStart);
}

void MTEventSearchSessionStore::setSearchPreviewTime(std::int64_t time)
{
    if (!m_current)
        return;
    // std::clamp needs its lower bound not above the upper one. With time0 = 100 and time1 = 50,
    // time1 becomes 100 and the preview time can only be 100.
    if (m_current->time1 < m_current->time0)
        m_current->time1 = m_current->time0;
    m_current->previewTime = std::clamp(time, m_current->time0, m_current->time1);
    m_current->modified = true;
}

MTEventSearchROI* MTEventSearchSessionStore::findOrAddSearchRoi(const std::shared_ptr<UIShapeDrawer>& shape, bool add)
{
    return m_current ? m_current->findOrAddRoi(shape, add) : nullptr;
}

void MTEventSearchSessionStore::removeSearchRoi(const std::shared_ptr<UIShapeDrawer>& shape)
{
    if (m_current)
        m_current->removeRoi(shape);
}

void MTEventSearchSessionStore::backupSearchFilter()
{
    if (!m_current)
        return;
    m_filterCopy.active = m_current->filterActive;
    m_filterCopy.useMinDuration = m_current->useMinDuration;
    m_filterCopy.minDuration = m_current->minDuration;
    m_filterCopy.useChosenRegions = m_current->useChosenRegions;
    m_filterCopy.checked.clear();
    for (const auto& roi : m_current->regions)
        m_filterCopy.checked.push_back(roi->checked);
}

// Without an earlier backup the copy holds its defaults, which turn the filter off. Only the
// session's flags are written here; the engine's filter is not set again.
void MTEventSearchSessionStore::restoreSearchFilter()
{
    if (!m_current)
        return;
    m_current->filterActive = m_filterCopy.active;
    m_current->useMinDuration = m_filterCopy.useMinDuration;
    m_current->minDuration = m_filterCopy.minDuration;
    m_current->useChosenRegions = m_filterCopy.useChosenRegions;
    // Flags are matched by position, and the region count may have changed since the backup. With
    // two flags saved and three regions now, the third region keeps its own flag.
    const std::size_t n = std::min(m_filterCopy.checked.size(), m_current->regions.size());
    for (std::size_t i = 0; i < n; ++i)
        m_current->regions[i]->checked = m_filterCopy.checked[i];
}

void MTEventSearchSessionStore::applySearchFilter()
{
    if (m_current)
        m_current->filterActive = m_current->useMinDuration || m_current->useChosenRegions;
    MTEventSearchEngine* engine = this->engine();
    if (!engine)
        return;
    // Runs against whichever session is current when a record is tested.
    engine->results().setFilter([this](const MTEventSearchData& record) {
        // The shared pointer keeps the session alive for this test even if the UI thread selects
        // another one meanwhile. Without a session every record passes. The lambda holds this, so
        // the store must outlive its use by the engine.
        const auto session = currentSession();
        return !session || searchResultPassesFilter(*session, record);
    });
}

std::shared_ptr<MTEventSearchSession> MTEventSearchSessionStore::currentSession() const
{
    // The copy is made under the lock because setCurrent may be assigning the same pointer on
    // another thread.
    std::lock_guard lock(m_currentLock);
    return m_current;
}

bool MTEventSearchSessionStore::isSearchFilterActive() const
{
    return m_current && m_current->filterActive;
}
