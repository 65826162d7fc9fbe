#pragma once
// A growable byte buffer. It grows in steps of its granularity and never shrinks while it
// lives, so a buffer filled again and again settles at the largest size it has seen.
// No lock: one owner at a time.
#include "platform/CriticalSection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class CFData
{
public:
    static constexpr std::int32_t kGranularityBytes = 256;

    CFData() = default;
    virtual ~CFData() = default;
    CFData(const CFData&) = delete;
    CFData& operator=(const CFData&) = delete;

    // Makes room for n bytes and returns the block. A block that has to grow is replaced by one
    // of n rounded up to the granularity; only the used bytes are carried over, the rest of the
    // new block is not initialised. The used length does not change.
    std::uint8_t* reserve(std::int32_t n);
    // Copies n bytes in; the used length becomes n (0 empties the buffer and keeps the block).
    void set(const void* bytes, std::int32_t n);
    // Replaces the block by one just large enough for the used bytes (none when empty).
    void shrinkToFit();

    std::uint8_t* data() { return m_data.get(); }
    const std::uint8_t* data() const { return m_data.get(); }
    std::int32_t capacity() const { return m_capacity; }
    std::int32_t length() const { return m_length; }
    std::int32_t granularity() const { return m_granularity; }
    // For writers that filled the block themselves after reserve(); kept within the capacity.
    void setLength(std::int32_t n);

    // Calls callback(line) for every line of the UTF-16 text in the buffer (up to its first zero
    // character, which may lie past the length), trimmed, blank lines left out; false when the
    // length is 0. Defined with the text-file readers (CFIniReader.cpp).
    bool forEachTextLine(const std::function<void(const std::wstring& line)>& callback) const;

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::int32_t m_capacity = 0;
    std::int32_t m_length = 0;
    std::int32_t m_granularity = kGranularityBytes;
};

// Process-wide buffers by name, so that a routine that runs again and again reuses one buffer.
// The registry guards only its map: callers that share a named buffer between threads guard it.
class CFDataRegistry
{
public:
    // The same name (compared byte for byte) always yields the same buffer for the process's life.
    static CFData& get(const std::string& name);

private:
    CFDataRegistry() = default;
    static CFDataRegistry& instance();

    platform::CriticalSection m_lock;
    std::unordered_map<std::string, std::unique_ptr<CFData>> m_buffers;
};
