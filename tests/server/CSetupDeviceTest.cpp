/*
 * Checks how one colon-separated device line becomes a device object, and how that object behaves
 * afterwards. Tests take a valid example line, replace fields by position and hand the result to a
 * local helper that calls the device parser; the duplicate test runs the full reader instead,
 * because it needs a channel table that fills up. Later tests cover the schedule lookup, the
 * password that stays enciphered until it is asked for, and the ownership of the attached
 * analyzer.
 */
#include "server/CSetupDevice.h"

#include "SetupTestSupport.h"
#include "core/CFCrypt.h"
#include "server/CSetupRecordingSchedule.h"
#include "server/MTVideoAnalyzer.h"

#include <gtest/gtest.h>

namespace
{

// Has 18 fields, numbered from 0 to 17, and the tests address them by these positions: 0 is the
// channel id, 7 the options, 9 the password, 10 the kind, 11 the path, 12 the schedule, 13 the
// analytics, 15 the PTZ protocol and 17 the title. Inserting a field here would shift every later
// position.
const std::wstring kGateLine = L"5 : TCP : cam5 : 80 : 554 : 1500 : 0 : PING : op : - : DEVICE : stream1 : "
                               L"_PLAYER_MODE_ : NONE : - : NONE : - : Gate";

// The example line with some fields replaced.
std::wstring withFields(std::initializer_list<std::pair<int, std::wstring>> replacements)
{
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    // Cuts only at colons and keeps the blanks, so field 0 is "5 " with its trailing blank.
    for (std::size_t colon; (colon = kGateLine.find(L':', start)) != std::wstring::npos; start = colon + 1)
        fields.push_back(kGateLine.substr(start, colon - start));
    // The last field has no colon after it, so the loop leaves it out.
    fields.push_back(kGateLine.substr(start));
    // The position is not checked against the field count; callers must stay within 0 to 17.
    for (const auto& [index, text] : replacements)
        fields[index] = text;
    std::wstring line;
    // No blanks are added when joining. A replacement brings its own, which lets a test choose
    // between " PING " and "ping" right against the colons.
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i ? L":" : L"") + fields[i];
    return line;
}

std::wstring withField(int index, const std::wstring& text)
{
    return withFields({ { index, text } });
}

// Stands in for the reader: it indexes the setup's schedules by name, the form in which the device
// parser takes them. The default setup is an empty temporary that lives only until the calling
// expression ends.
std::unique_ptr<CSetupDevice> parse(
    const std::wstring& value, CSetupMessages& messages, const CSetupData& setup = CSetupData())
{
    CSetupScheduleIndex schedules;
    for (const auto& schedule : setup.schedules)
        schedules.emplace(schedule->name, schedule);
    return CSetupDevice::parse(value, setup, schedules, messages);
}

TEST(CSetupDevice, ExampleLineFillsEveryField)
{
    CSetupMessages messages;
    auto device = parse(kGateLine, messages);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(messages.count(), 0u);
    EXPECT_EQ(device->channelId, 5);
    EXPECT_EQ(device->useUdp, 0u);
    EXPECT_EQ(device->host, L"cam5");
    EXPECT_EQ(device->webPort, 80);
    EXPECT_EQ(device->param4, 554);
    EXPECT_EQ(device->param5, 1500);
    EXPECT_FLOAT_EQ(device->param6, 0.0f);
    EXPECT_TRUE(device->pingEnabled);
    EXPECT_EQ(device->userId, L"op");
    // A lone "-" in the password field means no password, so both the stored cipher and the
    // deciphered text are empty.
    EXPECT_TRUE(device->passwordCipher.empty());
    EXPECT_EQ(device->password(), L"");
    EXPECT_EQ(device->kind, CSetupDevice::kKindDevice);
    EXPECT_EQ(device->makerModel, 0);
    EXPECT_EQ(device->streamPath, L"stream1");
    // The example's schedule field names no real schedule, yet it gives no message, unlike the
    // unknown name "Day" in the schedule test.
    EXPECT_EQ(device->schedule, nullptr);
    EXPECT_EQ(device->analyticsKind, 0u);
    EXPECT_EQ(device->ptzProtocol, 0);
    EXPECT_EQ(device->title, L"Gate");
    EXPECT_FALSE(device->isThermal());
    // Each stream block points back at its device. The pointer holds the device's own address, so
    // the device must stay where it was created.
    EXPECT_EQ(device->liveStream.device, device.get());
    EXPECT_EQ(device->playbackStream.device, device.get());
}

// The message is only the start of the expected text, up to the bracket after which the offending
// line is quoted.
struct RejectCase {
    std::wstring value;
    const wchar_t* message;
};

TEST(CSetupDevice, RejectedLinesAddNothingAndSayWhy)
{
    // At least 17 fields are needed and the first line has 16. The second has 17 pieces, but the
    // empty one between the two colons is not counted, which leaves 16 as well. Ids that are zero,
    // negative or not numeric share one message, and 513 is the first id above the limit. The last
    // case fails only because of the capital X in the model name.
    const RejectCase cases[] = {
        { L"5 : TCP : cam5 : 80 : 554 : 1500 : 0 : PING : op : - : DEVICE : stream1 : _PLAYER_MODE_ : NONE : "
          L"- : NONE",
            L"IPDevice Setup Format err : Info Not enough\n(" },
        // an empty piece is no field
        { L"5 :: cam5 : 80 : 554 : 1500 : 0 : PING : op : - : DEVICE : stream1 : _PLAYER_MODE_ : NONE : - : "
          L"NONE : -",
            L"IPDevice Setup Format err : Info Not enough\n(" },
        { withField(0, L"0 "), L"External Channel Id must be bigger than 0\n(" },
        { withField(0, L"abc "), L"External Channel Id must be bigger than 0\n(" },
        { withField(0, L"-3 "), L"External Channel Id must be bigger than 0\n(" },
        { withField(0, L"513 "), L"External Channel Id must not be bigger than 512\n(" },
        { withField(10, L" CAMERA "), L"Setup Format err : Unknown IP Device Type\n(" },
        { withFields({ { 10, L" MAKER " }, { 11, L" XAR_DUAL_160X120 " } }),
            L"Setup Format err : Unknown IP Device Type\n(" },
    };
    for (const RejectCase& c : cases) {
        CSetupMessages messages;
        EXPECT_EQ(parse(c.value, messages), nullptr) << c.value;
        ASSERT_EQ(messages.count(), 1u) << c.value;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(messages.kept()[0].rfind(c.message, 0), 0u) << messages.kept()[0];
    }
}

TEST(CSetupDevice, DuplicateIdsAreRefusedAgainstTheChannels)
{
    CSetupMessages messages;
    // Three lines use id 5: the first is kept, the second and the removal line are each refused
    // with a message. That gives one channel titled Gate and two messages.
    const std::wstring path = setuptest::writeUtf16(L"LOG_DRIVE = D\nADD_IPDEVICE = " + kGateLine
        + L"\nADD_IPDEVICE = " + withField(17, L" Second") + L"\n-ADD_IPDEVICE = " + kGateLine + L"\n");
    auto setup = setuptest::startSetup()->readServerSetup(path, messages);
    ASSERT_EQ(setup->channels.size(), 1u);
    EXPECT_EQ(setup->channels[0]->title, L"Gate");
    EXPECT_TRUE(
        setup->removedDevices.empty()); // the duplicate test looks at the channels for removed lines too
    ASSERT_EQ(messages.count(), 2u);
    EXPECT_EQ(messages.kept()[0].rfind(L"Setup Format err : Channel Id duplicated\n(5 : TCP", 0), 0u);
}

TEST(CSetupDevice, FieldCountAndTitle)
{
    CSetupMessages messages;
    // Cutting off the title leaves 17 fields, the smallest number accepted.
    auto seventeen = parse(kGateLine.substr(0, kGateLine.rfind(L':')), messages);
    ASSERT_NE(seventeen, nullptr);
    EXPECT_EQ(seventeen->title, L"");
    // A "^" stands for an empty title.
    auto caret = parse(withField(17, L"^"), messages);
    ASSERT_NE(caret, nullptr);
    EXPECT_EQ(caret->title, L"");
    // Fields beyond position 17 are ignored, and the title does not absorb them.
    auto extra = parse(kGateLine + L" : more : fields", messages);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->title, L"Gate");
    EXPECT_EQ(messages.count(), 0u);
}

TEST(CSetupDevice, PingAndOptionsField)
{
    struct Case {
        const wchar_t* field;
        bool ping;
        float liveBuffer;
        int pg;
    };
    // The field is a comma-separated list in which keys match exactly, including case. PING
    // switches the ping on with or without a value. An option that is absent, empty or has a
    // second equals sign stays at 0.
    const Case cases[] = {
        { L" PING ", true, 0.0f, 0 },
        { L"LS=2.5,PG=3", false, 2.5f, 3 },
        { L"LS=2.5", false, 2.5f, 0 },
        { L"LS = 2.5", false, 0.0f, 0 }, // the key "LS " does not match
        { L"PING=YES,LS=1", true, 1.0f, 0 },
        { L"ping", false, 0.0f, 0 },
        { L"LS=1=2,PG=", false, 0.0f, 0 },
    };
    for (const Case& c : cases) {
        CSetupMessages messages;
        auto device = parse(withField(7, c.field), messages);
        ASSERT_NE(device, nullptr) << c.field;
        EXPECT_EQ(device->pingEnabled, c.ping) << c.field;
        EXPECT_FLOAT_EQ(device->liveBufferSeconds, c.liveBuffer) << c.field;
        EXPECT_EQ(device->optionPG, c.pg) << c.field;
    }
}

TEST(CSetupDevice, KindsModelsAnalyticsAndPtz)
{
    // A thermalWidth of 0 marks a model that is not thermal.
    struct Case {
        const wchar_t* kind;
        const wchar_t* path;
        std::uint32_t expectedKind;
        int model;
        const wchar_t* expectedPath;
        int thermalWidth;
        int thermalMode;
    };
    // For the kind MAKER the path field names a model, and the stream path comes from that model
    // instead of the text. XAR_DUAL_160x120 is the same model as its PRIMARY form (8), whereas
    // XAR_DUAL_80x60 (5) differs from its PRIMARY form (6) and has an empty path.
    const Case cases[] = {
        { L"DEVICE", L"a/b", CSetupDevice::kKindDevice, 0, L"a/b", 0, 0 },
        { L"RTSP", L"live/ch1", CSetupDevice::kKindRtsp, 0, L"live/ch1", 0, 0 },
        { L"RTSP_0", L"live/ch2", CSetupDevice::kKindRtsp0, 0, L"live/ch2", 0, 0 },
        { L"MOBILE", L"m", CSetupDevice::kKindMobile, 0, L"m", 0, 0 },
        { L"MAKER", L"TRUEN_0", CSetupDevice::kKindMaker, 1, L"video1+audio1", 0, 0 },
        { L"MAKER", L"HIKVISION_0", CSetupDevice::kKindMaker, 2, L"Streaming/channels/1", 0, 0 },
        { L"MAKER", L"XAR_160x120", CSetupDevice::kKindMaker, 3, L"", 160, 0 },
        { L"MAKER", L"XAR_80x60", CSetupDevice::kKindMaker, 4, L"", 80, 0 },
        { L"MAKER", L"XAR_DUAL", CSetupDevice::kKindMaker, 5, L"", 80, 2 },
        { L"MAKER", L"XAR_DUAL_80x60", CSetupDevice::kKindMaker, 5, L"", 80, 2 },
        { L"MAKER", L"XAR_DUAL_80x60_PRIMARY", CSetupDevice::kKindMaker, 6, L"Primary", 80, 2 },
        { L"MAKER", L"XAR_DUAL_80x60_SECONDARY", CSetupDevice::kKindMaker, 7, L"Secondary", 80, 2 },
        { L"MAKER", L"XAR_DUAL_160x120", CSetupDevice::kKindMaker, 8, L"Primary", 160, 2 },
        { L"MAKER", L"XAR_DUAL_160x120_PRIMARY", CSetupDevice::kKindMaker, 8, L"Primary", 160, 2 },
        { L"MAKER", L"XAR_DUAL_160x120_SECONDARY", CSetupDevice::kKindMaker, 9, L"Secondary", 160, 2 },
    };
    for (const Case& c : cases) {
        CSetupMessages messages;
        // The added blanks check that both fields are trimmed, since the expected paths have none.
        const std::wstring line = withFields(
            { { 10, std::wstring(L" ") + c.kind + L" " }, { 11, std::wstring(L" ") + c.path + L" " } });
        auto device = parse(line, messages);
        ASSERT_NE(device, nullptr) << line;
        EXPECT_EQ(device->kind, c.expectedKind) << line;
        EXPECT_EQ(device->makerModel, c.model) << line;
        EXPECT_EQ(device->streamPath, c.expectedPath) << line;
        EXPECT_EQ(device->isThermal(), c.thermalWidth != 0) << line;
        EXPECT_EQ(device->thermalWidth(), c.thermalWidth) << line;
        // The height follows from the width at 4:3: 160 gives 120, 80 gives 60, and 0 stays 0.
        EXPECT_EQ(device->thermalHeight(), c.thermalWidth * 3 / 4) << line;
        EXPECT_EQ(device->thermalMode(), c.thermalMode) << line;
    }

    // Names are matched with their case, and an unknown one gives 0 just like NONE without costing
    // the device.
    const std::pair<const wchar_t*, std::uint32_t> analytics[] = {
        { L"TRUEN_0", 1 },
        { L"HIKVISION_0", 2 },
        { L"CV_MOTION_DETECTION", 3 },
        { L"CV_PEOPLE_COUNT", 4 },
        { L"CV_OBJECT_DETECTION", 5 },
        { L"CV_OPEN_POSE", 6 },
        { L"CV_YOLO_V3", 7 },
        { L"CV_YOLO_V3_DARKNET", 8 },
        { L"CV_STREET_PARKING", 9 },
        { L"CV_FACE_DETECTION", 10 },
        { L"MOBILE_EVENT_RECORDING", 11 },
        { L"cv_yolo_v3", 0 },
        { L"NONE", 0 },
    };
    for (auto [name, value] : analytics) {
        CSetupMessages messages;
        EXPECT_EQ(parse(withField(13, name), messages)->analyticsKind, value) << name;
    }
    // This numbering is separate from the analytics one: TRUEN_0 is 2 here but 1 above.
    const std::pair<const wchar_t*, int> protocols[] = { { L" ONVIF_0 ", 1 }, { L"TRUEN_0", 2 },
        { L"HIKVISION_0", 3 }, { L"onvif_0", 0 }, { L"NONE", 0 } };
    for (auto [name, value] : protocols) {
        CSetupMessages messages;
        EXPECT_EQ(parse(withField(15, name), messages)->ptzProtocol, value) << name;
    }
    CSetupMessages messages;
    EXPECT_EQ(parse(withField(1, L" UDP "), messages)->useUdp, 1u);
    // Lower case does not count as UDP, and the line is still accepted.
    EXPECT_EQ(parse(withField(1, L"udp"), messages)->useUdp, 0u);
}

TEST(CSetupDevice, ScheduleIsFoundByNameAmongTheSchedulesReadBefore)
{
    CSetupData setup;
    setup.schedules.push_back(std::make_shared<CSetupRecordingSchedule>(L"Night"));
    CSetupMessages messages;
    auto found = parse(withField(12, L" Night "), messages, setup);
    ASSERT_NE(found, nullptr);
    // Compares pointers: the device shares the schedule object held by the setup and does not get
    // a copy.
    EXPECT_EQ(found->schedule, setup.schedules[0]);
    EXPECT_EQ(messages.count(), 0u);

    auto missing = parse(withField(12, L" Day "), messages, setup);
    ASSERT_NE(missing, nullptr); // kept, without schedule
    EXPECT_EQ(missing->schedule, nullptr);
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.kept()[0].rfind(L"No Recording Schedule assigned\n(", 0), 0u);
}

TEST(CSetupDevice, PasswordIsKeptEncipheredAndDecipheredOnUse)
{
    const CFCrypt crypt("ABCDEFGHIJKL");
    const std::string cipher = crypt.encrypt("s3cret");
    // Widens the cipher one character at a time so that it can stand in a wide setup line.
    const std::wstring cipherText(cipher.begin(), cipher.end());
    CSetupMessages messages;
    // Id 0 forces a rejection, because the message for a rejected line is where the password could
    // leak.
    auto device = parse(withFields({ { 0, L"0 " }, { 9, L" " + cipherText + L" " } }), messages);
    // the rejected line (id 0) quotes the value with its password masked
    ASSERT_EQ(device, nullptr);
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.kept()[0].find(cipherText), std::wstring::npos);
    EXPECT_NE(messages.kept()[0].find(L"op : **** : DEVICE"), std::wstring::npos);

    device = parse(withField(9, L" " + cipherText + L" "), messages);
    ASSERT_NE(device, nullptr);
    // The device keeps the cipher itself, trimmed of blanks. The plain text exists only in the
    // result of password(), here deciphered with the same key that enciphered it.
    EXPECT_EQ(device->passwordCipher, cipherText);
    EXPECT_EQ(device->password(crypt), L"s3cret");
}

// Counts the living instances in a counter owned by the test, so that the test can see when the
// device destroys an analyzer. The counter must outlive every instance, since the destructor
// writes to it.
struct CountingAnalyzer : MTVideoAnalyzer {
    explicit CountingAnalyzer(int& alive)
        : m_alive(alive)
    {
        ++m_alive;
    }
    ~CountingAnalyzer() override { --m_alive; }
    int& m_alive;
};

TEST(CSetupDevice, OwnsItsAnalyzerAndStreamBlocksClear)
{
    // Declared outside the inner block so that it is still there when the device, and the analyzer
    // with it, is destroyed at the closing brace.
    int alive = 0;
    {
        CSetupMessages messages;
        // The device is held as const on purpose: attaching an analyzer and updating the stream
        // blocks must work through a const pointer.
        std::shared_ptr<const CSetupDevice> device = parse(kGateLine, messages);
        EXPECT_EQ(device->analyzer(), nullptr);
        MTVideoAnalyzer* first = device->attachAnalyzer(std::make_unique<CountingAnalyzer>(alive));
        EXPECT_EQ(device->analyzer(), first);
        // Attaching again returns the analyzer already there and destroys the new one, so the
        // count rises to 2 and falls back to 1.
        EXPECT_EQ(device->attachAnalyzer(std::make_unique<CountingAnalyzer>(alive)),
            first); // the second is dropped
        EXPECT_EQ(alive, 1);

        device->liveStream.hasVideo.store(1);
        device->liveStream.videoCodec.store(2);
        device->liveStream.width.store(1920);
        device->liveStream.clear();
        EXPECT_EQ(device->liveStream.hasVideo, 0);
        EXPECT_EQ(device->liveStream.videoCodec, 0);
        EXPECT_EQ(device->liveStream.width, 1920); // the size stays for the information popover
    }
    EXPECT_EQ(alive, 0);
}

} // namespace
