/*
 * Keeps images in one queue per pixel size, all under a single lock. A taken image is a raw
 * pointer the pool no longer tracks; release files it under the size the image itself reports.
 */
#include "video/display/CD2DBitmapPool.h"

#include "video/CVideoDecoder.h"

#include <cstdio>

CD2DBitmapPool::~CD2DBitmapPool() = default;

std::string CD2DBitmapPool::keyOf(int width, int height)
{
    // For 1920 x 1080 the key is "1920_1080"; two full-length ints, the underscore and the
    // terminator need 24 bytes.
    char key[32];
    std::snprintf(key, sizeof key, "%d_%d", width, height);
    return key;
}

QImage* CD2DBitmapPool::acquire(int width, int height)
{
    if (width <= 0 || height <= 0 || width > CVideoDecoder::kMaxPictureSide
        || height > CVideoDecoder::kMaxPictureSide)
        return nullptr;
    platform::ScopedLock lock(m_lock);
    auto& list = m_free[keyOf(width, height)];
    if (!list.empty()) {
        // Ownership leaves the unique_ptr before the pop, which would otherwise delete the image.
        QImage* bitmap = list.front().release();
        list.pop_front();
        return bitmap;
    }
    auto* bitmap = new QImage(width, height, QImage::Format_RGB32);
    if (bitmap->isNull()) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

void CD2DBitmapPool::release(QImage* bitmap)
{
    if (!bitmap)
        return;
    platform::ScopedLock lock(m_lock);
    m_free[keyOf(bitmap->width(), bitmap->height())].emplace_back(bitmap);
}

int CD2DBitmapPool::freeCount(int width, int height) const
{
    platform::ScopedLock lock(m_lock);
    auto it = m_free.find(keyOf(width, height));
    return it == m_free.end() ? 0 : static_cast<int>(it->second.size());
}
