/*
 * Checks how clicks, bookmark identifiers and second-view switches change the channel selection of
 * the playback page, first on the bare selection object and then through the list widget with real
 * mouse events. The bare tests call reset with a channel count and a limit, toggle channels, and
 * call rebuildLists before they read the resulting lists. The widget tests write a setup file,
 * publish it as the current setup, place a list in a host window and act as its delegate, so each
 * notification is recorded. One of them also samples the rendered picture to see that neighbouring
 * selected rows look like one box.
 */
#include "playback/MTVideoPlayChannelList.h"

#include "app/ChannelListTestSupport.h"

#include <QBrush>
#include <QTemporaryDir>

#include <fstream>

namespace
{

struct ClickCase {
    const char* name;
    int channels, limit;
    std::vector<int> clicks;
    std::vector<int> expected;
};

TEST(PlayChannelSelectionTest, ClicksSelectInAscendingOrderWithinTheLimit)
{
    // With limit 2, the clicks 1, 2, 1, 1, 3 go like this: 1 and 2 are picked, 1 is dropped and
    // picked again, which makes 2 the older pick, so 3 pushes out 2 and leaves 1 and 3.
    const std::vector<ClickCase> cases = {
        { "three clicks in any order", 16, 4, { 3, 1, 2 }, { 1, 2, 3 } },
        { "a fifth click drops the first pick", 16, 4, { 7, 2, 9, 4, 0 }, { 0, 2, 4, 9 } },
        { "a second click unselects", 16, 4, { 5, 6, 5 }, { 6 } },
        { "a re-picked channel counts as new", 16, 2, { 1, 2, 1, 1, 3 }, { 1, 3 } },
        { "limit 1 keeps the last", 16, 1, { 4, 8 }, { 8 } },
        { "clicks past the table change nothing", 3, 4, { 1, 3, -1 }, { 1 } },
        { "channels past 255 of a large setup", 300, 4, { 299, 256, 3 }, { 3, 256, 299 } },
    };
    for (const ClickCase& c : cases) {
        PlayChannelSelection selection;
        selection.reset(c.channels, c.limit);
        for (int click : c.clicks)
            selection.toggle(click, false);
        // The toggles come first and the lists are read only after this call; the result is
        // ascending whatever the click order was.
        selection.rebuildLists(false);
        EXPECT_EQ(selection.selectedChannels, c.expected) << c.name;
        EXPECT_EQ(selection.selectedCount, int(c.expected.size())) << c.name;
    }
}

TEST(PlayChannelSelectionTest, OrderNumbersStayBoundedAndKeepTheirOrder)
{
    PlayChannelSelection selection;
    // Clicks 0 to 3 fill the limit of 4. Click 4 then pushes out channel 0, the next click picks 0
    // again and pushes out 1, and so on. The last four clicks are 1, 2, 3, 4, so channel 1 is the
    // oldest pick at the end.
    selection.reset(16, 4);
    // 600 clicks over 5 channels: every fifth click drops the oldest pick.
    for (int i = 0; i < 600; ++i)
        selection.toggle(i % 5, false);
    EXPECT_LE(selection.selectionCounter, PlayChannelSelection::kOrderWrap);
    // Unselected channels are checked too, so no stale order number above the bound may stay
    // behind.
    for (int c = 0; c < 16; ++c)
        EXPECT_LE(selection.orderOf(c), PlayChannelSelection::kOrderWrap) << c;
    // The next pick still drops the channel picked longest ago.
    int oldest = -1;
    // A lower order number means an earlier pick, so the smallest one among the selected channels
    // names the next to go.
    for (int c = 0; c < 5; ++c)
        if (selection.isSelected(c) && (oldest < 0 || selection.orderOf(c) < selection.orderOf(oldest)))
            oldest = c;
    ASSERT_GE(oldest, 0);
    selection.toggle(10, false);
    EXPECT_FALSE(selection.isSelected(oldest));
    EXPECT_TRUE(selection.isSelected(10));
}

TEST(PlayChannelSelectionTest, IdentifiersOfBookmarksAndJumps)
{
    PlayChannelSelection selection;
    selection.reset(16, 4);
    // 1005 means channel 5 in its second view, so 5 lands in both lists; as the only channel
    // selected it is also the highlighted one.
    ASSERT_TRUE(selection.selectIdentifiers({ 1005 }));
    EXPECT_EQ(selection.selectedChannels, std::vector<int>({ 5 }));
    EXPECT_EQ(selection.secondViewChannels, std::vector<int>({ 5 }));
    EXPECT_EQ(selection.highlightedChannel, 5);
    // The same again changes nothing.
    EXPECT_FALSE(selection.selectIdentifiers({ 1005 }));
    // Another channel replaces it, second view and all.
    EXPECT_TRUE(selection.selectIdentifiers({ 6 }));
    EXPECT_EQ(selection.selectedChannels, std::vector<int>({ 6 }));
    EXPECT_TRUE(selection.secondViewChannels.empty());
    EXPECT_FALSE(selection.inSecondView(5));

    // Groups (negative) and channels past the table are skipped; the order given is kept.
    ASSERT_TRUE(selection.selectIdentifiers({ 9, -3, 40, 2 }));
    // Of 9, -3, 40 and 2, the table of 16 leaves 9 and 2. They are not sorted, unlike the lists
    // rebuilt after clicks.
    EXPECT_EQ(selection.selectedChannels, std::vector<int>({ 9, 2 }));
    EXPECT_EQ(selection.highlightedChannel, -1);
    // An empty request reports no change and leaves the earlier selection standing instead of
    // clearing it.
    EXPECT_FALSE(selection.selectIdentifiers({}));
    EXPECT_EQ(selection.selectedChannels, std::vector<int>({ 9, 2 }));
}

TEST(PlayChannelSelectionTest, SecondViewsWithinTheirLimit)
{
    PlayChannelSelection selection;
    selection.reset(16, 4);
    selection.secondViewLimit = 1;
    selection.toggle(2, true);
    selection.toggle(6, true); // over the limit: selected in its plain view
    selection.rebuildLists(true);
    EXPECT_EQ(selection.secondViewChannels, std::vector<int>({ 2 }));
    selection.switchSecondView(6); // takes the only second view from channel 2
    selection.rebuildLists(true);
    EXPECT_EQ(selection.secondViewChannels, std::vector<int>({ 6 }));
    // The count stays at 1 because the second view moved from channel 2 to 6 and was not added to.
    EXPECT_EQ(selection.secondViewCount, 1);
}

// The fixture is its own delegate, so a test can tell from the number of entries in notified how
// often the list reported a change, and from the last entry what it reported.
class PlayChannelListWidgetTest : public chlisttest::ChannelListTest, public MTVideoPlayChannelListDelegate
{
protected:
    void selectionChanged(MTVideoPlayChannelList* list) override { notified.push_back(list->selectedChannels()); }
    bool hasSecondView(int) override { return false; }

    // A setup of n channels named "Cam <number>".
    void publishChannels(int n)
    {
        // A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE(dir.isValid());
        const std::string path = dir.filePath("many.ini").toStdString();
        std::ofstream out(path);
        for (int i = 1; i <= n; ++i)
            out << "ADD_IPDEVICE = " << i << " : TCP : 10.0.0.1 : 80 : 554 : 1500 : 0 : PING : - : - : DEVICE : s" << i
                << " : _PLAYER_MODE_ : NONE : - : NONE : - : Cam " << i << "\n";
        // Closing flushes the buffered lines, so the loader below reads the whole file.
        out.close();
        CSetupData::publish(CSetupData::loadServerSetup(std::wstring(path.begin(), path.end())));
        ASSERT_EQ(int(CSetupData::current()->channels.size()), n);
    }

    std::shared_ptr<MTVideoPlayChannelList> makeList(int width, int height)
    {
        auto list = std::make_shared<MTVideoPlayChannelList>();
        list->setPlayDelegate(this);
        return place(list, width, height);
    }

    // The middle of row r in the host window.
    QPoint rowPoint(const MTVideoPlayChannelList& list, int r, int x = 40)
    {
        // The list stands 10 pixels inside the host on both axes, so its own coordinates are
        // shifted by that much.
        return QPoint(10 + x, 10 + int(list.cellRect(r).center().y()));
    }

    QTemporaryDir dir;
    std::vector<std::vector<int>> notified;
};

TEST_F(PlayChannelListWidgetTest, ClickedRowsShareOneJoinedBox)
{
    for (const float scale : { 1.0f, 1.5f }) {
        chlisttest::loadTheme(scale);
        publishChannels(8);
        // Both scales run on one fixture; without this the second pass would count six
        // notifications instead of three.
        notified.clear();
        auto list = makeList(int(200 * scale), int(300 * scale));
        for (int r : { 3, 1, 2 })
            zyntest::mouseClick(host.get(), rowPoint(*list, r));
        ASSERT_EQ(notified.size(), 3u);
        EXPECT_EQ(notified.back(), std::vector<int>({ 1, 2, 3 }));
        // No channel is highlighted while several are selected.
        EXPECT_EQ(list->selection.highlightedChannel, -1);

        // Moves the pointer to a row that is not sampled below, so hover drawing cannot disturb
        // the measured colours.
        zyntest::mouseMove(host.get(), rowPoint(*list, 5));
        const QImage face = zyntest::renderToPng(
            host.get(), scale == 1.0f ? "play-channel-list-1.0" : "play-channel-list-1.5");
        const QColor box = list->selectedCellBrush->color();
        const QColor body = list->cellBrush->color();
        // The box runs without a break over the joins of rows 1-2 and 2-3 (near the left edge,
        // where no text is drawn), and not into rows 0 and 4.
        auto at = [&](int row, double fraction) {
            const QRectF c = list->cellRect(row);
            // The strip is three pixels high. With fraction 0.0 it covers the row's top edge and
            // one pixel on either side, so a gap between two boxes would show in it.
            return QRect(10 + int(4 * scale), 10 + int(c.top() + c.height() * fraction) - 1, int(8 * scale), 3);
        };
        EXPECT_GT(chlisttest::shareNear(face, at(2, 0.0), box), 0.8) << scale;
        EXPECT_GT(chlisttest::shareNear(face, at(3, 0.0), box), 0.8) << scale;
        EXPECT_GT(chlisttest::shareNear(face, at(2, 0.5), box), 0.8) << scale;
        EXPECT_GT(chlisttest::shareNear(face, at(0, 0.5), body), 0.8) << scale;
        EXPECT_GT(chlisttest::shareNear(face, at(4, 0.5), body), 0.8) << scale;
        lists.clear();
        host.reset();
    }
}

TEST_F(PlayChannelListWidgetTest, LargeSetupAndProgrammaticSelections)
{
    publishChannels(300);
    auto list = makeList(200, 300);
    EXPECT_EQ(list->itemCount, 300);
    // Channel 299 does not fit in a byte, and the order given is kept here as well.
    list->selectChannels({ 299, 5 });
    EXPECT_EQ(list->selectedChannels(), std::vector<int>({ 299, 5 }));
    EXPECT_TRUE(notified.empty()); // bookmarks and jumps do not notify
    list->selectOnly(270);
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified.back(), std::vector<int>({ 270 }));
    // A single selected channel becomes the highlighted one.
    EXPECT_EQ(list->selection.highlightedChannel, 270);
    // A reload keeps the page's list as the selection.
    const std::vector<int> current = { 4, 280 };
    list->reloadChannels(&current);
    EXPECT_EQ(list->selectedChannels(), current);
    // In preview mode a click does nothing.
    list->setPreviewMode(true);
    // Outside preview mode this click would toggle the channel of the first row.
    zyntest::mouseClick(host.get(), rowPoint(*list, 0));
    EXPECT_EQ(list->selectedChannels(), current);
}

} // namespace
