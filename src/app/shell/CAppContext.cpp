/*
 * Keeps the application's one context and builds its services from the factories in the given
 * modules; a missing factory leaves its service null. Calling instance() before start() or after
 * teardown() creates a context without services, so start() has to come before the services are
 * needed.
 */
#include "app/shell/CAppContext.h"

#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"

namespace
{

std::unique_ptr<CAppContext>& contextSlot()
{
    static std::unique_ptr<CAppContext> context;
    return context;
}

} // namespace

CAppContext& CAppContext::instance()
{
    auto& slot = contextSlot();
    if (!slot)
        slot = std::make_unique<CAppContext>(AppModules {});
    return *slot;
}

void CAppContext::start(const AppModules& modules)
{
    // The old context goes first, so the services of two contexts never run side by side.
    teardown();
    contextSlot() = std::make_unique<CAppContext>(modules);
}

void CAppContext::teardown()
{
    contextSlot().reset();
}

CAppContext::CAppContext(const AppModules& hooks)
{
    if (hooks.searchEngineFactory)
        m_searchEngine = hooks.searchEngineFactory();
    if (hooks.calendarProviderFactory) {
        for (int i = 0; i < 2; ++i)
            m_calendarProviders[static_cast<std::size_t>(i)] = hooks.calendarProviderFactory(i);
    }
    if (hooks.searchSessionStoreFactory)
        m_sessions = hooks.searchSessionStoreFactory();
}

CAppContext::~CAppContext()
{
    // The engine's workers read the providers and sessions: they stop first.
    if (m_searchEngine)
        m_searchEngine->shutdown();
    m_searchEngine.reset();
    for (auto& provider : m_calendarProviders)
        provider.reset();
    calendarChannels.clear();
    m_sessions.reset();
}

AppCalendarProvider* CAppContext::calendarProvider(int index) const
{
    // Null for an index other than 0 or 1, and when no factory was given.
    return index == 0 || index == 1 ? m_calendarProviders[static_cast<std::size_t>(index)].get() : nullptr;
}

void showSearchStopMessage()
{
    showMessageBoxStyled(kMessageBoxOk, CFLanguage::instance().textByKey("SearchStopMessage"));
}

// True tells the caller to give up its action; the user has then already seen the message.
bool refuseWhileSearching()
{
    if (!CAppContext::instance().isSearchBusy())
        return false;
    showSearchStopMessage();
    return true;
}
