#pragma once
// The look shared by the channel lists and the bookmark list: cell colours, row fonts, lamps and
// small icons, all taken from the theme registry when a list's window is created, so they follow
// the theme and the UI scale in force then. The registry owns every object held here.
#include <cstdint>

class QBrush;
class QFont;
class QImage;
class QPen;

class MTVideoListDesign
{
public:
    // Fills every field from RES (lamps, fonts, text height, icons, colours, brushes, pen).
    void loadDesign();

    std::uint32_t titleColor = 0xFF000000;
    const QBrush* titleTextBrush = nullptr;
    float textHeight = 0; // measured by the first list that paints a row
    float listFontSize = 14;
    const QFont* titleFont = nullptr;
    const QFont* underlinedFont = nullptr;
    const QFont* regularFont = nullptr;
    const QFont* boldFont = nullptr;
    const QFont* smallFont = nullptr;
    const QPen* mouseOverPen = nullptr;
    const QBrush* cellBrush = nullptr;
    const QBrush* selectedCellBrush = nullptr;
    const QBrush* selectedPlayedCellBrush = nullptr;
    const QBrush* cellTextBrush = nullptr;
    const QBrush* sectionBrush = nullptr;
    const QBrush* sectionTextBrush = nullptr;
    const QImage* lampPlaceholder = nullptr;
    const QImage* lampConnected = nullptr;
    const QImage* lampRecording = nullptr;
    const QImage* infoIcon = nullptr;
    const QImage* infoIconRollover = nullptr;
    const QImage* setupIcon = nullptr;
    const QImage* setupIconHover = nullptr;

    // The lamp of a channel state byte: 1 connected, 3 recording, anything else the placeholder.
    const QImage* lampFor(int state) const;
};
