/*
 * Computes MD5 digests of data that arrives in pieces of any size. Input is cut into blocks of 64
 * bytes, each mixed into four running state words, and an incomplete tail waits in a buffer for
 * the next piece. Finishing sends the padding and the length through the same path, then writes
 * the state out as 16 bytes. That changes the state, so an object serves for one message.
 */
#include "core/CFMd5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{

// Per-step shift amounts and the sine-derived constants of RFC 1321.
// clang-format off
constexpr uint32_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9, 14, 20, 5, 9, 14, 20,
    5, 9, 14, 20, 5, 9, 14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// clang-format on

} // namespace

CFMd5::CFMd5()
    : m_state { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 }
    , m_pending {}
{
}

// Reads exactly 64 bytes from the pointer.
void CFMd5::transform(const uint8_t* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = block + 4 * i;
        // Built byte by byte, lowest first, so neither the host's byte order nor the block's
        // alignment matters.
        x[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits the 16 words in another order: here steps 16, 17 and 18 take words
            // 1, 6 and 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Sums wrap modulo 2^32, as the algorithm requires, hence the unsigned types.
        uint32_t next = b + std::rotl(a + f + kSine[i] + x[g], int(kShift[i]));
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding to the old state, not replacing it, chains each block to those before it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

// Between calls the buffer holds 0 to 63 bytes. With 40 waiting and 100 arriving, 24 complete the
// buffered block, 64 are hashed straight from the input and 12 are kept.
void CFMd5::update(const void* data, std::size_t bytes)
{
    const auto* in = static_cast<const uint8_t*>(data);
    m_totalBytes += bytes;
    if (m_pendingBytes > 0) {
        std::size_t take = std::min(bytes, sizeof m_pending - m_pendingBytes);
        std::memcpy(m_pending + m_pendingBytes, in, take);
        m_pendingBytes += take;
        in += take;
        bytes -= take;
        if (m_pendingBytes < sizeof m_pending)
            return;
        transform(m_pending);
        m_pendingBytes = 0;
    }
    for (; bytes >= 64; in += 64, bytes -= 64)
        transform(in);
    if (bytes > 0) {
        std::memcpy(m_pending, in, bytes);
        m_pendingBytes = bytes;
    }
}

CFMd5::Digest CFMd5::finish()
{
    // Taken before padding, because the update() calls below raise m_totalBytes too.
    const uint64_t bitCount = m_totalBytes * 8;
    const uint8_t pad = 0x80;
    update(&pad, 1);
    const uint8_t zero = 0;
    // Leaves room for the 8 length bytes. "abc" gets 0x80 and 52 zeros; a 60-byte tail first fills
    // its block, then needs 56 zeros in a further one.
    while (m_pendingBytes != 56)
        update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(bitCount >> (8 * i));
    // Brings the buffer to 64 bytes, which makes update() hash the last block.
    update(length, sizeof length);

    Digest out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = uint8_t(m_state[i] >> (8 * j));
    return out;
}

CFMd5::Digest CFMd5::digest(std::string_view text)
{
    CFMd5 md5;
    md5.update(text);
    return md5.finish();
}

std::string md5Hex(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (uint8_t byte : CFMd5::digest(text)) {
        // High half first, so each byte gives two digits: 0x0a becomes "0a".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}
