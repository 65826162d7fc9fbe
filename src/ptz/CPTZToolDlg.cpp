/*
 * This window turns input from the pad, the zoom bar and a joystick into camera commands and feeds
 * the server's answers back into the preset table. Commands are posted to the session's queue,
 * followed by a wake; answers come back as window messages that onMessage hands to onPtzResult.
 * The session's thread is started when the window is created, while the session itself starts and
 * ends with showing and hiding. While the tour editor is open, busy blocks input, and notices that
 * would change the presets wait in m_held until it closes.
 */
#include "ptz/CPTZToolDlg.h"

#include "app/AppModules.h"
#include "app/live/CDlgMainLiveBase.h"
#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "ptz/CPTZPresetEditDlg.h"
#include "ptz/PTZPresetTourEditDlg.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "ui/UIWidgetFactory.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr float kDeadZone = 0.1f;

std::wstring text(const char* key) { return CFLanguage::instance().textByKey(key); }

// A stick offset as -1..1 of its half range, 0 inside the dead zone.
float axisValue(std::uint32_t position, std::uint32_t centre)
{
    // Computed in double because the unsigned difference would wrap for positions below the
    // centre, which must not be 0. With centre 32767, position 16383 gives about -0.5, and 34000
    // gives about 0.04, which the dead zone makes 0.
    float v = float((double(position) - double(centre)) / double(centre));
    if (std::fabs(v) < kDeadZone)
        v = 0.0f;
    // The upper end can slightly exceed 1: position 65535 with centre 32767 gives 32768 / 32767.
    return std::clamp(v, -1.0f, 1.0f);
}
} // namespace

CPTZToolDlg::CPTZToolDlg(UIDialog* owner, PTZSession& session, PTZPresetMngrList& list,
                         std::unique_ptr<platform::Joystick> joystick)
    : UIToolDialog(owner)
    , m_session(session)
    , m_list(list)
    , m_joystick(std::move(joystick))
{
    title = text("PTZDialogTitle");
    titleLeft = 10 * RES->scale();
}

CPTZToolDlg::~CPTZToolDlg()
{
    // Still set only if OnDestroy did not run after the registration. The callback captures this,
    // so it must not outlive the window.
    if (m_listListener)
        m_list.removeReplacedListener(m_listListener);
}

int CPTZToolDlg::OnCreate()
{
    if (UIToolDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    dialogWidth = int(198 * s);
    dialogHeight = int(178 * s);
    setDefaultButtonTextColors("TC_CHOICEDLG_BTN", "");
    auto modeButton = [&](float left, const char* key) {
        auto b = makeWidgetAt<UIWidgetButton>(this, 0, UIConstraint::fixed(left * s), UIConstraint(1.0, -34 * s),
                                             UIConstraint::fixed(89 * s), UIConstraint::fixed(24 * s));
        b->setTextStyle("FBOX_CHOICEDLG_BTN", text(key), key, RES->defaultFont());
        // Hidden until layoutForDocking decides; the two buttons are for the floating window only.
        b->setVisible(false);
        addChild(b);
        return b;
    };
    ptzModeButton = modeButton(10, "PTZModeButtonPTZ");
    presetsModeButton = modeButton(99, "PTZModeButtonPresets");
    ptzModeButton->setSelected(true);
    closeButton = makeWidgetAt<UIWidgetButton>(this, 0, UIConstraint(1.0, -32 * s), UIConstraint::fixed(4 * s),
                                               UIConstraint::fixed(22 * s), UIConstraint::fixed(22 * s));
    closeButton->setIconStyle("FBOX_SUBDLG_BTN", "ICON_WIN_CLOSE", 1.0f);
    addChild(closeButton);
    pad = makeWidgetAt<CPTZTwoAxisCtrl>(this, 0, UIConstraint::fixed(10 * s), UIConstraint::fixed(40 * s),
                                        UIConstraint::fixed(180 * s), UIConstraint::fixed(180 * s));
    pad->listener = this;
    addChild(pad);
    zoomBar = makeWidgetAt<CPTZOneAxisCtrl>(this, 0, UIConstraint::fixed(10 * s), UIConstraint::fixed(230 * s),
                                            UIConstraint::fixed(180 * s), UIConstraint::fixed(30 * s));
    zoomBar->listener = this;
    addChild(zoomBar);
    presetTable = std::make_shared<CPTZPresetTable>(m_session);
    presetTable->createAt(this, 0, UIConstraint::fixed(10 * s), UIConstraint::fixed(270 * s),
                          UIConstraint::fixed(180 * s), UIConstraint(1.0, -290 * s));
    presetTable->delegate = this;
    // The dialog lives on this lambda's stack and cancelRunningEdit refers to it, so the callback
    // exists only while DoModal runs and is cleared before the dialog goes out of scope.
    presetTable->editRunner = [this](CPTZPresetTable& table, int& number, std::wstring& title, QPoint anchor) {
        CPTZPresetEditDlg dialog(number, title, m_session, &table, anchor);
        table.cancelRunningEdit = [&dialog] { dialog.OnCancel(); };
        const bool ok = dialog.DoModal() == kIdOk;
        table.cancelRunningEdit = nullptr;
        return ok;
    };
    presetTable->tourRunner = [this](CPTZPresetTable& table, PTZPresetMngr& manager) {
        // Centred on the main window: the tool window is too narrow to centre it on.
        PTZPresetTourEditDlg editor(owner ? owner->window() : table.window(), manager);
        editor.DoModal();
    };
    addChild(presetTable);
    floatConstraints.set({}, {}, UIConstraint::fixed(200 * s), UIConstraint::fixed(560 * s));
    // The target is set before the thread starts, so the thread knows from the beginning where its
    // results go.
    m_session.setTargetWindow(handle());
    m_session.startThread();
    // A nonzero id means already registered, so creating the window again does not add a second
    // listener.
    if (!m_listListener)
        m_listListener = m_list.addReplacedListener([this] { onPresetsReplaced(); });
    // A handler that was set beforehand is kept. If the owner is not a live page, closeControl
    // stays empty, and its callers check for that.
    if (!closeControl)
        if (auto* page = dynamic_cast<CDlgMainLiveBase*>(owner.data()))
            closeControl = [page] { page->closePtzControl(); };
    return 0;
}

void CPTZToolDlg::OnDestroy()
{
    // The id is zeroed in the same step, so the destructor does not remove the listener again.
    if (m_listListener)
        m_list.removeReplacedListener(std::exchange(m_listListener, 0));
    m_session.requestStop();
    UIToolDialog::OnDestroy();
}

// All checks come before the first change, so a false return leaves the previous channel, manager
// and rows in place. A channel without a PTZ protocol is refused too.
bool CPTZToolDlg::openChannel(int channel)
{
    const auto setup = CSetupData::current();
    // The header's channel byte cannot name a channel above 255: no PTZ rather than another camera.
    if (channel < 0 || channel > kPtzMaxChannel || channel >= int(setup->channels.size()) ||
        !setup->channels[std::size_t(channel)] || setup->channels[std::size_t(channel)]->ptzProtocol == 0)
        return false;
    m_channel = channel;
    m_session.setChannel(channel);
    // This may set a null manager when the list has none for the channel yet; onPresetsReplaced
    // then supplies it later.
    presetTable->setManager(m_list.managerFor(channel));
    presetTable->presetsTouched = false;
    presetTable->reloadRows();
    return true;
}

void CPTZToolDlg::onPresetsReplaced()
{
    // Only fills a gap: a table that already has a manager keeps it, and before openChannel has
    // succeeded there is no channel to ask for.
    if (!presetTable || presetTable->manager || m_channel < 0)
        return;
    auto manager = m_list.managerFor(m_channel);
    if (!manager)
        return;
    presetTable->setManager(std::move(manager));
    presetTable->reloadRows();
}

void CPTZToolDlg::showDocked(const QRect& area)
{
    if (!shown)
        showTool(true);
    // With an empty area or no owner the earlier geometry stays, but the controls are still laid
    // out below.
    if (docked && area.width() > 0 && area.height() > 0 && owner) {
        dockConstraints.set(UIConstraint::fixed(float(area.left())), UIConstraint::fixed(float(area.top())),
                            UIConstraint::fixed(float(area.width())), UIConstraint::fixed(float(area.height())));
        fitToOwner(owner->width(), owner->height());
    }
    layoutForDocking(docked);
}

void CPTZToolDlg::hide()
{
    if (shown)
        showTool(false);
}

void CPTZToolDlg::onToolShown()
{
    // Decided afresh at each showing, so a joystick connected or removed in between is noticed.
    joystickPresent = false;
    platform::JoystickCaps caps;
    if (m_joystick && m_joystick->caps(caps) && caps.xMax > caps.xMin && caps.yMax > caps.yMin) {
        // Integer division: a range of 0 to 65535 gives 32767, while 0 to 1 gives 0 and so counts
        // as no joystick.
        joystickCentreX = (caps.xMax - caps.xMin) / 2;
        joystickCentreY = (caps.yMax - caps.yMin) / 2;
        // An empty range gives no centre to divide by: no joystick then.
        joystickPresent = joystickCentreX > 0 && joystickCentreY > 0;
    }
    if (joystickPresent) {
        // The first poll only records where the stick rests, so a stick that is off centre does
        // not move the camera as soon as the window opens.
        skipFirstJoystickPoll = true;
        setTimer(kTimerJoystick, kJoystickPollMs);
    }
    m_session.startSession();
}

void CPTZToolDlg::onToolHidden()
{
    if (presetTable->editMode)
        presetTable->leaveEditMode();
    // A modal edit dialog may still be running above this window; it is ended as if cancelled, so
    // its changes are dropped.
    presetTable->cancelEditDialog();
    if (joystickPresent)
        killTimer(kTimerJoystick);
    // Also a session still starting: no hidden window holds the camera.
    m_session.endSession();
}

void CPTZToolDlg::layoutForDocking(bool isDocked)
{
    const float s = RES->scale();
    ptzModeButton->setVisible(!isDocked);
    presetsModeButton->setVisible(!isDocked);
    // Docked, the window has room for everything. Floating, it shows either the pad and zoom bar
    // or the preset table, depending on ptzMode.
    pad->setVisible(isDocked || ptzMode);
    zoomBar->setVisible(isDocked || ptzMode);
    presetTable->setVisible(isDocked || !ptzMode);
    // The height is the window's height less a fixed part. At a height of 560 and scale 1, docked
    // gives 270 + 270 = 540, leaving 20 below; floating gives 40 + 480 = 520, just above the mode
    // buttons at 526.
    if (isDocked)
        presetTable->setConstraints(UIConstraint::fixed(10 * s), UIConstraint::fixed(270 * s),
                                    UIConstraint::fixed(180 * s), UIConstraint(1.0, -290 * s));
    else
        presetTable->setConstraints(UIConstraint::fixed(10 * s), UIConstraint::fixed(40 * s),
                                    UIConstraint::fixed(180 * s), UIConstraint(1.0, -80 * s));
    layoutClientArea();
    update();
}

void CPTZToolDlg::onDockChanged(bool isDocked) { layoutForDocking(isDocked); }

void CPTZToolDlg::setPtzMode(bool ptz)
{
    // The mode is remembered while docked as well, though it shows only once the window floats.
    ptzMode = ptz;
    ptzModeButton->setSelected(ptz);
    presetsModeButton->setSelected(!ptz);
    layoutForDocking(docked);
}

void CPTZToolDlg::onWidgetClicked(UIWidget* widget)
{
    // Clicks are ignored while the tour editor runs, the close button included.
    if (busy)
        return;
    if (widget == closeButton.get()) {
        if (closeControl)
            closeControl();
    } else if (widget == ptzModeButton.get()) {
        setPtzMode(true);
    } else if (widget == presetsModeButton.get()) {
        setPtzMode(false);
    } else {
        UIToolDialog::onWidgetClicked(widget);
    }
}

void CPTZToolDlg::onTimer(std::uint32_t id)
{
    // Only the polling pauses while busy; the base class still gets its timers.
    if (id == kTimerJoystick && !busy)
        pollJoystick();
    UIToolDialog::onTimer(id);
}

void CPTZToolDlg::pollJoystick()
{
    // A failed read keeps the previous state, so the next good one is compared with the last known
    // position.
    if (!m_joystick || !m_joystick->read(joystickInfo))
        return;
    if (skipFirstJoystickPoll) {
        skipFirstJoystickPoll = false;
    } else {
        // Commands go out only on a change, so a stick held still posts nothing more. Letting it
        // go is a change too and yields 0, 0.
        if (joystickInfo.x != previousJoystickInfo.x || joystickInfo.y != previousJoystickInfo.y) {
            const float x = axisValue(joystickInfo.x, joystickCentreX);
            // Forward gives a positive y here, a negative tilt on the wire: the stick's sense.
            const float y = -axisValue(joystickInfo.y, joystickCentreY);
            onPanTilt(x, y);
        }
        // The whole button mask is compared: 1 alone zooms with 1, 2 alone with -1, and both
        // together (3) or none stop the zoom.
        if (joystickInfo.buttons != previousJoystickInfo.buttons)
            onZoom(joystickInfo.buttons == 1u ? 1.0f : joystickInfo.buttons == 2u ? -1.0f : 0.0f);
    }
    // Also done on the skipped first poll, which gives the second one something to compare with.
    previousJoystickInfo = joystickInfo;
}

void CPTZToolDlg::onPanTiltStop()
{
    if (!m_session.isActive())
        return;
    // Posted before the wake, so the woken thread finds the command in the queue. Without an
    // active session the stop is dropped, not kept for later.
    m_session.queue().post(PTZ_CMD_PAN_TILT, 0, 0);
    m_session.wake();
}

void CPTZToolDlg::onZoom(float value)
{
    if (!m_session.isActive())
        return;
    const PTZCommand c = PTZSession::zoomCommand(value);
    m_session.queue().post(c.code, c.p1, c.p2);
    m_session.wake();
}

void CPTZToolDlg::onManualMove()
{
    auto& m = presetTable->manager;
    // -1 means no preset is current. The check saves rebuilding the table at each step of a drag,
    // as only the first one finds a mark to clear.
    if (m && m->current != -1) {
        m->current = -1;
        presetTable->reloadRows();
    }
}

platform::LParam CPTZToolDlg::onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    if (id == platform::kMsgPtzResult) {
        onPtzResult(int(wparam), lparam);
        return 0;
    }
    return UIToolDialog::onMessage(id, wparam, lparam);
}

void CPTZToolDlg::onPtzResult(int notice, platform::LParam lparam)
{
    const bool changesPresets =
        notice == PTZ_NOTICE_PRESET_LIST || notice == PTZ_NOTICE_DONE || notice == PTZ_NOTICE_PRESET_TEXT;
    // The tour editor works on the same manager these notices would change, so they are kept in
    // order of arrival. Refusals and current-preset notices are handled even while busy.
    if (busy && changesPresets) {
        m_held.emplace_back(notice, lparam);
        return;
    }
    if (notice == PTZ_NOTICE_REFUSED) {
        // The text is fetched before the control closes, and the box comes last; with no payload
        // the session's standard message is shown.
        const auto payload = m_session.takeNotice(lparam);
        if (closeControl)
            closeControl();
        if (auto sink = messageBoxSink())
            sink->show(payload ? payload->text : PTZSession::noAnswerMessage(), kMessageBoxOk);
        return;
    }
    if (notice == PTZ_NOTICE_CURRENT_PRESET) {
        if (presetTable->manager) {
            // Here lparam is the preset's index itself, not a key to a stored payload.
            presetTable->manager->current = int(lparam);
            presetTable->reloadRows();
        }
        return;
    }
    if (!changesPresets)
        return;
    // Taken before the manager is checked, so the notice is collected from the session even when
    // there is no table to apply it to.
    const auto payload = m_session.takeNotice(lparam);
    auto& m = presetTable->manager;
    if (!payload || !m)
        return;
    if (notice == PTZ_NOTICE_PRESET_LIST)
        m->parsePresetList(payload->text);
    else if (notice == PTZ_NOTICE_PRESET_TEXT)
        m->parseText(payload->text);
    else
        presetTable->applyConfirmed(payload->confirmedCode);
    presetTable->reloadRows();
}

void CPTZToolDlg::onTourEditorOpening()
{
    // Set before the editor runs its own message loop, during which timers and results still
    // arrive here.
    busy = true;
    pad->inputEnabled = false;
    zoomBar->inputEnabled = false;
}

void CPTZToolDlg::onTourEditorClosed()
{
    // Must be cleared before the loop, or onPtzResult would put each preset notice straight back
    // into m_held.
    busy = false;
    pad->inputEnabled = true;
    zoomBar->inputEnabled = true;
    while (!m_held.empty() && !busy) {
        // The binding holds a copy, so the entry can be removed before it is handled and a nested
        // call does not meet it again.
        const auto [notice, lparam] = m_held.front();
        m_held.pop_front();
        onPtzResult(notice, lparam);
    }
}

void installPtz(AppModules& modules)
{
    DisplayPresetNames::install(PTZPresetMngrList::shared());
    modules.ptzToolFactory = [](QWidget* page, CVideoDisplayCtrl*) -> std::unique_ptr<LivePtzTool> {
        auto* owner = dynamic_cast<UIDialog*>(page);
        // A page that is not a UIDialog cannot host the tool and gets none.
        if (!owner)
            return nullptr;
        auto tool = std::make_unique<CPTZToolDlg>(owner, PTZSession::instance(), PTZPresetMngrList::instance(),
                                                  platform::Joystick::system());
        // The owner is given only a plain pointer; ownership goes to the caller with the returned
        // unique_ptr.
        owner->addSubDialog(tool.get());
        tool->Create();
        return tool;
    };
}
