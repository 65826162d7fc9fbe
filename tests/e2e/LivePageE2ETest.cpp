// The live main window against an in-process zynsim, offscreen: the connect sequence takes the
// lamps from request 18 and makes one receiver per channel; a pushed status with bit 0 asks a
// channel's stream again; the end of the event feed shows "MsgMainDisconnected", tears the
// session down and resets the page to layout 2 without reconnecting; a power event disconnects.
#include "E2eSupport.h"

#include "app/shell/CClientProfile.h"
#include "app/live/CDlgMainLive.h"
#include "app/shell/CRemoteAccount.h"
#include "app/live/CStatusDisplayControl.h"
#include "ui/UIWidgetButton.h"
#include "core/CFLanguage.h"
#include "core/CFEncoding.h"
#include "core/CFLog.h"
#include "server/CSetupData.h"
#include "SimPng.h"

#include <QByteArray>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace e2e;

namespace
{

// The live main window against the simulator, with the English texts; subclasses start both.
class LivePageFixture : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        CFLanguage::instance().load("zyn", L"__");
    }
    void TearDown() override
    {
        if (page)
            page->platform::Window::close();
        page.reset();
        CClientProfile::instance().currentAccount = nullptr;
        SimFixture::TearDown();
    }
    std::unique_ptr<CDlgMainLive> page;
};

class LivePageE2E : public LivePageFixture
{
protected:
    void SetUp() override
    {
        LivePageFixture::SetUp();
        sim::SimOptions o = options();
        o.channelState = 3; // recording
        startSim(o);
        page = livePageForSim();
    }
};

} // namespace

TEST_F(LivePageE2E, ConnectTakesLampsAndALostFeedResetsThePageWithoutReconnecting)
{
    page->connectServer();
    ASSERT_TRUE(page->connected) << boxes->texts().size() << " messages";
    EXPECT_TRUE(CSetupData::connected());
    ASSERT_EQ(page->receivers.itemCount(), 4);
    for (const auto& tile : page->displayCtrl->tiles)
        EXPECT_EQ(tile->channelLampState.load(), 3);
    // Timer 101 takes SCREENSPLIT_ON_START (4) for the layout.
    ASSERT_TRUE(pumpUntil([&] { return page->layoutCode == 4; }, 30000));

    // A status of channel 1 changes its lamp; other codes are ignored.
    page->onServerStatus(1, 1);
    EXPECT_EQ(page->displayCtrl->tiles[1]->channelLampState.load(), 1);
    page->onServerStatus(7, 1);
    page->onServerStatus(-2, 0);

    ASSERT_TRUE(sim->waitForFeeds(1, 30000));
    sim->closeFeeds();
    ASSERT_TRUE(pumpUntil([&] { return !page->connected; }, 30000));
    const auto texts = boxes->texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), CFLanguage::instance().textByKey("MsgMainDisconnected")),
        texts.end());
    EXPECT_EQ(page->receivers.itemCount(), 4); // stopped, not freed: the next connect replaces them
    ASSERT_TRUE(pumpUntil([&] { return !CSetupData::connected() && page->layoutCode == 2; }, 30000));
    EXPECT_EQ(CClientProfile::instance().currentAccount, nullptr) << "no next account: no reconnect";
    pumpUntil([] { return false; }, 500);
    EXPECT_FALSE(page->connected);
}

TEST_F(LivePageE2E, APowerEventDisconnectsAndReconnectsOnlyToANextAccount)
{
    page->onPowerEvent(); // while disconnected: nothing
    EXPECT_FALSE(page->connected);
    page->connectServer();
    ASSERT_TRUE(page->connected);
    page->nextAccount = CClientProfile::instance().currentAccount;
    page->onPowerEvent();
    EXPECT_FALSE(page->connected);
    // The reset connects to the next account again.
    ASSERT_TRUE(pumpUntil([&] { return page->connected; }, 30000));
    page->nextAccount = nullptr;
    page->disconnectServer();
    // Disconnecting ends the server's session, not only the page's.
    EXPECT_TRUE(pumpUntil([&] { return sim->liveSessions().empty(); }, 30000));
    pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(page->connected);
    EXPECT_EQ(CClientProfile::instance().currentAccount, nullptr);
}

namespace
{

// The demo's server: one group with an e-map.
class GroupedLivePageE2E : public LivePageFixture
{
protected:
    void SetUp() override
    {
        LivePageFixture::SetUp();
        startSim(options());
        CFLog::instance().writer().setFolder((scratch / "logs").wstring());
        page = livePageForSim();
    }
    void TearDown() override
    {
        LivePageFixture::TearDown();
        CFLog::instance().writer().setFolder(L"");
    }
    QImage displayShot()
    {
        const std::uint64_t request = page->displayCtrl->requestRedraw();
        pumpUntil(
            [&] { return page->displayCtrl->drawnRequest() >= request && !page->displayCtrl->renderer.animating; }, 3000);
        return page->displayCtrl->presentedImage();
    }
    std::string logFiles() const
    {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch / "logs")) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Lines are UTF-16: keep the low bytes, enough for the program's ASCII lines.
            for (std::size_t i = 0; i < bytes.size(); ++i)
                if (bytes[i] != '\0')
                    all += bytes[i];
        }
        return all;
    }
    std::vector<std::wstring> statusLine() const
    {
        std::vector<std::wstring> texts;
        for (const CFLogEntry& e : live::newestLogEntries(3))
            texts.push_back(e.text);
        return texts;
    }
};

} // namespace

TEST_F(GroupedLivePageE2E, ConnectFetchesTheGroupsEmapAndItsViewShowsThePicture)
{
    page->connectServer();
    ASSERT_TRUE(page->connected);
    EXPECT_EQ(countLogged([](const sim::LogEntry& e) { return e.code() == 15 && !e.body.empty() && e.body[0] == 2; }),
        1);
    const QImage picture = QImage::fromData(QByteArray::fromStdString(
        [] { const auto b = sim::emapPicture(0x1a2f); return std::string(b.begin(), b.end()); }()))
                               .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());

    // After the layout that follows connecting, the user picks the group's e-map in the list.
    ASSERT_TRUE(pumpUntil([&] { return page->layoutCode == 4; }, 3000));
    page->setGroupedMode(true);
    page->onGroupSelected(true, 0, -1);
    const QImage shot = displayShot();
    const char* output = std::getenv("ZYN_TEST_OUTPUT");
    shot.save(QString::fromStdString(std::string(output ? output : "/tmp") + "/live-page-emap.png"));
    // The plan is drawn centred at its own size: the middle of the view is the middle of the plan.
    ASSERT_FALSE(shot.isNull());
    const QColor seen = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    const QColor drawn = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_LE(std::abs(seen.red() - drawn.red()) + std::abs(seen.green() - drawn.green())
            + std::abs(seen.blue() - drawn.blue()),
        30)
        << seen.name().toStdString() << " vs " << drawn.name().toStdString();
    EXPECT_NE(seen, QColor(Qt::black));
}

TEST_F(GroupedLivePageE2E, ALostFeedEndsTheSessionAsTheDisconnectButtonDoes)
{
    page->connectServer();
    ASSERT_TRUE(page->connected);
    // The user shows the grouped list.
    ASSERT_TRUE(pumpUntil([&] { return page->layoutCode == 4; }, 3000)) << "the layout after connecting";
    page->setGroupedMode(true);
    ASSERT_TRUE(page->groupedMode);
    const std::vector<std::wstring> before = statusLine();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), L"connected to server : sim (127.0.0.1)");

    ASSERT_TRUE(sim->waitForFeeds(1, 3000));
    sim->closeFeeds();
    ASSERT_TRUE(pumpUntil([&] { return !page->connected; }, 5000));
    EXPECT_EQ(boxes->texts().back(), L"The connection to the server was lost.");
    EXPECT_FALSE(page->groupedMode) << "the plain list again";
    EXPECT_EQ(statusLine().back(), L"disconnected : sim (127.0.0.1)");
    EXPECT_TRUE(page->disconnectButton->selected);
    EXPECT_FALSE(page->connectButton->selected);
    // Disconnect is unavailable (the toolkit draws such a button faded, not lit up).
    EXPECT_FALSE(page->disconnectButton->isEnabled());
    EXPECT_TRUE(page->connectButton->isEnabled());
    EXPECT_TRUE(pumpUntil([&] { return logFiles().find(")ZYN Client diconnected") != std::string::npos; }, 5000))
        << logFiles();
    ASSERT_TRUE(pumpUntil([&] { return !CSetupData::connected() && page->layoutCode == 2; }, 3000));
    EXPECT_EQ(CClientProfile::instance().currentAccount, nullptr);
}

TEST_F(GroupedLivePageE2E, DisconnectButtonForgetsTheNextAccount)
{
    // After a server change the reset connects to the next account; the button ends that.
    page->connectServer();
    ASSERT_TRUE(page->connected);
    page->nextAccount = CClientProfile::instance().currentAccount;
    page->onWidgetClicked(page->disconnectButton.get());
    EXPECT_FALSE(page->connected);
    EXPECT_EQ(page->nextAccount, nullptr);
    pumpUntil([] { return false; }, 800);
    EXPECT_FALSE(page->connected) << "no reconnect after the reset";
    EXPECT_EQ(CClientProfile::instance().currentAccount, nullptr);
}

namespace
{

// A server that answers every reply just inside its deadline ("edge"), held back edgeMs each.
class EdgeLivePageE2E : public LivePageFixture
{
protected:
    void start(int edgeMs)
    {
        sim::SimOptions o = options();
        o.edgeMs = edgeMs;
        startSim(o);
        sim->faults().set(sim::SimFaults::kAnyCode, sim::Fault::Edge);
        page = livePageForSim();
    }
    void TearDown() override
    {
        if (sim)
            sim->faults().clear();
        LivePageFixture::TearDown();
    }
    // Connects while a timer of the UI thread counts its ticks: the window's loop keeps running.
    int connectCountingTicks()
    {
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(50);
        page->connectServer();
        return ticks;
    }
};

} // namespace

TEST_F(EdgeLivePageE2E, EveryReplyJustInsideItsDeadlineFailsTheSequenceAsARefusal)
{
    start(1800);
    const int ticks = connectCountingTicks();
    EXPECT_GT(ticks, 2) << "the window's loop ran while the server was waited for";
    EXPECT_FALSE(page->connected);
    EXPECT_FALSE(CSetupData::connected());
    EXPECT_EQ(CClientProfile::instance().currentAccount, nullptr);
    const auto texts = boxes->texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), CFLanguage::instance().textByKey("MsgMainConnectionFailed"));
    // Each reply alone came in time: the login was accepted and the setup was sent.
    EXPECT_GE(countLogged([](const sim::LogEntry& e) { return e.code() == 17; }), 1);
    // The server sees the session end.
    EXPECT_TRUE(pumpUntil([&] { return sim->liveSessions().empty(); }, 5000));
}

TEST_F(EdgeLivePageE2E, ASlowButBriskServerStillConnects)
{
    start(250);
    const int ticks = connectCountingTicks();
    EXPECT_GT(ticks, 2);
    EXPECT_TRUE(page->connected) << (boxes->texts().empty() ? std::string() : wideToUtf8(boxes->texts().back()));
    EXPECT_FALSE(page->serverTimeZoneBlock.empty());
}
