// The grouped channel list on the offscreen platform with a setup of three groups (only "Inside"
// has e-map items): selection by header and member clicks, the e-map button, the collapsed list
// keeping a header in place, the info icon, a setup without groups, hover, cell refreshes and
// pictures.
#include "ChannelListTestSupport.h"

#include "app/channels/MTChannelListInfoDlg.h"
#include "platform/WindowMessages.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"

#include <gtest/gtest.h>

using chlisttest::ChannelListTest;
using Group = chlisttest::Recorder::Group;

namespace
{

// Notes the section and item of each painted cell in painting order, repeats included, then lets
// the real list paint it. The record grows until a test clears it, which the tests do just before
// the action they measure.
class CountingGroupedList : public MTVideoChannelGroupedList
{
public:
    void renderItem(Cell& cell) override
    {
        rendered.emplace_back(cell.section, cell.item);
        MTVideoChannelGroupedList::renderItem(cell);
    }
    std::vector<std::pair<int, int>> rendered;
};

class GroupedChannelList : public ChannelListTest
{
protected:
    // Builds a list in the state the tests start from: first group selected, no member, all groups
    // expanded. None of this reaches `recorder.groups`, which therefore holds only what the clicks
    // cause.
    std::shared_ptr<CountingGroupedList> makeList(
        int width = 220, int height = 400, const char* fixture = "channels-groups.ini")
    {
        // The setup has to be published before `resetSelection`, which picks the first group from
        // it, or -1 when there are no groups.
        chlisttest::publishFixture(fixture);
        makeDisplay();
        auto list = std::make_shared<CountingGroupedList>();
        list->setDelegate(&recorder);
        list->setDisplayControl(display.get());
        place(list, width, height);
        list->resetSelection();
        list->markAllDirtyAndRefresh();
        return list;
    }
    // The middle of a row (item -1: the header), or of its cell button.
    QPoint rowPoint(MTVideoChannelGroupedList& list, int section, int item, bool onButton = false)
    {
        // From content to widget coordinates: the row's place in the content, moved up by the
        // scroll offset and down by the top of the body. The result can lie outside the visible
        // body if the row is scrolled away.
        const double top = list.bodyRect.top - list.scrollOffset + double(list.rowPosition(section, item));
        const int h = item < 0 ? list.sectionHeaderHeight : list.itemHeight;
        // Column 60 is clear of the cell buttons, so a click there counts as a click on the row
        // itself.
        if (!onButton)
            return QPoint(60, int(top + h / 2));
        // Button rectangles are relative to their row, so the row's top is added below. Headers
        // share one set of buttons, while members take theirs from their section.
        const UIRect& b = item < 0 ? list.headerButtons.at(0).rect.computed
                                   : list.sections.at(size_t(section)).itemButtons.at(0).rect.computed;
        return QPoint(b.left + b.width() / 2, int(top) + b.top + b.height() / 2);
    }
    void click(MTVideoChannelGroupedList& list, QPoint p)
    {
        // The event loop runs once after the click so that messages it posted are handled before
        // the test looks at the list.
        zyntest::mouseClick(&list, p);
        QApplication::processEvents();
    }
    QPoint changeButton(MTVideoChannelGroupedList& list)
    {
        const UIRect& r = list.topBar.findItem("CHANGE")->rect;
        return QPoint(r.left + r.width() / 2, r.top + r.height() / 2);
    }
};

} // namespace

TEST_F(GroupedChannelList, ASecondClickOnAnyRowReturnsToTheWholeGroup)
{
    auto list = makeList();
    EXPECT_EQ(list->selectedGroup, 0);
    EXPECT_EQ(list->sections.size(), 3u);
    EXPECT_EQ(list->memberCount(1), 4);
    click(*list, rowPoint(*list, 0, 1));
    EXPECT_EQ(list->selectedMember, 1);
    // Member 1 is selected, so a click on member 2 of the same group does not move the selection
    // there but drops it to -1, the whole group.
    click(*list, rowPoint(*list, 0, 2));
    EXPECT_EQ(list->selectedMember, -1);
    click(*list, rowPoint(*list, 2, -1));
    click(*list, rowPoint(*list, 2, 1));
    // Each record is the e-map flag, the group and the member, with -1 for the whole group.
    // Selecting group 2 by its header first makes the following member click a first click again.
    EXPECT_EQ(recorder.groups,
        (std::vector<Group> { { false, 0, 1 }, { false, 0, -1 }, { false, 2, -1 }, { false, 2, 1 } }));
}

TEST_F(GroupedChannelList, TheEmapButtonOnlyOnGroupsWithEmapItems)
{
    auto list = makeList();
    // Only section 1 has e-map items, so the comparison expects true for it and false for 0 and 2.
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(list->isCellButtonVisible(s, -1, MTVideoChannelGroupedList::kEmapButton), s == 1) << s;
    EXPECT_TRUE(list->isCellButtonDrawnLive(1, -1, MTVideoChannelGroupedList::kEmapButton));
    EXPECT_FALSE(list->isCellButtonDrawnLive(1, 0, MTVideoChannelGroupedList::kInfoButton));
    click(*list, rowPoint(*list, 1, -1, true));
    EXPECT_TRUE(list->showEmap);
    click(*list, rowPoint(*list, 1, 2)); // a member click keeps the e-map
    // A click on the header beside its button selects the group with the e-map off, which gives
    // the false in the third record.
    click(*list, rowPoint(*list, 1, -1));
    click(*list, rowPoint(*list, 2, -1, true)); // no button there: a header click
    EXPECT_EQ(recorder.groups,
        (std::vector<Group> { { true, 1, -1 }, { true, 1, 2 }, { false, 1, -1 }, { false, 2, -1 } }));
}

TEST_F(GroupedChannelList, CollapsedAnotherHeaderOpensInPlaceAndChangeKeepsTheSelectedGroup)
{
    auto list = makeList(220, 114); // a body of three rows
    // Expanded, group 2 selected and scrolled near the end.
    list->scrollOffset = 0;
    // Expanded, the groups have 3, 4 and 2 members, 12 rows with the headers. Group 2's header is
    // row 9, at 252 with rows of 28, so an offset of 200 puts it 52 below the top of the body, in
    // view.
    list->setSelection(2, -1, false);
    list->scrollOffset = 200;
    list->clampScroll();
    list->markAllDirtyAndRefresh();
    // The header's place on the screen before the switch. Closing groups 0 and 1 moves the header
    // up to row 2 of the content, at 56, so the offset has to drop from 200 to 4 to keep it there.
    const double before = list->bodyRect.top - list->scrollOffset + double(list->rowPosition(2, -1));
    click(*list, changeButton(*list));
    EXPECT_FALSE(list->expandAll);
    EXPECT_EQ(
        list->topBar.findItem("CHANGE")->icon, RES->tintedScaledImage("ICON_TABLEVIEWCELL_FULL", 0xFFFFFFFF));
    // Collapsed, only the selected group keeps its members; the other sections shrink to their
    // headers.
    EXPECT_EQ(list->sections[0].itemCount, 0);
    EXPECT_EQ(list->sections[2].itemCount, 2);
    EXPECT_DOUBLE_EQ(list->bodyRect.top - list->scrollOffset + double(list->rowPosition(2, -1)), before);

    // Collapsed: group 0 open and scrolled to its end, then group 2's header is clicked.
    list->setSelection(0, -1, false);
    list->scrollOffset = list->maxScrollOffset;
    list->markAllDirtyAndRefresh();
    // Group 0 open makes six rows, three headers and three members, of which the body shows three.
    // The other three, 3 x 28 = 84, are the largest offset.
    ASSERT_EQ(list->scrollOffset, 84);
    // Taken before the click, because the click changes both the rows and the offset. The header
    // is the sixth row, at 140 - 84 = 56; afterwards it is the third, at 56 with offset 0, so the
    // point must come out the same.
    const QPoint header2 = rowPoint(*list, 2, -1);
    click(*list, header2);
    EXPECT_EQ(list->selectedGroup, 2);
    EXPECT_EQ(list->sections[0].itemCount, 0);
    EXPECT_EQ(list->sections[2].itemCount, 2);
    EXPECT_EQ(rowPoint(*list, 2, -1), header2) << "the header keeps its place on the screen";

    // The second press expands all groups again, so group 0 gets its three members back although
    // group 2 is the selected one.
    click(*list, changeButton(*list));
    EXPECT_TRUE(list->expandAll);
    EXPECT_EQ(list->sections[0].itemCount, 3);
}

TEST_F(GroupedChannelList, AnInfoClickOnAnUnselectedGroupOpensThePopoverAndChangesNothing)
{
    auto list = makeList();
    bool seen = false;
    // The popover is modal and runs inside the click, so the handler must be in place before it,
    // and the checks on the open state belong in the handler.
    chlisttest::onDialogShown<MTChannelListInfoDlg>([&](MTChannelListInfoDlg* dialog) {
        // Tells the test that the handler ran at all; without it the expectations in here could be
        // skipped unnoticed.
        seen = true;
        EXPECT_FALSE(list->inputEnabled);
        EXPECT_EQ(dialog->anchorRect, list->itemRect(1, 0));
        EXPECT_EQ(dialog->lines().at(0), L"2) Lobby");
        // Closes the popover so that the click below can return; the list then takes input again.
        dialog->OnCancel();
    });
    click(*list, rowPoint(*list, 1, 0, true));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(list->inputEnabled);
    EXPECT_TRUE(recorder.groups.empty());
    EXPECT_EQ(list->selectedGroup, 0);
    EXPECT_EQ(list->selectedMember, -1);
}

TEST_F(GroupedChannelList, ASetupWithoutGroupsHasNoSectionsAndIgnoresClicks)
{
    auto list = makeList(220, 400, "channels-gaps.ini");
    EXPECT_TRUE(list->sections.empty());
    EXPECT_EQ(list->selectedGroup, -1);
    click(*list, QPoint(60, 60));
    click(*list, QPoint(200, 50));
    EXPECT_TRUE(recorder.groups.empty());
    list->setSelection(0, 0, false);
    EXPECT_EQ(list->selectedGroup, -1) << "a selection outside the sections counts as none";
    // There is no section 5, or any other, in this setup; the message has to be dropped without
    // touching the empty list of sections.
    list->onMessage(MTVideoChannelGroupedList::kMsgRefreshCell, 5, 0);
}

TEST_F(GroupedChannelList, HoverReportsMembersOfTheSelectedGroupOnly)
{
    auto list = makeList();
    // Group 0 is selected from the start, so its member is reported as group and member.
    zyntest::mouseMove(list.get(), rowPoint(*list, 0, 2));
    ASSERT_FALSE(recorder.memberHovers.empty());
    EXPECT_EQ(recorder.memberHovers.back(), std::make_pair(0, 2));
    // The same kind of row in a group that is not selected reports -1, -1, as does a header, even
    // that of the selected group.
    zyntest::mouseMove(list.get(), rowPoint(*list, 1, 1));
    EXPECT_EQ(recorder.memberHovers.back(), std::make_pair(-1, -1));
    zyntest::mouseMove(list.get(), rowPoint(*list, 0, -1));
    EXPECT_EQ(recorder.memberHovers.back(), std::make_pair(-1, -1));
}

TEST_F(GroupedChannelList, RefreshCellRepaintsOneGroupsRowsAndLampsFollowTheDisplay)
{
    auto list = makeList();
    const CSetupDevice* lobby = list->memberDevice(1, 0);
    ASSERT_NE(lobby, nullptr);
    setLamp(lobby->channelIndex, 3);
    // Drops the paintings from `makeList`, so that only those caused by the message are counted.
    list->rendered.clear();
    // Item -1 asks for all members of the group; its header is not repainted. A posted message
    // waits in the queue, hence `processEvents` before the check, while the direct `onMessage`
    // calls further down take effect at once.
    ASSERT_TRUE(platform::postMessage(list->handle(), MTVideoChannelGroupedList::kMsgRefreshCell, 1, -1));
    QApplication::processEvents();
    EXPECT_EQ(list->rendered, (std::vector<std::pair<int, int>> { { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 } }));
    list->rendered.clear();
    list->onMessage(MTVideoChannelGroupedList::kMsgRefreshCell, 2, 1);
    list->onMessage(MTVideoChannelGroupedList::kMsgRefreshCell, 7, -1); // no such group
    list->onMessage(MTVideoChannelGroupedList::kMsgRefreshCell, 0, 9); // no such member
    EXPECT_EQ(list->rendered, (std::vector<std::pair<int, int>> { { 2, 1 } }));
    // The lamp's centre shows the recording lamp.
    const UIRect r = list->itemRect(1, 0);
    ASSERT_FALSE(r.isEmpty());
    const QImage* lamp = list->lampRecording;
    // The lamp's top edge within the cell, worked out from the font size and the text height of
    // the list, so the probe follows the theme.
    const float top = (2 * list->listFontSize - list->textHeight) / 2;
    // The cells form one flat list that includes the headers, while `firstItem` counts members
    // only. For section 1 that is 3 members before it, 1 header before it and its own header: 3 +
    // 1 + 1 = 5.
    const QImage& bitmap = list->cells.at(size_t(list->sections[1].firstItem + 1 + 1))->bitmap;
    EXPECT_TRUE(zyntest::near(bitmap.pixelColor(5 + lamp->width() / 2, int(top) + lamp->height() / 2),
        lamp->pixelColor(lamp->width() / 2, lamp->height() / 2), 30));
}

TEST_F(GroupedChannelList, CompactHeadersReadTheGroupNumbers)
{
    // At 90 pixels the headers show the group's number counted from 1 in place of its name:
    // section 1 reads 2 here and "Inside" in the wide list.
    auto list = makeList(90);
    EXPECT_TRUE(list->compact);
    EXPECT_EQ(list->sectionTitle(0), L"1");
    EXPECT_EQ(list->sectionTitle(1), L"2");
    EXPECT_EQ(list->sectionTitle(2), L"3");
    zyntest::renderToPng(host.get(), "chlist-grouped-compact-1.0");
    auto wide = makeList(220);
    EXPECT_EQ(wide->sectionTitle(1), L"Inside");
}

TEST_F(GroupedChannelList, PicturesAtBothScales)
{
    for (float scale : { 1.0f, 1.5f }) {
        SCOPED_TRACE(scale);
        lists.clear(); // the last list lets go of the mouse
        // Goes after the lists placed in it and before the theme is loaded again, so that the new
        // list and window are built entirely at the new scale.
        host.reset();
        chlisttest::loadTheme(scale);
        const QString tag = scale == 1.0f ? "1.0" : "1.5";
        auto list = makeList(int(220 * scale), int(400 * scale));
        setLamp(list->memberDevice(0, 0)->channelIndex, 1);
        setLamp(list->memberDevice(0, 2)->channelIndex, 3);
        setLamp(list->memberDevice(1, 1)->channelIndex, 1);
        list->setSelection(0, 1, false);
        // Group 0 is selected, so pointing at a member of group 1 draws the preview outline around
        // group 1, which is checked below.
        zyntest::mouseMove(list.get(), rowPoint(*list, 1, 2));
        QImage shot = zyntest::renderToPng(host.get(), "chlist-grouped-expanded-" + tag);
        const QPoint origin = list->mapTo(host.get(), QPoint(0, 0));
        // `rowPoint` gives the middle of the header; half a header up is its top edge, where the
        // outline runs. The origin is added because the picture shows the whole host, not just the
        // list.
        const int previewTop = origin.y() + rowPoint(*list, 1, -1).y() - list->sectionHeaderHeight / 2;
        EXPECT_GT(chlisttest::shareNear(shot, QRect(origin.x() + 40, previewTop, 60, int(3 * scale)),
                      list->mouseOverPen->color()),
            0.3);
        click(*list, changeButton(*list));
        zyntest::mouseMove(list.get(), rowPoint(*list, 2, -1));
        zyntest::renderToPng(host.get(), "chlist-grouped-collapsed-" + tag);
    }
}
