/*
 * Reads setup text and checks the device groups that come out of it. Most tests go through the
 * full reader, so that a group's external channel ids are turned into positions in the channel
 * table; the image id test calls the group parser directly and needs no devices. Lines that add
 * e-map items belong to a group added before them, so the order of lines in the test texts
 * matters. Expected member numbers are table positions, with -1 where no channel was found.
 */
#include "server/CSetupDeviceGroup.h"

#include "SetupTestSupport.h"
#include "server/CSetupDevice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Builds one complete device line in which only the id varies. A leading "-" turns it into a
// removal line, which names the device without putting it in the channel table.
std::wstring deviceLine(int id, bool removed = false)
{
    return std::wstring(removed ? L"-" : L"") + L"ADD_IPDEVICE = " + std::to_wstring(id)
        + L" : TCP : h : 80 : 554 : 1500 : 0 : PING : - : - : DEVICE : s : _PLAYER_MODE_ : NONE : - : NONE : "
          L"-\n";
}

// Puts one device line per id ahead of the text under test. With ids 1, 2 and 5 the channel table
// has positions 0, 1 and 2, so a group naming id 5 is expected to hold member 2.
std::shared_ptr<CSetupData> readWithDevices(
    std::initializer_list<int> ids, const std::wstring& rest, CSetupMessages& messages)
{
    std::wstring text = L"LOG_DRIVE = D\n";
    for (int id : ids)
        text += deviceLine(id);
    return setuptest::readText(text + rest, messages);
}

TEST(CSetupDeviceGroup, MembersFollowTheSortedChannelTable)
{
    CSetupMessages messages;
    auto setup = setuptest::readFixture("setup-groups.ini", messages);
    // Asserted rather than expected, because the code below indexes both groups and would read
    // past the end if one were missing.
    ASSERT_EQ(setup->groups.size(), 2u);
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.kept()[0], L"Ch#9 defined in group does not exist.\nIgnored.");

    const CSetupDeviceGroup& lobby = *setup->groups[0];
    EXPECT_EQ(lobby.name, L"Lobby");
    EXPECT_EQ(lobby.layoutCode, 2);
    EXPECT_EQ(lobby.groupIndex, 0);
    // The three lists work together: members keeps a -1 for the unknown channel, memberSlots holds
    // the positions of the channels that were found, and memberChannels holds their table
    // positions. Here slot 1 is the gap, so the other two lists skip it.
    EXPECT_EQ(lobby.members, (std::vector<std::int32_t> { 0, -1, 2 }));
    EXPECT_EQ(lobby.memberSlots, (std::vector<std::int32_t> { 0, 2 }));
    EXPECT_EQ(lobby.memberChannels, (std::vector<std::int32_t> { 0, 2 }));
    EXPECT_EQ(lobby.member(0).device, setup->channel(0));
    // The argument counts found members only. Index 1 therefore skips the gap and gives the
    // channel in slot 2.
    EXPECT_EQ(lobby.member(1).device, setup->channel(2));
    EXPECT_EQ(lobby.member(1).slot, 2);
    // An index past the found members, or a negative one, gives a null device and slot -1 instead
    // of failing.
    EXPECT_EQ(lobby.member(2).device, nullptr);
    EXPECT_EQ(lobby.member(2).slot, -1);
    EXPECT_EQ(lobby.member(-1).device, nullptr);

    // e-map items in member order; the one of the missing channel 9 is dropped
    EXPECT_TRUE(lobby.hasEmap);
    // An image id of 0 still goes with a present e-map, so hasEmap has to be asked and not the id.
    EXPECT_EQ(lobby.emapImageId, 0);
    ASSERT_EQ(lobby.emapItems.size(), 2u);
    EXPECT_EQ(lobby.emapItems[0].channel, 0);
    EXPECT_EQ(lobby.emapItems[0].order, 0);
    EXPECT_FLOAT_EQ(lobby.emapItems[0].camX, 0.5f);
    EXPECT_FLOAT_EQ(lobby.emapItems[0].videoX2, 0.6f);
    EXPECT_EQ(lobby.emapItems[1].channel, 2);
    // The order follows the found members and not the slots: channel 2 sits in slot 2 but gets
    // order 1.
    EXPECT_EQ(lobby.emapItems[1].order, 1);
    EXPECT_FLOAT_EQ(lobby.emapItems[1].camRange, 0.1f);
    EXPECT_FLOAT_EQ(lobby.emapItems[1].camDirection, 90.0f);
    EXPECT_FLOAT_EQ(lobby.emapItems[1].camViewAngle, 60.0f);
    EXPECT_FLOAT_EQ(lobby.emapItems[1].videoHeight, 0.15f);
    for (const CSetupEmapItem& item : lobby.emapItems) {
        EXPECT_EQ(item.valid, 1);
        EXPECT_EQ(item.aspectFixPending, 1);
    }
    EXPECT_TRUE(lobby.pendingEmapItems.empty());

    // the item after a failed ADD_GROUP goes to the group added before it
    const CSetupDeviceGroup& hall = *setup->groups[1];
    EXPECT_EQ(hall.layoutCode, 7);
    EXPECT_EQ(hall.groupIndex, 1);
    EXPECT_EQ(hall.emapImageId, 6703);
    EXPECT_EQ(hall.members, (std::vector<std::int32_t> { 1 }));
    ASSERT_EQ(hall.emapItems.size(), 1u);
    EXPECT_EQ(hall.emapItems[0].channel, 1);
}

TEST(CSetupDeviceGroup, GroupLines)
{
    struct Case {
        const wchar_t* line;
        bool made;
        std::vector<std::int32_t> members;
        int messages;
    };
    // Ids 1, 2 and 5 become 0, 1 and 2. An unknown id keeps its place as -1 and costs one message
    // per occurrence, while a literal -1 is a silent gap. A missing member list, an unsupported
    // size or a capital X in the layout yields no group, again without a message.
    const Case cases[] = {
        { L"ADD_GROUP = Lobby : 2x2 : 1,2,5", true, { 0, 1, 2 }, 0 },
        { L"ADD_GROUP = Lobby : 2x2 : 1,9,5", true, { 0, -1, 2 }, 1 },
        { L"ADD_GROUP = Lobby : 2x2 : 5", true, { 2 }, 0 },
        { L"ADD_GROUP = Lobby : 2x2 : 4,4", true, { -1, -1 }, 2 }, // once per occurrence
        { L"ADD_GROUP = Lobby : 2x2 : -1", true, { -1 }, 0 },
        { L"ADD_GROUP = Lobby : 2x2", false, {}, 0 },
        { L"ADD_GROUP = Lobby : 0X0 : 1,2", false, {}, 0 },
        { L"ADD_GROUP = Lobby : 2X2 : 1,2", false, {}, 0 },
        { L"ADD_GROUP = Lobby : 7x7 : 1,2", false, {}, 0 },
    };
    for (const Case& c : cases) {
        CSetupMessages messages;
        auto setup = readWithDevices({ 1, 2, 5 }, std::wstring(c.line) + L"\n", messages);
        ASSERT_EQ(setup->groups.size(), c.made ? 1u : 0u) << c.line;
        EXPECT_EQ(static_cast<int>(messages.count()), c.messages) << c.line;
        if (c.made) {
            EXPECT_EQ(setup->groups[0]->members, c.members) << c.line;
        }
    }

    // a member that is a removed device is left out without a message
    CSetupMessages messages;
    // Only ids 1 and 5 reach the channel table, so id 5 is at position 1 here and not at 2.
    auto setup = setuptest::readText(L"LOG_DRIVE = D\n" + deviceLine(1) + deviceLine(9, true) + deviceLine(5)
            + L"ADD_GROUP = Lobby : 2x2 : 1,9,5\n",
        messages);
    EXPECT_EQ(messages.count(), 0u) << messages.boxText();
    EXPECT_EQ(setup->groups[0]->members, (std::vector<std::int32_t> { 0, -1, 1 }));
}

TEST(CSetupDeviceGroup, EmapImageId)
{
    // The field is read as hexadecimal in either case, with blanks allowed: 1a2f is 4096 + 2560 +
    // 32 + 15 = 6703. Unreadable text gives 0, and a value too large for 32 bits stops at the
    // signed maximum.
    const std::pair<const wchar_t*, std::int32_t> cases[] = {
        { L"1a2f", 6703 },
        { L"0", 0 },
        { L" 1A2F ", 6703 },
        { L"zz", 0 },
        { L"ffffffffff", 0x7fffffff },
        { L"^", 0 },
    };
    for (auto [field, id] : cases) {
        auto group = CSetupDeviceGroup::parse(std::wstring(L"G : 1x1 : 1 : ") + field);
        ASSERT_NE(group, nullptr) << field;
        EXPECT_EQ(group->emapImageId, id) << field;
        EXPECT_TRUE(group->hasEmap) << field;
    }
    EXPECT_FALSE(CSetupDeviceGroup::parse(L"G : 1x1 : 1")->hasEmap);
}

TEST(CSetupDeviceGroup, EmapItemValidity)
{
    struct Case {
        const wchar_t* value;
        std::uint8_t valid;
    };
    // A valid item needs a channel, a cam entry with five finite numbers and a v0 entry with four.
    // One malformed further entry, such as v1 with two numbers, spoils the whole item.
    const Case cases[] = {
        { L"ch:3;cam:0.5,0.5,0.2,0,90", 0 },
        { L"ch:3;cam:0.5,0.5,0.2,0,90;v0:0.1,0.1,0.3,0.3", 1 },
        { L" ch : 3 ; cam : 0.5,0.5,0.2,0,90 ; v0 : 0.1,0.1,0.3,0.3 ", 1 },
        { L"ch:3", 0 },
        { L"cam:0.5,0.5,0.2,0,90;v0:0.1,0.1,0.3,0.3", 0 },
        { L"ch:3;cam:0.5,0.5,0.2;v0:0.1,0.1,0.3,0.3", 0 },
        { L"ch:3;cam:0.5,0.5,0.2,0,90;v0:0.1", 0 },
        { L"ch:3;cam:0.5,0.5,0.2,0,90;v0:0.1,0.1,0.3,0.3;v1:1,2", 0 },
        { L"ch:3;cam:nan,0.5,0.2,0,90;v0:0.1,0.1,0.3,0.3", 0 },
        { L"ch:3;cam:0.5,0.5,0.2,0,inf;v0:0.1,0.1,0.3,0.3", 0 },
        { L"ch:3;cam:1,2;cam:0.5,0.5,0.2,0,90;v0:0.1,0.1,0.3,0.3", 1 }, // the later entry counts
        { L";;;", 0 },
    };
    for (const Case& c : cases) {
        CSetupMessages messages;
        auto setup = readWithDevices({ 3 },
            std::wstring(L"ADD_GROUP = G : 1x1 : 3\nADD_GROUP_EMAP_ITEM = ") + c.value + L"\n", messages);
        const auto& items = setup->groups[0]->emapItems;
        // An invalid item may either be missing or be kept with valid at 0; both outcomes pass.
        if (c.valid) {
            ASSERT_EQ(items.size(), 1u) << c.value;
            EXPECT_EQ(items[0].valid, 1) << c.value;
        } else {
            EXPECT_TRUE(items.empty() || items[0].valid == 0) << c.value;
        }
        // Holds for rejected items too: a nan or inf from the text must not remain in these
        // fields.
        for (const CSetupEmapItem& item : items)
            EXPECT_TRUE(std::isfinite(item.camX) && std::isfinite(item.camViewAngle)) << c.value;
    }
}

TEST(CSetupDeviceGroup, EmapItemsBeforeAnyGroupOrTwiceForOneChannel)
{
    CSetupMessages messages;
    // The first item comes before any group and is lost, so its 0.1 appears nowhere below. The
    // remaining three lines leave two items, one per channel.
    auto setup = readWithDevices({ 1, 2 },
        L"ADD_GROUP_EMAP_ITEM = ch:1;cam:0.1,0.1,0.1,0,45;v0:0.1,0.1,0.1,0.1\n"
        L"ADD_GROUP = G : 2x2 : 2,1\n"
        L"ADD_GROUP_EMAP_ITEM = ch:1;cam:0.2,0.2,0.1,0,45;v0:0.1,0.1,0.1,0.1\n"
        L"ADD_GROUP_EMAP_ITEM = ch:1;cam:0.3,0.3,0.1,0,45;v0:0.1,0.1,0.1,0.1\n"
        L"ADD_GROUP_EMAP_ITEM = ch:2;cam:0.4,0.4,0.1,0,45;v0:0.1,0.1,0.1,0.1\n",
        messages);
    const auto& items = setup->groups[0]->emapItems;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].channel, 1); // member order: channel id 2 first
    EXPECT_FLOAT_EQ(items[0].camX, 0.4f);
    EXPECT_EQ(items[1].channel, 0);
    EXPECT_FLOAT_EQ(items[1].camX, 0.3f); // the later item for channel 1 replaced the earlier
}

} // namespace
