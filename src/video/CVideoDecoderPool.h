#pragma once
// The process-wide pool of opened decoders, keyed by codec id, picture size and a tag (0 for
// tiles, export and search; 1 for the preview strip). Opening an FFmpeg decoder is costly, so a
// stream that starts or changes format takes one and gives it back, flushed, when done.
#include "platform/CriticalSection.h"
#include "video/CVideoDecoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CVideoDecoderPool
{
public:
    static CVideoDecoderPool& instance();

    // The most recently returned idle decoder of the key, else a new one opened for it (under
    // the pool's lock); null when it cannot be opened.
    std::unique_ptr<CVideoDecoder> acquire(int codecId, int width, int height, std::uint8_t tag);
    // Flushes the decoder and keeps it for its key; a decoder whose key was never asked for is
    // deleted.
    void release(std::unique_ptr<CVideoDecoder> decoder);

    // Idle decoders kept for a key, or -1 when the key was never asked for.
    int idleCount(int codecId, int width, int height, std::uint8_t tag) const;

    CVideoDecoderPool() = default;
    CVideoDecoderPool(const CVideoDecoderPool&) = delete;
    CVideoDecoderPool& operator=(const CVideoDecoderPool&) = delete;

private:
    static std::string keyOf(int codecId, int width, int height, std::uint8_t tag);

    mutable platform::CriticalSection m_lock;
    std::unordered_map<std::string, std::vector<std::unique_ptr<CVideoDecoder>>> m_idle;
};
