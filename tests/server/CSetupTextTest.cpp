/*
 * Turns small setup texts into lists of key and value pairs and compares them with the pairs
 * expected. The texts go to disk first and come back through CSetupText::readFile, whose callback
 * appends to a list, so encoding, line splitting and options are checked together. Tables of cases
 * cover the grammar with default and with changed options; the other tests cover byte order marks
 * and files that must be refused.
 */
#include "server/CSetupText.h"

#include "SetupTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace
{

using Settings = std::vector<std::pair<std::wstring, std::wstring>>;

Settings readFile(const std::wstring& path, const CSetupText::Options& options = {})
{
    // The callback appends, so order and duplicates count in the comparison. The result of the
    // read is dropped here: a file that could not be read looks like one without settings, which
    // is why the refusal test calls CSetupText::readFile itself.
    Settings settings;
    CSetupText::readFile(path, options, [&settings](const std::wstring& key, const std::wstring& value) {
        settings.emplace_back(key, value);
    });
    return settings;
}

Settings readLines(const std::wstring& text, const CSetupText::Options& options = {})
{
    return readFile(setuptest::writeUtf16(text), options);
}

struct GrammarCase {
    const wchar_t* text;
    Settings expected;
};

TEST(CSetupText, LineGrammarOfTheServerText)
{
    // Keys come out in upper case and the first equals sign ends the key, so "TIME_SYNC_SERVER_PW
    // = a=b # kept" keeps "a=b # kept" as its value. A hash makes a comment only in the first
    // column: with two blanks before it, "# A" is a key.
    const GrammarCase cases[] = {
        { L"zyn_server_port = 3400", { { L"ZYN_SERVER_PORT", L"3400" } } },
        { L"ZYN_SERVER_PORT=", { { L"ZYN_SERVER_PORT", L"" } } },
        { L"TIME_SYNC_SERVER_PW = a=b # kept", { { L"TIME_SYNC_SERVER_PW", L"a=b # kept" } } },
        { L"# A = 1", {} },
        { L"  # A = 1", { { L"# A", L"1" } } },
        { L"no equals sign here", {} },
        { L"/*\nA = 1\n*/\nB = 2", { { L"B", L"2" } } },
        { L"/*\nA = 1\n# end */\nB = 2", { { L"B", L"2" } } },
        { L"/* one line */\nB = 2", { { L"B", L"2" } } },
        { L"  /*\nA = 1\n  */  \nB = 2", { { L"B", L"2" } } },
        { L"A = 1\r\nB = 2\r\n", { { L"A", L"1" }, { L"B", L"2" } } },
        { L"A = 1\nB = 2", { { L"A", L"1" }, { L"B", L"2" } } },
        { L"+KEY+ = x", { { L"+KEY+", L"x" } } },
        { L"=value", { { L"", L"value" } } },
        // what the INI reader of the program's own files would take apart stays in the value
        { L"TITLE = a ### b\nPATH = \\\\host\\share\\\nNEXT = 1\n[SECTION]",
            { { L"TITLE", L"a ### b" }, { L"PATH", L"\\\\host\\share\\" }, { L"NEXT", L"1" } } },
    };
    for (const GrammarCase& c : cases)
        EXPECT_EQ(readLines(c.text), c.expected) << c.text;
}

TEST(CSetupText, BaseSettingsDropPlusAtTheKeyEndsAndCommentsAfterTheValue)
{
    CSetupText::Options options;
    options.stripPlusFromKey = true;
    options.cutValueAtHash = true;
    const GrammarCase cases[] = {
        { L"EVENT_TABLE_WIDTH = 300 # wider", { { L"EVENT_TABLE_WIDTH", L"300" } } },
        { L"+EVENT_TABLE_WIDTH = 300", { { L"EVENT_TABLE_WIDTH", L"300" } } },
        { L"event_table_width++ = 300", { { L"EVENT_TABLE_WIDTH", L"300" } } },
        // white space is trimmed before the "+" goes, so the blank stays in the key
        { L"+ EVENT_TABLE_WIDTH = 300", { { L" EVENT_TABLE_WIDTH", L"300" } } },
        { L"A = #", { { L"A", L"" } } },
    };
    for (const GrammarCase& c : cases)
        EXPECT_EQ(readLines(c.text, options), c.expected) << c.text;
}

TEST(CSetupText, ByteOrderMarkSelectsTheEncoding)
{
    const std::wstring text = L"TITLE = Caf\u00e9 \u6771";
    const Settings expected = { { L"TITLE", L"Caf\u00e9 \u6771" } };
    const std::filesystem::path folder = setuptest::scratchFolder();
    // The same text must come out of all three files. Without a mark the bytes are taken as UTF-16
    // little endian, while UTF-8 is recognised by its three-byte mark.
    const std::pair<const char*, std::string> files[] = {
        { "utf16.ini", "\xFF\xFE" + wideToUtf16Le(text) },
        { "utf16-no-mark.ini", wideToUtf16Le(text) },
        { "utf8.ini", "\xEF\xBB\xBF" + wideToUtf8(text) },
    };
    for (const auto& [name, bytes] : files) {
        setuptest::writeBytes(folder / name, bytes);
        EXPECT_EQ(readFile((folder / name).wstring()), expected) << name;
    }
}

TEST(CSetupText, UnreadableOrOversizedFilesAreNotRead)
{
    int calls = 0;
    const auto count = [&calls](const std::wstring&, const std::wstring&) { ++calls; };
    const std::filesystem::path folder = setuptest::scratchFolder();
    EXPECT_FALSE(CSetupText::readFile((folder / "missing.ini").wstring(), {}, count));
    EXPECT_FALSE(CSetupText::readFile(folder.wstring(), {}, count));

    const std::filesystem::path huge = folder / "huge.ini";
    // The file starts with a valid setting and is then stretched to one byte over the limit. Had
    // the reader parsed before checking the size, A would have been reported and the count below
    // would not be zero.
    setuptest::writeBytes(huge, setuptest::utf16File(L"A = 1\n"));
    std::filesystem::resize_file(huge, CSetupText::kMaxFileBytes + 1); // sparse: nothing is written
    EXPECT_FALSE(CSetupText::readFile(huge.wstring(), {}, count));
    EXPECT_EQ(calls, 0);

    const std::wstring path = setuptest::writeUtf16(L"A = 1\nB = 2\n");
    EXPECT_TRUE(CSetupText::readFile(path, {}, count));
    EXPECT_EQ(calls, 2);
}

} // namespace
