/*
 * Gathers the slim belt's colours, fonts and scale in one struct and works out the geometry of its
 * channel rows. Look::load() fills every value in one pass from the resource manager, so a later
 * theme or scale change shows only after another load(). Both inline helpers feed the same
 * timebeltRowLayout, differing just in the area, row height and gap they pass, which keeps
 * overview and body rows under one formula.
 */
#pragma once
// The slim belt's theme values, copied on the UI thread so the drawer never touches the registry.
#include "playback/MTTimebeltSlim.h"
#include "ui/theme/UIResourceManager.h"

#include <QFont>

// Before load() runs, the colours are 0 and the scale is 1, so load() must come before drawing.
struct MTTimebeltSlim::Look {
    std::uint32_t bodyMiddle = 0, bodyTop = 0;
    std::uint32_t btnNormal = 0, btnOver = 0, btnDown = 0, btnDisabled = 0, btnIcon = 0;
    std::uint32_t rangeTopDark = 0, rangeTopLight = 0, rangeMainDark = 0, rangeMainLight = 0;
    std::uint32_t indicator = 0, indicatorShadow = 0, indicatorGlow = 0, indicatorSelected = 0, indicatorOver = 0;
    std::uint32_t tickOn = 0, tickOff = 0, tick12 = 0, tick3 = 0, videoRange = 0, border = 0;
    QFont clock24, clock22, clock12, speed14, small10, number12, hour13, number10;
    float scale = 1.0f;

    void load()
    {
        UIResourceManager* r = UIResourceManager::instance();
        bodyMiddle = r->color("TB_BODY_MIDDLE");
        bodyTop = r->color("TB_BODY_TOP");
        btnNormal = r->color("TB_BTN_NORMAL");
        btnOver = r->color("TB_BTN_OVER");
        btnDown = r->color("TB_BTN_DOWN");
        btnDisabled = r->color("TB_BTN_DISABLED");
        btnIcon = r->color("TB_BTN_ICON");
        rangeTopDark = r->color("TB_RANGEOUT_TOP_DARK");
        rangeTopLight = r->color("TB_RANGEOUT_TOP_LIGHT");
        rangeMainDark = r->color("TB_RANGEOUT_MAIN_DARK");
        rangeMainLight = r->color("TB_RANGEOUT_MAIN_LIGHT");
        indicator = r->color("TB_INDICATOR");
        indicatorShadow = r->color("TB_INDICATOR_SHADOW");
        indicatorGlow = r->color("TB_INDICATOR_GLOW");
        indicatorSelected = r->color("TB_INDICATOR_SELECTED");
        indicatorOver = r->color("TB_INDICATOR_MOUSEOVER");
        tickOn = r->color("TB_TICK_ON");
        tickOff = r->color("TB_TICK_OFF");
        tick12 = r->color("TB_TICK_12HOUR");
        tick3 = r->color("TB_TICK_3HOUR");
        videoRange = r->color("TB_VIDEORANGE");
        border = r->color("TB_BODY_BORDER");
        auto font = [r](int role, float size, int style) {
            // The lookup may give null, and then a default QFont stands in. The font is copied, so
            // no pointer into the resource manager is kept.
            const QFont* f = r->font(role, size, style);
            return f ? *f : QFont();
        };
        clock24 = font(kFontNumberBold, 24, kStyleRegular);
        clock22 = font(kFontNumberBold, 22, kStyleRegular);
        clock12 = font(kFontNumberBold, 12, kStyleRegular);
        speed14 = font(kFontNumberBold, 14, kStyleRegular);
        small10 = font(kFontNumberBold, 10, kStyleRegular);
        number12 = font(kFontNumber, 12, kStyleRegular);
        hour13 = font(kFontNumber, 13, kStyleBold);
        number10 = font(kFontNumber, 10, kStyleRegular);
        scale = r->scale();
    }
};

// Where the drawer puts its n channel rows: pitch and height from the gap and the largest row
// height, centred in the area.
struct MTTimebeltRowLayout {
    float top = 0, pitch = 0, height = 0;
};
MTTimebeltRowLayout timebeltRowLayout(int n, float areaTop, float areaHeight, float maxRow, float gap);
// The overview's rows, and the body's in a body of the given height, at the theme scale.
inline MTTimebeltRowLayout overviewRowLayout(int n, float scale)
{
    // The arguments are top, area height, largest row and gap. At scale 2 the rows share an area 4
    // high starting at 10, with a gap of 1; the largest row equals the area, so a single channel
    // may fill it.
    return timebeltRowLayout(n, 5 * scale, 2 * scale, 2 * scale, 0.5f * scale);
}
inline MTTimebeltRowLayout bodyRowLayout(int n, int bodyHeight, float scale)
{
    // The top 12 units stay free of rows. bodyHeight is already in pixels, so only the constants
    // are scaled: a body of 100 at scale 1.5 gives a top of 18, an area of 82, rows up to 12 and a
    // gap of 1.5.
    return timebeltRowLayout(n, 12 * scale, float(bodyHeight) - 12 * scale, 8 * scale, 1 * scale);
}
