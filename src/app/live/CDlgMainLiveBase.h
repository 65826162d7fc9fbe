#pragma once
// The live page without its server session: channel lists at the left, the video display in
// the middle, room for a docked tool window at the right, the layout bar and the status line
// at the bottom. It keeps the layout state (layout code, page, single view, grouped mode),
// pages by hand and automatically, and shows and hides the PTZ and event tool windows.
#include "app/AppModules.h"
#include "app/shell/CDlgMain.h"
#include "video/display/CVideoDisplayCtrl.h"

#include <array>
#include <cstdint>
#include <memory>

class CStatusDisplayControl;
class UIWidgetButton;
class UIWidgetButtonResizable;
class UIDialogLayoutAdjustHandle;
class UIWidgetContainer;
class UIWidgetHStack;
class UIWidgetVStack;

class CDlgMainLiveBase : public CDlgMain,
                         public CVideoDisplayCtrlDelegate,
                         public LiveChannelListEvents,
                         public MTEventToolDlgDelegate,
                         public MTEventTableDelegate
{
public:
    static constexpr int kIdFirstLayoutButton = 100; // layout code n has id 99 + n
    static constexpr int kIdPrevPage = 118;
    static constexpr int kIdNextPage = 119;
    static constexpr int kIdAutoSwitch = 121;
    static constexpr int kIdPlainList = 150;
    static constexpr int kIdGroupedList = 151;
    static constexpr int kIdConnect = 200;
    static constexpr int kIdDisconnect = 201;
    static constexpr int kIdDisplay = 300;
    static constexpr std::uint32_t kTimerToolShown = 99998;

    CDlgMainLiveBase();
    ~CDlgMainLiveBase() override;

    int OnCreate() override;
    void OnDestroy() override;
    void onBeginLayout() override;
    void onLayout(int width, int height) override;
    void onWidgetClicked(UIWidget* widget) override;
    void onDeactivatePage() override;
    void onActivatePage() override;

    virtual bool isChannelStreaming(int channel) { return (void)channel, false; }
    virtual bool syncVisibleChannels() { return true; }
    virtual void showNextAutoPage();
    // The layout state applied to the list and the display (the session does it while connected).
    virtual void refreshLayout() { }

    int slotCount() const;
    // Selects the button of the code (none when the code has no button).
    void selectLayoutButton(int code);
    void chooseLayout(int code);
    void stepPage(int d);
    void toggleAutoSwitch();
    void setGroupedMode(bool grouped);
    // The single view of a slot, or back to the saved layout.
    void toggleSingleView(int slot);

    void closePtzControl();
    void hideEventTool();
    void toggleEventTool();
    void openEventTool();

    CVideoDisplayCtrl* pageDisplay() override { return displayCtrl.get(); }

    // CVideoDisplayCtrlDelegate
    void onTileClicked(int slot) override;
    void onTileAction(int channel, int action) override;
    void onChannelHovered(int channel) override;
    void onGroupMemberHovered(int group, int member) override;
    // LiveChannelListEvents
    void onPageSelected(int layout, int pageStart) override;
    void onChannelToggled(int slot) override;
    void onGroupSelected(bool asEmap, int group, int member) override;
    // MTEventToolDlgDelegate
    void eventToolClosed(UIToolDialog* toolWindow) override;
    void playSearchResult(const SearchResultPlay*) override { }
    // MTEventTableDelegate
    void playEvent(const MTEventItem& record) override;
    void refreshEvents(const std::optional<MTEventItem>&) override { }
    bool eventToolShown() const;

    bool connected = false;
    bool minimizedInactive = false;
    std::int64_t lastPurgeTime = 0;
    // The modules plugged in, set before Create (the application hands its own).
    AppModules modules;
    std::unique_ptr<LivePtzTool> ptzTool;
    std::unique_ptr<LiveEventToolWindow> eventTool;
    bool eventToolOpen = false;
    std::unique_ptr<LiveChannelLists> channelLists;
    std::shared_ptr<CVideoDisplayCtrl> displayCtrl;
    std::shared_ptr<UIWidgetContainer> toolArea;
    std::shared_ptr<UIWidgetContainer> listArea;
    UIDialogLayoutAdjustHandle* listColumnHandle = nullptr; // owned by the dialog
    std::shared_ptr<UIWidgetHStack> layoutBar;
    std::shared_ptr<UIWidgetHStack> bottomBar;
    std::shared_ptr<CStatusDisplayControl> statusDisplay;
    std::shared_ptr<UIWidgetButton> plainListButton, groupedListButton;
    bool groupedMode = false;
    std::array<std::shared_ptr<UIWidgetButton>, 10> layoutButtons;
    UIWidgetButton* selectedLayoutButton = nullptr;
    std::shared_ptr<UIWidgetButton> prevPageButton, nextPageButton, autoSwitchButton;
    std::shared_ptr<UIWidgetButtonResizable> connectButton, disconnectButton;
    // Before the first connection the page shows layout 2, like its lit button and every reset.
    int layoutCode = 2, savedLayoutCode = 2, plainLayoutCode = 2, plainSavedLayoutCode = 2;
    int pageStart = 0, savedPageStart = 0, plainPageStart = 0, plainSavedPageStart = 0;
    bool autoSwitchOn = false;
    bool pageInactive = false;
    std::int64_t nextAutoSwitchTime = 0;
    int autoSwitchInterval = 2;

protected:
    void changeEvent(QEvent* event) override;
    void onTimer(std::uint32_t id) override;
    // The display follows the layout state (no group).
    void applyLayoutToDisplay(bool animated);
    void relayPage();
};

// Seconds since 1970; tests replace it.
std::int64_t liveNow();
void setLiveNowForTesting(std::int64_t (*clock)());
