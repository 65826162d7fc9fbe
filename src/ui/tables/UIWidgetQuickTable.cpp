/*
 * A single-column table that leaves the content of its rows, and the meaning of clicks on them, to
 * a delegate. setDelegate takes the row count and rebuilds the scroll range and rows from it;
 * painting and clicks then go to the same delegate. Without one the table is empty and those calls
 * do nothing.
 */
#include "ui/tables/UIWidgetQuickTable.h"

#include "ui/draw/UIGr.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>

bool UIWidgetQuickTableDelegate::drawHoverRow(UIWidgetQuickTable*, UIGr&, const UIRect&, int, int)
{
    // True asks the table to add its own outline; an override returns false to suppress it.
    return true;
}

UIWidgetQuickTable::UIWidgetQuickTable()
{
    headerHeight = 0;
    rowGap = 1;
    cellHeight = cellBitmapHeight = RES->scaled(22);
    // The pitch includes the gap: 22 + 1 = 23 pixels at scale 1.
    rowHeight = cellHeight + rowGap;
    cornerRadius = 0;
    backgroundBrush = RES->brush("SUBDLG_TABLE_BG");
    borderPen = RES->penByName("SUBDLG_TABLE_BORDER", 1.0f);
    separatorBrush = RES->brush("SUBDLG_TABLE_VER_GAP");
    scrollTrackBrush = RES->brush("SUBDLG_TABLE_SCROLLBAR_BACK");
    scrollThumbBrush = RES->brush("SUBDLG_TABLE_SCROLLBAR_FRONT");
    columnCount = 1;
}

void UIWidgetQuickTable::afterCreate()
{
    UIWidgetTable::afterCreate();
    rowFont = RES->font(kFontBody, 14, kStyleRegular);
    numberFont = RES->font(kFontNumber, 11, kStyleRegular);
    // Null until the window is created, which is why drawHoverOverlay tests it.
    mouseOverPen = RES->penByName("SUBDLG_TABLE_MOUSEOVER", RES->scale());
}

void UIWidgetQuickTable::setDelegate(UIWidgetQuickTableDelegate* newDelegate)
{
    // The pointer is kept, so the delegate must outlive its use here or be replaced by null.
    delegate = newDelegate;
    itemCount = delegate ? std::max(0, delegate->rowCount(this)) : 0;
    // The row count changed: the scroll range follows before the rows are refreshed.
    updateScrollRange();
    // With fewer rows the old offset may lie past the new maximum, and refreshing first would use
    // it.
    clampScroll();
    markAllRowsDirty();
    refreshRows();
}

void UIWidgetQuickTable::renderItem(Row& row)
{
    if (delegate)
        delegate->drawRow(this, row);
}

void UIWidgetQuickTable::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element)
{
    // The delegate draws first, so the outline lies on top of what it painted.
    if (delegate && delegate->drawHoverRow(this, gr, cell, index, element) && mouseOverPen)
        gr.drawRoundRect(mouseOverPen, UIWidgetTableStyleSubDlg::hoverOutline(cell, index), 0);
}

int UIWidgetQuickTable::elementAt(QPoint pointInCell) const
{
    // The range is cut to indices 0 to 4. Where elements overlap the lowest index wins.
    for (int e = std::max(0, firstElement); e <= std::min(4, lastElement); ++e)
        if (cellElements[e].computed.contains(pointInCell))
            return e;
    return -1;
}

void UIWidgetQuickTable::onItemClicked(int index, QPoint pointInCell)
{
    // A click beside all elements is still reported, with element −1.
    if (delegate)
        delegate->onRowClicked(this, index, elementAt(pointInCell));
}
