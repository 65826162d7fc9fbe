/*
 * Compares wide text with its UTF-16LE, UTF-8 and code page bytes, in both directions. Broken
 * input must yield replacement characters or lose a stray last byte rather than fail. The ansi
 * functions depend on a code page that outlives a single test, so the tests that use them go
 * through a fixture that puts UTF-8 back.
 */
#include "core/CFEncoding.h"

#include <gtest/gtest.h>

namespace
{

// Restores the default code page when a test changed it.
class AnsiCodePage : public ::testing::Test
{
protected:
    // The destructor also runs after a failed ASSERT, so a changed code page cannot reach the next
    // test.
    ~AnsiCodePage() override { setAnsiCodePage(kCodePageUtf8); }
};

const std::wstring kMixed = L"a\u00e9\u20ac\U0001D11E"; // a, e acute, euro sign, G clef (outside the BMP)

} // namespace

TEST(CFEncoding, Utf16LeBytesAndBack)
{
    const std::string bytes = wideToUtf16Le(kMixed);
    // The length 10 is given because the literal holds zero bytes. The clef becomes the pair D834
    // DD1E, low byte first.
    EXPECT_EQ(bytes, std::string("a\0\xe9\0\xac\x20\x34\xd8\x1e\xdd", 10));
    EXPECT_EQ(utf16LeToWide(bytes), kMixed);
}

TEST(CFEncoding, Utf16LeReadingToleratesBrokenInput)
{
    EXPECT_EQ(utf16LeToWide(std::string("a\0b", 3)), L"a"); // odd last byte
    // Splitting the literal ends the hex escape; otherwise the a would be read as another of its
    // digits.
    EXPECT_EQ(utf16LeToWide(std::string("\x34\xd8"
                                        "a\0",
                  4)),
        L"\uFFFDa"); // high surrogate alone
    EXPECT_EQ(utf16LeToWide(std::string("\x1e\xdd", 2)), L"\uFFFD"); // low surrogate alone
}

TEST(CFEncoding, Utf8BytesAndBack)
{
    const std::string bytes = wideToUtf8(kMixed);
    EXPECT_EQ(bytes, "a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e");
    EXPECT_EQ(utf8ToWide(bytes), kMixed);
}

TEST(CFEncoding, Utf8ReadingReplacesEachBadByte)
{
    struct Case {
        std::string bytes;
        std::wstring text;
    };
    const Case cases[] = {
        { "\xc0\xaf", L"\uFFFD\uFFFD" }, // overlong slash
        { "a\xe2\x82", L"a\uFFFD\uFFFD" }, // truncated at the end
        { "\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD" }, // an encoded surrogate
        { "\xff"
          "b",
            L"\uFFFDb" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8ToWide(c.bytes), c.text);
}

TEST_F(AnsiCodePage, IsUtf8UnlessSetOtherwise)
{
    EXPECT_EQ(ansiCodePage(), kCodePageUtf8);
    EXPECT_EQ(wideToAnsi(kMixed), wideToUtf8(kMixed));
    EXPECT_EQ(ansiToWide("\xc3\xa9"), L"\u00e9");
}

TEST_F(AnsiCodePage, ASingleByteCodePageSubstitutesWhatItCannotHold)
{
    ASSERT_TRUE(setAnsiCodePage(1252));
    // 1252 has the euro sign at 0x80 but no U+4E2D, which becomes a question mark.
    EXPECT_EQ(wideToAnsi(L"\u00e9\u20ac\u4e2dx"), "\xe9\x80?x");
    EXPECT_EQ(ansiToWide("\xe9\x80"), L"\u00e9\u20ac");
}

TEST_F(AnsiCodePage, AnUnknownCodePageIsRefusedAndTheOldOneKept)
{
    ASSERT_TRUE(setAnsiCodePage(949));
    EXPECT_FALSE(setAnsiCodePage(123456));
    EXPECT_EQ(ansiCodePage(), 949u);
    EXPECT_EQ(ansiToWide(wideToAnsi(L"\ud55c\uae00")), L"\ud55c\uae00");
    // Two bytes show that 949 is still in use; UTF-8 would need three.
    EXPECT_EQ(wideToAnsi(L"\ud55c").size(), 2u);
}
