// Setup texts come from the server: whatever one holds, reading it must end, stay within
// bounds and show at most one box.
#include "server/CSetupData.h"

#include "SetupTestSupport.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "server/CSetupText.h"
#include "server/CSetupUser.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

// Builds 3000 short lines, 250 of each of twelve malformed kinds, followed by three huge ones. The
// result is the same on every call, so the checks can rely on which lines are accepted.
std::wstring hostileText()
{
    std::wstring text = L"LOG_DRIVE = ..\n";
    const wchar_t* device
        = L" : TCP : h : 80 : 554 : 1500 : 0 : PING : - : ABCDEF0123456789ABCDEF0123456789 : DEVICE : s : "
          L"NOSUCH : NONE : - : NONE : -\n";
    for (int i = 0; i < 3000; ++i) {
        switch (i % 12) {
        case 0:
            // Here i is a multiple of 12, so the ids run 500, 512, 524 and on. Only the first two
            // are within the limit and become channels, though their schedule name is unknown.
            text += L"ADD_IPDEVICE = " + std::to_wstring(500 + i) + device;
            break; // above 512 from i = 13
        case 1:
            text += L"ADD_IPDEVICE = 1024" + std::wstring(device);
            break;
        case 2:
            text += L"ADD_IPDEVICE = 7 : TCP : h\n";
            break; // truncated
        case 3:
            text += L"ADD_USER = x\n";
            break;
        case 4:
            text += L"RCD_SCH_SET = MON:R00,X,Y,Z\n";
            break;
        case 5:
            // Mixes ids without a channel, a negative one, the largest 32-bit value and one that
            // does not fit into 32 bits.
            text += L"ADD_GROUP = G : 1x1 : 600,700,-5,2147483647,99999999999\n";
            break;
        case 6:
            // The cam entry is too short, 1e39 is beyond the range of a float, and v1 has no
            // colon, so no item from these lines may count as valid.
            text += L"ADD_GROUP_EMAP_ITEM = ch:600;cam:1;v0:nan,inf,1e39,-1e39;v1\n";
            break;
        case 7:
            text += L"ADD_IPDEVICE = -" + std::to_wstring(i) + device;
            break;
        case 8:
            text += L"RCD_SCH_SPECIALDAYS = 999/999,/,//,1/\n";
            break;
        case 9:
            text += L"/* " + std::to_wstring(i) + L" */\n";
            break;
        case 10:
            // Too large even for 64 bits.
            text += L"ZYN_SERVER_PORT = 99999999999999999999\n";
            break;
        default:
            // Control characters, a noncharacter and a lone surrogate, none of which belong in
            // ordinary text.
            text += L"\x01\x02\xFFFF = \xD800\n";
            break;
        }
    }
    // a huge single line, and a record line that is one huge field list
    text += L"ADD_USER = " + std::wstring(2'000'000, L'A') + L"\n";
    text += L"ADD_GROUP = Big : 2x2 : ";
    for (int i = 0; i < 100'000; ++i)
        text += std::to_wstring(i % 900) + L",";
    // Nothing but empty pieces, which do not count as fields.
    text += L"\nADD_IPDEVICE = " + std::wstring(300'000, L':') + L"\n";
    return text;
}

TEST(CSetupHostileText, ReadsWithoutCrashAndWithinBounds)
{
    CSetupMessages messages;
    auto setup = setuptest::readText(hostileText(), messages);

    // only ids the channel table can hold made it in, and every table entry is consistent
    for (const auto& device : setup->channels) {
        EXPECT_GE(device->channelId, 1);
        EXPECT_LE(device->channelId, CSetupData::kChannelIdTableSize);
        // The lookup takes the id counted from 0, hence the minus 1; it must lead back to the
        // device's own position.
        EXPECT_EQ(
            setup->channelIndexOf(static_cast<std::uint16_t>(device->channelId - 1)), device->channelIndex);
    }
    EXPECT_LE(setup->highestChannelId, CSetupData::kChannelIdTableSize);
    // Only the upper bound is tested, because a negative entry is no table position and does no
    // harm here.
    for (std::int16_t entry : setup->channelIdTable)
        EXPECT_LT(entry, static_cast<std::int16_t>(setup->channels.size()));
    for (const auto& group : setup->groups) {
        for (int member : group->members)
            EXPECT_LT(member, static_cast<int>(setup->channels.size()));
        for (const CSetupEmapItem& item : group->emapItems)
            EXPECT_EQ(item.valid, 0);
    }
    EXPECT_TRUE(setup->logDrive.empty());
    EXPECT_EQ(setup->serverPort, CSetupData::kDefaultServerPort); // refused, not wrapped to 16 bits

    // every message is counted, the kept ones and the box are bounded, secrets stay hidden
    EXPECT_GT(messages.count(), 1000u);
    EXPECT_LE(messages.kept().size(), CSetupMessages::kMaxKeptMessages);
    const std::wstring box = messages.boxText();
    // The extra 64 characters leave room for the closing text that tells how many more messages
    // there were.
    EXPECT_LE(box.size(), CSetupMessages::kMaxBoxChars + 64);
    EXPECT_NE(box.find(L"more)"), std::wstring::npos);
    for (const std::wstring& message : messages.kept()) {
        // The margin covers the fixed wording around the quoted text. The quote itself must be
        // cut, or the line of two million characters would be kept whole.
        EXPECT_LE(message.size(), CSetupMessages::kMaxQuotedChars + 160);
        EXPECT_EQ(message.find(L"ABCDEF0123456789ABCDEF0123456789"), std::wstring::npos) << message;
    }
}

TEST(CSetupHostileText, ParseShowsOneBox)
{
    // Must exist before the parse, as it collects the boxes shown while it is alive.
    setuptest::ScopedMessageBoxRecorder boxes;
    CSetupData::publish(setuptest::startSetup());
    CSetupData::parseServerSetup(setuptest::writeUtf16(hostileText()));
    EXPECT_EQ(boxes.shown().size(), 1u);
    // The published setup is shared by the whole process, so the server part is cleared to keep it
    // out of later tests.
    CSetupData::clearServerSetup();
}

TEST(CSetupHostileText, RandomBytesNeverCrashTheReader)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 4096, '\0');
        // About one byte in four comes from the eight characters that have a meaning in setup
        // texts. Purely random bytes would rarely form keys, fields or comments and would hardly
        // get past the first split.
        for (char& byte : bytes)
            byte = static_cast<char>(random() % 4 == 0 ? ":=,;/\n#*"[random() % 8] : random());
        // Odd rounds start with the UTF-16 little-endian byte order mark, so the reader gets input
        // both with and without it.
        if (round % 2)
            bytes = "\xFF\xFE" + bytes;
        const std::filesystem::path path = setuptest::scratchFolder() / "random.ini";
        setuptest::writeBytes(path, bytes);
        CSetupMessages messages;
        auto setup = setuptest::startSetup()->readServerSetup(path.wstring(), messages);
        EXPECT_LE(setup->highestChannelId, CSetupData::kChannelIdTableSize);
    }
}

} // namespace
