/*
 * Takes the sectioned table's pens, brushes and colours from the theme once, in the constructor;
 * the header and hover slots then paint with what is stored.
 */
#include "ui/tables/UIWidgetTableExStyleSubDlg.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

UIWidgetTableExStyleSubDlg::UIWidgetTableExStyleSubDlg()
{
    backgroundBrush = RES->brush("SUBDLG_TABLE_BG");
    borderPen = RES->penByName("SUBDLG_TABLE_BORDER", 1.0f);
    setGroupColors(RES->color("SUBDLG_TABLE_SCROLLBAR_BACK"), RES->color("SUBDLG_TABLE_SCROLLBAR_FRONT"));
    loadStyle();
}

void UIWidgetTableExStyleSubDlg::drawHeader(UIGr& gr, const UIRect& header)
{
    drawTitle(*this, gr, header, title);
}

void UIWidgetTableExStyleSubDlg::drawItemHover(UIGr& gr, Cell& cell, const HitInfo&)
{
    // A null pen just leaves the hovered row without its outline.
    if (mouseOverPen)
        gr.drawRoundRect(mouseOverPen, cell.rect, 0);
}
