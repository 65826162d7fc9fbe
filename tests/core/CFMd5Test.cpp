/*
 * Compares MD5 digests and Base64 text with known results. MD5 is reached in two ways, by one call
 * on the whole text and by repeated update() calls closed with finish(), and both have to agree
 * however the input is cut. The Base64 cases cover both padding lengths and none, bytes that are
 * not text, and output longer than a mail line.
 */
#include "core/CFMd5.h"
#include "core/CFBase64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(CFMd5, MatchesTheRfc1321Suite)
{
    const std::pair<std::string, std::string> cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
            "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(md5Hex(text), digest) << '"' << text << '"';
}

TEST(CFMd5, PiecewiseUpdatesMatchOneShotAcrossBlockAndPaddingBoundaries)
{
    // Lengths around 55/56/64 bytes decide whether the length field needs a block of its own.
    for (std::size_t length : { 55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u }) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += char('a' + i % 26);
        CFMd5 pieces;
        // Seven does not divide 64, so in the longer texts a piece straddles the block edge: the
        // one starting at byte 63 puts one byte in the first block and six in the next.
        for (std::size_t at = 0; at < text.size(); at += 7)
            pieces.update(std::string_view(text).substr(at, 7));
        EXPECT_EQ(pieces.finish(), CFMd5::digest(text)) << length;
    }
    // 1,000,000 times 'a' is the classic long-message check.
    CFMd5 million;
    const std::string chunk(1000, 'a');
    for (int i = 0; i < 1000; ++i)
        million.update(chunk);
    std::string hex;
    for (uint8_t byte : million.finish()) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    EXPECT_EQ(hex, "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(CFBase64, MatchesTheRfc4648Vectors)
{
    // The last input is built with an explicit length of 3, because a plain C string would end
    // before its zero byte.
    const std::pair<std::string, std::string> cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { std::string("\xFB\xFF\x00", 3), "+/8A" },
    };
    for (const auto& [bytes, encoded] : cases)
        EXPECT_EQ(base64Encode(bytes), encoded);
}

TEST(CFBase64, LongCredentialsStayOnOneLine)
{
    // Encoders meant for mail break lines after 57 input bytes; credentials must not.
    const std::string credentials = std::string(40, 'u') + ":" + std::string(40, 'p');
    const std::string encoded = base64Encode(credentials);
    // 40 + 1 + 40 = 81 bytes make 27 groups of three, four characters from each: 108, with no
    // padding.
    EXPECT_EQ(encoded.size(), 108u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}
