#pragma once
// Compares a painted sheet with the shipped one. Qt's raster engine picks blending code by CPU,
// so anti-aliased edge pixels of the same picture can differ by a unit or two between machines;
// the comparison lets that through and still fails a moved, missing or recoloured picture.
#include <QImage>

namespace themegen
{

// A pixel differs when a channel (premultiplied, 0..255) differs at all; it differs beyond the
// noise when a channel differs by more than kSheetPixelTolerance.
constexpr int kSheetPixelTolerance = 8;
// At most this share of a sheet's pixels (and never fewer than kSheetNoiseFloor pixels, for the
// small sheets) may differ within the per-pixel tolerance.
constexpr double kSheetNoiseShare = 0.01;
constexpr int kSheetNoiseFloor = 16;

struct SheetDifference {
    bool sameSize = false;
    int pixels = 0; // pixels of the sheet
    int differing = 0; // pixels that differ at all
    int beyondTolerance = 0; // pixels that differ by more than kSheetPixelTolerance
    int largest = 0; // largest channel difference
};

SheetDifference measureSheetDifference(const QImage& a, const QImage& b);

// True when the two pictures differ by nothing but anti-aliasing noise.
bool sheetsAgree(const QImage& a, const QImage& b);

} // namespace themegen
