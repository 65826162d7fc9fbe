#pragma once
// Windows of the shell for its tests: a live window that records what the frame asks of the live
// page, a playback page that records the operations, a search engine whose busy flag the test
// sets, and the theme at a chosen scale and title height.
#include "AppTestSupport.h"

#include "app/shell/CAppContext.h"
#include "app/live/CDlgMainLive.h"
#include "app/shell/ShellHooks.h"
#include "core/CFLanguage.h"
#include "server/CSetupData.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace zyntest
{

// Moves the pointer onto the widget's centre and clicks there.
inline void clickWidget(QWidget* widget)
{
    const QPoint centre = widget->rect().center();
    setCursorPos(widget->mapToGlobal(centre));
    mouseMove(widget, centre - QPoint(2, 0));
    mouseMove(widget, centre);
    mouseClick(widget, centre);
}

class RecordingLiveWindow : public CDlgMainLive
{
public:
    bool connected = false;
    int titleHeightOverride = 0; // the theme's when 0
    std::vector<std::string> calls;
    bool isConnected() const override { return connected; }
    int titleHeightSetting() const override
    {
        return titleHeightOverride > 0 ? titleHeightOverride : CDlgMainLive::titleHeightSetting();
    }
    void connectServer() override { calls.push_back("connect"); }
    void disconnectServer() override { calls.push_back("disconnect"); }
};

class RecordingPlaybackPage : public CDlgMain, public PlaybackPageOperations
{
public:
    explicit RecordingPlaybackPage(QWidget* parent)
        : CDlgMain(parent)
    {
    }
    PlaybackPageOperations* playbackOperations() override { return this; }
    void stopPlayback() override { calls.push_back("stop"); }
    void resetForServer() override { calls.push_back("reset"); }
    void playChannelAt(std::int64_t, int) override { calls.push_back("play"); }
    void setPendingEvent(const MTEventItem&) override { calls.push_back("event"); }
    std::vector<std::string> calls;
};

class FakeSearchEngine : public AppSearchEngine
{
public:
    static inline bool busy = false;
    static inline int shutdowns = 0;
    bool isBusy() const override { return busy; }
    int progressPercent() const override { return 0; }
    void shutdown() override { ++shutdowns; }
};

// The shell's windows over a profile of their own, no modules, nothing connected.
class ShellWindowTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        CAppContext::teardown();
        CSetupData::setConnected(false);
        FakeSearchEngine::busy = false;
        setScreenInfoForTesting(&m_screen);
    }
    // The application context with a fake search engine (busy as FakeSearchEngine::busy says).
    static void startSearchEngine()
    {
        AppModules modules;
        modules.searchEngineFactory = [] { return std::make_unique<FakeSearchEngine>(); };
        CAppContext::start(modules);
    }
    void TearDown() override
    {
        setScreenInfoForTesting(nullptr);
        CAppContext::teardown();
        CSetupData::setConnected(false);
        loadShellTheme(1.0f);
        ShellTest::TearDown();
    }
    ScreenInfo m_screen { QSize(1920, 1080), 96 };

    std::shared_ptr<CRemoteAccount> addAccount(const std::wstring& title, const std::wstring& host)
    {
        auto account = std::make_shared<CRemoteAccount>();
        account->title = title;
        account->host = host;
        account->port = 3300;
        clientProfile().accounts.push_back(account);
        return account;
    }
};

} // namespace zyntest
