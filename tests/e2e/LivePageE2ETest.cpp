// The live main window against an in-process zynsim, offscreen: the connect sequence takes the
// lamps from request 18 and makes one receiver per channel; a pushed status with bit 0 asks a
// channel's stream again; the end of the event feed shows "MsgMainDisconnected", tears the
// session down and resets the page to layout 2 without reconnecting; a power event disconnects.
#include "E2eSupport.h"

#include "app/shell/CClientProfile.h"
#include "app/shell/CDlgMainLive.h"
#include "app/shell/CRemoteAccount.h"
#include "core/CFLanguage.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace e2e;

namespace
{

class LivePageE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        CFLanguage::instance().load("zyn", L"__");
        sim::SimOptions o = options();
        o.channelState = 3; // recording
        startSim(o);
        page = livePageForSim();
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
