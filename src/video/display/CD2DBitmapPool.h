#pragma once
// Frame bitmaps of one display (or of the preview strip), kept by pixel size so that decoding
// never allocates a picture per frame. A bitmap handed out belongs to the taker until it is given
// back; free bitmaps of one size are handed out oldest first.
#include "platform/CriticalSection.h"

#include <QImage>

#include <deque>
#include <map>
#include <memory>
#include <string>

class CD2DBitmapPool
{
public:
    CD2DBitmapPool() = default;
    ~CD2DBitmapPool();
    CD2DBitmapPool(const CD2DBitmapPool&) = delete;
    CD2DBitmapPool& operator=(const CD2DBitmapPool&) = delete;

    // A bitmap of width x height (Format_RGB32), or null for a size that cannot be made.
    QImage* acquire(int width, int height);
    void release(QImage* bitmap);

    // Free bitmaps of a size (tests and statistics).
    int freeCount(int width, int height) const;

    static std::string keyOf(int width, int height);

private:
    mutable platform::CriticalSection m_lock;
    std::map<std::string, std::deque<std::unique_ptr<QImage>>> m_free;
};
