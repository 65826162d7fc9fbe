#include "server/EmapImageCache.h"

#include <gtest/gtest.h>

TEST(EmapImageCache, HostFolderNamesCannotLeadOutOfTheCache)
{
    struct Case {
        const char* host;
        const wchar_t* name;
    } cases[] = {
        {"127.0.0.1", L"127.0.0.1"},
        {"cam-01.example.com", L"cam-01.example.com"},
        {"host:8080", L"host_8080"},
        {"a/b", L"a_b"},
        {"C:\\x", L"C__x"},
        {"..", L"__"},
        {".", L"_"},
        {"a..b", L"a__b"},
        {"../../etc", L"______etc"},
        {"", L"_"},
        {"caf\xC3\xA9", L"caf__"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(emapCacheFolderName(c.host), c.name) << c.host;
}

TEST(EmapImageCache, FileNameIsTheIdInLowerCaseHex)
{
    EXPECT_EQ(emapCacheFilePath(L"/home/u/ZYNClient/", "10.0.0.5", 6703), L"/home/u/ZYNClient/Emaps-10.0.0.5/1a2f.png");
    EXPECT_EQ(emapCacheFilePath(L"/d/", "h", 16), L"/d/Emaps-h/10.png");
}
