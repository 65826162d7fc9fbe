/*
 * Builds and runs the title bar common to the main pages and moves the user between those pages as
 * if they were one window. OnCreate() lays out the row from theme values, onWidgetClicked() sends
 * each click to a page switch, a window command or a popover, and refitTitleRow() corrects the
 * widths whenever the server label may have changed. The static page pointers tell which page is
 * shown and let one page reach the other. Static guards, shared by all pages, keep a popover from
 * being opened twice while its modal loop still delivers clicks.
 */
#include "app/shell/CDlgMain.h"

#include "app/live/CTitleLabelControl.h"
#include "app/shell/CAppContext.h"
#include "app/shell/CClientProfile.h"
#include "app/live/CDlgMainLive.h"
#include "app/shell/CRemoteLoginChangeDlg.h"
#include "app/shell/ShellHooks.h"
#include "app/shell/TitleRemoteLabel.h"
#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "server/CSetupData.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UILogo.h"
#include "ui/theme/UIResourceManager.h"
#include "video/audio/CVolumeControlDlg.h"
#include "video/display/CVideoDisplayAspectRatioCtrlDlg.h"
#include "video/display/CVideoDisplayCtrl.h"

#include <QGuiApplication>
#include <QScreen>

CDlgMainLive* CDlgMain::liveMainWindow = nullptr;
CDlgMain* CDlgMain::playbackPage = nullptr;
CDlgMain* CDlgMain::shownMainPage = nullptr;
bool TitleBarGuards::volume = false;
bool TitleBarGuards::aspectRatio = false;
bool TitleBarGuards::serverChange = false;

namespace
{

// Not owned: the caller's object must live until null is set again.
const ScreenInfo* screenForTesting = nullptr;

std::wstring languageText(const char* key)
{
    return CFLanguage::instance().textByKey(key);
}

} // namespace

ScreenInfo currentScreenInfo()
{
    if (screenForTesting)
        return *screenForTesting;
    // These values stand when Qt reports no primary screen, so callers can always compute a size.
    ScreenInfo info { QSize(1920, 1080), 96.0 };
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        info.size = screen->geometry().size();
        info.dpiX = screen->logicalDotsPerInchX();
    }
    return info;
}

void setScreenInfoForTesting(const ScreenInfo* info)
{
    screenForTesting = info;
}

// Each direction is limited by itself and the result is cut to whole pixels: a minimum of 1024 x
// 768 on a screen of the same size becomes 921 x 691, while on 1920 x 1080 it stays as it is.
QSize limitedMinimumSize(QSize minimum, QSize screen)
{
    return { std::min(minimum.width(), static_cast<int>(screen.width() * 0.9)),
        std::min(minimum.height(), static_cast<int>(screen.height() * 0.9)) };
}

// The height is what remains of the title below the button row, and the width follows from it at
// 100 to 24. A title height of 61 gives h = 24 and w = 100, so the left edge lies 103 scaled units
// before the right end. The heights are unscaled here; s is applied only in the returned
// constraints.
TitleLabelPlace tallTitleLabelPlace(int titleHeight, float s)
{
    const int h = titleHeight - 37;
    const int w = h * 100 / 24;
    return { { 1.0, -(w + 3) * s }, UIConstraint::fixed(34 * s), UIConstraint::fixed(w * s),
        UIConstraint::fixed(h * s) };
}

CDlgMain::CDlgMain(QWidget* parentWindow)
    : UIDialog(kTemplateId, parentWindow)
{
}

// Clears a static pointer only if it names this page, so destroying one page does not make the
// others forget which page is shown.
CDlgMain::~CDlgMain()
{
    if (shownMainPage == this)
        shownMainPage = nullptr;
    if (playbackPage == this)
        playbackPage = nullptr;
}

// Uses the member scale, so OnCreate() must have set it before the first call. The button gets id
// 0, since clicks are told apart by widget pointer, and the caller has to add it to a bar.
std::shared_ptr<UIWidgetButton> CDlgMain::makeUtilityButton(const char* tooltipKey, const char* icon)
{
    const float s = scale;
    auto button
        = makeWidget<UIWidgetButton>(this, 0, UIConstraint::fixed(24 * s), UIConstraint::fixed(24 * s));
    button->setIconStyle("FBOX_TOPUTIL", icon, 1.0f);
    button->setToolTip(languageText(tooltipKey));
    return button;
}

int CDlgMain::titleHeightSetting() const
{
    return RES->intValue("DLG_MAIN_TITLE_HEIGHT", kCompactTitleHeight);
}

int CDlgMain::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    scale = RES->scale();
    const float s = scale;
    // Virtual, so a derived page can choose its own height. Everything below that depends on
    // compact or tall goes by this one stored value.
    titleHeightUnscaled = titleHeightSetting();
    const int menuWidth = RES->intValue("DLG_MAIN_MENU_BUTTON_WIDTH", 150);
    const float menuFontSize = RES->floatValue("DLG_MAIN_MENU_BUTTON_FONT_SIZE", 15.0f);
    // The theme's minimum is scaled first and limited to the screen afterwards, so a large UI
    // scale cannot ask for a window bigger than the screen. The result also serves as the initial
    // size.
    const QSize minimum
        = limitedMinimumSize(QSize(static_cast<int>(RES->intValue("DLG_MAIN_MIN_WIDTH", 1024) * s),
                                 static_cast<int>(RES->intValue("DLG_MAIN_MIN_HEIGHT", 768) * s)),
            currentScreenInfo().size);
    fullScreenAlways = CSetupData::current()->settings.fullScreenAlways;

    titleFill.kind = UIFillStyle::kSolid;
    titleFill.brush = RES->brush("MAIN_DLG_TITLE_BG");
    bodyFill.kind = UIFillStyle::kGradientX;
    bodyFill.brush
        = RES->gradientBrush(RES->color("MAIN_DLG_BODY_BG_LEFT"), RES->color("MAIN_DLG_BODY_BG_RIGHT"), 0);
    setFrameStyle(UIDialogGeometry::kFrameMain, static_cast<int>(titleHeightUnscaled * s));
    setCornerRadius(0);
    dialogWidth = minimum.width();
    dialogHeight = minimum.height();
    setWindowTitle(QString::fromStdWString(languageText("MainTitleString") + L" Client"));

    titleBar = makeWidgetAt<UIWidgetHStack>(this, 0, UIConstraint::fixed(0), UIConstraint::fixed(0),
        { 1.0, 0 }, UIConstraint::fixed(titleHeightUnscaled * s));
    addChild(titleBar, true);

    const QFont* menuFont = RES->font(kFontButtonTitle, menuFontSize, 1);
    setDefaultButtonTextColors("TC_MAIN", "");
    auto menuButton = [&](int id, const char* tooltip, const char* image, const char* textKey) {
        auto button = makeWidget<UIWidgetButton>(this, id, UIConstraint::fixed(menuWidth * s), { 1.0, 0 });
        button->setIconTextStyle("FBOX_MAIN", image, languageText(textKey), textKey, menuFont);
        button->setToolTip(languageText(tooltip));
        titleBar->addChild(button, true);
        return button;
    };
    liveButton = menuButton(kIdLiveButton, "MainMenuLiveTooltip", "IMG_MAINBUTTON_LIVE", "MainMenuLiveTitle");
    videoButton
        = menuButton(kIdVideoButton, "MainMenuVideoTooltip", "IMG_MAINBUTTON_VIDEO", "MainMenuVideoTitle");
    setDefaultButtonTextColors("TC_TOPUTIL", "");

    // Takes the width left between the menu buttons and the utility group, which pushes the group
    // to the right end. onDraw() paints the logos or the caption into its rectangle.
    titleSpacer = makeWidget<UIWidgetContainer>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    titleBar->addChild(titleSpacer, true);
    utilityBar = makeWidgetAt<UIWidgetHStack>(this, 0, UIConstraint::fixed(0), UIConstraint::fixed(7 * s),
        { -1.0, 0 }, UIConstraint::fixed(24 * s));
    utilityBar->setSpacing(2);
    titleBar->addChild(utilityBar, true);

    auto gap = [&] {
        auto spacer
            = makeWidget<UIWidgetContainer>(this, 0, UIConstraint::fixed(4 * s), UIConstraint::fixed(24 * s));
        utilityBar->addChild(spacer, true);
    };
    serverLabel = makeWidget<TitleRemoteLabel>(this, 0, UIConstraint::fixed(0), UIConstraint::fixed(24 * s));
    utilityBar->addChild(serverLabel, true);
    gap();
    // A compact title has no room below the buttons, so the clock becomes part of the utility row.
    // In a taller title it is placed on the dialog itself, further down.
    const bool compactTitle = titleHeightUnscaled <= kCompactTitleHeight;
    if (compactTitle) {
        titleLabel = makeWidget<CTitleLabelControl>(
            this, 0, UIConstraint::fixed(100 * s), UIConstraint::fixed(24 * s));
        utilityBar->addChild(titleLabel, true);
        gap();
    }
    eventLogButton = makeUtilityButton("MainMenuEventLogTooltip", "ICON_EVENT");
    aspectRatioButton = makeUtilityButton("MainMenuAspectRatio", "IMG_ASPECT_RATIO");
    volumeButton = makeUtilityButton("MainMenuVolumeTooltip", "ICON_VOLUME");
    for (const auto& button : { eventLogButton, aspectRatioButton, volumeButton })
        utilityBar->addChild(button, true);
    gap();
    // In permanent full screen these two buttons are not made and their pointers stay null, which
    // is why later code tests them before use.
    if (!fullScreenAlways) {
        minimizeButton = makeUtilityButton("MainMenuMinTooltip", "ICON_WIN_MIN");
        maximizeButton = makeUtilityButton("MainMenuMaxTooltip", "ICON_MIN_ZOOM");
        maximizeButton->setToggleIconPairStyle(
            "FBOX_TOPUTIL", "FBOX_TOPUTIL", "ICON_MIN_ZOOM", "ICON_MIN_MAX", 1.0f);
        utilityBar->addChild(minimizeButton, true);
        utilityBar->addChild(maximizeButton, true);
    }
    closeButton = makeUtilityButton("MainMenuCloseTooltip", "ICON_WIN_CLOSE");
    utilityBar->addChild(closeButton, true);
    gap();

    if (!compactTitle) {
        const TitleLabelPlace place = tallTitleLabelPlace(titleHeightUnscaled, s);
        titleLabel
            = makeWidgetAt<CTitleLabelControl>(this, 0, place.left, place.top, place.width, place.height);
        addChild(titleLabel, true);
    }
    captionFont = RES->font(kFontBody, 12, 0);
    captionBrush = RES->brushForArgb(0xFFD3D3D3);
    // Comes last, because the group can only be fitted once all its children have been added.
    refitTitleRow();
    return 0;
}

bool CDlgMain::OnInitDialog()
{
    UIDialog::OnInitDialog();
    // The window is maximised first and made non-resizable afterwards. The maximise button does
    // not exist in this mode, so there is no way back from the title bar.
    if (fullScreenAlways) {
        toggleMaximize();
        resizable = false;
    }
    if (titleLabel)
        titleLabel->setTimer(kTimerClock, kClockPeriodMs);
    captionText = formatString(L"%s Client%s", languageText("MainTitleString").c_str(), L"");
    return true;
}

void CDlgMain::setMaximizeButtonState(bool maximisedNow)
{
    // The last shown state is remembered, so the repeated calls from onLayout() touch the button
    // only when the state really changes.
    if (!maximizeButton || maximisedNow == m_maximizeShownMaximised)
        return;
    m_maximizeShownMaximised = maximisedNow;
    maximizeButton->setToggled(maximisedNow ? 1 : 0);
}

void CDlgMain::onLayout(int width, int height)
{
    UIDialog::onLayout(width, height);
    clientWidthAtLayout = width;
    clientHeightAtLayout = height;
    // The button follows the window's state from here and not from the click handler, so a
    // maximise that came about in another way shows as well.
    if (!fullScreenAlways)
        setMaximizeButtonState(maximised);
}

void CDlgMain::onDraw(UIGr& gr)
{
    // A paint can arrive before OnCreate() has built the title row.
    if (!titleSpacer)
        return;
    const UIRect area = titleSpacer->nodeRect;
    const auto& logos = RES->logos();
    bool drewLogo = false;
    for (const auto& logo : logos) {
        // Only logos of type 1 with a loaded picture count. If none qualifies, the caption is
        // drawn instead.
        if (logo->type != 1 || logo->image.isNull())
            continue;
        const float w = static_cast<float>(logo->image.width());
        const float h = static_cast<float>(logo->image.height());
        // Works for both axes. Anchor 3 measures the offset inwards from the far end: with start
        // 100, length 400, size 80 and delta 10 the logo begins at 410. An unknown anchor falls
        // back to the start and ignores the offset.
        auto place = [](int anchor, float start, float length, float delta, float size) {
            switch (anchor) {
            case 1:
                return start + delta;
            case 2:
                return start + length * 0.5f + delta;
            case 3:
                return start + length - size - delta;
            default:
                return start;
            }
        };
        const float x = place(logo->horizontalAlign, static_cast<float>(area.left),
            static_cast<float>(area.width()), logo->dx, w);
        const float y = place(logo->verticalAlign, static_cast<float>(area.top),
            static_cast<float>(area.height()), logo->dy, h);
        gr.drawImageRect(&logo->image, QRectF(x, y, w, h));
        drewLogo = true;
    }
    if (drewLogo)
        return;
    gr.drawText(captionText, static_cast<float>(area.left), static_cast<float>(area.top),
        static_cast<float>(area.width()) - 10 * scale, static_cast<float>(area.height()) - 3 * scale,
        kAlignEnd, kAlignEnd, captionFont, captionBrush);
}

void CDlgMain::refitTitleRow()
{
    if (serverLabel)
        serverLabel->updatePreferredWidth();
    if (utilityBar) {
        // Puts back the value the bar was created with before fitting, so that each call measures
        // the present content and not the result of an earlier fit.
        utilityBar->constraints.cWidth = { -1.0, 0 };
        UIWidgetConstraintsReady::fitWidthToContent(*utilityBar);
    }
}

void CDlgMain::relayoutTitle()
{
    refitTitleRow();
    layoutClientArea();
    update();
}

// The clock's timer runs only on the page in view; onActivatePage() starts it again.
void CDlgMain::onDeactivatePage()
{
    if (titleLabel)
        titleLabel->killTimer(kTimerClock);
}

void CDlgMain::onActivatePage()
{
    // A hidden page is not refitted when the server changes on the other one, so its label width
    // may be out of date. The full layout sequence then runs by hand, even if the size is the same
    // as before.
    refitTitleRow();
    onBeginLayout();
    onResize(clientWidth, clientHeight);
    onLayout(clientWidth, clientHeight);
    if (titleLabel)
        titleLabel->setTimer(kTimerClock, kClockPeriodMs);
}

// Works on the static shownMainPage and not on the object it is called on. The new page is made
// visible before the old one is hidden, so the program is never without a window during the
// switch. On the first call there is no old page, and the target keeps its own geometry.
void CDlgMain::switchMainWindow(CDlgMain* target)
{
    if (!target || target == shownMainPage)
        return;
    CDlgMain* old = shownMainPage;
    if (old)
        old->onDeactivatePage();
    target->platform::Window::setVisible(true);
    if (old) {
        // The switch looks like a change of content: same place, size and maximised state.
        target->restoreRect = old->maximised ? old->restoreRect : old->windowRect();
        target->maximised = old->maximised;
        // Held during the geometry change and the layout, then dropped before onActivatePage()
        // lays the page out once more.
        target->inLayout = true;
        target->setGeometry(old->geometry());
        target->updateWindowRegion();
        target->layoutClientArea();
        target->inLayout = false;
        old->platform::Window::setVisible(false);
    }
    // Set before the activation calls, so a nested request for the same page ends at the check
    // above.
    shownMainPage = target;
    target->raise();
    target->activateWindow();
    target->onActivatePage();
    target->update();
}

void CDlgMain::showLivePage()
{
    if (liveMainWindow)
        static_cast<CDlgMain*>(liveMainWindow)->switchMainWindow(liveMainWindow);
}

void CDlgMain::showPlaybackPage()
{
    if (liveMainWindow && playbackPage)
        static_cast<CDlgMain*>(liveMainWindow)->switchMainWindow(playbackPage);
}

void CDlgMain::closeProgram()
{
    if (liveMainWindow)
        liveMainWindow->closeMainWindow();
}

// Runs the account popover and then brings the connection in line with the choice. The choice
// travels through the profile's currentAccount, which the popover may change even when it is
// cancelled, so the earlier account is kept for comparison and for putting back.
void CDlgMain::changeServer()
{
    if (refuseWhileSearching())
        return;
    if (TitleBarGuards::serverChange)
        return;
    TitleBarGuards::serverChange = true;
    CClientProfile& profile = CClientProfile::instance();
    // A shared pointer, so the account stays valid even if it is removed from the list while the
    // popover is open.
    const std::shared_ptr<CRemoteAccount> remembered = profile.currentAccount;
    int result = 0;
    {
        CRemoteLoginChangeDlg popover(serverLabel.get());
        popover.setAnchor(UIPopoverDialog::kSideBelow,
            UIRect { 0, 0, serverLabel->nodeWidth, serverLabel->nodeHeight }, false);
        result = popover.DoModal();
    }
    const bool connected = liveMainWindow && liveMainWindow->isConnected();
    // Cancelling and confirming the same account end alike: the connected account is put back, or
    // none is current when there is no connection. The comparison is by object, so editing the
    // fields of the same account does not count as a change.
    if (result != kIdOk || profile.currentAccount == remembered) {
        profile.currentAccount = connected ? remembered : nullptr;
    } else {
        refitTitleRow();
        if (liveMainWindow) {
            // With a connection open, the new account waits in nextAccount while the old server is
            // disconnected. Without one, connecting can begin at once.
            if (connected) {
                liveMainWindow->nextAccount = profile.currentAccount;
                liveMainWindow->disconnectServer();
            } else {
                liveMainWindow->connectServer();
            }
        }
        if (PlaybackPageOperations* playback = playbackOperations()) {
            playback->stopPlayback();
            playback->resetForServer();
        }
    }
    // Needed on both paths, since the label's text and width depend on the account settled above.
    relayoutTitle();
    TitleBarGuards::serverChange = false;
}

void CDlgMain::onWidgetClicked(UIWidget* widget)
{
    // The clicked button forgets its hover and lets the mouse go: the page it sits on may be
    // hidden by this very click.
    if (auto* button = dynamic_cast<UIWidgetButton*>(widget)) {
        button->resetMouseState();
        if (button->hasCapture())
            button->releaseCapture();
    }
    // Widgets are compared by pointer because most buttons share id 0.
    if (widget == serverLabel.get()) {
        changeServer();
    } else if (widget == liveButton.get()) {
        if (canLeavePage())
            showLivePage();
    } else if (widget == videoButton.get()) {
        // Without a connection or a playback page the click does nothing. canLeavePage() is asked
        // last, so the page is consulted only when the switch could really happen.
        if (CSetupData::connected() && playbackPage && canLeavePage())
            showPlaybackPage();
    } else if (widget == closeButton.get()) {
        if (refuseWhileSearching())
            return;
        // Closing means two things: on the live page it ends the program, on the playback page it
        // only returns to the live page. Both are refused during a search.
        if (this == static_cast<CDlgMain*>(liveMainWindow))
            closeProgram();
        else
            showLivePage();
    } else if (maximizeButton && widget == maximizeButton.get()) {
        if (!fullScreenAlways)
            toggleMaximize();
    } else if (minimizeButton && widget == minimizeButton.get()) {
        if (!fullScreenAlways)
            showMinimized();
    } else if (volumeButton && widget == volumeButton.get()) {
        if (!TitleBarGuards::volume) {
            TitleBarGuards::volume = true;
            CVolumeControlDlg::showFor(volumeButton.get());
            TitleBarGuards::volume = false;
        }
    } else if (aspectRatioButton && widget == aspectRatioButton.get()) {
        runAspectRatioPopover();
    }
}

void CDlgMain::runAspectRatioPopover()
{
    CVideoDisplayCtrl* display = pageDisplay();
    // The live and playback pages may have no display to offer, in which case no popover opens.
    if (!display || TitleBarGuards::aspectRatio)
        return;
    TitleBarGuards::aspectRatio = true;
    {
        CVideoDisplayAspectRatioCtrlDlg popover(aspectRatioButton.get());
        // Starts from the display's present mode, so closing the popover without choosing sets the
        // same mode again.
        popover.choice = display->renderer.aspectRatioMode;
        popover.setAnchor(3, { 0, 0, aspectRatioButton->width(), aspectRatioButton->height() }, false);
        popover.DoModal();
        // The display takes the selection however the popover closed; it saves it as "AspectRatio%d".
        display->setAspectRatioMode(popover.choice);
    }
    TitleBarGuards::aspectRatio = false;
}
