/*
 * Checks the number reader and the loading of the thermal settings file, then the lookups built on
 * it. Most tests write a few lines as UTF-16LE into a temporary folder, load them into a new
 * XAREtcConfig and compare its fields. Rectangles are stored under the text of the stream size and
 * found by width and height: geometryFor returns what is stored, or an empty rectangle, while
 * thermalRectFor puts the whole picture in place of an empty one. The last test covers the shared
 * instance.
 */
#include "ThermalTestSupport.h"

#include "thermal/XAREtcConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <memory>
#include <cstdlib>
#include <thread>

using thermaltest::utf16le;
using thermaltest::writeFile;

// Reading keeps the longest valid start: "3e" gives 3 because an exponent without digits is
// dropped, and "0x1A" gives 0 because it stops at the x. Values too large for a float become the
// largest float with their sign, and those too small become 0.
TEST(XARThermalNumber, ReadsDecimalsOnlyAndStopsAtTheFirstForeignCharacter)
{
    struct Case {
        const wchar_t* text;
        float value;
    } cases[] = {
        { L"80", 80.0f }, { L"  -20.5C", -20.5f }, { L"1.5e2", 150.0f }, { L"+7.", 7.0f }, { L".25", 0.25f },
        { L"3e", 3.0f }, { L"2e+", 2.0f }, { L"abc", 0.0f }, { L"", 0.0f }, { L"-", 0.0f },
        // Not numbers here, whatever a C library makes of them.
        { L"inf", 0.0f }, { L"nan", 0.0f }, { L"0x1A", 0.0f }, { L"-infinity", 0.0f },
        { L"1e999", 3.4028235e38f }, { L"-1e999", -3.4028235e38f }, { L"1e-999", 0.0f },
    };
    for (const Case& c : cases) {
        const float v = readThermalNumber(c.text);
        // This needs its own check: EXPECT_FLOAT_EQ allows 4 units in the last place, and infinity
        // is one unit from the largest float, so it would pass as equal.
        EXPECT_TRUE(std::isfinite(v)) << std::string(c.text, c.text + std::wcslen(c.text));
        EXPECT_FLOAT_EQ(v, c.value) << std::string(c.text, c.text + std::wcslen(c.text));
    }
}

class XAREtcConfigFile : public ::testing::Test
{
protected:
    std::unique_ptr<XAREtcConfig> load(const std::string& lines, bool bom = true)
    {
        auto config = std::make_unique<XAREtcConfig>();
        // Each call overwrites the same file, so a test may load several texts in turn, but the
        // folder holds just the latest.
        config->load(writeFile(dir, "configEtcXar.ini", utf16le(lines, bom)));
        return config;
    }
    QTemporaryDir dir;
};

// The two cases differ: without a file the fields stay 0, including the upper crop limit, while a
// file with nothing but a comment counts as loaded and brings in 100 and the range of -1000 to
// 1000.
TEST_F(XAREtcConfigFile, MissingFileAssignsNothingAndAFileWithoutLinesGivesTheDefaults)
{
    XAREtcConfig missing;
    missing.load(L"/nonexistent/configEtcXar.ini");
    EXPECT_EQ(missing.cropMinValue, 0.0f);
    EXPECT_EQ(missing.cropMaxValue, 0.0f);
    EXPECT_EQ(missing.tempCheckRangeLower, 0.0f);
    EXPECT_EQ(missing.tempCheckRangeUpper, 0.0f);
    EXPECT_TRUE(missing.geometries().empty());

    const auto empty = load("# nothing set\r\n");
    EXPECT_EQ(empty->cropMinValue, 0.0f);
    EXPECT_EQ(empty->cropMaxValue, 100.0f);
    EXPECT_EQ(empty->tempCheckRangeLower, -1000.0f);
    EXPECT_EQ(empty->tempCheckRangeUpper, 1000.0f);
    EXPECT_FALSE(empty->showRoiBoundary);
}

TEST_F(XAREtcConfigFile, LinesOfTheFileByHandWithAndWithoutByteOrderMark)
{
    // A # ends the value, so the first line gives 80. A plus before the key is accepted, but keys
    // are case-sensitive, so the lower-case line does not replace 5. Of two lines for 640x480 the
    // later wins and its extra 9 is ignored; the 320x240 line has three numbers where four are
    // needed and is dropped. The last line ends without a carriage return and is still read.
    const std::string text = "CROP_MAX_VALUE = 80 # the graph's top\r\n"
                             "+CROP_MIN_VALUE=5\r\n"
                             "crop_min_value = 9\r\n"
                             "   # CROP_MAX_VALUE = 1\r\n"
                             "TEMP_CHECK_RANGE_LOWER =\r\n"
                             "TEMP_CHECK_RANGE_UPPER = abc\r\n"
                             "TEST_SHOULD_SHOW_ROI_BOUNDARY = yes\r\n"
                             "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 640x480 : 0.25 : 0.25 : 0.5 : 0.5\r\n"
                             "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 640x480 : 0.1 : 0.2 : 0.3 : 0.4 : 9\r\n"
                             "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 320x240 : 0 : 0 : 1\r\n"
                             "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 1280X720 : 0 : 0 : 1 : 1\n";
    for (bool bom : { true, false }) {
        auto config = load(text, bom);
        XAREtcConfig& c = *config;
        EXPECT_EQ(c.cropMaxValue, 80.0f) << bom;
        EXPECT_EQ(c.cropMinValue, 5.0f) << bom;
        EXPECT_EQ(c.tempCheckRangeLower, -1000.0f) << bom; // a key without value is skipped
        EXPECT_EQ(c.tempCheckRangeUpper, 0.0f) << bom; // letters read as 0
        EXPECT_TRUE(c.showRoiBoundary) << bom;
        EXPECT_EQ(c.geometryFor(640, 480), (XARRoiGeometry { 0.1f, 0.2f, 0.3f, 0.4f })) << bom;
        EXPECT_EQ(c.geometryFor(320, 240), XARRoiGeometry {}) << bom;
        // Stored under the upper-case X and never found by a stream's size.
        EXPECT_EQ(c.geometryFor(1280, 720), XARRoiGeometry {}) << bom;
        // Looking up the raw key shows that the line was accepted, and that the failed lookup
        // above comes from the letter's case.
        EXPECT_EQ(c.geometries().at(L"1280X720"), (XARRoiGeometry { 0, 0, 1, 1 })) << bom;
    }
}

// The rectangle is in fractions of the picture; one beyond them (up to the float limit) would
// place the overlay outside integer pixels, so its line is refused and an earlier one stays.
TEST_F(XAREtcConfigFile, RectanglesOutsideThePictureAreRefused)
{
    // The second line's 3e38 is refused, so 0.25 : 0.25 : 0.5 : 0.5 stays. 1e999 is read as the
    // largest float, which is still above 1. The last line is accepted: its numbers are each
    // within 0 to 1, both ends included.
    const std::string text = "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 640x480 : 0.25 : 0.25 : 0.5 : 0.5\r\n"
                             "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 640x480 : 0 : 0 : 3e38 : 1\r\n"
                             "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 320x240 : -2e9 : 0 : 1 : 1\r\n"
                             "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 160x120 : 0 : 0 : 1 : 1e999\r\n"
                             "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 80x60 : 0 : 1 : 1 : 1\r\n";
    auto config = load(text);
    EXPECT_EQ(config->geometryFor(640, 480), (XARRoiGeometry { 0.25f, 0.25f, 0.5f, 0.5f }));
    EXPECT_EQ(config->geometries().count(L"320x240"), 0u);
    EXPECT_EQ(config->geometries().count(L"160x120"), 0u);
    EXPECT_EQ(config->geometryFor(80, 60), (XARRoiGeometry { 0, 1, 1, 1 }));
}

TEST_F(XAREtcConfigFile, TruthWordsOfTheOutlineSwitch)
{
    // Letter case and surrounding spaces do not matter, but the words do: "1" and "on" leave the
    // outline off.
    for (const auto& [value, expected] : std::vector<std::pair<std::string, bool>> {
             { "yes", true }, { "T", true }, { " true ", true }, { "1", false }, { "on", false } }) {
        EXPECT_EQ(load("TEST_SHOULD_SHOW_ROI_BOUNDARY = " + value + "\r\n")->showRoiBoundary, expected) << value;
    }
}

// The rectangle tiles and the setup dialog both draw the regions in.
TEST_F(XAREtcConfigFile, AStreamSizeWithoutARectangleUsesTheWholePicture)
{
    // The 800x600 line is stored, since 0 is an allowed number, but its rectangle has no area.
    // thermalRectFor treats it like a size that was never named and returns 0, 0, 1, 1.
    auto c = load("ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 640x480 : 0.25 : 0.25 : 0.5 : 0.5\r\n"
                  "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 800x600 : 0.1 : 0.1 : 0 : 0.5\r\n");
    struct Case {
        int width, height;
        XARRoiGeometry expected;
    };
    const Case cases[] = {
        { 640, 480, { 0.25f, 0.25f, 0.5f, 0.5f } },
        { 320, 240, { 0, 0, 1, 1 } }, // not named
        { 800, 600, { 0, 0, 1, 1 } }, // named empty
    };
    for (const Case& k : cases)
        EXPECT_EQ(c->thermalRectFor(k.width, k.height), k.expected) << k.width << "x" << k.height;
}

TEST_F(XAREtcConfigFile, TheShippedFileCoversBothThermalSensorSizes)
{
    XAREtcConfig c;
    // The file is taken from the source tree named by this variable, and the test fails at once if
    // it is not set.
    const char* source = std::getenv("ZYN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string path = std::string(source) + "/resources/configEtcXar.ini";
    c.load(std::wstring(path.begin(), path.end()));
    // geometryFor is used on purpose: thermalRectFor would return the same whole picture for an
    // unlisted size and hide a line missing from the file.
    EXPECT_EQ(c.geometryFor(160, 120), (XARRoiGeometry { 0, 0, 1, 1 }));
    EXPECT_EQ(c.geometryFor(80, 60), (XARRoiGeometry { 0, 0, 1, 1 }));
    EXPECT_EQ(c.tempCheckRangeLower, -1000.0f);
    EXPECT_EQ(c.cropMaxValue, 100.0f);
}

TEST(XAREtcConfig, InstanceIsMadeOnceWhenTwoThreadsAskFirst)
{
    // Each thread writes its own element and both are read after the joins, so the test itself has
    // no data race. Equal addresses mean that both callers got the same object.
    XAREtcConfig* seen[2] = {};
    std::thread a([&] { seen[0] = &XAREtcConfig::instance(); });
    std::thread b([&] { seen[1] = &XAREtcConfig::instance(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(seen[0], nullptr);
}
