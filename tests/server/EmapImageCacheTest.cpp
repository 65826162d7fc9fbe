/*
 * Checks that a host name and a picture id map to a cache path that stays inside the cache folder
 * and is not shared between hosts. The folder name escapes bytes as "%" and two hex digits, and
 * the file path puts that name after "Emaps-".
 */
#include "server/EmapImageCache.h"

#include <gtest/gtest.h>

#include <string>

TEST(EmapImageCache, HostFolderNamesCannotLeadOutOfTheCache)
{
    // A single dot inside a name stays, but a lone dot and dots in a row are escaped. An empty
    // host becomes a bare "%", which no other host can produce because a real percent sign turns
    // into "%25".
    struct Case {
        const char* host;
        const wchar_t* name;
    } cases[] = {
        { "127.0.0.1", L"127.0.0.1" },
        { "cam-01.example.com", L"cam-01.example.com" },
        { "host:8080", L"host%3A8080" },
        { "a/b", L"a%2Fb" },
        { "C:\\x", L"C%3A%5Cx" },
        { "..", L"%2E%2E" },
        { ".", L"%2E" },
        { "a..b", L"a%2E%2Eb" },
        { "../../etc", L"%2E%2E%2F%2E%2E%2Fetc" },
        { "", L"%" },
        { "caf\xC3\xA9", L"caf%C3%A9" },
        { "h\xC3\xA9st", L"h%C3%A9st" },
        { "h\xC3\xA8st", L"h%C3%A8st" },
        { "a%2Fb", L"a%252Fb" },
        { "_", L"_" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(emapCacheFolderName(c.host), c.name) << c.host;
}

// Hosts that differ only in bytes outside the plain set keep their pictures apart.
TEST(EmapImageCache, DistinctHostsNeverShareAFolder)
{
    const char* hosts[] = { "h\xC3\xA9st", "h\xC3\xA8st", "h_st", "h__st", "a/b", "a:b", "a_b", "", "_", "%",
        "..", "__", "a%2Fb", "a/b/" };
    for (const char* a : hosts)
        for (const char* b : hosts)
            if (std::string(a) != b)
                EXPECT_NE(emapCacheFolderName(a), emapCacheFolderName(b)) << a << " / " << b;
}

TEST(EmapImageCache, FileNameIsTheIdInLowerCaseHex)
{
    // 6703 is 1*4096 + 10*256 + 2*16 + 15, hence 1a2f.
    EXPECT_EQ(emapCacheFilePath(L"/home/u/ZYNClient/", "10.0.0.5", 6703), L"/home/u/ZYNClient/Emaps-10.0.0.5/1a2f.png");
    EXPECT_EQ(emapCacheFilePath(L"/d/", "h", 16), L"/d/Emaps-h/10.png");
}
