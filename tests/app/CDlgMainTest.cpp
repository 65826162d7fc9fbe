// The main window frame: sizes, the title row at both title heights and with a fixed full
// screen, the page switch, the close button and the server label and server change.
#include "ShellWindowsSupport.h"

#include "app/events/EventWindows.h"
#include "app/shell/CDlgMain.h"
#include "app/shell/CRemoteLoginChangeDlg.h"
#include "app/shell/CRemoteLoginList.h"
#include "app/shell/TitleRemoteLabel.h"
#include "platform/Profile.h"
#include "support/RenderToPng.h"
#include "ui/UIToolDialog.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/draw/UIGr.h"
#include "video/audio/CVolumeControlDlg.h"
#include "video/display/CVideoDisplayAspectRatioCtrlDlg.h"
#include "video/display/CVideoDisplayCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>

using zyntest::clickWidget;
using zyntest::RecordingLiveWindow;
using zyntest::RecordingPlaybackPage;
using zyntest::ShellWindowTest;

namespace
{

CRemoteLoginChangeDlg* openChangePopover()
{
    return zyntest::visibleTopLevel<CRemoteLoginChangeDlg>();
}

} // namespace

TEST(MainFrameGeometry, MinimumSizeIsHeldToNinetyPercentOfTheScreen)
{
    struct Case {
        QSize minimum, screen, expected;
    } cases[] = {
        { { 1024, 768 }, { 1024, 768 }, { 921, 691 } },
        { { 1024, 768 }, { 1920, 1080 }, { 1024, 768 } },
        { { 1536, 1152 }, { 1920, 1080 }, { 1536, 972 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(limitedMinimumSize(c.minimum, c.screen), c.expected) << c.screen.width();
}

TEST_F(ShellWindowTest, WindowStartsAtTheLimitedMinimumOnASmallScreen)
{
    const ScreenInfo small { QSize(1024, 768), 96 };
    setScreenInfoForTesting(&small);
    RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    EXPECT_EQ(live.size(), QSize(921, 691));
    EXPECT_EQ(live.windowTitle(), QStringLiteral("ZYN Client"));
    live.closeMainWindow();
}

// The clock's place: in the utility group at title height 36; below the buttons at the right
// end at 61. Pictures of the frame at both heights and both scales.
TEST_F(ShellWindowTest, TitleRowAtBothTitleHeightsAndScales)
{
    const auto account = addAccount(L"Head office", L"10.0.0.1");
    clientProfile().currentAccount = account;
    struct Case {
        float scale;
        int titleHeight;
    } cases[] = { { 1.0f, 36 }, { 1.0f, 61 }, { 1.5f, 36 }, { 1.5f, 61 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titleHeight);
        zyntest::loadShellTheme(c.scale);
        const ScreenInfo screen { QSize(1920 * 2, 1080 * 2), 96 };
        setScreenInfoForTesting(&screen);
        RecordingLiveWindow live;
        live.titleHeightOverride = c.titleHeight;
        ASSERT_TRUE(live.Create());
        const float s = c.scale;
        EXPECT_EQ(live.titleHeight, static_cast<int>(c.titleHeight * s));
        ASSERT_NE(live.titleLabel, nullptr);
        const UIRect clock = live.titleLabel->nodeRect;
        if (c.titleHeight == 36) {
            EXPECT_EQ(live.titleLabel->parentNode, live.utilityBar.get());
            EXPECT_EQ(clock.width(), static_cast<int>(100 * s));
        } else {
            EXPECT_EQ(live.titleLabel->parentNode, static_cast<UIWidgetConstraintsReady*>(&live));
            EXPECT_NEAR(clock.left, live.clientWidth - 103 * s, 1.0);
            EXPECT_EQ(clock.top, static_cast<int>(34 * s));
            EXPECT_EQ(clock.width(), static_cast<int>(100 * s));
            EXPECT_EQ(clock.height(), static_cast<int>(24 * s));
        }
        // The server label is as wide as the title and the icon; the utility group fits it.
        EXPECT_GT(live.serverLabel->nodeWidth, 0);
        EXPECT_EQ(live.utilityBar->nodeRect.right, live.titleBar->nodeRect.right);
        const QString name = QStringLiteral("app-main-frame-title%1-%2").arg(c.titleHeight).arg(s, 0, 'f', 1);
        const QImage shown = zyntest::renderToPng(&live, name);
        // Title band and body differ; the caption sits at the right end of the spacer.
        EXPECT_NE(shown.pixel(live.titleSpacer->nodeRect.left + 5, 3),
            shown.pixel(live.titleSpacer->nodeRect.left + 5, live.titleHeight + 40));
        live.closeMainWindow();
    }
}

TEST_F(ShellWindowTest, FullScreenAlwaysDropsTwoButtonsAndFixesTheSize)
{
    RecordingLiveWindow normal;
    ASSERT_TRUE(normal.Create());
    const std::size_t normalButtons = normal.utilityBar->childNodes.size();
    const int normalWidth = normal.utilityBar->nodeWidth;
    normal.closeMainWindow();

    auto setup = std::make_shared<CSetupData>(*CSetupData::current());
    const auto before = CSetupData::current();
    setup->settings.fullScreenAlways = true;
    CSetupData::publish(setup);
    {
        RecordingLiveWindow fixed;
        ASSERT_TRUE(fixed.Create());
        EXPECT_EQ(fixed.utilityBar->childNodes.size(), normalButtons - 2);
        EXPECT_EQ(fixed.minimizeButton, nullptr);
        EXPECT_EQ(fixed.maximizeButton, nullptr);
        EXPECT_EQ(fixed.utilityBar->nodeWidth, normalWidth - 2 * (24 + 2));
        EXPECT_TRUE(fixed.maximised);
        EXPECT_FALSE(fixed.resizable);
        fixed.closeMainWindow();
    }
    CSetupData::publish(before);
}

// The switch shows the other page in the same place and size and with the same maximised state;
// Close on the playback page goes back to the live page; Video does nothing unconnected.
TEST_F(ShellWindowTest, PageSwitchKeepsGeometryAndCloseOnPlaybackShowsLive)
{
    RecordingPlaybackPage* created = nullptr;
    RecordingLiveWindow live;
    live.modules.playbackPageFactory = [&](int, CDlgMain* liveWindow) {
        auto page = std::make_unique<RecordingPlaybackPage>(liveWindow);
        created = page.get();
        return page;
    };
    ASSERT_TRUE(live.Create());
    live.show();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(CDlgMain::playbackPage, created);
    EXPECT_EQ(live.pages.size(), 2u);
    EXPECT_FALSE(created->isVisible());

    clickWidget(live.videoButton.get());
    EXPECT_EQ(CDlgMain::shownMainPage, static_cast<CDlgMain*>(&live));

    CSetupData::setConnected(true);
    live.setGeometry(100, 80, 1100, 800);
    live.toggleMaximize();
    const QRect maximisedRect = live.geometry();
    clickWidget(live.videoButton.get());
    EXPECT_EQ(CDlgMain::shownMainPage, static_cast<CDlgMain*>(created));
    EXPECT_TRUE(created->isVisible());
    EXPECT_FALSE(live.isVisible());
    EXPECT_EQ(created->geometry(), maximisedRect);
    EXPECT_TRUE(created->maximised);
    EXPECT_EQ(created->restoreRect.toQRect(), QRect(100, 80, 1100, 800));
    zyntest::renderToPng(created, "app-playback-page-frame");

    clickWidget(created->closeButton.get());
    EXPECT_EQ(CDlgMain::shownMainPage, static_cast<CDlgMain*>(&live));
    EXPECT_TRUE(live.isVisible());
    EXPECT_EQ(live.geometry(), maximisedRect);
    EXPECT_NE(CDlgMain::playbackPage, nullptr); // the program goes on

    // Close on the live window ends its loop and takes the playback page with it.
    int result = 0;
    zyntest::whenIdle([&] { clickWidget(live.closeButton.get()); });
    live.platform::Window::setVisible(true);
    result = live.doModal();
    EXPECT_EQ(result, CDlgMain::kIdOk);
    EXPECT_EQ(CDlgMain::playbackPage, nullptr);
}

namespace
{
// A playback page whose export runs a dialog of its own modally, as the export module's does,
// logging what runs on it after the dialog's loop and when it goes.
class ExportingPlaybackPage : public RecordingPlaybackPage
{
public:
    ExportingPlaybackPage(QWidget* parent, std::vector<std::string>& log)
        : RecordingPlaybackPage(parent)
        , m_log(log)
    {
    }
    ~ExportingPlaybackPage() override { m_log.push_back("page gone"); }
    void runExport()
    {
        UIDialog dialog(0, this);
        m_log.push_back("dialog open");
        dialog.DoModal();
        m_log.push_back(calls.empty() ? "back on the page" : "");
    }

private:
    std::vector<std::string>& m_log;
};
} // namespace

// Close on the live window while the playback page runs a dialog (the server may be gone): the
// dialog's loop ends, the page's code after it runs on a page still there, the page goes after
// that and the live window's loop ends.
TEST_F(ShellWindowTest, CloseWhileThePlaybackPageRunsADialogEndsThatLoopFirst)
{
    std::vector<std::string> log;
    ExportingPlaybackPage* page = nullptr;
    RecordingLiveWindow live;
    live.modules.playbackPageFactory = [&](int, CDlgMain* liveWindow) {
        auto made = std::make_unique<ExportingPlaybackPage>(liveWindow, log);
        page = made.get();
        return made;
    };
    ASSERT_TRUE(live.Create());
    ASSERT_NE(page, nullptr);
    live.platform::Window::setVisible(true);
    zyntest::whenIdle([&] {
        zyntest::whenIdle([&] {
            log.push_back("close");
            live.onWidgetClicked(live.closeButton.get());
        });
        page->runExport();
    });
    // Against a hang: the live window's loop ends a minute on whatever happened.
    bool forced = false;
    QTimer::singleShot(60000, &live, [&] {
        forced = true;
        live.endModal(-1);
    });
    EXPECT_EQ(live.doModal(), CDlgMain::kIdOk);
    EXPECT_FALSE(forced);
    EXPECT_EQ(log, (std::vector<std::string> { "dialog open", "close", "back on the page", "page gone" }));
    EXPECT_EQ(CDlgMain::playbackPage, nullptr);
}

namespace
{
class BareToolDialog : public UIToolDialog
{
public:
    using UIToolDialog::UIToolDialog;
    void onToolShown() override {}
    void onToolHidden() override {}
    void onDockChanged(bool) override {}
};

// An events module reduced to its window.
class BareLiveEventWindow : public LiveEventToolWindow
{
public:
    explicit BareLiveEventWindow(UIDialog* owner) : m_dialog(owner) {}
    UIToolDialog* dialog() override { return &m_dialog; }
    void setDelegate(MTEventToolDlgDelegate*) override {}
    void setTableDelegate(MTEventTableDelegate*) override {}
    void loadFilter(const std::wstring&) override {}
    void resetFilter() override {}
    void refilter() override {}
    void clearEvents() override {}
    void reloadToday(int) override {}
    bool addEvent(const MTEventItem&) override { return false; }
    void onNewAlarm() override {}

private:
    BareToolDialog m_dialog;
};
} // namespace

// The event log button shows only when an events module gives the page its window to open.
TEST_F(ShellWindowTest, EventLogButtonShowsOnlyWithAnEventsModule)
{
    for (const bool plugged : { false, true }) {
        SCOPED_TRACE(plugged ? "events module" : "no events module");
        RecordingLiveWindow live;
        if (plugged)
            live.modules.liveEventWindowFactory
                = [](UIDialog* owner) { return std::make_unique<BareLiveEventWindow>(owner); };
        ASSERT_TRUE(live.Create());
        live.show();
        EXPECT_EQ(live.eventLogButton->isVisible(), plugged);
        live.closeMainWindow();
    }
}

// The Playback button shows only with a playback module, which is then asked for its page once;
// without it the title row closes up behind the Live button.
TEST_F(ShellWindowTest, PlaybackButtonShowsOnlyWithAPlaybackModule)
{
    for (const bool plugged : { false, true }) {
        SCOPED_TRACE(plugged ? "playback module" : "no playback module");
        int made = 0;
        RecordingLiveWindow live;
        if (plugged) {
            live.modules.playbackPageFactory = [&](int, CDlgMain* liveWindow) {
                ++made;
                return std::make_unique<RecordingPlaybackPage>(liveWindow);
            };
        }
        ASSERT_TRUE(live.Create());
        live.show();
        live.relayoutTitle();
        EXPECT_EQ(made, plugged ? 1 : 0);
        EXPECT_EQ(CDlgMain::playbackPage != nullptr, plugged);
        EXPECT_EQ(live.videoButton->isVisible(), plugged);
        EXPECT_TRUE(live.liveButton->isVisible());
        const int liveRight = live.liveButton->nodeRect.left + live.liveButton->nodeWidth;
        EXPECT_EQ(live.titleSpacer->nodeRect.left,
            plugged ? liveRight + live.videoButton->nodeWidth : liveRight);
        zyntest::renderToPng(&live, plugged ? "app-title-with-playback" : "app-title-without-playback");
        live.closeMainWindow();
    }
}

TEST_F(ShellWindowTest, CloseIsRefusedWhileASearchRuns)
{
    startSearchEngine();
    zyntest::FakeSearchEngine::busy = true;
    RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    live.show();
    clickWidget(live.closeButton.get());
    EXPECT_TRUE(live.isVisible());
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_EQ(boxes->texts[0], CFLanguage::instance().textByKey("SearchStopMessage"));
    zyntest::FakeSearchEngine::busy = false;
    live.closeMainWindow();
}

// Without a current account the label is empty, takes no width and ignores clicks; the hover
// frame goes as soon as the pointer leaves.
TEST_F(ShellWindowTest, ServerLabelWithAndWithoutAnAccount)
{
    RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    live.show();
    TitleRemoteLabel& label = *live.serverLabel;
    EXPECT_EQ(label.updatePreferredWidth(), 0);
    EXPECT_EQ(label.nodeWidth, 0);
    label.resize(40, 24); // even with room it draws nothing and opens nothing
    zyntest::mouseMove(&label, QPoint(10, 10));
    zyntest::mouseClick(&label, QPoint(10, 10));
    EXPECT_EQ(openChangePopover(), nullptr);

    const auto shortTitle = addAccount(L"A", L"10.0.0.1");
    const auto longTitle = addAccount(L"A much longer server title", L"10.0.0.2");
    clientProfile().currentAccount = shortTitle;
    const int narrow = label.updatePreferredWidth();
    clientProfile().currentAccount = longTitle;
    const int wide = label.updatePreferredWidth();
    EXPECT_GT(narrow, 0);
    EXPECT_GT(wide, narrow + 50);
    live.relayoutTitle();
    EXPECT_EQ(label.nodeWidth, wide);

    zyntest::mouseMove(&label, QPoint(5, 5));
    EXPECT_TRUE(label.hovered);
    zyntest::mouseMove(&label, QPoint(-10, 40));
    EXPECT_FALSE(label.hovered);
    live.closeMainWindow();
}

namespace
{

struct ServerChangeCase {
    const char* what;
    bool connected;
    int clickRow; // -1: close the popover without a choice
    std::vector<std::string> liveCalls;
    bool nextIsChosen;
    int current; // index of the account current afterwards, -1 none
};

} // namespace

TEST_F(ShellWindowTest, ServerChangeConnectsDisconnectsOrKeepsTheSession)
{
    const ServerChangeCase cases[] = {
        { "the same account: no reconnect", true, 0, {}, false, 0 },
        { "another while connected: disconnect, the next account set", true, 1, { "disconnect" }, true, 1 },
        { "another while not connected: connect", false, 1, { "connect" }, false, 1 },
        { "closed without a choice while connected: the old account stays", true, -1, {}, false, 0 },
    };
    const auto first = addAccount(L"First", L"10.0.0.1");
    const auto second = addAccount(L"Second", L"10.0.0.2");
    const std::shared_ptr<CRemoteAccount> byIndex[] = { first, second };
    for (const ServerChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPlaybackPage* playback = nullptr;
        clientProfile().currentAccount = first;
        RecordingLiveWindow live;
        live.modules.playbackPageFactory = [&](int, CDlgMain* liveWindow) {
            auto page = std::make_unique<RecordingPlaybackPage>(liveWindow);
            playback = page.get();
            return page;
        };
        live.connected = c.connected;
        ASSERT_TRUE(live.Create());
        live.show();
        live.relayoutTitle();
        bool sawPopover = false;
        zyntest::whenShown<CRemoteLoginChangeDlg>(openChangePopover, [&](CRemoteLoginChangeDlg* popover) {
            ASSERT_NE(popover, nullptr);
            sawPopover = true;
            if (c.clickRow == 0 && c.connected)
                zyntest::renderToPng(popover, "app-server-change-popover-1.0");
            if (c.clickRow < 0) {
                popover->OnCancel();
                return;
            }
            CRemoteLoginList& list = *popover->list;
            const QRectF cell = list.cellRect(c.clickRow);
            zyntest::setCursorPos(list.mapToGlobal(cell.center().toPoint()));
            popover->onTimer(UIDialog::kTimerCapturePolling);
            zyntest::mouseMove(&list, cell.center().toPoint() - QPoint(2, 0));
            zyntest::mouseClick(&list, cell.center().toPoint());
        });
        clickWidget(live.serverLabel.get());
        EXPECT_TRUE(sawPopover);
        EXPECT_EQ(live.calls, c.liveCalls);
        EXPECT_EQ(live.nextAccount, c.nextIsChosen ? second : nullptr);
        EXPECT_EQ(clientProfile().currentAccount, c.current < 0 ? nullptr : byIndex[c.current]);
        ASSERT_NE(playback, nullptr);
        EXPECT_TRUE(playback->calls.empty()); // the change came from the live page
        if (c.clickRow >= 0)
            EXPECT_EQ(platform::Profile::readInt(L"General", L"serverListIdx", -1), c.clickRow);
        live.closeMainWindow();
    }
}

TEST_F(ShellWindowTest, ServerChangeIsRefusedWhileASearchRuns)
{
    startSearchEngine();
    zyntest::FakeSearchEngine::busy = true;
    clientProfile().currentAccount = addAccount(L"First", L"10.0.0.1");
    RecordingLiveWindow live;
    live.connected = true;
    ASSERT_TRUE(live.Create());
    live.show();
    live.relayoutTitle();
    clickWidget(live.serverLabel.get());
    EXPECT_EQ(openChangePopover(), nullptr);
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_EQ(boxes->texts[0], CFLanguage::instance().textByKey("SearchStopMessage"));
    EXPECT_TRUE(live.calls.empty());
    zyntest::FakeSearchEngine::busy = false;
    live.closeMainWindow();
}

// The title bar's aspect-ratio button runs the display's popover; the choice reaches the page's
// display and the profile.
TEST_F(ShellWindowTest, AspectRatioButtonSetsThePagesDisplay)
{
    RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    live.show();
    CVideoDisplayCtrl* display = live.pageDisplay();
    ASSERT_NE(display, nullptr);
    bool opened = false;
    zyntest::whenShown<CVideoDisplayAspectRatioCtrlDlg>(zyntest::visibleTopLevel<CVideoDisplayAspectRatioCtrlDlg>,
        [&](CVideoDisplayAspectRatioCtrlDlg* popover) {
        if (popover) {
            opened = true;
            popover->onWidgetClicked(popover->buttons[2].get());
        }
    });
    clickWidget(live.aspectRatioButton.get());
    EXPECT_TRUE(opened);
    EXPECT_EQ(display->renderer.aspectRatioMode, 2);
    EXPECT_EQ(platform::Profile::readInt(L"General", L"AspectRatio0", -1), 2);
    live.closeMainWindow();
}

// The volume button opens the volume popover, once.
TEST_F(ShellWindowTest, VolumeButtonOpensTheVolumePopover)
{
    RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    live.show();
    bool opened = false;
    // Polls until the popover shows: on a loaded machine the click takes its time to get there.
    zyntest::whenShown<CVolumeControlDlg>(zyntest::visibleTopLevel<CVolumeControlDlg>, [&](CVolumeControlDlg* popover) {
        opened = CVolumeControlDlg::isOpen();
        if (popover)
            popover->endModal(UIDialog::kIdCancel);
    });
    clickWidget(live.volumeButton.get());
    EXPECT_TRUE(opened);
    EXPECT_FALSE(CVolumeControlDlg::isOpen());
    live.closeMainWindow();
}
