/*
 * Hands opened decoders out and takes them back into one idle list per key, under a single lock.
 * acquire() creates the list of a key, and release() keeps a decoder only if that list exists.
 * Each list runs from the oldest return to the newest, so reuse takes the back and the caps remove
 * the front; m_idleTotal has to change with every entry added or removed.
 */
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
    // Three numbers of up to 11 characters, a tag of up to 3, three separators and the end mark
    // make 40, which fits.
    std::snprintf(key, sizeof key, "%d_%d_%d_%d", codecId, width, height, int(tag));
    return key;
}

std::unique_ptr<CVideoDecoder> CVideoDecoderPool::acquire(
    int codecId, int width, int height, std::uint8_t tag)
{
    platform::ScopedLock lock(m_lock);
    // Looking up with [] leaves an empty list behind, which marks the key as asked for.
    auto& idle = m_idle[keyOf(codecId, width, height, tag)];
    if (!idle.empty()) {
        std::unique_ptr<CVideoDecoder> decoder = std::move(idle.back().decoder);
        idle.pop_back();
        --m_idleTotal;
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
    // The caller's decoder is still ours alone here, so flushing needs no lock and holds nobody
    // up.
    decoder->flush();
    decoder->dropPicture();
    // Decoders that go are deleted after the lock is released.
    std::vector<std::unique_ptr<CVideoDecoder>> gone;
    {
        platform::ScopedLock lock(m_lock);
        auto found = m_idle.find(key);
        if (found == m_idle.end()) {
            gone.push_back(std::move(decoder));
        } else {
            std::vector<Idle>& list = found->second;
            // With 4 idle the front goes before the new one enters, so the total ends unchanged
            // and the overall cap cannot trip as well.
            if (static_cast<int>(list.size()) >= kMaxIdlePerKey) {
                gone.push_back(std::move(list.front().decoder));
                list.erase(list.begin());
                --m_idleTotal;
            }
            list.push_back({ std::move(decoder), ++m_releases });
            if (++m_idleTotal > kMaxIdle) {
                // The longest idle of all goes; each list is in release order.
                std::vector<Idle>* oldest = nullptr;
                for (auto& [name, entries] : m_idle)
                    if (!entries.empty() && (!oldest || entries.front().returned < oldest->front().returned))
                        oldest = &entries;
                // There is always a candidate, because the decoder just returned is in a list.
                gone.push_back(std::move(oldest->front().decoder));
                oldest->erase(oldest->begin());
                --m_idleTotal;
            }
        }
    }
}

int CVideoDecoderPool::idleCount(int codecId, int width, int height, std::uint8_t tag) const
{
    platform::ScopedLock lock(m_lock);
    auto found = m_idle.find(keyOf(codecId, width, height, tag));
    return found == m_idle.end() ? -1 : static_cast<int>(found->second.size());
}

int CVideoDecoderPool::idleTotal() const
{
    platform::ScopedLock lock(m_lock);
    return m_idleTotal;
}
