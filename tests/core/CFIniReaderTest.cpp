/*
 * Checks the readers and writers of settings and text files against real files in a temporary
 * folder. Test lines are encoded by unicodeFile() or given as raw bytes, written to disk, and read
 * back through callbacks that collect what was reported for comparison with a literal list. The
 * sectioned reader and the key-value reader have separate tests because they treat comments,
 * sections and continuations differently. Other tests replace a file, make a write fail midway,
 * and load whole files as zero-terminated wide text. The ANSI code page, the umask and the
 * file-size limit belong to the whole process, so the tests that change them put them back.
 */
#include "TestEnvironment.h"

#include "core/CFAppFolders.h"
#include "core/CFData.h"
#include "core/CFEncoding.h"
#include "core/CFIniReader.h"
#include "core/CFStdioFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace
{

using Reports = std::vector<std::pair<std::wstring, std::wstring>>;

// A file as the program writes them: byte-order mark, UTF-16LE, CR LF.
std::string unicodeFile(const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + L"\r\n";
    return std::string("\xFF\xFE", 2) + wideToUtf16Le(text);
}

// Keeps the reports in file order, so a comparison also covers order and repeated keys. A failed
// read is recorded without ending the test, and whatever was reported until then is returned.
Reports readIni(const std::string& path)
{
    Reports reports;
    // Each byte of the path becomes one wide character, which is right for ASCII paths only;
    // widen() decodes UTF-8 instead.
    EXPECT_TRUE(CFIniReader::read(std::wstring(path.begin(), path.end()),
        [&](const std::wstring& key, const std::wstring& value) { reports.emplace_back(key, value); }));
    return reports;
}

std::wstring widen(const std::string& path)
{
    return utf8ToWide(path);
}

// GoogleTest builds a new fixture object for each test, so no test sees files left by another.
// Names are appended to the folder without a separator, so the temporary path has to end in one.
class CFIniReaderTest : public ::testing::Test
{
protected:
    // Returns the full path so that a call can stand directly inside a read. Using a name again
    // replaces the content, which the grammar test relies on for its cases.
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_temp.path() + name;
        writeBytes(path, bytes);
        return path;
    }
    std::wstring folder() const { return m_temp.wpath(); }

private:
    TempFolder m_temp;
};

} // namespace

// A doubled backslash at the end of a value starts a continuation, and a single one at the end of
// a following line carries it on. The parts are trimmed and joined: "x", "y" and "z" give "xyz".
// While it runs, lines starting with # or [ are plain text, and an empty line ends it. If the file
// ends first, the entry is dropped.
TEST_F(CFIniReaderTest, GrammarOfSectionedFiles)
{
    struct Case {
        const char* what;
        std::vector<std::wstring> lines;
        Reports reported;
    };
    // Keys are trimmed before one plus sign is taken off each end, so "+ +x+" leaves " +x" with
    // its inner space, reported as " +X". Upper-casing touches ASCII letters only. A section
    // arrives as the key __SECTION__ with the trimmed name as value, while a bracket that is never
    // closed reports nothing. The end of a block comment is noticed even on a line starting with
    // #.
    const Case cases[] = {
        { "comment only in column 1", { L"# A = 1", L"  # a = b" }, { { L"# A", L"b" } } },
        { "plus signs around the key", { L"+NAME = x", L"name+ = x", L"+ +x+ = y" },
            { { L"NAME", L"x" }, { L"NAME", L"x" }, { L" +X", L"y" } } },
        { "first equals sign splits", { L"my key = a = b" }, { { L"MY KEY", L"a = b" } } },
        { "inline comment", { L"A = 1 ### note", L"A = ###", L"A = x#y" },
            { { L"A", L"1" }, { L"A", L"" }, { L"A", L"x#y" } } },
        { "single backslash stays", { L"A = C:\\Data" }, { { L"A", L"C:\\Data" } } },
        { "sections keep their case", { L"[ Main ]", L"[]", L"[", L"[x" },
            { { L"__SECTION__", L"Main" }, { L"__SECTION__", L"" } } },
        { "empty key and value", { L"=", L" = v" }, { { L"", L"" }, { L"", L"v" } } },
        { "lines without equals sign", { L"just text", L"" }, {} },
        { "block comment", { L"/* start", L"K = hidden", L"[Hidden]", L"end */", L"K = shown" },
            { { L"K", L"shown" } } },
        { "one-line block comment", { L"/* K = 1 */", L"K = 2" }, { { L"K", L"2" } } },
        { "comment line ends a block", { L"/*", L"K = hidden", L"# old */", L"K = shown" },
            { { L"K", L"shown" } } },
        { "block end alone", { L"/*", L"*/", L"K = v" }, { { L"K", L"v" } } },
        { "continuation", { L"A = x\\\\", L"  y \\", L"z" }, { { L"A", L"xyz" } } },
        { "continuation takes any line", { L"A = 1\\\\", L"# 2 \\", L"[3]\\", L"", L"B = 4" },
            { { L"A", L"1# 2[3]" }, { L"B", L"4" } } },
        { "unfinished continuation at the end", { L"B = 0", L"A = x\\\\", L"  y \\" }, { { L"B", L"0" } } },
        { "case of letters beyond ASCII stays", { L"gr\u00fc\u00df = \u00e4" },
            { { L"GR\u00fc\u00df", L"\u00e4" } } },
    };
    for (const Case& c : cases) {
        const std::string path = file("grammar.ini", unicodeFile(c.lines));
        EXPECT_EQ(readIni(path), c.reported) << c.what;
    }
    // A missing file is told by the return value alone; the callback must stay silent.
    EXPECT_FALSE(CFIniReader::read(folder() + L"missing.ini",
        [](const std::wstring&, const std::wstring&) { ADD_FAILURE() << "no call for a missing file"; }));
}

TEST_F(CFIniReaderTest, EncodingsOfFilesWithAndWithoutByteOrderMark)
{
    // The last character lies beyond U+FFFF: a surrogate pair in UTF-16 and four bytes in UTF-8,
    // so a decoder that handles only single units fails here.
    const Reports expected = { { L"NAME", L"Gr\u00fc\u00dfe \U0001F600" } };
    EXPECT_EQ(readIni(file("utf16.ini", unicodeFile({ L"name = Gr\u00fc\u00dfe \U0001F600" }))), expected);
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows; "\x9Fe" would be read as one number.
    EXPECT_EQ(readIni(file("utf8bom.ini",
                  "\xEF\xBB\xBFname = Gr\xC3\xBC\xC3\x9F"
                  "e \xF0\x9F\x98\x80\r\n")),
        expected);
    // There is no mark here, so UTF-16 has to be recognised from the bytes themselves.
    EXPECT_EQ(
        readIni(file("utf16nobom.ini", wideToUtf16Le(L"name = Gr\u00fc\u00dfe \U0001F600\n"))), expected);
    // ANSI: the configured code page, UTF-8 unless set otherwise; LF alone ends lines too.
    EXPECT_EQ(readIni(file("ansi.ini",
                  "name = Gr\xC3\xBC\xC3\x9F"
                  "e \xF0\x9F\x98\x80\nX = 1")),
        (Reports { expected[0], { L"X", L"1" } }));
    // In code page 1252 the bytes FC and DF are the two letters that UTF-8 spells with two bytes
    // each. The page is a process-wide setting, so it goes back to UTF-8 before the result is
    // compared.
    ASSERT_TRUE(setAnsiCodePage(1252));
    const Reports western = readIni(file("cp1252.ini",
        "name = Gr\xFC\xDF"
        "e\r\n"));
    ASSERT_TRUE(setAnsiCodePage(kCodePageUtf8));
    EXPECT_EQ(western, (Reports { { L"NAME", L"Gr\u00fc\u00dfe" } }));
}

TEST_F(CFIniReaderTest, WrittenFilesAreUtf16WithMarkAndCrLfAndReadBack)
{
    // formatTimeLine() prints local time; with the zone fixed to UTC the expected text does not
    // depend on the machine.
    ScopedTimeZone utc("UTC");
    const std::wstring path = folder() + L"settings.ini";
    ASSERT_TRUE(writeUnicodeTextFile(path, [](CFStdioFile& file) {
        // The key is trimmed on writing. The value may hold an equals sign, since reading splits
        // at the first one.
        file.writeString(formatStringLine(L"  Name ", L"Gr\u00fc\u00dfe \U0001F600 = ok"));
        file.writeString(formatBoolLine(L"On", true));
        file.writeString(formatBoolLine(L"Off", false));
        file.writeString(formatIntLine(L"Count", -42));
        file.writeString(formatFloatLine(L"Ratio", 2.345));
        // Floats get two decimals: 2.345 becomes 2.35, and -0.004 rounds to zero but keeps its
        // sign.
        file.writeString(formatFloatLine(L"Small", -0.004));
        // 1733011200 is midnight of 2024-12-01 in UTC; the added 3723 seconds make it 01:02:03.
        file.writeString(formatTimeLine(L"When", 1733011200 + 3600 + 2 * 60 + 3));
    }));
    const std::string bytes = fileBytes(nativePath(path));
    const std::wstring text
        = L"Name = Gr\u00fc\u00dfe \U0001F600 = ok\r\nOn = YES\r\nOff = NO\r\nCount = -42\r\n"
          L"Ratio = 2.35\r\nSmall = -0.00\r\nWhen = 2024/12/01 01:02:03\r\n";
    EXPECT_EQ(bytes, std::string("\xFF\xFE", 2) + wideToUtf16Le(text));

    // Reading back is not a plain mirror: the keys return in upper case, the values unchanged.
    const Reports expected = { { L"NAME", L"Gr\u00fc\u00dfe \U0001F600 = ok" }, { L"ON", L"YES" },
        { L"OFF", L"NO" }, { L"COUNT", L"-42" }, { L"RATIO", L"2.35" }, { L"SMALL", L"-0.00" },
        { L"WHEN", L"2024/12/01 01:02:03" } };
    EXPECT_EQ(readIni(nativePath(path)), expected);

    // Written again, the file is replaced whole.
    ASSERT_TRUE(
        writeUnicodeTextFile(path, [](CFStdioFile& file) { file.writeString(formatIntLine(L"A", 1)); }));
    EXPECT_EQ(fileBytes(nativePath(path)), std::string("\xFF\xFE", 2) + wideToUtf16Le(L"A = 1\r\n"));
}

TEST_F(CFIniReaderTest, RewrittenFileKeepsItsMode)
{
    const std::wstring path = folder() + L"private.ini";
    // Under mask 022 a file created with the usual 0666 gets mode 0644. Neither 0600 nor 0640 can
    // then come about by chance, so seeing them after the rewrite means the old mode was carried
    // over.
    const mode_t oldMask = ::umask(022);
    for (const unsigned mode : { 0600u, 0640u }) {
        ASSERT_TRUE(writeUnicodeTextFile(path, [](CFStdioFile& file) { file.writeString(L"A = 1\n"); }));
        ASSERT_EQ(::chmod(nativePath(path).c_str(), mode), 0);
        ASSERT_TRUE(writeUnicodeTextFile(path, [](CFStdioFile& file) { file.writeString(L"A = 2\n"); }));
        struct stat info {
        };
        ASSERT_EQ(::stat(nativePath(path).c_str(), &info), 0);
        // st_mode also holds the file type, so only the permission bits are compared.
        EXPECT_EQ(info.st_mode & 0777, mode);
    }
    ::umask(oldMask);
}

TEST_F(CFIniReaderTest, FailedRewriteKeepsTheOldFileAndSaysSo)
{
    const std::wstring path = folder() + L"keep.ini";
    ASSERT_TRUE(writeUnicodeTextFile(path, [](CFStdioFile& file) { file.writeString(L"A = old\n"); }));
    const std::string old = fileBytes(nativePath(path));

    // Writes beyond 64 bytes fail as on a full disk.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit returns
    // an error that the writer can report.
    rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
    // the soft one again afterwards.
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = writeUnicodeTextFile(path, [](CFStdioFile& file) {
        for (int i = 0; i < 100; ++i)
            file.writeString(formatIntLine(L"LINE", i));
    });
    // The limit holds for every file the process writes, so it is lifted before the checks, whose
    // own output may go to a file.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(fileBytes(nativePath(path)), old);
    std::vector<std::wstring> left;
    // The listing must show the old file and nothing else, so a partly written replacement has to
    // be removed on failure.
    forEachFileInFolder(
        folder(), L"*", [&](const std::wstring&, const std::wstring& name) { left.push_back(name); });
    EXPECT_EQ(left, std::vector<std::wstring> { L"keep.ini" }) << "no temporary file stays behind";

    // A file that cannot be made: the writer is not called.
    bool called = false;
    EXPECT_FALSE(
        writeUnicodeTextFile(folder() + L"no/such/folder.ini", [&](CFStdioFile&) { called = true; }));
    EXPECT_FALSE(called);
}

TEST_F(CFIniReaderTest, KeyValueFilesHandContinuationLinesOver)
{
    struct Entry {
        std::wstring key;
        std::wstring value;
        std::vector<std::wstring> continuation;
        bool operator==(const Entry&) const = default;
    };
    // The callback returns true to go on. The default of -1 never equals the number of entries, so
    // the whole file is read. A stop asked for by the callback still counts as a successful read.
    auto readAll = [](const std::string& path, int stopAfter = -1) {
        std::vector<Entry> entries;
        EXPECT_TRUE(readKeyValueFile(widen(path),
            [&](const std::wstring& key, const std::wstring& value,
                const std::vector<std::wstring>& continuation) {
                entries.push_back({ key, value, continuation });
                return static_cast<int>(entries.size()) != stopAfter;
            }));
        return entries;
    };

    // Unlike the sectioned reader, this one treats # and [ as ordinary key text and keeps ### in
    // the value. A single backslash at the end of a value starts a continuation; it stays in the
    // value, and the following lines are handed over trimmed in a list up to the first one without
    // a backslash.
    const std::string path = file("shapes.ini",
        unicodeFile({ L"K = v \\", L"\ta\\", L"  b  ", L"# not a comment = here", L"no equals sign",
            L"+name+ = x ### kept", L"[S] = 1" }));
    const std::vector<Entry> expected = { { L"K", L"v \\", { L"a\\", L"b" } },
        { L"# NOT A COMMENT", L"here", {} }, { L"NAME", L"x ### kept", {} }, { L"[S]", L"1", {} } };
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(readAll(path, 2).size(), 2u) << "false from the callback stops the reading";
    std::vector<std::wstring> exactKeys;
    // The last argument keeps keys in their written case; trimming and the removal of plus signs
    // still apply.
    EXPECT_TRUE(readKeyValueFile(widen(path),
        [&](const std::wstring& key, const std::wstring&, const std::vector<std::wstring>&) {
            exactKeys.push_back(key);
            return true;
        },
        true));
    EXPECT_EQ(exactKeys, (std::vector<std::wstring>{L"K", L"# not a comment", L"name", L"[S]"}));

    // At the end of the file the list ends with one empty line.
    EXPECT_EQ(readAll(file("end.ini", unicodeFile({ L"K = v\\", L"a\\" }))),
        (std::vector<Entry> { { L"K", L"v\\", { L"a\\", L"" } } }));
    EXPECT_FALSE(readKeyValueFile(folder() + L"missing.ini", [](auto&&...) { return true; }));
}

TEST_F(CFIniReaderTest, WholeFilesAsWideText)
{
    CFData buffer;
    // A file with only a mark gives length 0, yet two zero bytes must follow, since readers of the
    // text look for that terminator.
    ASSERT_TRUE(readWideTextFile(widen(file("mark.txt", "\xFF\xFE")), buffer));
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_EQ(buffer.data()[0] | buffer.data()[1], 0);
    EXPECT_FALSE(buffer.forEachTextLine([](const std::wstring&) { ADD_FAILURE(); }));

    ASSERT_TRUE(readWideTextFile(widen(file("ansi.txt", "ab")), buffer));
    EXPECT_EQ(buffer.length(), 2);
    // The explicit size of 6 makes the comparison include the zero bytes: two characters of two
    // bytes each, then the terminator. length() still says 2, the bytes in the file.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 6), std::string("a\0b\0\0\0", 6));

    // UTF-8 (the default ANSI page) widened; the length stays the file's byte count.
    ASSERT_TRUE(readWideTextFile(widen(file("utf8.txt", "\xC3\xA4\n")), buffer));
    EXPECT_EQ(buffer.length(), 3);
    std::vector<std::wstring> lines;
    EXPECT_TRUE(buffer.forEachTextLine([&](const std::wstring& line) { lines.push_back(line); }));
    EXPECT_EQ(lines, std::vector<std::wstring> { L"\u00e4" });

    const std::string unicode = unicodeFile({ L"a", L"", L" b ", L"\U0001F600" });
    ASSERT_TRUE(readWideTextFile(widen(file("unicode.txt", unicode)), buffer));
    // For a marked file the length is the bytes after the mark, here 28. Walking the lines trims
    // them and skips the empty one.
    EXPECT_EQ(buffer.length(), static_cast<std::int32_t>(unicode.size() - 2));
    lines.clear();
    buffer.forEachTextLine([&](const std::wstring& line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::wstring> { L"a", L"b", L"\U0001F600" }));

    EXPECT_FALSE(readWideTextFile(folder() + L"missing.txt", buffer));
}

TEST_F(CFIniReaderTest, OddUnicodeFilesAndTheSizeBound)
{
    // The block held other text before: an odd length must not let readers run into it.
    CFData buffer;
    std::memset(buffer.reserve(256), 'A', 256);
    // After the mark come 21 bytes, which make ten whole units; the odd byte is dropped, leaving
    // length 20. Without a fresh terminator the old A bytes would read as further 0x4141
    // characters.
    ASSERT_TRUE(readWideTextFile(widen(file("odd.txt", "\xFF\xFE" + std::string(21, 'A'))), buffer));
    EXPECT_EQ(buffer.length(), 20);
    std::vector<std::wstring> lines;
    buffer.forEachTextLine([&](const std::wstring& line) { lines.push_back(line); });
    EXPECT_EQ(lines, std::vector<std::wstring> { std::wstring(10, L'\x4141') });

    // Long ANSI texts are converted piece by piece without losing a character at a seam.
    std::string longText;
    // The growing number changes the line length, so the two-byte letter falls at shifting
    // offsets. The number also reveals a line that is lost or doubled.
    for (int i = 0; i < 20000; ++i)
        longText += "r\xC3\xA4"
                    "d "
            + std::to_string(i) + "\n";
    ASSERT_TRUE(readWideTextFile(widen(file("long.txt", longText)), buffer));
    int count = 0;
    bool whole = true;
    buffer.forEachTextLine([&](const std::wstring& line) {
        const bool same = line == L"r\u00e4d " + std::to_wstring(count++);
        // Only the first wrong line is printed; one slip in the count would otherwise fail all
        // later lines too.
        if (!same && whole)
            ADD_FAILURE() << "line " << count - 1 << " reads " << wideToUtf8(line);
        whole &= same;
    });
    EXPECT_EQ(count, 20000);
    EXPECT_TRUE(whole);

    // Past 256 MiB a file is refused before anything is read (a sparse file costs no disk).
    const std::string huge = file("huge.txt", "");
    ASSERT_EQ(::truncate(huge.c_str(), (256L << 20) + 1), 0);
    EXPECT_FALSE(readWideTextFile(widen(huge), buffer));
    // The buffer may still hold its block from the long text, but a capacity below 1 MiB shows
    // that none was reserved for the huge file.
    EXPECT_LT(buffer.capacity(), 1 << 20);
}

TEST(CFTextLinesTest, LinesAndTokensOfATextBuffer)
{
    struct Case {
        std::wstring text;
        std::vector<std::wstring> lines;
    };
    // Lines that are empty, blank or just "^" are skipped. Without a line feed the text is passed
    // on untrimmed.
    const Case cases[] = {
        { L"a\r\n\r\nb", { L"a", L"b" } },
        { L" whole text ", { L" whole text " } }, // no line feed: once, as it is
        { L"\nfirst\nsecond", { L"first", L"second" } }, // a line break first is a line break
        { L"\r\nfirst\r\nsecond\r\n", { L"first", L"second" } },
        { L"a\n^\n  \nb\n", { L"a", L"b" } },
        { L"", {} },
    };
    for (const Case& c : cases) {
        CFData buffer;
        // The buffer is filled directly here, so the two-byte terminator has to be added by hand.
        const std::string bytes = wideToUtf16Le(c.text) + std::string(2, '\0');
        buffer.set(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        std::vector<std::wstring> lines;
        buffer.forEachTextLine([&](const std::wstring& line) { lines.push_back(line); });
        EXPECT_EQ(lines, c.lines) << nativePath(c.text);
    }

    std::vector<std::wstring> tokens;
    // Tokens are trimmed and blank ones skipped, so the four pieces before and between the
    // separators shrink to two.
    forEachToken(L" a ; ;b;", L";", [&](const std::wstring& token) { tokens.push_back(token); });
    EXPECT_EQ(tokens, (std::vector<std::wstring> { L"a", L"b" }));
}
