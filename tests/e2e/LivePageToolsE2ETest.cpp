// The live main window with its channel lists, tool windows and requests against an in-process
// zynsim, offscreen: the lists follow the tiles and the lamps; a tile's double click goes to the
// single view and back; timer 109 gives up after seven ticks; the PTZ tool docks and narrows the
// display; a pushed event is listed and opens the event tool, channel 600 reaching no analyser;
// "status all 1" wakes the idle visible items by index x 10 ms; connect-and-play plays at
// now - 5 s, reconnecting with the saved password only for another host.
#include "E2eSupport.h"

#include "../ui/ThemeTestSupport.h"
#include "SimEventScript.h"
#include "app/live/CStatusDisplayControl.h"
#include "app/live/LiveChannelListPair.h"
#include "app/shell/CClientProfile.h"
#include "app/live/CDlgMainLive.h"
#include "app/shell/CRemoteAccount.h"
#include "app/shell/ShellHooks.h"
#include "core/CFLanguage.h"
#include "video/display/CVideoDisplayCtrl.h"
#include "video/display/DisplayNeighbours.h"
#include "events/MTEventToolDlg.h"
#include "support/RenderToPng.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/theme/UIThemeStartup.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <atomic>
#include <set>

using namespace e2e;

namespace
{

void loadTheme(float scale)
{
    zyntest::ProgramFolderGuard folder(zyntest::shippedResources());
    CFLanguage::instance().load("zyn", L"en");
    RES->clear();
    startTheme(scale, (zyntest::shippedResources() + "/").toStdWString());
}

// A docked tool window: a plain child window of the page, painted in one colour with its name.
class FakeToolWindow : public QWidget
{
public:
    FakeToolWindow(QWidget* page, QColor colour, QString name)
        : QWidget(page)
        , m_colour(colour)
        , m_name(std::move(name))
    {
        QWidget::hide();
    }
    QRect area;
    bool shown = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_colour);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, m_name);
    }

private:
    QColor m_colour;
    QString m_name;
};

template <class Base> class FakeTool : public Base
{
public:
    FakeTool(QWidget* page, QColor colour, QString name, int width)
        : window(page, colour, std::move(name))
        , m_width(width)
    {
    }
    void showDocked(const QRect& area) override
    {
        window.shown = true;
        window.area = area;
        if (!area.isEmpty()) {
            window.setGeometry(area);
            window.show();
        }
    }
    void hide() override
    {
        window.shown = false;
        window.QWidget::hide();
    }
    bool isShown() const override { return window.shown; }
    int dockedWidth() const override { return m_width; }

    FakeToolWindow window;

private:
    int m_width;
};

class FakePtzTool : public FakeTool<LivePtzTool>
{
public:
    using FakeTool::FakeTool;
    bool openChannel(int channel) override
    {
        opened.push_back(channel);
        return true;
    }
    bool presetsTouched() const override { return touched; }
    void loadPresets() override { }
    void clearPresets() override { }
    std::vector<int> opened;
    bool touched = false;
};

// Preset names that count how often the display asks for them.
class CountingPresetNames : public DisplayPresetNames
{
public:
    bool presetName(int channel, int preset, std::wstring& name) const override
    {
        if (channel == 1 && preset == 3)
            ++asked;
        name = L"Preset " + std::to_wstring(preset);
        return true;
    }
    mutable std::atomic<int> asked { 0 };
};

// The events library's own live window, noting the filter it loads and the events it is given.
class RecordingEventWindow : public MTEventToolLiveDlg
{
public:
    using MTEventToolLiveDlg::MTEventToolLiveDlg;
    bool addEvent(const MTEventItem& event) override
    {
        {
            std::lock_guard lock(mutex);
            channels.push_back(event.channel);
        }
        return MTEventToolLiveDlg::addEvent(event);
    }
    void loadFilter(const std::wstring& name) override
    {
        filter = name;
        MTEventToolLiveDlg::loadFilter(name);
    }
    std::vector<int> added()
    {
        std::lock_guard lock(mutex);
        return channels;
    }
    bool isShown() const { return isToolShown(); }
    std::mutex mutex;
    std::vector<int> channels;
    std::wstring filter;
};

void installRecordingEventWindow(AppModules& modules, RecordingEventWindow*& made)
{
    modules.liveEventWindowFactory = [&made](UIDialog* owner) -> std::unique_ptr<LiveEventToolWindow> {
        auto window = std::make_unique<RecordingEventWindow>(owner);
        made = window.get();
        return window;
    };
}

class FakePlaybackPage : public CDlgMain, public PlaybackPageOperations
{
public:
    explicit FakePlaybackPage(QWidget* parent)
        : CDlgMain(parent)
    {
    }
    PlaybackPageOperations* playbackOperations() override { return this; }
    void stopPlayback() override { }
    void resetForServer() override { ++resets; }
    void playChannelAt(std::int64_t utc, int channel) override { plays.emplace_back(utc, channel); }
    void setPendingEvent(const MTEventItem&) override { }
    int resets = 0;
    std::vector<std::pair<std::int64_t, int>> plays;
};

// The live window with the stream state and the visible-items step under the test's control.
class TestLivePage : public CDlgMainLive
{
public:
    bool isChannelStreaming(int channel) override
    {
        return streaming ? streaming->count(channel) > 0 : CDlgMainLive::isChannelStreaming(channel);
    }
    bool syncVisibleChannels() override
    {
        ++syncCalls;
        return failSync ? false : CDlgMainLive::syncVisibleChannels();
    }
    std::optional<std::set<int>> streaming;
    bool failSync = false;
    int syncCalls = 0;
};

std::int64_t fixedNow()
{
    return kNow;
}

class LivePageTools : public SimFixture
{
protected:
    // The page's PTZ control: a fake 200 wide, known through ptz once the page made it.
    void usePtzFake(FakePtzTool*& ptz)
    {
        modules.ptzToolFactory = [&ptz](QWidget* p, CVideoDisplayCtrl*) {
            auto tool = std::make_unique<FakePtzTool>(p, QColor(40, 90, 160), QStringLiteral("PTZ"), 200);
            ptz = tool.get();
            return tool;
        };
    }
    void SetUp() override
    {
        SimFixture::SetUp();
        loadTheme(1.0f);
        modules = AppModules {};
        setLiveNowForTesting(fixedNow);
    }
    void TearDown() override
    {
        if (page)
            page->platform::Window::close();
        page.reset();
        modules = AppModules {};
        setLiveNowForTesting(nullptr);
        CClientProfile& profile = CClientProfile::instance();
        profile.currentAccount = nullptr;
        profile.accounts.clear();
        CSetupData::setConnected(false);
        SimFixture::TearDown();
        loadTheme(1.0f);
    }

    void start(sim::SimOptions o)
    {
        startSim(o);
        account = useSimAccount();
    }
    void makePage(int width = 1024, int height = 768)
    {
        page = std::make_unique<TestLivePage>();
        page->modules = modules;
        ASSERT_TRUE(page->Create());
        page->resize(width, height);
        // As a resize by the frame does it: the window's shape and its layout follow the size.
        page->updateWindowRegion();
        page->layoutClientArea();
    }
    // Connects and waits for the layout that follows the connection.
    void connect()
    {
        page->connectServer();
        ASSERT_TRUE(page->connected) << boxes->texts().size() << " messages";
        ASSERT_TRUE(pumpUntil([&] { return !page->hasTimer(CDlgMainLive::kTimerAfterConnect); }, 30000));
    }
    LiveChannelListPair& lists()
    {
        auto* pair = dynamic_cast<LiveChannelListPair*>(page->channelLists.get());
        EXPECT_NE(pair, nullptr);
        return *pair;
    }
    // Waits for the plain list's page frame to rest on this page.
    bool frameAt(int start, int size)
    {
        MTVideoLiveChannelList& list = *lists().live;
        return pumpUntil(
            [&] { return !list.animating && list.pageStart == start && list.pageSize == size; }, 3000);
    }
    int logins(const std::string& note)
    {
        return countLogged([&](const sim::LogEntry& e) {
            return e.code() == 0 && e.note.find(note) != std::string::npos;
        });
    }

    // The page's playback page is a fake that records what it is asked to play.
    void registerPlayback(FakePlaybackPage*& made)
    {
        modules.playbackPageFactory = [&made](int, CDlgMain* live) {
            auto p = std::make_unique<FakePlaybackPage>(live);
            made = p.get();
            return p;
        };
    }
    static sim::SimOptions channels(const std::string& kinds)
    {
        sim::SimOptions o = options();
        o.channels = sim::SimOptions::channelsFromKinds(kinds);
        return o;
    }

    AppModules modules;
    std::shared_ptr<CRemoteAccount> account;
    std::unique_ptr<TestLivePage> page;
};

} // namespace

TEST_F(LivePageTools, ListsFollowTheTilesAndTheLamps)
{
    sim::SimOptions o = channels(std::string(18, 'v'));
    o.channelState = 3;
    start(o);
    makePage();
    connect();
    LiveChannelListPair& pair = lists();
    EXPECT_TRUE(pair.live->visible);
    EXPECT_FALSE(pair.grouped->visible);
    EXPECT_EQ(pair.live->itemCount, 18);
    ASSERT_TRUE(frameAt(0, 16)); // SCREENSPLIT_ON_START 4: 4x4
    for (int row = 0; row < 18; ++row)
        EXPECT_EQ(pair.live->lampState[std::size_t(row)], 3) << row;

    // A pushed state reaches the row's lamp.
    page->onServerStatus(1, 1);
    EXPECT_EQ(pair.live->lampState[1], 1);

    // A click on a row outside the page shows its page, in the tiles and in the frame.
    pair.live->onItemClicked(17, QPoint(10, 10));
    EXPECT_EQ(page->pageStart, 16);
    EXPECT_EQ(page->displayCtrl->renderer.first, 16);
    EXPECT_TRUE(frameAt(16, 16));
    // A click inside the page toggles the single view of its channel.
    pair.live->onItemClicked(17, QPoint(10, 10));
    EXPECT_EQ(page->layoutCode, 1);
    EXPECT_EQ(page->pageStart, 17);
    EXPECT_EQ(page->displayCtrl->displayLayout(), 1);

    // Hovering: a row lights its tile, a tile lights its row.
    page->onTileClicked(17); // back to 4x4 at 16
    ASSERT_EQ(page->layoutCode, 4);
    pair.live->onHoverChanged(17);
    EXPECT_EQ(page->displayCtrl->hoverCode.load(), 10); // the second tile of the page
    page->onChannelHovered(2);
    EXPECT_EQ(pair.live->hoveredId, 2);
    page->onChannelHovered(-1);
    EXPECT_EQ(pair.live->hoveredId, -1);

    // After the session the list has no rows until the next setup.
    page->nextAccount = nullptr;
    page->disconnectServer();
    EXPECT_TRUE(pumpUntil([&] { return pair.live->itemCount == 0; }, 30000));
}

// A group whose line names a channel the server does not have: the list has no row for it, and
// a row lights the tile at its member's place in the line, not at the row's number.
TEST_F(LivePageTools, AGroupRowLightsTheTileOfItsPlaceInTheLine)
{
    sim::SimOptions o = channels("vvv");
    o.groups = { { "Doors", "2x2", { 3, 9, 1 }, 0 } };
    start(o);
    makePage();
    page->show();
    connect();
    LiveChannelListPair& pair = lists();
    page->onWidgetClicked(page->groupedListButton.get());
    ASSERT_TRUE(page->groupedMode);
    ASSERT_EQ(pair.grouped->memberCount(0), 2);
    for (const auto& [row, code] : { std::pair { 0, 0 }, { 1, 20 }, { -1, -1 } }) {
        pair.onGroupMemberHovered(row < 0 ? -1 : 0, row);
        EXPECT_EQ(page->displayCtrl->hoverCode.load(), code) << row;
    }
}

TEST_F(LivePageTools, GroupedModeShowsTheSelectedGroupAndComesBackToThePlainPage)
{
    sim::SimOptions o = channels("vvvvvv");
    o.groups = { { "Front", "2x2", { 1, 2, 3 }, 0 }, { "Back", "2x2", { 4, 5, 6 }, 0 } };
    start(o);
    makePage();
    page->show();
    connect();
    LiveChannelListPair& pair = lists();
    page->onPageSelected(2, 4);
    page->onWidgetClicked(page->groupedListButton.get());
    ASSERT_TRUE(page->groupedMode);
    EXPECT_FALSE(pair.live->visible);
    EXPECT_TRUE(pair.grouped->visible);
    EXPECT_TRUE(page->displayCtrl->groupMode);
    EXPECT_EQ(page->displayCtrl->groupIndex, 0);
    EXPECT_EQ(pair.grouped->sectionCount(), 2);

    // The pointer over a tile of a group member lights that member's row.
    ASSERT_TRUE(pumpUntil([&] { return pair.grouped->cells.size() >= 8; }, 30000));
    page->onGroupMemberHovered(1, 1);
    EXPECT_EQ(pair.grouped->hit.section, 1);
    EXPECT_EQ(pair.grouped->hit.item, 1);
    EXPECT_EQ(pair.grouped->hit.flatIndex, 6); // Front, its 3 members, Back, its first member
    page->onGroupMemberHovered(1, 5);
    EXPECT_EQ(pair.grouped->hit.cell, nullptr);

    // The grouped list's choice reaches the display; paging steps through the groups.
    pair.grouped->setSelection(1, -1, false);
    page->onGroupSelected(false, 1, -1);
    EXPECT_EQ(page->displayCtrl->groupIndex, 1);
    page->onWidgetClicked(page->nextPageButton.get());
    EXPECT_EQ(pair.grouped->selectedGroup, 0);
    EXPECT_EQ(page->displayCtrl->groupIndex, 0);

    // A tile of the group clicked: the display shows it alone, the list marks that member; a
    // second click goes back to the whole group.
    page->displayCtrl->setLayout(1, 2, false, -1);
    page->onTileClicked(2);
    EXPECT_EQ(pair.grouped->selectedGroup, 0);
    EXPECT_EQ(pair.grouped->selectedMember, 2);
    page->displayCtrl->setLayout(2, 0, false, -1);
    page->onTileClicked(2);
    EXPECT_EQ(pair.grouped->selectedMember, -1);

    page->onWidgetClicked(page->plainListButton.get());
    EXPECT_FALSE(page->groupedMode);
    EXPECT_TRUE(pair.live->visible);
    EXPECT_FALSE(page->displayCtrl->groupMode);
    EXPECT_EQ(page->layoutCode, 2);
    EXPECT_EQ(page->pageStart, 4);
}

TEST_F(LivePageTools, WithoutGroupsTheGroupedListIsRefused)
{
    sim::SimOptions o = channels("vvvv");
    o.groups.clear();
    start(o);
    makePage();
    connect();
    page->onWidgetClicked(page->groupedListButton.get());
    EXPECT_FALSE(page->groupedMode);
    const auto texts = boxes->texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"No group defined"), texts.end());
}

TEST_F(LivePageTools, DoubleClickInThreeByThreeAtNineGoesToTheSingleViewAndBack)
{
    start(channels(std::string(18, 'v')));
    makePage();
    connect();
    page->chooseLayoutAndRefresh(3);
    page->onPageSelected(3, 9);
    ASSERT_TRUE(frameAt(9, 9));

    page->onTileClicked(9);
    EXPECT_EQ(page->layoutCode, 1);
    EXPECT_EQ(page->pageStart, 9);
    EXPECT_EQ(page->savedLayoutCode, 3);
    EXPECT_EQ(page->savedPageStart, 9);
    EXPECT_EQ(page->displayCtrl->displayLayout(), 1);
    EXPECT_EQ(page->displayCtrl->renderer.first, 9);
    EXPECT_EQ(lists().live->toggledRow, 9);

    page->onTileClicked(9);
    EXPECT_EQ(page->layoutCode, 3);
    EXPECT_EQ(page->pageStart, 9);
    EXPECT_EQ(page->displayCtrl->displayLayout(), 3);
    EXPECT_EQ(page->displayCtrl->renderer.first, 9);
    EXPECT_EQ(lists().live->toggledRow, -1);
    EXPECT_TRUE(frameAt(9, 9));
}

TEST_F(LivePageTools, SyncRetryGivesUpAfterTheSeventhTick)
{
    start(channels("vvvv"));
    makePage();
    page->failSync = true;
    page->syncCalls = 0;
    CSetupData::setConnected(true);
    page->refreshLayout();
    ASSERT_TRUE(page->hasTimer(CDlgMainLive::kTimerSyncRetry));
    ASSERT_TRUE(pumpUntil([&] { return !page->hasTimer(CDlgMainLive::kTimerSyncRetry); }, 30000));
    EXPECT_EQ(page->syncCalls, 1 + 7);
    EXPECT_EQ(page->syncRetryCount, 7);
}

TEST_F(LivePageTools, PtzDocksAtTheRightAndNarrowsTheDisplay)
{
    FakePtzTool* ptz = nullptr;
    usePtzFake(ptz);
    start(channels("vvvv"));
    makePage();
    ASSERT_NE(ptz, nullptr);
    page->show();
    connect();
    const int fullWidth = page->displayCtrl->nodeWidth;

    page->streaming = std::set<int> {};
    page->onTileAction(0, 2); // the stream is not up: nothing
    EXPECT_FALSE(ptz->isShown());
    page->streaming = std::set<int> { 0 };
    page->onTileAction(0, 1); // another action: nothing
    page->onTileAction(9, 2); // no such channel
    EXPECT_TRUE(ptz->opened.empty());

    page->onTileAction(0, 2);
    ASSERT_TRUE(ptz->isShown());
    EXPECT_EQ(ptz->opened, std::vector<int> { 0 });
    EXPECT_EQ(page->displayCtrl->ptzOpenChannel.load(), 0);
    EXPECT_TRUE(page->toolArea->visible);
    EXPECT_EQ(page->toolArea->nodeWidth, 200);
    // The display gives up the tool's width and the row's spacing.
    EXPECT_NEAR(fullWidth - page->displayCtrl->nodeWidth, 204, 4);
    EXPECT_GE(ptz->window.area.left(), page->displayCtrl->nodeRect.left + page->displayCtrl->nodeWidth);
    EXPECT_EQ(ptz->window.area.width(), 200);

    // Paging leaves PTZ mode first; so does a second request.
    page->onWidgetClicked(page->nextPageButton.get());
    EXPECT_FALSE(ptz->isShown());
    EXPECT_EQ(page->displayCtrl->ptzOpenChannel.load(), -1);
    EXPECT_EQ(page->displayCtrl->nodeWidth, fullWidth);
    page->onTileAction(0, 2);
    ASSERT_TRUE(ptz->isShown());
    page->onTileAction(0, 2);
    EXPECT_FALSE(ptz->isShown());
    EXPECT_FALSE(page->toolArea->visible);
}

TEST_F(LivePageTools, ClosingPtzDropsTheTilesPresetTitlesOnlyWhenPresetsWereTouched)
{
    FakePtzTool* ptz = nullptr;
    usePtzFake(ptz);
    const auto names = std::make_shared<CountingPresetNames>();
    const auto previous = DisplayPresetNames::installed();
    DisplayPresetNames::install(names);
    start(channels("vpvv"));
    makePage();
    ASSERT_NE(ptz, nullptr);
    page->show();
    connect();
    page->streaming = std::set<int> { 1 };
    auto askTitle = [&] {
        platform::ScopedLock guard(page->displayCtrl->lock);
        return page->displayCtrl->renderer.presetTitleBitmap(1, 3) != nullptr;
    };
    for (const bool touched : { false, true }) {
        page->onTileAction(1, 2);
        ASSERT_TRUE(ptz->isShown());
        ASSERT_TRUE(askTitle());
        const int before = names->asked.load();
        ptz->touched = touched;
        page->closePtzControl();
        EXPECT_FALSE(ptz->isShown());
        ASSERT_TRUE(askTitle());
        // Touched presets are asked for again; untouched ones stay cached.
        EXPECT_EQ(names->asked.load() - before, touched ? 1 : 0) << touched;
    }
    DisplayPresetNames::install(previous);
}

TEST_F(LivePageTools, APushedEventIsListedAndOpensTheToolWhileChannel600ReachesNoAnalyser)
{
    RecordingEventWindow* events = nullptr;
    installRecordingEventWindow(modules, events);
    std::mutex analysed;
    std::vector<int> analyserChannels;
    modules.analyzerEvent = [&](int channel, const MTEventItem&) {
        std::lock_guard lock(analysed);
        analyserChannels.push_back(channel);
    };
    start(channels("vtvv"));
    makePage();
    ASSERT_NE(events, nullptr);
    page->show();
    connect();
    EXPECT_EQ(events->filter, L"127.0.0.1-live");
    ASSERT_TRUE(sim->waitForFeeds(1, 30000));
    ASSERT_FALSE(page->eventToolOpen);

    sim::EventSpec e;
    e.channel = 600;
    sim->broadcast(sim::eventMessage(e));
    e.channel = 1; // channel id 2: index 1
    sim->broadcast(sim::eventMessage(e));
    ASSERT_TRUE(pumpUntil([&] { return events->added().size() == 2 && page->eventToolOpen; }, 30000));
    EXPECT_EQ(events->added(), (std::vector<int> { 600, 1 }));
    EXPECT_TRUE(events->isShown());
    EXPECT_TRUE(pumpUntil([&] { return events->liveTable()->rowCount() >= 2; }, 30000));
    EXPECT_EQ(page->toolArea->nodeWidth, events->width());
    {
        std::lock_guard lock(analysed);
        EXPECT_EQ(analyserChannels, std::vector<int> { 1 });
    }

    // Closed by the user, it stays closed across a page switch.
    events->onWidgetClicked(events->closeButton.get());
    EXPECT_FALSE(page->eventToolOpen);
    EXPECT_FALSE(events->isShown());
    page->onDeactivatePage();
    page->onActivatePage();
    EXPECT_FALSE(events->isShown());
}

TEST_F(LivePageTools, StatusAllOneWakesTheIdleVisibleItemsByIndex)
{
    sim::SimOptions o = channels("vvvvvvvv");
    o.setupKeys = { "SCREENSPLIT_ON_START = 2" };
    start(o);
    makePage();
    connect();
    ASSERT_EQ(page->layoutCode, 2);
    ASSERT_EQ(page->receivers.itemCount(), 8);
    ASSERT_TRUE(sim->waitForFeeds(1, 30000));
    {
        platform::ScopedLock guard(page->receivers.lock());
        for (int i = 0; i < 8; ++i) {
            page->receivers.item(i)->active = false;
            page->receivers.item(i)->connectDelayMs = -1;
        }
    }
    // Nothing else wakes them.
    pumpUntil([] { return false; }, 300);
    for (int i = 0; i < 8; ++i)
        ASSERT_FALSE(page->receivers.item(i)->active.load()) << i;

    sim->broadcast(sim::statusRecord(0xFFFF, 1));
    ASSERT_TRUE(pumpUntil([&] { return page->receivers.item(3)->active.load(); }, 30000));
    for (int i = 0; i < 8; ++i) {
        const auto item = page->receivers.item(i);
        const bool visible = i < 4; // 2x2 on the first page
        EXPECT_EQ(item->active.load(), visible) << i;
        EXPECT_EQ(item->connectDelayMs.load(), visible ? i * 10 : -1) << i;
    }
}

TEST_F(LivePageTools, ConnectAndPlayOnTheCurrentHostPlaysWithoutReconnecting)
{
    FakePlaybackPage* playback = nullptr;
    registerPlayback(playback);
    start(channels("vvvv"));
    makePage();
    ASSERT_NE(playback, nullptr);
    page->show();
    connect();
    const int before = logins("");

    page->connectAndPlay(L"Gate", L"127.0.0.1", sim->loginPort(), L"admin", L"not this one", 2);
    ASSERT_EQ(playback->plays.size(), 1u);
    EXPECT_EQ(playback->plays[0], std::make_pair(kNow - 5, 2));
    EXPECT_EQ(CDlgMain::shownMainPage, static_cast<CDlgMain*>(playback));
    EXPECT_TRUE(page->connected);
    EXPECT_EQ(CClientProfile::instance().currentAccount, account);
    EXPECT_TRUE(page->requestPassword.empty());
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(logins(""), before);
}

TEST_F(LivePageTools, ConnectAndPlayOnAnotherHostReconnectsWithTheSavedPassword)
{
    FakePlaybackPage* playback = nullptr;
    registerPlayback(playback);
    start(channels("vvvv"));
    auto saved = std::make_shared<CRemoteAccount>(*account);
    saved->title = L"by name";
    saved->host = L"localhost";
    CClientProfile::instance().accounts.push_back(saved);
    makePage();
    ASSERT_NE(playback, nullptr);
    page->show();
    connect();
    const int accepted = logins("") - logins("refused");

    page->connectAndPlay(L"Gate", L"localhost", sim->loginPort(), L"admin", L"wrong", 3);
    ASSERT_TRUE(pumpUntil([&] { return !playback->plays.empty(); }, 30000));
    EXPECT_EQ(playback->plays[0], std::make_pair(kNow - 5, 3));
    EXPECT_TRUE(page->connected);
    EXPECT_EQ(CClientProfile::instance().currentAccount, saved);
    EXPECT_EQ(logins("refused"), 0) << "the request's own password was never tried";
    EXPECT_EQ(logins("") - logins("refused"), accepted + 1);
    EXPECT_TRUE(page->requestPassword.empty());
}

// Pictures for a person to look at, at both scales: the connected page with pictures in its
// tiles, the grouped list, and the PTZ and event tools docked at the right.
TEST_F(LivePageTools, PicturesOfTheConnectedPageAtBothScales)
{
    FakePtzTool* ptz = nullptr;
    RecordingEventWindow* events = nullptr;
    installRecordingEventWindow(modules, events);
    modules.ptzToolFactory = [&](QWidget* p, CVideoDisplayCtrl*) {
        auto tool = std::make_unique<FakePtzTool>(p, QColor(40, 90, 160), QStringLiteral("PTZ tool"), 200);
        ptz = tool.get();
        return tool;
    };
    sim::SimOptions o = channels("vvvvvv");
    o.media = true;
    o.mediaOptions.loopSeconds = 4;
    o.mediaOptions.cacheDir = sim::defaultMediaCacheDir();
    o.formats.assign(6, sim::ChannelFormat { sim::VideoCodec::Mpeg4, 0, 320, 240, sim::AudioCodec::None });
    o.groups = { { "Entrance", "2x2", { 1, 2, 3 }, 0 }, { "Yard", "2x2", { 4, 5, 6 }, 0 } };
    o.setupKeys = { "SCREENSPLIT_ON_START = 3" };
    o.channelState = 3;
    start(o);
    for (float scale : { 1.0f, 1.5f }) {
        loadTheme(scale);
        const QString suffix = QStringLiteral("-%1").arg(scale, 0, 'f', 1);
        makePage(int(1024 * scale), int(768 * scale));
        page->show();
        connect();
        const auto picturesShown = [&](int count) {
            return pumpUntil(
                [&] {
                    int presented = 0;
                    for (const auto& tile : page->displayCtrl->tiles)
                        presented += tile->presentedCount.load() > 2 ? 1 : 0;
                    return presented >= count;
                },
                15000);
        };
        ASSERT_TRUE(picturesShown(6));
        // A full pass of the display at its present size, presented.
        const auto settled = [&] {
            CVideoDisplayCtrl& display = *page->displayCtrl;
            const std::uint64_t request = display.requestRedraw();
            return pumpUntil(
                [&] {
                    return display.drawnRequest() >= request && !display.renderer.animating
                        && display.presentedImage().width() == display.width();
                },
                5000);
        };
        ASSERT_TRUE(frameAt(0, 9));
        page->onServerStatus(4, 1); // one lamp connected, not recording
        EXPECT_TRUE(settled());
        const QImage connected = zyntest::renderToPng(page.get(), "live-page-connected" + suffix);
        EXPECT_EQ(connected.size(), page->size() * connected.devicePixelRatio());

        page->onWidgetClicked(page->groupedListButton.get());
        ASSERT_TRUE(page->groupedMode);
        EXPECT_TRUE(settled());
        zyntest::renderToPng(page.get(), "live-page-grouped" + suffix);
        page->onWidgetClicked(page->plainListButton.get());

        page->streaming = std::set<int> { 0 };
        page->onTileAction(0, 2);
        ASSERT_TRUE(ptz->isShown());
        EXPECT_TRUE(settled());
        zyntest::renderToPng(page.get(), "live-page-ptz-docked" + suffix);
        page->closePtzControl();

        page->onWidgetClicked(page->eventLogButton.get());
        ASSERT_TRUE(events->isShown());
        EXPECT_TRUE(settled());
        // The event window is a window of its own over the page, as on the screen.
        zyntest::renderWindowsToPng(
            { page.get(), events }, page->frameGeometry(), "live-page-events-docked" + suffix);

        page->nextAccount = nullptr;
        page->disconnectServer();
        pumpUntil([&] { return !page->hasTimer(CDlgMainLive::kTimerAfterReset); }, 3000);
        page->platform::Window::close();
        page.reset();
    }
}
