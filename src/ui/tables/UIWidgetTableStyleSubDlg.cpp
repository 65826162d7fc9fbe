/*
 * Loads the sub-dialog look from the theme into a shared asset record and paints with it. The
 * styled tables' constructors call loadStyle, and later draws use the stored pointers and colours
 * without looking them up again. Title drawing is shared as well, while top bar buttons are
 * coloured separately, on request by key.
 */
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

// Must run before drawing: until then the pointers are null, and drawTitleText hands its font and
// brush on unchecked.
void UIWidgetTableStyleSubDlgAsset::loadStyle()
{
    mouseOverPen = RES->penByName("SUBDLG_TABLE_MOUSEOVER", 1.0f);
    // The title brush's theme name (" TITLE_BG") begins with a blank, which no theme line can
    // define, so it always reads as an undefined colour: opaque black. The title box itself is
    // painted with titleBackColor.
    titleBackBrush = RES->brushForArgb(0xFF000000);
    titleTextBrush = RES->brush("SUBDLG_TABLE_TITLE_TEXT");
    titleBackColor = RES->color("SUBDLG_TABLE_TITLE_BG");
    cellBackBrush = RES->brush("SUBDLG_TABLE_CELL_BG");
    cellBackSelectedBrush = RES->brush("SUBDLG_TABLE_CELL_BG_SELECTED");
    cellBackDarkBrush = RES->brush("SUBDLG_TABLE_CELL_BG_DARK");
    cellTextBrush = RES->brush("SUBDLG_TABLE_CELL_TEXT");
    cellTextSubBrush = RES->brush("SUBDLG_TABLE_CELL_TEXT_SUB");
    cellTextDimBrush = RES->brush("SUBDLG_TABLE_CELL_TEXT_DIM");
    cellTextColor = RES->color("SUBDLG_TABLE_CELL_TEXT");
    cellTextSubColor = RES->color("SUBDLG_TABLE_CELL_TEXT_SUB");
    cellTextDimColor = RES->color("SUBDLG_TABLE_CELL_TEXT_DIM");
    titleFont = RES->font(kFontTitle, 15, kStyleBold);
    cellFont = RES->font(kFontBody, 14, kStyleRegular);
    cellSmallFont = RES->font(kFontBody, 12, kStyleRegular);
}

void UIWidgetTableStyleSubDlgAsset::drawTitleText(UIGr& gr, const std::wstring& title) const
{
    const float s = RES->scale();
    gr.drawTextAt(title, 10 * s, 7 * s, titleFont, titleTextBrush);
}

void styleTopButton(UIWidgetTableButtonTop& bar, const std::string& key)
{
    UIWidgetTableButton::Item* item = bar.findItem(key);
    // An unknown key changes nothing, so the bar must already hold the button when this is called.
    if (!item)
        return;
    item->style = 2;
    item->colorNormal = RES->color("SUBDLG_TABLE_TOPBTN_NM");
    item->colorRollover = RES->color("SUBDLG_TABLE_TOPBTN_RO");
    item->colorDown = RES->color("SUBDLG_TABLE_TOPBTN_DN");
}

UIWidgetTableStyleSubDlg::UIWidgetTableStyleSubDlg()
{
    backgroundBrush = RES->brush("SUBDLG_TABLE_BG");
    borderPen = RES->penByName("SUBDLG_TABLE_BORDER", 1.0f);
    scrollTrackBrush = RES->brush("SUBDLG_TABLE_SCROLLBAR_BACK");
    scrollThumbBrush = RES->brush("SUBDLG_TABLE_SCROLLBAR_FRONT");
    // hoverOutline starts one pixel above the row, as much as this gap, so change the two
    // together.
    rowGap = 1;
    separatorBrush = RES->brush("SUBDLG_TABLE_VER_GAP");
    loadStyle();
}

void UIWidgetTableStyleSubDlg::drawHeader(UIGr& gr, const UIRect& header)
{
    drawTitle(*this, gr, header, title);
}

QRectF UIWidgetTableStyleSubDlg::hoverOutline(const UIRect& cell, int index)
{
    // The top edge lies one pixel above the row and the bottom edge at its end: top 31 and height
    // 30 give 30 to 61. A first row at 0 would start at -1, so it starts at 0.5 instead.
    const float y = (index == 0 && cell.top == 0) ? 0.5f : static_cast<float>(cell.top - 1);
    return QRectF(cell.left + 1, y, cell.width() - 3, cell.height() + 1);
}

void UIWidgetTableStyleSubDlg::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int)
{
    if (mouseOverPen)
        gr.drawRoundRect(mouseOverPen, hoverOutline(cell, index), 0);
}
