#pragma once
// MD5 message digest (RFC 1321), used for HTTP Digest authentication.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CFMd5
{
public:
    using Digest = std::array<uint8_t, 16>;

    CFMd5();
    void update(const void* data, std::size_t bytes);
    void update(std::string_view text) { update(text.data(), text.size()); }
    // Ends the message; the object must not be updated afterwards.
    Digest finish();

    static Digest digest(std::string_view text);

private:
    void transform(const uint8_t* block);

    uint32_t m_state[4];
    uint64_t m_totalBytes = 0;
    uint8_t m_pending[64];
    std::size_t m_pendingBytes = 0;
};

// MD5 of the bytes of text as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view text);
