/*
 * Fetches the lists' look from the theme registry in one pass and maps a channel's state to its
 * lamp. loadDesign has to run before a list paints, because the pointers are null until then;
 * running it again replaces them all.
 */
#include "app/channels/MTVideoListDesign.h"

#include "ui/theme/UIResourceManager.h"

void MTVideoListDesign::loadDesign()
{
    lampPlaceholder = RES->scaledImage("ICON_LAMP_PLACEHOLDER");
    lampConnected = RES->scaledImage("ICON_LAMP_CONNECTED");
    lampRecording = RES->scaledImage("ICON_LAMP_RECORDING");
    titleFont = RES->font(kFontTitle, 15, kStyleBold);
    const float s = RES->scale();
    // The size is scaled here, once: 14 at scale 1.5 becomes 21. The row fonts below therefore use
    // the unscaled accessor, which takes the size as it is.
    listFontSize = RES->floatValue("CHANNEL_LIST_FONT_SIZE", 14.0f) * s;
    underlinedFont = RES->fontUnscaled(kFontBody, listFontSize, kStyleUnderline);
    regularFont = RES->fontUnscaled(kFontBody, listFontSize, kStyleRegular);
    boldFont = RES->fontUnscaled(kFontBody, listFontSize, kStyleBold);
    // The scaling accessor applies the UI scale a second time to an already scaled size; the
    // lists have always shown their small text that way.
    smallFont = RES->font(kFontBody, 0.7f * listFontSize, kStyleRegular);
    // Zero marks the height as unmeasured; contentTop measures it with the new regular font at the
    // next paint.
    textHeight = 0;
    infoIcon = RES->tintedScaledImage("ICON_INFO", RES->color("CH_LIST_INFO_NM"));
    infoIconRollover = RES->tintedScaledImage("ICON_INFO", RES->color("CH_LIST_INFO_RO"));
    setupIcon = RES->tintedScaledImage("ICON_SETUP", 0xFF808080);
    setupIconHover = RES->tintedScaledImage("ICON_SETUP", 0xFFFF0000);
    titleColor = RES->color("CH_LIST_TITLE_BG");
    titleTextBrush = RES->brush("CH_LIST_TITLE_TEXT");
    cellBrush = RES->brush("CH_LIST_CELL_BG");
    selectedCellBrush = RES->brush("CH_LIST_CELL_BG_SELECTED");
    selectedPlayedCellBrush = RES->brush("CH_LIST_CELL_BG_SELECTED_PLAYED");
    cellTextBrush = RES->brush("CH_LIST_CELL_TEXT");
    sectionBrush = RES->brush("CH_LIST_SECTION_BG");
    sectionTextBrush = RES->brush("CH_LIST_SECTION_TEXT");
    mouseOverPen = RES->penByName("CH_LIST_MOUSEOVER_FRAME", 3 * s);
}

const QImage* MTVideoListDesign::lampFor(int state) const
{
    // The live list's initial 0xFF also ends at the placeholder.
    if (state == 1)
        return lampConnected;
    if (state == 3)
        return lampRecording;
    return lampPlaceholder;
}
