#pragma once
// The frame shared by the two main pages, live and playback: the title bar with the menu
// buttons, the server label, the clock's place, the utility buttons and the caption or logos;
// switching between the pages in one geometry; the server change. The live main window owns
// the page list and the playback page.
#include "ui/UIDialog.h"
#include "ui/UIDialogGeometry.h"

#include <QSize>

#include <memory>
#include <string>
#include <vector>

class CDlgMainLive;
class CVideoDisplayCtrl;
class PlaybackPageOperations;
class TitleRemoteLabel;
class UIWidgetButton;
class UIWidgetContainer;
class UIWidgetHStack;
class QBrush;
class QFont;

// The screen the main window sizes itself against; tests set their own.
struct ScreenInfo {
    QSize size;
    double dpiX = 96.0;
};
ScreenInfo currentScreenInfo();
void setScreenInfoForTesting(const ScreenInfo* info); // null: the real screen

// The minimum size held to 90 % of the screen in each direction.
QSize limitedMinimumSize(QSize minimum, QSize screen);
// Where the clock goes when the title is taller than 36: below the buttons at the right end.
// left/top/width/height as constraints of the dialog; lengths are scaled by s.
struct TitleLabelPlace {
    UIConstraint left, top, width, height;
};
TitleLabelPlace tallTitleLabelPlace(int titleHeight, float s);

class CDlgMain : public UIDialog
{
public:
    static constexpr int kIdLiveButton = 11;
    static constexpr int kIdVideoButton = 13;
    static constexpr int kCompactTitleHeight = 36;
    static constexpr std::uint32_t kTimerClock = 1;
    static constexpr int kClockPeriodMs = 1000;

    explicit CDlgMain(QWidget* parentWindow = nullptr);
    ~CDlgMain() override;

    // The pages reach each other through these.
    static CDlgMainLive* liveMainWindow;
    static CDlgMain* playbackPage;
    static CDlgMain* shownMainPage;

    int OnCreate() override;
    bool OnInitDialog() override;
    void onWidgetClicked(UIWidget* widget) override;
    void onLayout(int width, int height) override;
    void onDraw(UIGr& gr) override;

    virtual void onDeactivatePage();
    virtual void onActivatePage();
    virtual bool canLeavePage() { return true; }
    // Before the owner destroys the page: threads that call into it let go while it is whole.
    virtual void detachWorkers() {}
    // DLG_MAIN_TITLE_HEIGHT of the theme (unscaled).
    virtual int titleHeightSetting() const;
    // The playback page's operations; none on the live page.
    virtual PlaybackPageOperations* playbackOperations() { return nullptr; }
    // The page's video display, which the title bar's aspect-ratio popover sets; none yet.
    virtual CVideoDisplayCtrl* pageDisplay() { return nullptr; }

    void switchMainWindow(CDlgMain* target);
    static void showLivePage();
    static void showPlaybackPage();
    void relayoutTitle();
    void runAspectRatioPopover();
    // The title-row re-fit: the server label's width, then the utility group fitted to it.
    void refitTitleRow();

    int clientWidthAtLayout = 0, clientHeightAtLayout = 0;
    std::vector<CDlgMain*> pages; // the live window only: itself, then the playback page
    std::shared_ptr<UIWidgetHStack> titleBar;
    std::shared_ptr<UIWidgetHStack> utilityBar;
    std::shared_ptr<UIWidgetContainer> titleSpacer;
    std::shared_ptr<UIWidgetButton> liveButton, videoButton;
    std::shared_ptr<UIWidgetButton> eventLogButton, aspectRatioButton, volumeButton, minimizeButton,
        maximizeButton, closeButton;
    std::shared_ptr<UIWidget> titleLabel; // the clock's place
    std::shared_ptr<TitleRemoteLabel> serverLabel;
    std::wstring captionText;
    const QFont* captionFont = nullptr;
    const QBrush* captionBrush = nullptr;
    int titleHeightUnscaled = kCompactTitleHeight;
    bool fullScreenAlways = false;

protected:
    // The server change (a click on the server label).
    void changeServer();
    // Called on the live window after the server changed (the live page connects or
    // disconnects; the live page issue fills these in).
    void closeProgram();
    std::shared_ptr<UIWidgetButton> makeUtilityButton(const char* tooltipKey, const char* icon);
    void setMaximizeButtonState(bool maximisedNow);

private:
    bool m_maximizeShownMaximised = false;
};

// Popover guards: a second click while one is open does nothing.
struct TitleBarGuards {
    static bool volume;
    static bool aspectRatio;
    static bool serverChange;
};
