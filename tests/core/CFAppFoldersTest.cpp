/*
 * Checks where the program looks for its files and where it writes them, how folders are made and
 * listed, and how names and the version are formed. Most tests build a temporary folder and point
 * environment variables into it, then compare the returned paths with what is on the disk. The
 * wide form of a path goes to the code under test, while the narrow form serves the direct file
 * checks.
 */
#include "TestEnvironment.h"

#include "core/CFAppFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace
{

// A path that is missing fails in stat and counts as no folder. A symbolic link is followed to its
// target.
bool isFolder(const std::string& path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True for a file as well as a folder, so a false result shows that nothing was made under that
// name.
bool exists(const std::string& path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

TEST(CFAppFoldersTest, ReadOnlyContentAndWrittenFilesHaveTheirOwnFolders)
{
    TempFolder temp;
    // Neither folder exists at this point, so the checks at the end can tell which of the two
    // appFolders creates.
    ScopedEnv data("ZYNCLIENT_DATA", (temp.path() + "data").c_str());
    ScopedEnv home("ZYNCLIENT_HOME", (temp.path() + "home/zyn").c_str());

    EXPECT_EQ(programFolder(), temp.wpath() + L"data/");
    std::wstring program;
    std::wstring user;
    appFolders(program, user, L"ZYNClient");
    EXPECT_EQ(program, temp.wpath() + L"data/");
    EXPECT_EQ(user, temp.wpath() + L"home/zyn/");
    EXPECT_TRUE(isFolder(temp.path() + "home/zyn")) << "the user folder is created";
    EXPECT_FALSE(exists(temp.path() + "data")) << "the program folder is only read";
}

// The user folder holds enciphered passwords: it is made for its owner only, whatever the umask.
TEST(CFAppFoldersTest, UserFolderIsMadeOwnerOnly)
{
    TempFolder temp;
    ScopedEnv home("ZYNCLIENT_HOME", (temp.path() + "home/zyn").c_str());
    // With 022 an ordinary folder comes out as 0755, which makes the owner-only mode of the last
    // folder stand out. The mask belongs to the whole process, so it is put back before the
    // checks, where a failed ASSERT would leave the function.
    const mode_t oldMask = ::umask(022);
    std::wstring program;
    std::wstring user;
    appFolders(program, user, L"ZYNClient");
    ::umask(oldMask);
    struct stat info {
    };
    ASSERT_EQ(::stat((temp.path() + "home/zyn").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((temp.path() + "home").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u); // a folder above it is an ordinary one
}

TEST(CFAppFoldersTest, DocumentsFolderNameIgnoresSeparatorsAroundIt)
{
    TempFolder temp;
    ScopedEnv home("HOME", temp.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (temp.path() + "config").c_str());

    const std::wstring plain = documentsAppFolder(L"ZYNClient");
    EXPECT_EQ(documentsAppFolder(L"\\ZYNClient\\"), plain);
    EXPECT_EQ(documentsAppFolder(L"/ZYNClient/"), plain);
    // "/ZYNClient/" has 11 characters. On a shorter path the subtraction below would wrap round
    // and substr would throw, so the test stops here instead.
    ASSERT_GE(plain.size(), 11u);
    EXPECT_EQ(plain.substr(plain.size() - 11), L"/ZYNClient/");
    EXPECT_EQ(plain.compare(0, temp.wpath().size(), temp.wpath()), 0) << "below the test's home";
    EXPECT_TRUE(isFolder(nativePath(plain)));
}

TEST(CFAppFoldersTest, OverridableFilesComeFromTheUserFolderFirst)
{
    TempFolder temp;
    ScopedEnv data("ZYNCLIENT_DATA", (temp.path() + "data").c_str());
    ScopedEnv home("ZYNCLIENT_HOME", (temp.path() + "home").c_str());
    createFolders(temp.wpath() + L"data/");
    createFolders(temp.wpath() + L"home/");
    writeBytes(temp.path() + "data/configBase.ini", "shipped");

    // Only the program folder has the file so far. Once a copy exists in the user folder, the same
    // call must name that one, so an earlier answer may not be kept.
    EXPECT_EQ(overridableFilePath(L"configBase.ini"), temp.wpath() + L"data/configBase.ini");
    writeBytes(temp.path() + "home/configBase.ini", "own");
    EXPECT_EQ(overridableFilePath(L"configBase.ini"), temp.wpath() + L"home/configBase.ini");
    // A file that exists nowhere is named in the program folder, where its absence shows.
    EXPECT_EQ(overridableFilePath(L"missing.ini"), temp.wpath() + L"data/missing.ini");
}

TEST(CFAppFoldersTest, CreateFoldersMakesEveryFolderBeforeTheLastSlash)
{
    TempFolder temp;
    // The part after the last slash is taken as a file name and is not created. With a slash at
    // the end, as in the A/C/D/ call below, the last part becomes a folder too.
    createFolders(temp.wpath() + L"A/B/file.txt");
    EXPECT_TRUE(isFolder(temp.path() + "A"));
    EXPECT_TRUE(isFolder(temp.path() + "A/B"));
    EXPECT_FALSE(exists(temp.path() + "A/B/file.txt"));

    createFolders(temp.wpath() + L"A/C/D/");
    EXPECT_TRUE(isFolder(temp.path() + "A/C/D"));

    // Non-ASCII names reach the disk as UTF-8.
    createFolders(temp.wpath() + L"\u00dcbersicht/");
    EXPECT_TRUE(isFolder(temp.path()
        + "\xC3\x9C"
          "bersicht"));

    // A file in the way is left alone.
    writeBytes(temp.path() + "plain", "x");
    createFolders(temp.wpath() + L"plain/sub/");
    EXPECT_EQ(fileBytes(temp.path() + "plain"), "x");
}

TEST(CFAppFoldersTest, FolderListingsMatchThePatternSkipFoldersAndAreSorted)
{
    TempFolder temp;
    for (const char* name :
        { "b.ini", "a.ini", "c.txt", "lang-zyn-ko.ini", "lang-common-en.ini", ".hidden.ini" })
        writeBytes(temp.path() + name, "");
    // This name matches *.ini, so only its being a folder keeps it out of the file listing.
    createFolders(temp.wpath() + L"folder.ini/");
    createFolders(temp.wpath() + L"2026/");

    std::vector<std::pair<std::wstring, std::wstring>> seen;
    auto collect
        = [&](const std::wstring& folder, const std::wstring& name) { seen.emplace_back(folder, name); };

    // The folder is passed without its final slash, yet the callback must receive it with one, so
    // that a name can be appended directly.
    std::wstring withoutSlash = temp.wpath();
    withoutSlash.pop_back();
    forEachFileInFolder(withoutSlash, L"*.ini", collect);
    // The hidden file is absent although it ends in .ini, and the names come in sorted order, not
    // in the order they were written above.
    const std::vector<std::pair<std::wstring, std::wstring>> expected
        = { { temp.wpath(), L"a.ini" }, { temp.wpath(), L"b.ini" }, { temp.wpath(), L"lang-common-en.ini" },
              { temp.wpath(), L"lang-zyn-ko.ini" } };
    EXPECT_EQ(seen, expected);

    // The collector only appends, so the earlier results have to go before each new listing.
    seen.clear();
    forEachFileInFolder(temp.wpath(), L"lang-*.ini", collect);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, L"lang-common-en.ini");

    seen.clear();
    forEachFileInFolder(temp.wpath() + L"nowhere/", L"*", collect);
    EXPECT_TRUE(seen.empty());

    std::vector<std::wstring> folders;
    forEachSubfolder(temp.wpath(), [&](const std::wstring& name) { folders.push_back(name); });
    EXPECT_EQ(folders, (std::vector<std::wstring> { L"2026", L"folder.ini" }));
}

TEST(CFAppFoldersTest, NamesFromOutsideBecomeOneNamePart)
{
    // Two dots in a row become two underscores while a single dot stays, so "..." gives "__." and
    // an address keeps its dots. Slashes, backslashes, colons and tabs turn into one underscore
    // each, which leaves the length as it was.
    const struct {
        const wchar_t* name;
        const wchar_t* part;
    } cases[] = {
        { L"../../etc/x", L"______etc_x" },
        { L"host:3300-live", L"host_3300-live" },
        { L"192.168.0.10", L"192.168.0.10" },
        { L"a\\b\tc", L"a_b_c" },
        { L"...", L"__." },
        { L"", L"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeFileNamePart(c.name), c.part) << "case " << (&c - cases);
}

TEST(CFAppFoldersTest, ProductVersionIsTheBuildsVersion)
{
    // Both strings start with old text to show that the call overwrites them: the first with a
    // version, the second with nothing.
    std::wstring version = L"old";
    std::wstring privateBuild = L"old";
    readProductVersion(version, privateBuild);
    // major.minor.patch
    int dots = 0;
    // Tells whether the current part has a digit yet. A text like "1..2" fails at its second dot,
    // and "1.2." fails at the check after the loop.
    bool digitBefore = false;
    for (wchar_t c : version) {
        if (c == L'.') {
            EXPECT_TRUE(digitBefore) << nativePath(version);
            ++dots;
            digitBefore = false;
        } else {
            EXPECT_TRUE(c >= L'0' && c <= L'9') << nativePath(version);
            digitBefore = true;
        }
    }
    EXPECT_EQ(dots, 2) << nativePath(version);
    EXPECT_TRUE(digitBefore) << nativePath(version);
    EXPECT_TRUE(privateBuild.empty());
}
