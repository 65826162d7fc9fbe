// The control's operations: orders and groups, feeders racing a rebuild, saving the single view.
#include "DisplayControlSupport.h"
#include "platform/Clock.h"

#include <QImageReader>

#include <gtest/gtest.h>

using displaytest::DisplayHost;

// Follows the map from place to channel and each tile's own position together; a channel left out
// of the order gets position -1 and a number that is no channel leaves -1 in the map.
TEST(DisplayControl, ChannelOrderAndGroupsPlaceTheTiles)
{
    platform::ManualClock clock;
    DisplayHost host(6, 640, 360, 1);
    auto& c = *host.ctrl;
    c.setChannelOrder({ 4, 9, 0 }); // 9 is no channel: its place stays empty
    EXPECT_EQ(c.channelMap[0], 4);
    EXPECT_EQ(c.channelMap[1], -1);
    EXPECT_EQ(c.channelMap[2], 0);
    EXPECT_EQ(c.tiles[4]->position.load(), 0);
    EXPECT_EQ(c.tiles[1]->position.load(), -1);

    c.showGroup(false, -1, -1); // no group: nothing changes
    EXPECT_FALSE(c.groupMode);
    // Group 0 fills layout 2 with four members, so places 0 to 3 are taken and tile 5 loses its
    // position.
    c.showGroup(false, 0, -1);
    clock.advanceMs(1000);
    ASSERT_TRUE(host.settle());
    EXPECT_TRUE(c.groupMode);
    EXPECT_EQ(c.renderer.layoutCode, 2);
    EXPECT_EQ(c.groupMap[3], 3);
    EXPECT_EQ(c.tiles[5]->position.load(), -1);
    c.showGroup(false, 0, 2); // member 2 alone
    clock.advanceMs(1000);
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(c.selectedTile, c.tiles[2].get());
    c.showGroup(false, 0, 2); // the same member again: back to the group
    clock.advanceMs(1000);
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(c.renderer.layoutCode, 2);
    // One entry for opening member 2 and one -1 for going back; opening the group itself reports
    // no click.
    EXPECT_EQ(host.recorder.clicked, std::vector<int>({ 2, -1 }));
}

TEST(DisplayControl, FeedersRacingARebuildDropTheirPackets)
{
    DisplayHost host(4, 640, 360);
    auto& c = *host.ctrl;
    const auto packets = displaytest::packetsOf(displaytest::encodeChannel(0, 10, 320, 180));
    std::atomic<bool> stop { false };
    std::atomic<int> pushed { 0 };
    std::thread feeder([&] {
        while (!stop)
            for (auto& p : packets) {
                // The packets all come from one encoded channel but are dealt out to tiles 0 to 3
                // in turn, so a rebuild can meet a push on any of them.
                c.pushVideoFrame(int(pushed++ % 4), p.get());
                c.pushVideoFrame(3, nullptr);
            }
    });
    for (int i = 0; i < 20; ++i)
        c.init(i % 2);
    // Must come before the join: the feeder loops until it sees the flag, which it reads once per
    // round of packets.
    stop = true;
    feeder.join();
    EXPECT_GT(pushed.load(), 0);
    EXPECT_EQ(c.tiles.size(), 4u);
    // With four tiles, 4 is one past the end and -1 lies before the start; both calls only have to
    // return.
    c.pushVideoFrame(4, packets[0].get()); // not a tile: dropped
    c.pushVideoFrame(-1, packets[0].get());
}

TEST(DisplayControl, SavingTheSingleViewWritesThePictureAndTellsItsTime)
{
    platform::ManualClock clock;
    DisplayHost host(2, 640, 360);
    auto& c = *host.ctrl;
    std::int64_t time = 0;
    int ms = 0;
    EXPECT_FALSE(c.saveSingleTileImage(L"", &time, &ms)); // no single view
    ASSERT_TRUE(host.showAll(clock, 1, 1));
    // A single view alone is not enough: the same call succeeds only after pictures were fed.
    EXPECT_FALSE(c.saveSingleTileImage(L"", &time, &ms)); // no picture yet
    host.feed({ 1 }, 3, 320, 180);
    EXPECT_TRUE(c.saveSingleTileImage(L"", &time, &ms));
    EXPECT_EQ(time, 1'700'000'000);
    EXPECT_EQ(ms, 80);
    const auto folder = displaytest::scratch("save");
    const std::wstring path = (folder / "single.png").wstring();
    ASSERT_TRUE(c.saveSingleTileImage(path, nullptr, nullptr));
    QImageReader reader(QString::fromStdWString(path));
    // The file has the picture's own size, not the 640 x 360 of the view.
    EXPECT_EQ(reader.size(), QSize(320, 180));
    EXPECT_FALSE(c.saveSingleTileImage((folder / "missing" / "x.png").wstring(), nullptr, nullptr));
}
