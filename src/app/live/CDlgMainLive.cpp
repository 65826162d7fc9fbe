/*
 * Runs the live window from creation to closing, and with it the playback page that a factory
 * makes on top of it. Creation enters both pages in the shared page list, the live page first.
 * Closing works backwards: nested dialogs end, the playback page leaves the list and is destroyed,
 * and then this window's own loop ends. The login and settings dialogs block here while events
 * keep flowing, so a flag guards each against being opened twice.
 */
#include "app/live/CDlgMainLive.h"

#include "app/live/ConnectAndPlay.h"

#include "app/shell/CAppContext.h"
#include "app/shell/CClientProfile.h"
#include "app/shell/CRemoteLoginDlg.h"
#include "app/shell/ClientSettingsPopover.h"
#include "core/CFLanguage.h"
#include "server/CSetupData.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/theme/UIResourceManager.h"

CDlgMainLive::CDlgMainLive()
    : receivers(nullptr)
{
    // A record that does not decode gives no request and is dropped without a message.
    connectAndPlayHandler = [this](const QByteArray& record) {
        if (const auto request = live::requestFromRecord(record))
            connectAndPlay(request->title, request->host, request->port, request->userId, request->password,
                request->channel);
    };
}

CDlgMainLive::~CDlgMainLive()
{
    if (liveMainWindow == this)
        liveMainWindow = nullptr;
    // The destructor body runs before the members are destroyed, so the playback page goes while
    // everything it may still reach in this window exists. Its workers are detached first.
    if (ownedPlaybackPage)
        ownedPlaybackPage->detachWorkers();
    ownedPlaybackPage.reset();
}

int CDlgMainLive::OnCreate()
{
    // Both pointers are set before the base builds its widgets, so code that runs during creation
    // already finds this window.
    liveMainWindow = this;
    shownMainPage = this;
    if (CDlgMainLiveBase::OnCreate() == -1)
        return -1;
    pages.push_back(this);
    setDefaultButtonTextColors("TC_TOPUTIL", "");
    configButton = makeUtilityButton("MainMenuConfigTooltip", "ICON_SETUP");
    utilityBar->addChild(configButton, true, eventLogButton);
    refitTitleRow();
    createPlaybackPage();
    // Without a playback module the Playback button has nothing to show.
    videoButton->setVisible(playbackPage != nullptr);
    return 0;
}

void CDlgMainLive::createPlaybackPage()
{
    if (playbackPage || !modules.playbackPageFactory)
        return;
    ownedPlaybackPage = modules.playbackPageFactory(CSetupData::current()->base.playVideoDialogType, this);
    if (!ownedPlaybackPage)
        return;
    ownedPlaybackPage->Create();
    // The qualified call goes straight to the window's own version, past any override in the page.
    ownedPlaybackPage->platform::Window::setVisible(false);
    playbackPage = ownedPlaybackPage.get();
    pages.push_back(playbackPage);
}

void CDlgMainLive::closeMainWindow()
{
    // A dialog the playback page runs (an export) has its loop, and the page's own code, on the
    // stack: the loop ends first, and the page goes once that code has returned.
    if (ownedPlaybackPage && platform::Window::endModalLoopsWithin(ownedPlaybackPage.get(), this, [this] {
            closeMainWindow();
        }))
        return;
    if (ownedPlaybackPage) {
        // The page list and shownMainPage hold plain pointers, so both must let go of the page
        // before the reset destroys it.
        std::erase(pages, ownedPlaybackPage.get());
        if (shownMainPage == ownedPlaybackPage.get())
            shownMainPage = this;
        ownedPlaybackPage.reset();
        playbackPage = nullptr;
    }
    if (isInModalLoop())
        endModal(kIdOk);
    else
        platform::Window::setVisible(false);
}

void CDlgMainLive::openLoginDialog()
{
    if (isConnected() || m_loginOpen)
        return;
    m_loginOpen = true;
    int result = 0;
    {
        // The inner scope destroys the dialog before connectServer starts.
        CRemoteLoginDlg dialog(this);
        result = dialog.DoModal();
    }
    m_loginOpen = false;
    relayoutTitle();
    if (result == kIdOk)
        connectServer();
}

void CDlgMainLive::openClientSettings()
{
    if (m_settingsOpen)
        return;
    m_settingsOpen = true;
    runClientSettingsPopover(configButton.get(), CClientProfile::instance());
    m_settingsOpen = false;
}

void CDlgMainLive::onInstanceRequest(const std::optional<platform::SingleInstance::Request>& request)
{
    // The running window comes to the front for every later start.
    CDlgMain* page = shownMainPage ? shownMainPage : this;
    if (page->isMinimized())
        page->showNormal();
    page->raise();
    page->activateWindow();
    // This start's own command line came before any later start's request.
    if (request && hasTimer(kTimerCommandLine))
        onTimer(kTimerCommandLine);
    if (request && request->kind == live::kPlayRecordKind && connectAndPlayHandler)
        connectAndPlayHandler(request->record);
}
