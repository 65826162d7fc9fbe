/*
 * Sets up the table as a single row of seven cells and keeps one flag per weekday, indexed from
 * Sunday. A click flips a flag, tells the observer and has the cells painted again; renderItem()
 * reads the flags to choose each cell's fill and uses one font size for the whole row.
 */
#include "ui/pickers/UIWidgetWeekdays.h"

#include "core/CFLanguage.h"
#include "ui/draw/UIGr.h"
#include "ui/pickers/UICalendarMonth.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>
#include <cstdio>

UIWidgetWeekdays::UIWidgetWeekdays()
{
    const float s = RES->scale();
    headerHeight = 0;
    headerShown = false;
    cellHeight = cellBitmapHeight = int(27 * s);
    rowGap = 0;
    rowHeight = cellHeight;
    columnCount = 7;
    itemCount = 7;
    cornerRadius = 0;
    font = RES->font(kFontBody, 14, kStyleRegular);
    hoverPen = RES->pen(0xFFFFA500, 2 * s);
}

UIWidgetWeekdays::~UIWidgetWeekdays() = default;

std::wstring UIWidgetWeekdays::flagsText() const
{
    wchar_t buffer[64];
    // The text takes 41 characters, seven groups of five and six slashes, so it fits the buffer
    // with its terminator.
    std::swprintf(buffer, 64, L"SUN:%d/MON:%d/TUE:%d/WED:%d/THU:%d/FRI:%d/SAT:%d", int(days[0]), int(days[1]),
        int(days[2]), int(days[3]), int(days[4]), int(days[5]), int(days[6]));
    return buffer;
}

bool UIWidgetWeekdays::anySelected() const
{
    return std::any_of(days.begin(), days.end(), [](bool d) { return d; });
}

void UIWidgetWeekdays::renderItem(Row& row)
{
    if (row.index < 0 || row.index > 6 || row.bitmap.isNull())
        return;
    const float s = RES->scale();
    const float w = cellWidth, h = float(cellHeight);
    UIGr gr(&row.bitmap);
    gr.fillRect(days[row.index] ? 0xFFD2D2D2 : 0xFFFAFAFA, QRectF(-0.5, -0.5, w + 1, h));
    // The ring has the colour of an unchosen cell, so it shows only on a chosen one.
    gr.drawEllipse(RES->pen(0xFFFAFAFA, 2 * s), QRectF(s, s, w - 6 * s, h - 6 * s));
    const std::wstring label
        = CFLanguage::instance().textByKey(UICalendarMonth::kWeekdayLanguageKeys[row.index]);
    gr.drawText(label, 0, 0, w, h, kAlignCenter, kAlignCenter, fittingFont(gr, w - 4 * s),
        RES->brushForArgb(0xFF000000));
}

const QFont* UIWidgetWeekdays::fittingFont(const UIGr& gr, float room) const
{
    // One size for all seven, the largest up to the usual 14 at which the widest name fits its
    // cell: narrow cells would otherwise run the names into each other.
    const QFont* fitting = font;
    // Tries sizes from 14 down to 7 and stops at the first that fits; if even 7 is too wide, 7 is
    // used. It runs for each painted cell and measures up to 56 names.
    for (int size = 14; size >= 7; --size) {
        fitting = RES->font(kFontBody, float(size), kStyleRegular);
        float widest = 0;
        for (const char* key : UICalendarMonth::kWeekdayLanguageKeys)
            widest = std::max(widest, float(gr.measureText(CFLanguage::instance().textByKey(key), fitting).width()));
        if (widest <= room)
            break;
    }
    return fitting;
}

void UIWidgetWeekdays::drawHoverOverlay(UIGr& gr, const UIRect& cell, int, int)
{
    const float s = RES->scale();
    // The inset of s is half the pen's width, which keeps the stroke inside the cell.
    gr.drawRoundRect(
        hoverPen, QRectF(cell.left + s, cell.top + s, cell.width() - 3 * s, cell.height() - 2 * s), 0);
}

void UIWidgetWeekdays::onItemClicked(int index, QPoint)
{
    if (index < 0 || index > 6)
        return;
    // The flag must flip before the observer is told and before the rows are refreshed, since both
    // flagsText() and renderItem() read it.
    days[index] = !days[index];
    if (observer)
        observer->onWeekdaysChanged(flagsText(), anySelected()); // the observer may read the flags
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
}
