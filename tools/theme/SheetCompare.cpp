/*
 * Counts how two images differ pixel by pixel, then judges whether the counts are small enough to
 * pass as rendering noise.
 */
#include "SheetCompare.h"

#include <algorithm>
#include <cstdlib>

namespace themegen
{

SheetDifference measureSheetDifference(const QImage& a, const QImage& b)
{
    SheetDifference d;
    // The early return leaves sameSize false, so sheetsAgree rejects a picture that could not be
    // loaded.
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return d;
    d.sameSize = true;
    d.pixels = a.width() * a.height();
    // Premultiplied, so the colour of a fully transparent pixel counts for nothing.
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pa.height(); ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(pa.constScanLine(y));
        const QRgb* rb = reinterpret_cast<const QRgb*>(pb.constScanLine(y));
        for (int x = 0; x < pa.width(); ++x) {
            if (ra[x] == rb[x])
                continue;
            int diff
                = std::max({ std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                    std::abs(qBlue(ra[x]) - qBlue(rb[x])), std::abs(qAlpha(ra[x]) - qAlpha(rb[x])) });
            if (diff == 0)
                continue;
            ++d.differing;
            if (diff > kSheetPixelTolerance)
                ++d.beyondTolerance;
            d.largest = std::max(d.largest, diff);
        }
    }
    return d;
}

bool sheetsAgree(const QImage& a, const QImage& b)
{
    SheetDifference d = measureSheetDifference(a, b);
    // One pixel beyond the tolerance is enough to fail. Below it, a 512 x 96 sheet has 49152
    // pixels and may have 491 differing ones, while a 20 x 20 sheet gets the floor of 16 instead
    // of 4.
    return d.sameSize && d.beyondTolerance == 0
        && d.differing <= std::max<double>(kSheetNoiseFloor, d.pixels * kSheetNoiseShare);
}

} // namespace themegen
