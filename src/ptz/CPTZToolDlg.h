#pragma once
// The PTZ tool window of the live page: the pan/tilt pad and zoom bar over the preset table
// (docked), or one of the two with mode buttons (floating). Showing it starts the PTZ session
// and the joystick poll, hiding it ends both; it handles the session's WM_PTZ_RESULT notices.
#include "app/live/LiveHooks.h"
#include "platform/Joystick.h"
#include "ptz/CPTZAxisCtrl.h"
#include "ptz/CPTZPresetTable.h"
#include "ptz/PTZSession.h"
#include "ui/UIToolDialog.h"
#include "ui/UIWidgetButton.h"

#include <deque>
#include <functional>
#include <memory>

struct AppModules;
class CDlgMainLiveBase;
class CVideoDisplayCtrl;

class CPTZToolDlg : public UIToolDialog, public LivePtzTool, public CPTZPresetTableDelegate, public PTZAxisListener
{
public:
    static constexpr std::uint32_t kTimerJoystick = 1;
    static constexpr int kJoystickPollMs = 100;
    static constexpr int kDockedWidth = 198;

    CPTZToolDlg(UIDialog* owner, PTZSession& session, PTZPresetMngrList& list,
                std::unique_ptr<platform::Joystick> joystick);
    ~CPTZToolDlg() override;

    int OnCreate() override;
    void OnDestroy() override;
    void onToolShown() override;
    void onToolHidden() override;
    void onDockChanged(bool docked) override;
    void onWidgetClicked(UIWidget* widget) override;
    void onTimer(std::uint32_t id) override;
    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;
    void onPtzResult(int notice, platform::LParam lparam);
    void pollJoystick();
    void setPtzMode(bool ptz);

    // LivePtzTool
    bool openChannel(int channel) override;
    bool presetsTouched() const override { return presetTable && presetTable->presetsTouched; }
    void loadPresets() override { m_list.loadAll(); }
    void clearPresets() override { m_list.clear(); }
    void showDocked(const QRect& area) override;
    void hide() override;
    bool isShown() const override { return shown; }
    int dockedWidth() const override { return kDockedWidth; }

    // CPTZPresetTableDelegate
    void onTourEditorOpening() override;
    void onTourEditorClosed() override;

    // PTZAxisListener
    void onPanTilt(float x, float y) override { m_session.panTilt(x, y); }
    void onPanTiltStop() override;
    void onZoom(float value) override;
    void onManualMove() override;

    // Closes the PTZ control on the page (the close button, a refusal); the live page's by default.
    std::function<void()> closeControl;

    std::shared_ptr<CPTZTwoAxisCtrl> pad;
    std::shared_ptr<CPTZOneAxisCtrl> zoomBar;
    std::shared_ptr<CPTZPresetTable> presetTable;
    std::shared_ptr<UIWidgetButton> ptzModeButton, presetsModeButton, closeButton;
    bool ptzMode = true;
    bool busy = false;
    bool skipFirstJoystickPoll = false;
    bool joystickPresent = false;
    platform::JoystickState joystickInfo, previousJoystickInfo;
    std::uint32_t joystickCentreX = 0, joystickCentreY = 0;

private:
    void layoutForDocking(bool docked);
    // A preset load landed: a table opened before it takes its channel's manager.
    void onPresetsReplaced();
    PTZSession& m_session;
    PTZPresetMngrList& m_list;
    std::unique_ptr<platform::Joystick> m_joystick;
    int m_channel = -1;
    int m_listListener = 0;
    // Notices that change the presets wait while the tour editor holds them.
    std::deque<std::pair<int, platform::LParam>> m_held;
};

// Fills the module slot of the live page's PTZ control and installs the display's preset names.
void installPtz(AppModules& modules);
