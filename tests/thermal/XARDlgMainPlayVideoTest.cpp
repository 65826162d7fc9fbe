// The page factory by PLAY_VIDEO_DIALOG_TYPE, and the thermal page offscreen: its belt, the
// graph mark on thermal channels only, and the taller belt area.
#include "thermal/XARDlgMainPlayVideo.h"

#include "app/ChannelListTestSupport.h"
#include "app/shell/CClientProfile.h"
#include "playback/TimebeltTestSupport.h"
#include "playback/PlaybackModule.h"
#include "thermal/XARTimebelt.h"
#include "ui/UIDialogLayoutAdjustHandle.h"
#include "ui/UIWidgetContainer.h"

#include <QFile>

namespace
{
// Channel 1 an ordinary camera, 2 a thermal one, 3 another thermal one.
const char* const kSetup
    = "ADD_IPDEVICE = 1 : TCP : 10.0.0.1 : 80 : 554 : 0 : 0 : PING : - : - : DEVICE : s1 : _PLAYER_MODE_ : NONE : - : NONE : - : Gate\n"
      "ADD_IPDEVICE = 2 : TCP : 10.0.0.2 : 80 : 554 : 0 : 0 : PING : - : - : MAKER : XAR_160x120 : _PLAYER_MODE_ : NONE : - : NONE : - : Kiln\n"
      "ADD_IPDEVICE = 3 : TCP : 10.0.0.3 : 80 : 554 : 0 : 0 : PING : - : - : MAKER : XAR_80x60 : _PLAYER_MODE_ : NONE : - : NONE : - : Boiler\n";

// Gives each test a user folder, a published three-channel setup and a place for the page.
// Profile, setup, theme and screen info are global to the process, so they are set before a page
// is built and put back afterwards.
class ThermalPageTest : public zyntest::UserFolderTest
{
protected:
    void SetUp() override
    {
        zyntest::UserFolderTest::SetUp();
        belttest::useBerlinServerZone();
        // The first folder does not exist, so what the profile keeps has to live in the test's own
        // user folder.
        profile = std::make_unique<CClientProfile>(
            L"/nonexistent/", (QString::fromLocal8Bit(qgetenv("ZYNCLIENT_HOME")) + "/").toStdWString());
        CClientProfile::setInstance(profile.get());
        const QString path = QString::fromLocal8Bit(qgetenv("ZYNCLIENT_HOME")) + "/thermal-setup.ini";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kSetup);
        file.close();
        CSetupData::publish(CSetupData::loadServerSetup(path.toStdWString()));
        ASSERT_EQ(CSetupData::current()->channels.size(), 3u);
    }
    void TearDown() override
    {
        // The page goes first, while the profile, screen and setup it was built with still exist.
        // The global profile pointer is likewise cleared before the profile it points to is freed.
        page.reset();
        setScreenInfoForTesting(nullptr);
        CClientProfile::setInstance(nullptr);
        profile.reset();
        CSetupData::clearServerSetup();
        chlisttest::loadTheme(1.0f);
        zyntest::UserFolderTest::TearDown();
    }

    // The theme is loaded before the page is built, so that the layout takes up the scale. The
    // thermal install runs after the ordinary one, and the factory is read after both. A page that
    // could not be created is returned without being shown.
    std::unique_ptr<CDlgMain> makePage(int type, float scale = 1.0f)
    {
        chlisttest::loadTheme(scale);
        AppModules modules;
        installPlayback(modules);
        installThermalPlayback(modules, {});
        std::unique_ptr<CDlgMain> made = modules.playbackPageFactory(type, nullptr);
        // At scale 1.5 this is 1800 x 1290, so the page has the same room in theme units at both
        // scales. The member's address is handed out, which is why the fixture holds it.
        screen = { QSize(int(1200 * scale), int(860 * scale)), 96 };
        setScreenInfoForTesting(&screen);
        if (made && made->Create()) {
            made->show();
            zyntest::pumpEvents(20);
        }
        return made;
    }

    std::unique_ptr<CClientProfile> profile;
    ScreenInfo screen;
    std::unique_ptr<CDlgMain> page;
};
} // namespace

// Types 0 and 2 both give the ordinary page. The belt is checked along with the page, since a
// thermal page with a plain belt would pass the first test alone.
TEST_F(ThermalPageTest, FactoryMakesTheThermalPageOnlyForTypeOne)
{
    struct Case {
        int type;
        bool thermal;
    };
    for (const Case c : { Case { 0, false }, Case { 1, true }, Case { 2, false } }) {
        SCOPED_TRACE(c.type);
        page = makePage(c.type);
        auto* play = dynamic_cast<CDlgMainPlayVideo*>(page.get());
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(dynamic_cast<XARDlgMainPlayVideo*>(page.get()) != nullptr, c.thermal);
        EXPECT_EQ(dynamic_cast<XARTimebelt*>(play->timebelt.get()) != nullptr, c.thermal);
        // Assigning the next page would destroy this one only after its successor was built, so it
        // is freed here to keep two pages from existing at once.
        page.reset();
    }
    // An absent setting reads as 0.
    EXPECT_EQ(CSetupBaseSettings().playVideoDialogType, 0);
}

TEST_F(ThermalPageTest, OnlyThermalChannelsCarryTheGraphMarkOneAtATime)
{
    page = makePage(1);
    auto* thermal = dynamic_cast<XARDlgMainPlayVideo*>(page.get());
    ASSERT_NE(thermal, nullptr);
    // Channel indexes start at 0, so setup channel 1, the ordinary camera, is index 0. Index 3 is
    // past the last channel and must be refused rather than looked up.
    EXPECT_FALSE(thermal->canMarkChannel(0));
    EXPECT_TRUE(thermal->canMarkChannel(1));
    EXPECT_TRUE(thermal->canMarkChannel(2));
    EXPECT_FALSE(thermal->canMarkChannel(3));
    MTVideoPlayChannelList& list = *thermal->plainList;
    for (int row : { 0, 1, 2 }) {
        const QRectF cell = list.cellRect(row);
        list.onItemClicked(row, QPoint(int(cell.width() / 2), int(list.cellHeight / 2)));
        // A click starts loading the channel's recorded spans. Waiting here keeps one load from
        // overlapping the next click.
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !thermal->timebelt->loadingSpans(); }));
    }
    EXPECT_EQ(list.selectedChannels(), (std::vector<int> { 0, 1, 2 }));
    // The ordinary camera never, and only the first thermal pick.
    EXPECT_EQ(list.secondViewChannels(), (std::vector<int> { 1 }));
    EXPECT_FALSE(list.selection.inSecondView(0));
    const QImage rows = zyntest::renderToPng(&list, "thermal-page-graph-mark");
    // The marked row's icon is black, the other thermal row's light grey, the camera row has none.
    auto brightest = [&](int row) {
        // The element's rectangle is relative to its row, so the row's origin is added to find the
        // pixels in the picture of the whole list.
        const UIRect& e = list.cellElements[1].computed;
        const QRectF cell = list.cellRect(row);
        int best = 0;
        for (int y = e.top; y < e.bottom; ++y)
            for (int x = e.left; x < e.right; ++x)
                best = std::max(best, qGray(rows.pixel(int(cell.x()) + x, int(cell.y()) + y)));
        return best;
    };
    // A black icon and no icon both stay dark, so this cannot tell row 1 from row 0; the list of
    // second-view channels above does that. It does show that the light icon is gone from the
    // marked row.
    EXPECT_LT(brightest(1), 110);
    EXPECT_GT(brightest(2), 170);
    EXPECT_LT(brightest(0), 110);
    // The belt shows the marked channel's graph.
    const auto* belt = dynamic_cast<XARTimebelt*>(thermal->timebelt.get());
    ASSERT_NE(belt, nullptr);
    // The belt takes over the marked channel some time after the click, so the test waits for
    // index 1 before it draws the page.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return belt->shownChannelIndex() == 1; }));
    zyntest::pumpEvents(200);
    zyntest::renderToPng(thermal, "thermal-page");
}

// A negative offset moves the handle up and makes the belt taller. The limits are in screen
// pixels: -250 at scale 1.0 and -375 at 1.5, with 0 as the lowest position.
TEST_F(ThermalPageTest, TheBeltAreaDragsUpTo250Taller)
{
    for (const float scale : { 1.0f, 1.5f }) {
        SCOPED_TRACE(scale);
        page = makePage(1, scale);
        auto* thermal = dynamic_cast<XARDlgMainPlayVideo*>(page.get());
        ASSERT_NE(thermal, nullptr);
        UIDialogLayoutAdjustHandle* handle = nullptr;
        for (auto& h : thermal->handles)
            if (h->name == L"BasicDlgPlayVideoTimebelt")
                handle = h.get();
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->maximum, 0);
        EXPECT_EQ(handle->minimum, int(-250 * scale));
        // Where the last run left it is kept in the profile: start from the bottom.
        handle->offset = 0;
        thermal->updateLayout();
        zyntest::pumpEvents(20);
        const int before = thermal->timebelt->height();
        handle->beginDrag(QPoint(100, 500));
        // The drag covers 400 pixels, more than either limit, so the offset has to stop at 250 or
        // 375.
        handle->dragTo(QPoint(100, 100));
        // The drag changes the handle's offset; the layout must run again before the belt's height
        // can be compared.
        thermal->updateLayout();
        zyntest::pumpEvents(20);
        EXPECT_EQ(handle->offset, int(-250 * scale));
        EXPECT_EQ(thermal->timebelt->height(), before + int(250 * scale));
        page.reset();
    }
}
