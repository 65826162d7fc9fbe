/*
 * Checks the Blowfish block cipher against known ciphertexts and checks how it uses keys of
 * different lengths. The vectors are kept as 64-bit numbers, and two helpers turn them into the
 * byte blocks the cipher works on and back again. Each vector runs through encryption, decryption
 * and the form that takes two 32-bit words, so the forms must agree with each other as well as
 * with the table.
 */
#include "core/CFBlowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{

// Each field holds eight bytes as one number, the first byte being the most significant.
struct BlowfishVector {
    uint64_t key;
    uint64_t plain;
    uint64_t cipher;
};

// The published ECB test set (8-byte keys) that exercises the block function and key schedule.
// clang-format off
constexpr BlowfishVector kEcbVectors[] = {
    {0x0000000000000000, 0x0000000000000000, 0x4EF997456198DD78},
    {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
    {0x3000000000000000, 0x1000000000000001, 0x7D856F9A613063F2},
    {0x1111111111111111, 0x1111111111111111, 0x2466DD878B963C9D},
    {0x0123456789ABCDEF, 0x1111111111111111, 0x61F9C3802281B096},
    {0x1111111111111111, 0x0123456789ABCDEF, 0x7D0CC630AFDA1EC7},
    {0x0000000000000000, 0x0000000000000000, 0x4EF997456198DD78},
    {0xFEDCBA9876543210, 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
    {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x59C68245EB05282B},
    {0x0131D9619DC1376E, 0x5CD54CA83DEF57DA, 0xB1B8CC0B250F09A0},
    {0x07A1133E4A0B2686, 0x0248D43806F67172, 0x1730E5778BEA1DA4},
    {0x3849674C2602319E, 0x51454B582DDF440A, 0xA25E7856CF2651EB},
    {0x04B915BA43FEB5B6, 0x42FD443059577FA2, 0x353882B109CE8F1A},
    {0x0113B970FD34F2CE, 0x059B5E0851CF143A, 0x48F4D0884C379918},
    {0x0170F175468FB5E6, 0x0756D8E0774761D2, 0x432193B78951FC98},
    {0x43297FAD38E373FE, 0x762514B829BF486A, 0x13F04154D69D1AE5},
    {0x07A7137045DA2A16, 0x3BDD119049372802, 0x2EEDDA93FFD39C79},
    {0x04689104C2FD3B2F, 0x26955F6835AF609A, 0xD887E0393C2DA6E3},
    {0x37D06BB516CB7546, 0x164D5E404F275232, 0x5F99D04F5B163969},
    {0x1F08260D1AC2465E, 0x6B056E18759F5CCA, 0x4A057A3B24D3977B},
    {0x584023641ABA6176, 0x004BD6EF09176062, 0x452031C1E4FADA8E},
    {0x025816164629B007, 0x480D39006EE762F2, 0x7555AE39F59B87BD},
    {0x49793EBC79B3258F, 0x437540C8698F3CFA, 0x53C55F9CB49FC019},
    {0x4FB05E1515AB73A7, 0x072D43A077075292, 0x7A8E7BFA937E89A3},
    {0x49E95D6D4CA229BF, 0x02FE55778117F12A, 0xCF9C5D7A4986ADB5},
    {0x018310DC409B26D6, 0x1D9D5C5018F728C2, 0xD1ABB290658BC778},
    {0x1C587F1C13924FEF, 0x305532286D6F295A, 0x55CB3774D13EF201},
    {0x0101010101010101, 0x0123456789ABCDEF, 0xFA34EC4847B268B2},
    {0x1F1F1F1F0E0E0E0E, 0x0123456789ABCDEF, 0xA790795108EA3CAE},
    {0xE0FEE0FEF1FEF1FE, 0x0123456789ABCDEF, 0xC39E072D9FAC631D},
    {0x0000000000000000, 0xFFFFFFFFFFFFFFFF, 0x014933E0CDAFF6E4},
    {0xFFFFFFFFFFFFFFFF, 0x0000000000000000, 0xF21E9A77B71C49BC},
    {0x0123456789ABCDEF, 0x0000000000000000, 0x245946885754369A},
    {0xFEDCBA9876543210, 0xFFFFFFFFFFFFFFFF, 0x6B5C5A9C5D9E0A5A},
};
// clang-format on

void toBytes(uint64_t value, uint8_t* out)
{
    // The shift falls from 56 to 0, so the top byte is written first on a machine of either byte
    // order. 0x0123456789ABCDEF gives 01, 23, 45 and so on up to EF.
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(value >> (56 - 8 * i));
}

// Reverses toBytes: each step moves the earlier bytes up by eight bits and puts the next one at
// the bottom.
uint64_t fromBytes(const uint8_t* in)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | in[i];
    return value;
}

} // namespace

TEST(CFBlowfish, MatchesPublishedEcbVectorsBothWays)
{
    for (const auto& v : kEcbVectors) {
        // Adds the key and plain text in hexadecimal to a failure message, which would otherwise
        // not tell which vector was running.
        SCOPED_TRACE(testing::Message() << std::hex << "key " << v.key << " plain " << v.plain);
        uint8_t key[8];
        toBytes(v.key, key);
        CFBlowfish blowfish(key, sizeof key);

        uint8_t block[8];
        toBytes(v.plain, block);
        // The block is changed in place, so the decryption below starts from the ciphertext just
        // checked.
        blowfish.encryptBlock(block);
        EXPECT_EQ(fromBytes(block), v.cipher);
        blowfish.decryptBlock(block);
        EXPECT_EQ(fromBytes(block), v.plain);

        // The word form reads the halves big-endian, as the byte form does.
        uint32_t left = uint32_t(v.plain >> 32);
        // The cast keeps the low 32 bits. 0x0123456789ABCDEF splits into 0x01234567 on the left
        // and 0x89ABCDEF on the right.
        uint32_t right = uint32_t(v.plain);
        blowfish.encryptBlock(left, right);
        // The left word is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined.
        EXPECT_EQ((uint64_t(left) << 32) | right, v.cipher);
    }
}

TEST(CFBlowfish, KeyIsCycledOverTheWholeSchedule)
{
    // An 8-byte key and the same key written twice give the same schedule; a different ninth
    // byte does not.
    const uint8_t eight[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    const uint8_t twice[] = { 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8 };
    // Where the 8-byte key starts over with 1, this one supplies 9, and all its later repeats are
    // moved along by one byte.
    const uint8_t nine[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    // All three blocks start out equal, so a difference in the results can come only from the key.
    uint8_t a[8] = {}, b[8] = {}, c[8] = {};
    CFBlowfish(eight, sizeof eight).encryptBlock(a);
    CFBlowfish(twice, sizeof twice).encryptBlock(b);
    CFBlowfish(nine, sizeof nine).encryptBlock(c);
    EXPECT_EQ(fromBytes(a), fromBytes(b));
    EXPECT_NE(fromBytes(a), fromBytes(c));
}
