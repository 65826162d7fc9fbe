#include "video/CVideoDecoderPool.h"

#include "video/CVideoDecoderFFMPEG.h"

#include <cstdio>

CVideoDecoderPool& CVideoDecoderPool::instance()
{
    static CVideoDecoderPool pool;
    return pool;
}

std::string CVideoDecoderPool::keyOf(int codecId, int width, int height, std::uint8_t tag)
{
    char key[64];
    std::snprintf(key, sizeof key, "%d_%d_%d_%d", codecId, width, height, int(tag));
    return key;
}

std::unique_ptr<CVideoDecoder> CVideoDecoderPool::acquire(
    int codecId, int width, int height, std::uint8_t tag)
{
    platform::ScopedLock lock(m_lock);
    auto& idle = m_idle[keyOf(codecId, width, height, tag)];
    if (!idle.empty()) {
        std::unique_ptr<CVideoDecoder> decoder = std::move(idle.back());
        idle.pop_back();
        return decoder;
    }
    auto decoder = std::make_unique<CVideoDecoderFFMPEG>(tag);
    if (!decoder->open(codecId, width, height))
        return nullptr;
    return decoder;
}

void CVideoDecoderPool::release(std::unique_ptr<CVideoDecoder> decoder)
{
    if (!decoder)
        return;
    const std::string key
        = keyOf(decoder->codecId(), decoder->width(), decoder->height(), decoder->poolTag());
    decoder->flush();
    platform::ScopedLock lock(m_lock);
    auto found = m_idle.find(key);
    if (found != m_idle.end())
        found->second.push_back(std::move(decoder));
}

int CVideoDecoderPool::idleCount(int codecId, int width, int height, std::uint8_t tag) const
{
    platform::ScopedLock lock(m_lock);
    auto found = m_idle.find(keyOf(codecId, width, height, tag));
    return found == m_idle.end() ? -1 : static_cast<int>(found->second.size());
}
