#pragma once
// The live main window: the application's main window, the owner of the page list and the
// playback page, and the live page (CDlgMainLiveBase) with its session with one recording
// server. Its window part (configuration button, login dialog, later starts) is in
// CDlgMainLive.cpp, the session (connect, receivers, server status, events, connect-and-play) in
// CDlgMainLiveSession.cpp.
#include "app/live/CDlgMainLiveBase.h"
#include "platform/PowerEvents.h"
#include "platform/SingleInstance.h"
#include "server/MTEventCollectorDelegate.h"
#include "server/RemoteConnMngr.h"
#include "video/stream/MTStreamReceiverClientLive.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CRemoteAccount;

class CDlgMainLive : public CDlgMainLiveBase, public MTEventCollectorDelegate
{
public:
    static constexpr int kIdConnectButton = kIdConnect;
    // Timers of the live main window.
    static constexpr std::uint32_t kTimerTick = 100;
    static constexpr std::uint32_t kTimerAfterConnect = 101;
    static constexpr std::uint32_t kTimerReset = 105;
    static constexpr std::uint32_t kTimerAfterReset = 106;
    static constexpr std::uint32_t kTimerCommandLine = 107;
    static constexpr std::uint32_t kTimerOpenPlayback = 108;
    static constexpr std::uint32_t kTimerSyncRetry = 109;
    // Only when a benchmark asks (ZYN_FIRST_PICTURE_REPORT names a file): watches for the first
    // live picture drawn by the render pass (not only handed to it) and writes the milliseconds
    // since the process started into that file.
    static constexpr std::uint32_t kTimerFirstPicture = 110;
    static constexpr int kSyncRetries = 5;

    CDlgMainLive();
    ~CDlgMainLive() override;

    int OnCreate() override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    void onWidgetClicked(UIWidget* widget) override;
    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;
    void onDeactivatePage() override;
    void onActivatePage() override;

    // Makes the playback page through the registered factory (none registered: no page).
    void createPlaybackPage();
    // Closes the playback page, then ends this window's modal loop (the program ends).
    void closeMainWindow();
    // The configuration button's popover.
    void openClientSettings();
    // The connect button: the login dialog, then connectServer when it ends with OK.
    void openLoginDialog();
    // A later start handed over its request (or nothing): come to the front, then take it.
    void onInstanceRequest(const std::optional<platform::SingleInstance::Request>& request);

    virtual bool isConnected() const;
    // Connects to the current account.
    virtual void connectServer();
    // Ends the session; the reset that follows connects to nextAccount when it is set.
    virtual void disconnectServer();

    // The live page's session operations.
    bool isChannelStreaming(int channel) override;
    bool syncVisibleChannels() override;
    void showNextAutoPage() override;
    void refreshLayout() override;
    void onTileClicked(int slot) override;
    void onFullFrameRequested(int channel) override;
    void onPageSelected(int layout, int pageStart) override;
    void chooseLayoutAndRefresh(int code);

    // Server status (0x7EA), the event feed (reader thread) and the power events.
    void onServerStatus(int code, int status);
    void collectEvent(const MTEventItem* item, bool refresh) override;
    void onPowerEvent();

    // Connect-and-play (command line, a later start's record).
    void connectAndPlay(const std::wstring& title, const std::wstring& host, int port,
        const std::wstring& userId, const std::wstring& password, int channel);
    void runRequest();
    void openRequestedPlayback();

    RemoteConnMngr connMngr;
    std::vector<std::uint8_t> serverTimeZoneBlock;
    MTStreamReceiverClientLive receivers;
    int syncRetryCount = 0;
    std::shared_ptr<CRemoteAccount> requestAccount;
    std::wstring requestTitle, requestHost, requestUser, requestPassword;
    int requestPort = 0, requestChannel = 0;
    bool requestAfterReset = false;
    bool requestFromCommandLine = false;
    std::shared_ptr<CRemoteAccount> nextAccount;
    std::shared_ptr<UIWidgetButton> configButton;
    std::unique_ptr<CDlgMain> ownedPlaybackPage;
    // Takes a connect-and-play record (data kind 0).
    std::function<void(const QByteArray& record)> connectAndPlayHandler;
    // The process's arguments (the command-line request reads them).
    std::vector<std::wstring> arguments;

protected:
    void onTimer(std::uint32_t id) override;

private:
    std::unique_ptr<platform::PowerEvents> m_powerEvents;
    // The teardown shared by a lost event connection, a power event and the disconnect button.
    void endSession();

    bool m_loginOpen = false;
    bool m_settingsOpen = false;
    // What the event reader leaves for the UI thread, taken by one job at most: a flood of
    // pushes and alarms queues nothing more.
    std::atomic<bool> m_alarmPending { false };
    std::atomic<bool> m_openEventsPending { false };
    std::atomic<bool> m_eventJobPending { false };
    void postEventJob();
};
