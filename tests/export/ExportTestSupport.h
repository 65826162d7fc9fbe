#pragma once
// Shared set-up of the export tests: a private home (so Documents and the export folders lie in a
// scratch folder), local time in Berlin, no current account, empty centres, a published setup
// with numbered channels.
#include "export/ExportCenter.h"

#include "app/shell/CClientProfile.h"
#include "core/CFAppFolders.h"
#include "core/CFMessageBox.h"
#include "server/CSetupData.h"
#include "events/EventTestSupport.h"
#include "server/CSetupDevice.h"

#include <gtest/gtest.h>

#include <QRgb>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace exporttest
{

inline std::filesystem::path home()
{
    static const std::filesystem::path path = [] {
        char pattern[] = "/tmp/zyn-export-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::filesystem::path(made ? made : "/tmp/zyn-export-fallback");
    }();
    return path;
}

// Before anything asks Qt for the Documents folder.
inline void useScratchHome()
{
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home() / "config").c_str(), 1);
    setenv("ZYNCLIENT_HOME", (home() / "user").c_str(), 1);
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

// The program's theme and English texts at a UI scale.
void loadTheme(float scale);

inline std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// UTF-16LE with FF FE and CR LF, as the program writes its files.
inline std::string utf16File(const std::string& asciiLines)
{
    std::string out = "\xFF\xFE";
    for (char c : asciiLines) {
        if (c == '\n') {
            out += std::string("\r\0", 2);
        }
        out += c;
        out += '\0';
    }
    return out;
}

// Message boxes recorded, answered with `answer`.
class Boxes : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t) override
    {
        texts.push_back(text);
        return answer;
    }
    std::vector<std::wstring> texts;
    int answer = kMessageBoxIdOk;
};

// Colours within a tolerance on each of red, green and blue.
inline bool near(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

inline std::filesystem::path fixture(const char* name)
{
    const char* source = std::getenv("ZYN_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests/fixtures/export" / name;
}

// Channels with ids 1..count titled "Cam<id>", published.
inline void publishChannels(int count)
{
    eventtest::publishSetup(count);
}

class ExportFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { useScratchHome(); }

    void SetUp() override
    {
        CClientProfile::instance().currentAccount.reset();
        resetCenters();
        std::error_code error;
        std::filesystem::remove_all(imageFolder(), error);
        std::filesystem::remove_all(videoFolder(), error);
    }

    void TearDown() override
    {
        resetCenters();
        ExportBaseSession::setNameClock({});
        CClientProfile::instance().currentAccount.reset();
    }

    static void resetCenters()
    {
        ExportImageCenter::instance().clear();
        ExportImageCenter::instance().currentIndex = -1;
        ExportImageCenter::instance().needsReload = true;
        ExportVideoCenter::instance().clear();
        ExportVideoCenter::instance().currentIndex = -1;
        ExportVideoCenter::instance().needsReload = true;
    }

    static std::filesystem::path imageFolder() { return nativePath(ExportImageCenter::instance().exportFolder()); }
    static std::filesystem::path videoFolder() { return nativePath(ExportVideoCenter::instance().exportFolder()); }
};

} // namespace exporttest
