/*
 * Runs the live main window, which holds the page list and owns the playback page. OnCreate
 * registers the window, adds the configuration and connect buttons and makes the playback page;
 * clicks then lead to the settings popover or the login dialog, and a login that ends with OK goes
 * on to connectServer. The playback page is kept in an owning pointer and also as raw pointers
 * elsewhere, so teardown has to follow an order.
 */
#include "app/shell/CDlgMainLive.h"

#include "app/shell/CAppContext.h"
#include "app/shell/CClientProfile.h"
#include "app/shell/CRemoteLoginDlg.h"
#include "app/shell/ClientSettingsPopover.h"
#include "app/shell/ShellHooks.h"
#include "core/CFLanguage.h"
#include "server/CSetupData.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/theme/UIResourceManager.h"

CDlgMainLive::CDlgMainLive()
    : CDlgMain(nullptr)
{
}

CDlgMainLive::~CDlgMainLive()
{
    // Cleared only while it still points here, so another window's registration survives.
    if (liveMainWindow == this)
        liveMainWindow = nullptr;
    ownedPlaybackPage.reset();
}

int CDlgMainLive::OnCreate()
{
    liveMainWindow = this;
    shownMainPage = this;
    if (CDlgMain::OnCreate() == -1)
        return -1;
    // This window comes first in the list; createPlaybackPage appends its page behind it.
    pages.push_back(this);
    const float s = scale;
    setDefaultButtonTextColors("TC_TOPUTIL", "");
    configButton = makeUtilityButton("MainMenuConfigTooltip", "ICON_SETUP");
    utilityBar->addChild(configButton, true, eventLogButton);

    // The way to the login dialog until the live page lays out its own buttons.
    setDefaultButtonTextColors("TC_PLAIN_BTN", "");
    // Sizes are in unscaled units: at scale 1.5 the button is 180 by 42, placed 18 from the left
    // and 18 below the title.
    connectButton = makeWidgetAt<UIWidgetButton>(this, kIdConnectButton, UIConstraint::fixed(12 * s),
        UIConstraint::fixed(titleHeight + 12 * s), UIConstraint::fixed(120 * s), UIConstraint::fixed(28 * s));
    connectButton->setTextStyle("FBOX_PLAIN_BTN", CFLanguage::instance().textByKey("LiveConnectTitle"),
        "LiveConnectTitle", RES->defaultFont());
    addChild(connectButton);
    refitTitleRow();
    createPlaybackPage();
    return 0;
}

void CDlgMainLive::OnDestroy()
{
    ownedPlaybackPage.reset();
    playbackPage = nullptr;
    CDlgMain::OnDestroy();
}

bool CDlgMainLive::isConnected() const
{
    return CSetupData::connected();
}

void CDlgMainLive::createPlaybackPage()
{
    // A second call does nothing while a page exists.
    if (playbackPage || !shellHooks().playbackPageFactory)
        return;
    ownedPlaybackPage
        = shellHooks().playbackPageFactory(CSetupData::current()->base.playVideoDialogType, this);
    if (!ownedPlaybackPage)
        return;
    ownedPlaybackPage->Create();
    // The qualified call bypasses virtual dispatch, so no override of setVisible runs for a page
    // that is only being prepared.
    ownedPlaybackPage->platform::Window::setVisible(false);
    playbackPage = ownedPlaybackPage.get();
    pages.push_back(playbackPage);
}

void CDlgMainLive::closeMainWindow()
{
    // The page list and shownMainPage hold raw pointers to the page, so both let go of it before
    // it is destroyed.
    if (ownedPlaybackPage) {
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
    // DoModal keeps handling events, so the flag stops a second dialog from opening over the
    // first.
    if (isConnected() || m_loginOpen)
        return;
    m_loginOpen = true;
    int result = 0;
    {
        CRemoteLoginDlg dialog(this);
        result = dialog.DoModal();
    }
    m_loginOpen = false;
    // Needed after a cancel too, because cancelling clears the current account.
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

void CDlgMainLive::onWidgetClicked(UIWidget* widget)
{
    if (widget == configButton.get()) {
        configButton->hoverState = -1;
        openClientSettings();
        return;
    }
    if (widget == connectButton.get()) {
        connectButton->hoverState = -1;
        openLoginDialog();
        return;
    }
    CDlgMain::onWidgetClicked(widget);
}

void CDlgMainLive::onInstanceRequest(const std::optional<platform::SingleInstance::Request>& request)
{
    // The running window comes to the front for every later start.
    CDlgMain* page = shownMainPage ? shownMainPage : this;
    if (page->isMinimized())
        page->showNormal();
    page->raise();
    page->activateWindow();
    if (request && request->kind == 0 && connectAndPlayHandler)
        connectAndPlayHandler(request->record);
}
