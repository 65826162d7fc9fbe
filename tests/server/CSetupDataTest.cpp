/*
 * Feeds setup texts to the CSetupData reader and checks the records, settings and messages that
 * come out, then checks how finished setups are shared. Most tests go through readText or
 * readFixture, which return a setup and collect complaints in a CSetupMessages. Calling
 * readServerSetup on an existing setup gives another one that resets most settings but carries a
 * few over, such as the log drive letter. The later tests work on the one current setup of the
 * process, which publish replaces and current hands out, so they publish a known setup before they
 * look at it.
 */
#include "server/CSetupData.h"

#include "SetupTestSupport.h"
#include "core/CFIniReader.h"
#include "core/CFStringUtil.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "server/CSetupRecordingSchedule.h"
#include "server/CSetupUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

namespace
{

using setuptest::readFixture;
using setuptest::readText;

// A line of a device with every field but the id.
std::wstring deviceLine(int id, const std::wstring& title = L"Cam")
{
    // The field after "DEVICE : s" is where a device names its recording schedule. The texts here
    // define no schedule called _PLAYER_MODE_, so devices built from this line have none.
    return L"ADD_IPDEVICE = " + std::to_wstring(id)
        + L" : TCP : host : 80 : 554 : 1500 : 0 : PING : - : - : DEVICE : s : _PLAYER_MODE_ : NONE : - : "
          L"NONE : - : "
        + title + L"\n";
}

// Everything a reader of the setup sees, as one text to compare two reads by.
std::wstring describe(const CSetupData& setup)
{
    // Only what is written to this text takes part in the comparison. A field added to a record
    // goes unnoticed by the tests that use it until it is written here too.
    std::wostringstream out;
    out << setup.logDrive << L'|' << setup.serverPort << L'|' << setup.settings.osdFontSize << L'\n';
    // Records are written in their stored order, so two reads with equal records in a different
    // order count as different. A device without a schedule is written with a dash, since its
    // pointer is null.
    for (const auto& device : setup.channels)
        out << device->channelId << L':' << device->channelIndex << L':' << device->host << L':'
            << device->title << L':' << device->kind << L':' << device->makerModel << L':'
            << device->streamPath << L':' << device->passwordCipher << L':'
            << (device->schedule ? device->schedule->name : L"-") << L'\n';
    for (const auto& group : setup.groups) {
        out << group->name << L':' << group->layoutCode << L':' << group->emapImageId;
        for (int member : group->members)
            out << L',' << member;
        for (const auto& item : group->emapItems)
            out << L';' << item.channel << L'/' << item.order << L'/' << item.camX << L'/' << item.videoHeight
                << L'/' << int(item.valid);
        out << L'\n';
    }
    for (const auto& schedule : setup.schedules) {
        out << schedule->name << L':' << schedule->preRecordingSeconds;
        // Only the number of spans of each day goes in, so spans with other times but the same
        // count compare as equal.
        for (const auto& day : schedule->daySpans)
            out << L',' << day.size();
        out << L'\n';
    }
    for (const auto& user : setup.users)
        out << user->userId << L':' << user->passwordCipher << L'\n';
    return out.str();
}

TEST(CSetupData, ChannelTableIsSortedByChannelId)
{
    CSetupMessages messages;
    auto setup = readFixture("setup-channels.ini", messages);
    EXPECT_EQ(messages.count(), 0u) << messages.boxText();
    // This has to be an ASSERT, because the loop below indexes three elements and would run past a
    // shorter vector.
    ASSERT_EQ(setup->channels.size(), 3u);
    const int ids[] = { 3, 5, 7 };
    const wchar_t* titles[] = { L"Door", L"Gate", L"Yard" };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(setup->channels[i]->channelId, ids[i]);
        EXPECT_EQ(setup->channels[i]->channelIndex, i);
        EXPECT_EQ(setup->channels[i]->title, titles[i]);
        // The map and the vector share one object per device, so a change made through one is seen
        // through the other.
        EXPECT_EQ(setup->channelsById.at(ids[i]), setup->channels[i]);
        EXPECT_EQ(setup->channel(i), setup->channels[i].get());
    }
    // The removed device has id 9, yet the highest id stays 7: only numbered devices count.
    EXPECT_EQ(setup->highestChannelId, 7);
    // The argument is an index and not an id. Index 3 is one past the last of three channels,
    // although a device with id 3 exists.
    EXPECT_EQ(setup->channel(3), nullptr);
    EXPECT_EQ(setup->channel(-1), nullptr);

    // channel number = channel id - 1
    const std::pair<int, int> lookups[] = { { 2, 0 }, { 4, 1 }, { 6, 2 }, { 3, -1 }, { 0, -1 }, { 8, -1 },
        { 511, -1 }, { 512, -1 }, { 65535, -1 } };
    // Number 3 means id 4, which no device has, so it gives -1 even though id 3 exists. Number 511
    // belongs to id 512, the biggest id accepted; 512 and 65535 lie above it and must give -1 as
    // well instead of reading past the table.
    for (auto [number, index] : lookups)
        EXPECT_EQ(setup->channelIndexOf(static_cast<std::uint16_t>(number)), index) << number;

    // a removed device is kept apart and never numbered
    ASSERT_EQ(setup->removedDevices.size(), 1u);
    EXPECT_TRUE(setup->removedDevices[0]->removed);
    EXPECT_EQ(setup->removedDevices[0]->channelId, 9);
    EXPECT_FALSE(setup->channelsById.contains(9));
}

TEST(CSetupData, ChannelIdsAreBoundedByTheChannelNumberTable)
{
    CSetupMessages messages;
    // Id 512 is the last one that fits and gets number 511. Ids 513 and 1024 are refused with one
    // message each, and the good device is kept.
    auto setup
        = readText(L"LOG_DRIVE = D\n" + deviceLine(512) + deviceLine(513) + deviceLine(1024), messages);
    ASSERT_EQ(setup->channels.size(), 1u);
    EXPECT_EQ(setup->channelIndexOf(511), 0);
    EXPECT_EQ(setup->highestChannelId, 512);
    ASSERT_EQ(messages.count(), 2u);
    EXPECT_NE(messages.kept()[0].find(L"must not be bigger than 512"), std::wstring::npos);
}

TEST(CSetupData, NoDevicesLeaveAnEmptyTable)
{
    CSetupMessages messages;
    auto setup = readText(L"LOG_DRIVE = D\nADD_USER = a : 0011\n", messages);
    EXPECT_TRUE(setup->channels.empty());
    EXPECT_EQ(setup->highestChannelId, 0);
    // An unused entry has to be -1, because 0 is a valid index and would lead to the first
    // channel.
    for (std::int16_t entry : setup->channelIdTable)
        EXPECT_EQ(entry, -1);
    // Steps of 7 hit 511 (73 * 7), the last number a channel can have, and go on to 595, so both
    // sides of the limit are tried.
    for (int number = 0; number < 600; number += 7)
        EXPECT_EQ(setup->channelIndexOf(static_cast<std::uint16_t>(number)), -1);
    // Channels are not needed for a setup to count as present; this text gave only a log drive and
    // a user.
    EXPECT_TRUE(setup->hasServerSetup());
}

TEST(CSetupData, BrokenUserLineAddsNoUserSoLaterUsersMoveUp)
{
    CSetupMessages messages;
    // The ghost line lacks the password field. It takes no place in the list, so a gets index 0
    // and b index 1 rather than 1 and 2.
    auto setup
        = readText(L"LOG_DRIVE = D\nADD_USER = ghost\nADD_USER = a : 0011\nADD_USER = b : 0022\n", messages);
    ASSERT_EQ(setup->users.size(), 2u);
    EXPECT_EQ(setup->userIndexOf(L"a"), 0);
    EXPECT_EQ(setup->userIndexOf(L"b"), 1);
    EXPECT_EQ(setup->userIndexOf(L"ghost"), -1);
    EXPECT_EQ(messages.count(), 1u);
}

TEST(CSetupData, ValuesThatWouldDoHarmAreRefusedWithAMessage)
{
    // Each row lists all the values expected after its line, so it also shows that a refused value
    // leaves the other settings alone. OSD_FONT_SIZE and OSD_TITLE_FONT_SIZE both land in the osd
    // column, and messages is 1 where the value is refused.
    struct Case {
        const wchar_t* line;
        int port;
        float osd;
        float osdInfo;
        float liveBuffer;
        std::size_t messages;
    };
    // The port 68836 is 65536 + 3300: cut to 16 bits it would turn into a valid 3300, so the range
    // must be checked before narrowing, and the expected message proves it. In the same way 1e39
    // is a valid double but exceeds the largest float, about 3.4e38, and would become infinite.
    const Case cases[] = {
        { L"ZYN_SERVER_PORT = 3301", 3301, 20, 12, 0, 0 },
        { L"ZYN_SERVER_PORT = 65536", 3300, 20, 12, 0, 1 },
        { L"ZYN_SERVER_PORT = 68836", 3300, 20, 12, 0, 1 },
        { L"ZYN_SERVER_PORT = 0", 3300, 20, 12, 0, 1 },
        { L"ZYN_SERVER_PORT = -3300", 3300, 20, 12, 0, 1 },
        { L"OSD_FONT_SIZE = 18.5", 3300, 18.5f, 12, 0, 0 },
        { L"OSD_FONT_SIZE = nan", 3300, 20, 12, 0, 1 },
        { L"OSD_TITLE_FONT_SIZE = inf", 3300, 20, 12, 0, 1 },
        { L"OSD_FONT_SIZE = 1e39", 3300, 20, 12, 0, 1 },
        { L"OSD_INFO_FONT_SIZE = -4", 3300, 20, 12, 0, 1 },
        { L"OSD_INFO_FONT_SIZE = 0", 3300, 20, 12, 0, 1 },
        { L"OSD_TITLE_FONT_SIZE = 0", 3300, 0, 12, 0, 0 }, // the tiles' default title box
        // a device's options field
        { L"LS=1.5", 3300, 20, 12, 1.5f, 0 },
        { L"LS=nan", 3300, 20, 12, 0, 1 },
        { L"LS=-inf", 3300, 20, 12, 0, 1 },
        { L"LS=-2", 3300, 20, 12, 0, 1 },
    };
    for (const Case& c : cases) {
        CSetupMessages messages;
        std::wstring line = c.line;
        // The LS= rows are no setup lines of their own; they go into the options field of a
        // complete device line.
        if (line.starts_with(L"LS="))
            line = L"ADD_IPDEVICE = 1 : TCP : h : 80 : 554 : 1500 : 0 : " + line
                + L" : - : - : DEVICE : s : _PLAYER_MODE_ : N : - : N : -";
        // 3300 is written ahead of the tested line and is also the default port, so it is the
        // result for every refused port. The log drive line keeps the message about a missing
        // drive out of the count.
        auto setup = readText(L"LOG_DRIVE = D\nZYN_SERVER_PORT = 3300\n" + line + L"\n", messages);
        EXPECT_EQ(setup->serverPort, c.port) << c.line;
        EXPECT_FLOAT_EQ(setup->settings.osdFontSize, c.osd) << c.line;
        EXPECT_FLOAT_EQ(setup->settings.osdInfoFontSize, c.osdInfo) << c.line;
        // Only the LS= rows add a device. For the others the list is empty and must not be
        // indexed.
        if (!setup->channels.empty()) {
            EXPECT_FLOAT_EQ(setup->channels[0]->liveBufferSeconds, c.liveBuffer) << c.line;
        }
        EXPECT_EQ(messages.count(), c.messages) << c.line << L": " << messages.boxText();
    }
}

// Each device finds its own schedule by name among many whose long names differ only at their
// end; the first of two schedules of one name wins. (What the look-up costs: bench/SetupScheduleBench.)
TEST(CSetupData, DevicesFindTheirScheduleByName)
{
    const int scheduleCount = 300;
    std::wstring text = L"LOG_DRIVE = D\n";
    const std::wstring prefix(1000, L'S');
    // Counting from 100000 gives all names the same length, so none is the beginning of another.
    // With i % 9 the schedule ending in 100007 gets 7 seconds.
    for (int i = 0; i < scheduleCount; ++i)
        text += L"RCD_SCH_ADD = " + prefix + std::to_wstring(100000 + i) + L"\nRCD_PRE_SECONDS = "
            + std::to_wstring(i % 9) + L"\n";
    // It differs from the first only in its 99 seconds, which tells the two apart in the check
    // near the end.
    text += L"RCD_SCH_ADD = " + prefix + L"100007\nRCD_PRE_SECONDS = 99\n"; // a second of one name
    // The picks are out of order on purpose of the lookup: ids count up from 1, so channel k
    // belongs to picks[k] while its schedule lies elsewhere in the list. 7 is the doubled name.
    const int picks[] = { scheduleCount - 1, 0, 7, 150 };
    int id = 1;
    for (int pick : picks)
        text += L"ADD_IPDEVICE = " + std::to_wstring(id++) + L" : TCP : h : 80 : 554 : 1500 : 0 : PING : - : - : DEVICE : s : "
            + prefix + std::to_wstring(100000 + pick) + L" : NONE : - : NONE : -\n";
    text += L"ADD_IPDEVICE = " + std::to_wstring(id)
        + L" : TCP : h : 80 : 554 : 1500 : 0 : PING : - : - : DEVICE : s : _PLAYER_MODE_ : NONE : - : NONE : -\n";
    CSetupMessages messages;
    auto setup = readText(text, messages);
    ASSERT_EQ(setup->channels.size(), std::size(picks) + 1);
    for (std::size_t k = 0; k < std::size(picks); ++k) {
        ASSERT_TRUE(setup->channels[k]->schedule) << picks[k];
        // Schedules stay in the order of the text, so schedule number i is at index i. Comparing
        // the pointers shows that the device shares that very object and not an equal one.
        EXPECT_EQ(setup->channels[k]->schedule, setup->schedules[std::size_t(picks[k])]) << picks[k];
    }
    // Channel 2 comes from pick 7, and 7 % 9 = 7; the later schedule of this name would give 99.
    EXPECT_EQ(setup->channels[2]->schedule->preRecordingSeconds, 7) << "the first of one name";
    EXPECT_EQ(setup->channels[std::size(picks)]->schedule, nullptr);
}

TEST(CSetupData, GlobalKeysAreReadAndTakeTheirDefaultsWhenAbsent)
{
    CSetupMessages messages;
    auto first = readFixture("setup-globals.ini", messages);
    EXPECT_EQ(messages.count(), 0u) << messages.boxText();
    const CSetupServerSettings& s = first->settings;
    EXPECT_EQ(first->logDrive, L"F");
    EXPECT_EQ(first->logKeepingDaysBasicActivities, 30);
    EXPECT_EQ(first->serverPort, 3400);
    EXPECT_TRUE(s.fullScreenAlways);
    EXPECT_TRUE(s.connectOnStart);
    EXPECT_EQ(s.screenSplitOnStart, 3);
    EXPECT_EQ(s.connectIntervalMs, 1500);
    EXPECT_EQ(s.systemRebootForNoChannelConnSec, 600);
    EXPECT_EQ(s.systemRebootMethod, 1);
    EXPECT_EQ(formatWeekdayFlags(s.systemRebootWeekdays), L"SUN:1/MON:0/TUE:1/WED:0/THU:0/FRI:0/SAT:1");
    EXPECT_EQ(s.systemRebootTimeHhmm, 330);
    EXPECT_TRUE(s.timeSyncOnStart);
    EXPECT_TRUE(s.timeSyncOnSchedule);
    EXPECT_EQ(s.timeSyncScheduleHhmm, 415);
    EXPECT_EQ(s.timeSyncServerIp, L"time.example");
    EXPECT_EQ(s.timeSyncServerId, L"timer");
    // The value contains an equals sign itself, so a line must be split at its first one only.
    EXPECT_EQ(s.timeSyncServerPw, L"a=b");
    EXPECT_TRUE(s.timeSyncIncludeIpDevice);
    EXPECT_TRUE(s.deviceTimeSyncOnStart);
    EXPECT_TRUE(s.deviceTimeSyncOnSchedule);
    EXPECT_EQ(s.deviceTimeSyncScheduleHhmm, 500);
    EXPECT_EQ(s.videoSearchMaxChannelCount, 9);
    EXPECT_FLOAT_EQ(s.osdFontSize, 24.0f); // OSD_TITLE_FONT_SIZE came later
    EXPECT_FLOAT_EQ(s.osdInfoFontSize, 10.5f);
    EXPECT_FLOAT_EQ(s.uiScale, 1.25f);
    EXPECT_FALSE(s.showEventListOnEvent);
    EXPECT_FALSE(s.showEventSetupButton);
    EXPECT_FALSE(s.alarmEnablePcSound);
    EXPECT_EQ(s.alarmStartCriteriaTotalSeconds, 7);
    EXPECT_EQ(s.alarmStartCriteriaEventSeconds, 2);
    EXPECT_EQ(s.alarmPlayDurationSeconds, 12);
    EXPECT_FALSE(s.watchdogMonitoring);
    EXPECT_FALSE(s.watchdogStartOnSystemReboot); // START_ZYN_ON_SYSTEM_REBOOT came later
    EXPECT_EQ(s.watchdogPasswordCipher, L"0123456789ABCDEF");
    EXPECT_EQ(s.checkHddSmartInfo, 1);
    EXPECT_TRUE(s.rtspProxyEnable);
    EXPECT_EQ(s.rtspProxyPorts, (std::array<std::int32_t, 2> { 8554, 9000 }));
    EXPECT_EQ(s.rtspServerPortsStart, (std::array<std::int32_t, 2> { 3600, 4600 }));
    EXPECT_EQ(s.rtspServerStreamCount, 8);
    EXPECT_EQ(s.rtspStreamNameFormat, "cam%02d");
    EXPECT_EQ(s.rtspUser, "admin");
    EXPECT_EQ(s.rtspPasswordCipher, "");
    EXPECT_TRUE(first->dataDrives.empty());

    // A second text without any of them: defaults, except what is kept from text to text.
    auto second = first->readServerSetup(setuptest::writeUtf16(L"# nothing\n"), messages);
    const CSetupServerSettings& d = second->settings;
    // The setup this was read from had port 3400, so 3300 shows that the port was reset and not
    // carried along.
    EXPECT_EQ(second->serverPort, 3300);
    EXPECT_EQ(second->serverHost, "127.0.0.1");
    EXPECT_FALSE(d.fullScreenAlways);
    EXPECT_FALSE(d.connectOnStart);
    EXPECT_EQ(d.screenSplitOnStart, 4);
    EXPECT_EQ(d.connectIntervalMs, 0);
    EXPECT_EQ(d.systemRebootForNoChannelConnSec, 0);
    EXPECT_EQ(d.systemRebootMethod, 0);
    EXPECT_EQ(formatWeekdayFlags(d.systemRebootWeekdays), L"SUN:0/MON:0/TUE:0/WED:0/THU:0/FRI:0/SAT:0");
    EXPECT_EQ(d.systemRebootTimeHhmm, 0);
    EXPECT_FALSE(d.timeSyncOnStart);
    EXPECT_FALSE(d.timeSyncOnSchedule);
    EXPECT_EQ(d.timeSyncScheduleHhmm, 0);
    EXPECT_FALSE(d.timeSyncIncludeIpDevice);
    EXPECT_FALSE(d.deviceTimeSyncOnStart);
    EXPECT_FALSE(d.deviceTimeSyncOnSchedule);
    EXPECT_EQ(d.deviceTimeSyncScheduleHhmm, 0);
    EXPECT_EQ(d.videoSearchMaxChannelCount, 4);
    EXPECT_FLOAT_EQ(d.osdFontSize, 20.0f);
    EXPECT_FLOAT_EQ(d.osdInfoFontSize, 12.0f);
    EXPECT_FLOAT_EQ(d.uiScale, 1.0f);
    EXPECT_TRUE(d.showEventListOnEvent);
    EXPECT_TRUE(d.showEventSetupButton);
    EXPECT_TRUE(d.alarmEnablePcSound);
    EXPECT_EQ(d.alarmStartCriteriaTotalSeconds, 5);
    EXPECT_EQ(d.alarmStartCriteriaEventSeconds, 3);
    EXPECT_EQ(d.alarmPlayDurationSeconds, 0);
    EXPECT_TRUE(d.watchdogMonitoring);
    EXPECT_TRUE(d.watchdogStartOnSystemReboot);
    EXPECT_EQ(d.checkHddSmartInfo, 0);
    EXPECT_FALSE(d.rtspProxyEnable);
    EXPECT_EQ(d.rtspProxyPorts, (std::array<std::int32_t, 2> { 554, 8081 }));
    EXPECT_EQ(d.rtspServerPortsStart, (std::array<std::int32_t, 2> { 3500, 4500 }));
    EXPECT_EQ(d.rtspServerStreamCount, 5);
    EXPECT_EQ(d.rtspStreamNameFormat, "live%02d");
    EXPECT_EQ(d.rtspUser, "");
    // kept
    EXPECT_EQ(second->logDrive, L"F");
    EXPECT_EQ(second->logKeepingDaysBasicActivities, 30);
    // The address and login of the time server carry over, although the switches and times of the
    // sync itself went back to their defaults above.
    EXPECT_EQ(d.timeSyncServerIp, L"time.example");
    EXPECT_EQ(d.timeSyncServerId, L"timer");
    EXPECT_EQ(d.timeSyncServerPw, L"a=b");
    EXPECT_EQ(d.watchdogPasswordCipher, L"0123456789ABCDEF");
}

// The check is a function over the whole setup, so one row can look at several fields together,
// such as the reboot method and its weekdays.
struct SettingCase {
    const wchar_t* text;
    std::function<bool(const CSetupData&)> holds;
};

TEST(CSetupData, GlobalKeyEdgeCases)
{
    // Keys ignore case, but the words WINDOWS and ALL do not: in lower case they give 0. A screen
    // split outside 1 to 6 moves to the nearest end, so 0 gives 1 and 9 gives 6. A switch accepts
    // y or yes but not 1, and a count that is no number becomes 0 rather than the default 4.
    const SettingCase cases[] = {
        { L"ZYN_SERVER_PORT=80", [](const CSetupData& s) { return s.serverPort == 80; } },
        { L"port = 1", [](const CSetupData& s) { return s.serverPort == 3300; } },
        { L"RTSP_ACCESS_INFO = admin, -",
            [](const CSetupData& s) {
                // A dash stands for an empty field, here the password; the next row has it in the
                // place of the user.
                return s.settings.rtspUser == "admin" && s.settings.rtspPasswordCipher.empty();
            } },
        { L"RTSP_ACCESS_INFO = - , 0011223344556677",
            [](const CSetupData& s) {
                return s.settings.rtspUser.empty() && s.settings.rtspPasswordCipher == "0011223344556677";
            } },
        { L"RTSP_ACCESS_INFO = admin", [](const CSetupData& s) { return s.settings.rtspUser.empty(); } },
        { L"RTSP_PROXY_PORTS = 8554",
            [](const CSetupData& s) {
                // The line needs both ports. With one alone neither changes, so the default pair
                // stays together.
                return s.settings.rtspProxyPorts == std::array<std::int32_t, 2> { 554, 8081 };
            } },
        { L"SCREENSPLIT_ON_START = 0",
            [](const CSetupData& s) { return s.settings.screenSplitOnStart == 1; } },
        { L"SCREENSPLIT_ON_START = 9",
            [](const CSetupData& s) { return s.settings.screenSplitOnStart == 6; } },
        { L"SYSTEM_REBOOT_METHOD = windows",
            [](const CSetupData& s) { return s.settings.systemRebootMethod == 0; } },
        { L"SYSTEM_REBOOT_METHOD = WINDOWS",
            [](const CSetupData& s) { return s.settings.systemRebootMethod == 2; } },
        { L"SYSTEM_REBOOT_DAILY = no",
            [](const CSetupData& s) { return s.settings.systemRebootMethod == 0; } },
        { L"SYSTEM_REBOOT_DAILY = yes",
            [](const CSetupData& s) {
                // One yes sets two things: the same method 2 that the word WINDOWS gives, and all
                // seven weekdays.
                return s.settings.systemRebootMethod == 2
                    && formatWeekdayFlags(s.settings.systemRebootWeekdays)
                    == L"SUN:1/MON:1/TUE:1/WED:1/THU:1/FRI:1/SAT:1";
            } },
        { L"OSD_TITLE_FONT_SIZE = 24\nOSD_FONT_SIZE = 18",
            [](const CSetupData& s) { return s.settings.osdFontSize == 18.0f; } },
        { L"CHECK_HDD_SMART_INFO = ALL",
            [](const CSetupData& s) { return s.settings.checkHddSmartInfo == 2; } },
        { L"CHECK_HDD_SMART_INFO = all",
            [](const CSetupData& s) { return s.settings.checkHddSmartInfo == 0; } },
        { L"WATCHDOG_PASSWORD = -",
            [](const CSetupData& s) { return s.settings.watchdogPasswordCipher.empty(); } },
        { L"VIDEOSEARCH_MAX_CHANNEL_COUNT = many",
            [](const CSetupData& s) { return s.settings.videoSearchMaxChannelCount == 0; } },
        { L"FULL_SCREEN_ALWAYS = 1", [](const CSetupData& s) { return !s.settings.fullScreenAlways; } },
        { L"full_screen_always =  y ", [](const CSetupData& s) { return s.settings.fullScreenAlways; } },
    };
    for (const SettingCase& c : cases) {
        CSetupMessages messages;
        // Without the log drive line each text would add a message of its own and the count below
        // could not be zero.
        auto setup = readText(std::wstring(L"LOG_DRIVE = D\n") + c.text + L"\n", messages);
        EXPECT_TRUE(c.holds(*setup)) << c.text;
        // Values that are ignored or moved into range here pass silently, unlike the refused ones
        // in ValuesThatWouldDoHarmAreRefusedWithAMessage.
        EXPECT_EQ(messages.count(), 0u) << c.text;
    }
}

TEST(CSetupData, LogDriveMapsIntoTheUserFolder)
{
    CSetupMessages messages;
    // Only the drive letter is taken, and in upper case: d:\\recordings gives D, and the folder
    // after it is dropped.
    auto setup = readText(L"LOG_DRIVE = d:\\recordings\n", messages);
    EXPECT_EQ(messages.count(), 0u);
    // The letter becomes a folder name below Drives, and the log, event and data folders lie side
    // by side in its _zyn folder.
    const std::wstring drive = L"/home/op/.local/share/zynClient/Drives/D/_zyn/";
    EXPECT_EQ(setup->logDrive, L"D");
    EXPECT_EQ(setup->logFolder, drive + L"log/");
    EXPECT_EQ(setup->eventFolder, drive + L"event/");
    EXPECT_EQ(setup->driveDataFolder, drive + L"data/");

    // A next text without LOG_DRIVE keeps the letter and builds the folders again.
    auto next = setup->withoutServerSetup();
    // Clearing empties the folder paths but not the letter, which is why the next read can build
    // them with no message.
    EXPECT_TRUE(next->eventFolder.empty());
    auto again = next->readServerSetup(setuptest::writeUtf16(L"ZYN_SERVER_PORT = 1\n"), messages);
    EXPECT_EQ(again->eventFolder, drive + L"event/");
    EXPECT_EQ(messages.count(), 0u);

    // Only a letter names a drive: anything else never becomes a path.
    for (const wchar_t* value : { L"../../etc", L"/", L"", L"\\\\host\\share" }) {
        CSetupMessages refused;
        // Each value needs a new start setup. A letter kept from an earlier read would carry over,
        // and the refusal would not show.
        auto other = setuptest::startSetup()->readServerSetup(
            setuptest::writeUtf16(std::wstring(L"LOG_DRIVE = ") + value + L"\n"), refused);
        EXPECT_TRUE(other->logDrive.empty()) << value;
        EXPECT_TRUE(other->logFolder.empty()) << value;
        EXPECT_TRUE(other->driveDataFolder.empty()) << value;
        ASSERT_EQ(refused.count(), 1u) << value;
        EXPECT_EQ(refused.kept()[0], L"No Log Drive defined");
    }
}

TEST(CSetupData, MissingFileLeavesAClearedSetupWithDefaults)
{
    CSetupMessages messages;
    auto loaded = readFixture("setup-channels.ini", messages);
    // A value other than the default is put in by hand, so the 4 checked below can only come from
    // the reset.
    loaded->settings.screenSplitOnStart = 2;
    const std::wstring missing = (setuptest::scratchFolder() / "temp.ini").wstring();
    // A file that is not there is no error for the reader: it adds no message, still notes the
    // path, and returns a setup without the three channels that loaded had.
    auto setup = loaded->readServerSetup(missing, messages);
    EXPECT_EQ(messages.count(), 0u);
    EXPECT_EQ(setup->setupFilePath, missing);
    EXPECT_TRUE(setup->channels.empty());
    EXPECT_TRUE(setup->removedDevices.empty());
    EXPECT_EQ(setup->channelIndexOf(2), -1);
    EXPECT_EQ(setup->settings.screenSplitOnStart, 4);
    EXPECT_EQ(setup->serverPort, 3300);

    // An empty path names "config.ini" in the program folder.
    auto fallback = loaded->readServerSetup(L"", messages);
    EXPECT_EQ(fallback->setupFilePath, L"/opt/zyn/config.ini");
}

TEST(CSetupData, Utf8CopyOfAFixtureReadsTheSame)
{
    for (const char* name :
        { "setup-channels.ini", "setup-groups.ini", "setup-records.ini", "setup-globals.ini" }) {
        CSetupMessages utf16Messages;
        auto utf16 = readFixture(name, utf16Messages);
        std::vector<std::wstring> lines;
        // This decodes the fixture into lines without their ends, so the loop below has to put
        // each newline back.
        ASSERT_TRUE(readTextFileLines(setuptest::fixture(name), lines)) << name;
        std::wstring text;
        for (const std::wstring& line : lines)
            text += line + L"\n";
        const std::filesystem::path copy = setuptest::scratchFolder() / name;
        // The bytes EF BB BF are the UTF-8 byte order mark; they must come first in the file,
        // ahead of the converted text.
        setuptest::writeBytes(copy, "\xEF\xBB\xBF" + wideToUtf8(text));
        CSetupMessages utf8Messages;
        auto utf8 = setuptest::startSetup()->readServerSetup(copy.wstring(), utf8Messages);
        EXPECT_EQ(describe(*utf8), describe(*utf16)) << name;
        // The messages are compared too, since a fixture may contain a faulty line, as
        // setup-records.ini does, and its text has to survive the conversion.
        EXPECT_EQ(utf8Messages.kept(), utf16Messages.kept()) << name;
    }
}

TEST(CSetupData, ScheduleLinesNeedASchedule)
{
    CSetupMessages messages;
    // Schedule lines belong to a schedule added before them. The first two have none yet and are
    // refused one by one, while the last one applies to Night.
    auto setup
        = readText(L"LOG_DRIVE = D\nRCD_PRE_SECONDS = 5\nRCD_SCH_SET = SUN:R0000-2400\nRCD_SCH_ADD = Night\n"
                   L"RCD_PRE_SECONDS = 7\n",
            messages);
    ASSERT_EQ(setup->schedules.size(), 1u);
    EXPECT_EQ(setup->schedules[0]->preRecordingSeconds, 7);
    // The refused span is not saved up for the schedule that follows, so the first day stays
    // empty.
    EXPECT_TRUE(setup->schedules[0]->daySpans[0].empty());
    ASSERT_EQ(messages.count(), 2u);
    EXPECT_EQ(messages.kept()[0], L"Schedule format error (no schedule) : RCD_PRE_SECONDS = 5");
}

TEST(CSetupData, RecordsOfTheRecordsFixture)
{
    CSetupMessages messages;
    auto setup = readFixture("setup-records.ini", messages);
    ASSERT_EQ(setup->schedules.size(), 1u);
    const CSetupRecordingSchedule& schedule = *setup->schedules[0];
    EXPECT_EQ(schedule.name, L"Always");
    EXPECT_EQ(schedule.preRecordingSeconds, 5);
    EXPECT_EQ(schedule.postRecordingSeconds, 10);
    EXPECT_TRUE(schedule.instantRecording);
    EXPECT_EQ(schedule.instantPreRecordingSeconds, 3);
    EXPECT_EQ(schedule.daySpans[0].size(), 1u);
    EXPECT_EQ(schedule.daySpans[1].size(), 2u);
    EXPECT_TRUE(schedule.hasEventRecording);
    EXPECT_EQ(schedule.specialDays.size(), 2u);

    ASSERT_EQ(setup->channels.size(), 1u);
    const CSetupDevice& device = *setup->channels[0];
    // The device points to the same object as the list of schedules and holds no copy.
    EXPECT_EQ(device.schedule.get(), &schedule);
    EXPECT_EQ(device.makerModel, CSetupDevice::kModelXarDual160x120Secondary);
    EXPECT_EQ(device.streamPath, L"Secondary");
    EXPECT_FLOAT_EQ(device.liveBufferSeconds, 2.5f);
    EXPECT_EQ(device.analyticsKind, 3u);
    EXPECT_EQ(device.ptzProtocol, 3);
    EXPECT_EQ(device.title, L"");

    // The user with too few fields adds no user: the guest moves up to the server's user 1.
    ASSERT_EQ(setup->users.size(), 2u);
    EXPECT_EQ(setup->userIndexOf(L"admin"), 0);
    EXPECT_EQ(setup->userIndexOf(L"viewer"), -1);
    EXPECT_EQ(setup->userIndexOf(L"guest"), 1);
    EXPECT_EQ(setup->userIndexOf(L"nobody"), -1);
    EXPECT_TRUE(setup->users[0]->rightRemote);
    EXPECT_TRUE(setup->users[0]->rightShutdown);
    EXPECT_EQ(setup->users[0]->maxConcurrentRemoteAccess, 2);
    EXPECT_TRUE(setup->users[1]->rightDisconnect);
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.kept()[0], L"User Setup Format err : Info Not enough\n(viewer)");
}

TEST(CSetupData, PublishedSnapshotsStayWholeForTheirHolders)
{
    setuptest::ScopedMessageBoxRecorder boxes;
    // The current setup outlives a single test, so this one starts by publishing its own instead
    // of relying on what was left behind.
    CSetupData::publish(setuptest::startSetup());
    auto before = CSetupData::current();
    EXPECT_FALSE(before->hasServerSetup());

    // loadServerSetup only builds the setup. That leaves room to fill in the session and the host
    // before readers can see it; parseServerSetup, used further down, publishes by itself.
    auto loaded = CSetupData::loadServerSetup(setuptest::fixture("setup-channels.ini"));
    EXPECT_EQ(CSetupData::current(), before); // not published yet
    loaded->sessionIndex = 1;
    loaded->serverHost = "10.0.0.5";
    CSetupData::publish(loaded);
    auto taken = CSetupData::current();
    EXPECT_EQ(taken->serverHost, "10.0.0.5");
    // This is a plain pointer and keeps nothing alive. It stays valid because taken still holds
    // the setup that owns the device.
    const CSetupDevice* held = taken->channel(0);
    ASSERT_NE(held, nullptr);

    // A disconnect publishes a setup without records; the holder's device lives on.
    CSetupData::clearServerSetup();
    auto cleared = CSetupData::current();
    EXPECT_TRUE(cleared->channels.empty());
    EXPECT_FALSE(cleared->hasServerSetup());
    // The session index is not part of what a clear removes, so it is still the value set before
    // publishing.
    EXPECT_EQ(cleared->sessionIndex, 1);
    EXPECT_EQ(held->title, L"Door");
    EXPECT_TRUE(boxes.shown().empty());

    CSetupData::setConnected(true);
    EXPECT_TRUE(CSetupData::connected());
    // Switching it off again also leaves the flag down for the tests that follow.
    CSetupData::setConnected(false);
    EXPECT_FALSE(CSetupData::connected());
}

// Points a folder variable elsewhere for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::string& value)
        : m_name(name)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable changes. If the variable was not set,
        // m_old stays empty.
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    // An empty m_old means the variable did not exist, which is not the same as an empty value. In
    // that case it is removed, so code that tests for its presence behaves as before.
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is stored, so the name must live as long as the object; string literals do.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(CSetupData, StartUpFixesFoldersAndReadsTheBaseSettings)
{
    const std::filesystem::path program = setuptest::scratchFolder();
    const std::filesystem::path user = setuptest::scratchFolder() / "user";
    setuptest::writeBytes(program / "configBase.ini", setuptest::utf16File(L"EVENT_TABLE_WIDTH = 321\n"));
    // The first variable decides the program folder and the second the user folder. Both must be
    // set before makeStartup, which picks its folders from them, and they stay set until the test
    // ends, so the second makeStartup sees them too.
    ScopedEnvironment data("ZYNCLIENT_DATA", program.string());
    ScopedEnvironment home("ZYNCLIENT_HOME", user.string());

    auto setup = CSetupData::makeStartup();
    // Folder paths are stored with a slash at the end, so a file name can be appended directly.
    EXPECT_EQ(setup->exeFolder, program.wstring() + L"/");
    EXPECT_EQ(setup->userDataFolder, user.wstring() + L"/");
    EXPECT_EQ(setup->tempFolder, user.wstring() + L"/Temp/");
    // Nothing in the test creates Temp; the start-up does.
    EXPECT_TRUE(std::filesystem::is_directory(user / "Temp"));
    EXPECT_FALSE(setup->productVersion.empty());
    EXPECT_EQ(setup->base.eventTableWidth, 321);
    EXPECT_TRUE(setup->base.layoutButtons[0]); // no SHOW_LAYOUT_BUTTONS line: the square layouts
    EXPECT_EQ(setup->sessionIndex, CSetupData::kNoSession);
    EXPECT_FLOAT_EQ(setup->settings.osdFontSize, 20.0f);
    EXPECT_FLOAT_EQ(setup->settings.osdInfoFontSize, 12.0f);
    EXPECT_FLOAT_EQ(setup->defaultAnimationSeconds, 0.5f);
    EXPECT_FALSE(setup->hasServerSetup());

    // a copy in the user folder overrides the program folder's
    setuptest::writeBytes(user / "configBase.ini", setuptest::utf16File(L"EVENT_TABLE_WIDTH = 123\n"));
    EXPECT_EQ(CSetupData::makeStartup()->base.eventTableWidth, 123);
}

TEST(CSetupData, ReadersAlwaysTakeAWholeSetup)
{
    CSetupMessages messages;
    std::shared_ptr<const CSetupData> loaded = readFixture("setup-channels.ini", messages);
    std::shared_ptr<const CSetupData> cleared = loaded->withoutServerSetup();
    // Publishing before the thread starts makes sure that its first look finds one of the two
    // known setups and not one from another test.
    CSetupData::publish(loaded);

    std::atomic<bool> stop { false };
    std::atomic<int> whole { 0 };
    std::atomic<int> broken { 0 };
    std::thread reader([&] {
        while (!stop) {
            // Take the setup once per round and run all checks on it. A second call in between
            // could return the other setup and count a mix that no reader was ever given.
            auto setup = CSetupData::current();
            // Only two answers are whole: three channels with number 2 (id 3) at index 0 and the
            // title Door, or no channels and -1. Anything in between counts as broken.
            const bool ok = setup->hasServerSetup()
                ? setup->channels.size() == 3 && setup->channelIndexOf(2) == 0
                    && setup->channel(0)->title == L"Door"
                : setup->channels.empty() && setup->channelIndexOf(2) == -1;
            // a stream thread writes its channel's block while the UI thread publishes
            if (const CSetupDevice* device = setup->channel(1))
                device->liveStream.hasVideo.store(1);
            (ok ? whole : broken)++;
        }
    });
    // This publishes at least 2000 times and goes on until the reader has finished 2000 rounds, so
    // a thread that starts late still overlaps with many swaps. Odd rounds publish the loaded
    // setup and even ones the cleared setup.
    for (int i = 0; i < 2000 || whole + broken < 2000; ++i)
        CSetupData::publish(i % 2 ? loaded : cleared);
    // The flag must be set before join, or the reader would loop on and join would not return. The
    // thread uses these local variables by reference, so it has to end before they do.
    stop = true;
    reader.join();
    EXPECT_GT(whole.load(), 0);
    EXPECT_EQ(broken.load(), 0);
}

TEST(CSetupData, MessagesOfOneTextShowInOneBoxWithoutSecrets)
{
    setuptest::ScopedMessageBoxRecorder boxes;
    CSetupData::publish(setuptest::startSetup());
    const std::wstring cipher = L"0123456789ABCDEF0123456789ABCDEF";
    // The text breaks five rules at once: a device with id 0, a user without a password, an access
    // count of 0, a group with channel 4 that no device has, and no log drive. The secret stands
    // in both the device line and a user line.
    const std::wstring path
        = setuptest::writeUtf16(L"ADD_IPDEVICE = 0 : TCP : h : 80 : 1 : 1 : 0 : PING : op : " + cipher
            + L" : DEVICE : s : _PLAYER_MODE_ : N : - : N : -\n"
              L"ADD_USER = admin\nADD_USER = op : "
            + cipher
            + L" : MAX_CONCURRENT_REMOTE_ACCESS_COUNT=0\n"
              L"ADD_GROUP = G : 1x1 : 4\n");
    auto setup = CSetupData::parseServerSetup(path);
    EXPECT_EQ(CSetupData::current(), setup);
    const auto shown = boxes.shown();
    // All five complaints must arrive in a single box. The check is an ASSERT because shown[0] is
    // read below.
    ASSERT_EQ(shown.size(), 1u);
    for (const wchar_t* text : { L"External Channel Id must be bigger than 0",
             L"User Setup Format err : Info Not enough", L"Max Concurrent User Access must be above zero(0).",
             L"Ch#4 defined in group does not exist.", L"No Log Drive defined" })
        EXPECT_NE(shown[0].find(text), std::wstring::npos) << text;
    EXPECT_EQ(shown[0].find(cipher), std::wstring::npos);
    // The quoted line keeps the user name and puts asterisks in the place of the secret, so the
    // faulty line can still be recognised.
    EXPECT_NE(shown[0].find(L"op : ****"), std::wstring::npos);
}

} // namespace
