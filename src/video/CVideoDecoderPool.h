#pragma once
// The process-wide pool of opened decoders, keyed by codec id, picture size and a tag (0 for
// tiles, export and search; 1 for the preview strip). Opening an FFmpeg decoder is costly, so a
// stream that starts or changes format takes one and gives it back, flushed, when done. Idle
// decoders are capped per key and in all (a stream changing sizes would otherwise pile up decoders
// with large pictures each); past a cap the one given back longest ago goes.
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
    static constexpr int kMaxIdlePerKey = 4;
    static constexpr int kMaxIdle = 16;

    static CVideoDecoderPool& instance();

    // The most recently returned idle decoder of the key, else a new one opened for it (under
    // the pool's lock); null when it cannot be opened.
    std::unique_ptr<CVideoDecoder> acquire(int codecId, int width, int height, std::uint8_t tag);
    // Flushes the decoder, drops its picture and keeps it for its key; a decoder whose key was
    // never asked for is deleted.
    void release(std::unique_ptr<CVideoDecoder> decoder);

    // Idle decoders kept for a key, or -1 when the key was never asked for.
    int idleCount(int codecId, int width, int height, std::uint8_t tag) const;
    int idleTotal() const;

    CVideoDecoderPool() = default;
    CVideoDecoderPool(const CVideoDecoderPool&) = delete;
    CVideoDecoderPool& operator=(const CVideoDecoderPool&) = delete;

private:
    static std::string keyOf(int codecId, int width, int height, std::uint8_t tag);

    struct Idle {
        std::unique_ptr<CVideoDecoder> decoder;
        std::uint64_t returned = 0; // order of release, for the longest-idle choice
    };

    mutable platform::CriticalSection m_lock;
    std::unordered_map<std::string, std::vector<Idle>> m_idle;
    int m_idleTotal = 0;
    std::uint64_t m_releases = 0;
};
