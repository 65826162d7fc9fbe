#pragma once
// The live main window: the application's main window and the owner of the page list and the
// playback page. Here it is the frame with its configuration button and the way to the login
// dialog; the live page's layout, connection and display come with the live page itself, which
// fills in isConnected, connectServer and disconnectServer.
#include "app/shell/CDlgMain.h"
#include "platform/SingleInstance.h"

#include <functional>
#include <memory>
#include <optional>

class CRemoteAccount;

class CDlgMainLive : public CDlgMain
{
public:
    static constexpr int kIdConnectButton = 200;

    CDlgMainLive();
    ~CDlgMainLive() override;

    int OnCreate() override;
    void OnDestroy() override;
    void onWidgetClicked(UIWidget* widget) override;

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
    virtual void connectServer() { }
    // Ends the session; the reset that follows connects to nextAccount when it is set.
    virtual void disconnectServer() { }

    std::shared_ptr<CRemoteAccount> nextAccount;
    std::shared_ptr<UIWidgetButton> configButton;
    std::shared_ptr<UIWidgetButton> connectButton;
    std::unique_ptr<CDlgMain> ownedPlaybackPage;
    // Takes a connect-and-play record (data kind 0); unset until connect-and-play is built.
    std::function<void(const QByteArray& record)> connectAndPlayHandler;

private:
    bool m_loginOpen = false;
    bool m_settingsOpen = false;
};
