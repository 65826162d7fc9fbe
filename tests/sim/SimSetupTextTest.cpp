/*
 * Checks the setup text in both directions: options turned into lines by setupLines, packed into
 * UTF-16 bytes by buildSetup, and parsed back by readSetup. The password cipher is passed in as a
 * function, so shout on the writing side and unshout on the reading side must undo each other.
 * Hand-written input covers forms the generator's own output would not prove, and the last test
 * holds the UTF-8 and UTF-16 conversion to a lossless round trip.
 */
#include "SimSetupText.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Reversible stand-in so the text can be read back without the client's key.
std::string shout(const std::string& s)
{
    return "X" + s + "X";
}
std::string unshout(const std::string& s)
{
    // The length check keeps substr(1) from throwing on an empty string; "XsecretX" gives
    // "secret".
    return s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(SimSetupText, GeneratedLinesNameDevicesGroupsAndUsers)
{
    sim::SimOptions o = sim::SimOptions::defaults();
    o.channels = sim::SimOptions::channelsFromKinds("vptdm");
    // The last value is the map image id, written as bare lowercase hex: 0x1a2f becomes "1a2f",
    // while Yard's 0 drops the field from its line.
    o.groups = {{"Lobby", "2x2", {1, 2, 5}, 0x1a2f}, {"Yard", "1x1", {3}, 0}};
    std::vector<std::string> lines = sim::setupLines(o, 4100, shout);

    EXPECT_TRUE(hasLine(lines, "ZYN_SERVER_PORT = 4100"));
    EXPECT_TRUE(hasLine(lines, "ADD_IPDEVICE = 1 : TCP : 127.0.0.1 : 80 : 554 : 0 : 0 : PING : admin : XcameraX : "
                               "DEVICE : stream1 : Always : CV_MOTION_DETECTION : - : NONE : - : Cam 1"));
    EXPECT_TRUE(hasLine(lines, "ADD_IPDEVICE = 2 : TCP : 127.0.0.1 : 80 : 554 : 0 : 0 : PING : admin : XcameraX : "
                               "DEVICE : stream2 : Always : CV_MOTION_DETECTION : - : ONVIF_0 : - : Cam 2"));
    EXPECT_TRUE(hasLine(lines, "ADD_IPDEVICE = 3 : TCP : 127.0.0.1 : 80 : 554 : 0 : 0 : PING : admin : XcameraX : "
                               "MAKER : XAR_160x120 : Always : NONE : - : NONE : - : Cam 3"));
    EXPECT_TRUE(hasLine(lines, "ADD_GROUP = Lobby : 2x2 : 1,2,5 : 1a2f"));
    EXPECT_TRUE(hasLine(lines, "ADD_GROUP = Yard : 1x1 : 3"));
    // Three is Lobby's member count (1, 2, 5). Yard has no map image, so its one member must not
    // add a fourth item.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("ADD_GROUP_EMAP_ITEM = ch:", 0) == 0; }),
              3);
    EXPECT_TRUE(hasLine(lines, "ADD_USER = operator : Xop-passX : REMOTE=YES : MAX_CONCURRENT_REMOTE_ACCESS_COUNT=1"));
}

TEST(SimSetupText, ServedBytesAreUtf16WithMarkAndReadBack)
{
    sim::SimOptions o = sim::SimOptions::defaults();
    sim::SetupContent built = sim::buildSetup(o, 3300, shout);
    ASSERT_GE(built.bytes.size(), 4u);
    // FF FE is the little-endian byte order mark, and '#' followed by 0 shows the low byte comes
    // first.
    EXPECT_EQ(built.bytes[0], 0xFF);
    EXPECT_EQ(built.bytes[1], 0xFE);
    EXPECT_EQ(built.bytes[2], '#');
    EXPECT_EQ(built.bytes[3], 0);

    sim::SetupContent read;
    std::string error;
    ASSERT_TRUE(sim::readSetup(built.bytes, unshout, read, &error)) << error;
    ASSERT_EQ(read.users.size(), 3u);
    EXPECT_EQ(read.users[1].id, "operator");
    EXPECT_EQ(read.users[1].password, "op-pass");
    EXPECT_EQ(read.users[2].maxSessions, 2);
    ASSERT_EQ(read.channels.size(), 4u);
    EXPECT_EQ(read.channels[3].id, 4);
    EXPECT_EQ(read.channels[3].title, "Cam 4");
    ASSERT_EQ(read.groups.size(), 1u);
    EXPECT_EQ(read.groups[0].emapImageId, 0x1a2f);
    EXPECT_EQ(read.groups[0].memberIds, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(read.serverPort, 3300);
}

TEST(SimSetupText, ReadsAHandWrittenTextWithCommentsAndUnorderedDevices)
{
    // The ghost user sits inside a block comment and must not be read, the port key is lowercase,
    // device 7 has no title and precedes device 3, and the last line has no line ending.
    std::string text = "# comment\r\n/*\r\nADD_USER = ghost : XnoX\r\n*/\r\nzyn_server_port = 4500\r\n"
                       "ADD_IPDEVICE = 7 : TCP : h : 80 : 0 : 0 : 0 : PING : - : - : MOBILE : m7 : _PLAYER_MODE_ : "
                       "NONE : - : NONE : -\r\n"
                       "ADD_IPDEVICE = 3 : TCP : h : 80 : 0 : 0 : 0 : PING : - : - : DEVICE : s3 : _PLAYER_MODE_ : "
                       "NONE : - : HIKVISION_0 : - : Gate\r\nADD_USER = boss : XsecretX : MAX_CONCURRENT_REMOTE_ACCESS_COUNT=3";
    sim::SetupContent read;
    ASSERT_TRUE(sim::readSetup(sim::utf16leWithBom(text), unshout, read, nullptr));
    ASSERT_EQ(read.channels.size(), 2u);
    // Channels come back ordered by id, so 3 precedes 7 despite the text's order.
    EXPECT_EQ(read.channels[0].id, 3);
    EXPECT_EQ(read.channels[0].kind, sim::ChannelKind::Ptz);
    EXPECT_EQ(read.channels[1].kind, sim::ChannelKind::Mobile);
    ASSERT_EQ(read.users.size(), 1u);
    EXPECT_EQ(read.users[0].password, "secret");
    EXPECT_EQ(read.users[0].maxSessions, 3);
    EXPECT_EQ(read.serverPort, 4500);

    std::string error;
    // A text without any user is refused, and the message has to name the missing key.
    EXPECT_FALSE(sim::readSetup(sim::utf16leWithBom("LOG_DRIVE = D\r\n"), unshout, read, &error));
    EXPECT_NE(error.find("ADD_USER"), std::string::npos);
}

TEST(SimSetupText, Utf16RoundTripKeepsNonAscii)
{
    std::string text = "Ca\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7";
    // Eight UTF-16 units at two bytes each plus the two-byte mark make 18 bytes.
    std::vector<std::uint8_t> bytes = sim::utf16leWithBom(text);
    // "é" is one unit, the camera emoji a surrogate pair.
    EXPECT_EQ(bytes.size(), 2u + 2u * (2 + 1 + 1 + 1 + 1 + 2));
    EXPECT_EQ(sim::textFromFileBytes(bytes), text);
}
