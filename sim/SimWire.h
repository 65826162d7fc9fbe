/*
 * Writer appends integers, floats, raw bytes and fixed-width text to one growing buffer; the
 * multi-byte numbers go through le(), so their byte order does not depend on the host. The
 * appending calls return the Writer, so a record is written as one chain in field order. The free
 * functions below do the reverse, picking numbers and text out of a raw buffer, and the caller
 * must pass one long enough for the offset read.
 */
#pragma once
// Little-endian byte writing and reading for the simulator's records. Every record the simulator
// sends is laid out here by offset, independently of the client's record types.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sim::wire {

class Writer {
public:
    Writer& u8(std::uint32_t v)
    {
        m_bytes.push_back(std::uint8_t(v));
        return *this;
    }
    Writer& u16(std::uint32_t v) { return le(v, 2); }
    Writer& u32(std::uint32_t v) { return le(v, 4); }
    // The cast keeps the two's complement bits, so -60 goes out as c4 ff ff ff.
    Writer& i32(std::int32_t v) { return le(std::uint32_t(v), 4); }
    Writer& i64(std::int64_t v) { return le(std::uint64_t(v), 8); }
    Writer& u64(std::uint64_t v) { return le(v, 8); }
    Writer& f32(float v)
    {
        std::uint32_t bits;
        // Copies the bit pattern; a cast would convert the value to an integer.
        std::memcpy(&bits, &v, 4);
        return le(bits, 4);
    }
    Writer& zeros(std::size_t n)
    {
        m_bytes.insert(m_bytes.end(), n, 0);
        return *this;
    }
    Writer& bytes(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
        return *this;
    }
    Writer& bytes(const std::vector<std::uint8_t>& v) { return bytes(v.data(), v.size()); }
    // UTF-16LE code units of an ASCII/Latin-1 text in a field of fieldBytes, zero-filled.
    Writer& utf16Field(const std::u16string& text, std::size_t fieldBytes)
    {
        std::size_t start = m_bytes.size();
        for (char16_t c : text) {
            // Stops at the last whole unit that fits, which also keeps the subtraction below from
            // going under zero.
            if (m_bytes.size() - start + 2 > fieldBytes)
                break;
            le(std::uint32_t(c), 2);
        }
        return zeros(fieldBytes - (m_bytes.size() - start));
    }

    std::size_t size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t>& data() const { return m_bytes; }
    // Gives the buffer away, so size() and data() are to be read before this call.
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    Writer& le(std::uint64_t v, int n)
    {
        // Lowest byte first: 0x1234 with n = 2 gives 34 12, and higher bits are dropped.
        for (int i = 0; i < n; ++i)
            m_bytes.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    std::vector<std::uint8_t> m_bytes;
};

inline std::uint64_t readLe(const std::uint8_t* p, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}
inline std::uint16_t u16At(const std::uint8_t* p, std::size_t off) { return std::uint16_t(readLe(p + off, 2)); }
inline std::uint32_t u32At(const std::uint8_t* p, std::size_t off) { return std::uint32_t(readLe(p + off, 4)); }
inline std::int32_t i32At(const std::uint8_t* p, std::size_t off) { return std::int32_t(readLe(p + off, 4)); }
inline std::int64_t i64At(const std::uint8_t* p, std::size_t off) { return std::int64_t(readLe(p + off, 8)); }

// An 8-bit text field up to its first zero byte (or the whole field).
inline std::string textField(const std::uint8_t* p, std::size_t fieldBytes)
{
    std::size_t n = 0;
    while (n < fieldBytes && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::string hex(const std::uint8_t* p, std::size_t n);
inline std::string hex(const std::vector<std::uint8_t>& v) { return hex(v.data(), v.size()); }

} // namespace sim::wire
