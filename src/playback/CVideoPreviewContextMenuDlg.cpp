/*
 * Builds the rows of the popover from the mode and turns a click on one of them into the chosen
 * id. The rows are made in setAnchor, so the opener must fill in the mode, the current interval
 * and count and the mark letters before calling it. A click on an interval or layout also
 * overwrites those two fields, which the opener then reads back.
 */
#include "playback/CVideoPreviewContextMenuDlg.h"

#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "ui/UIWidgetButton.h"

CVideoPreviewContextMenuDlg::CVideoPreviewContextMenuDlg(QWidget* anchor)
    : UIContextMenuDialog(anchor)
{
}

void CVideoPreviewContextMenuDlg::setAnchor(int anchorSide, const UIRect& rect, bool noArrow)
{
    // Starts from an empty list, so that placing the menu a second time does not double its rows.
    items.clear();
    switch (mode) {
    case 0:
        addSetupItems();
        break;
    case 3:
        addExportItems();
        break;
    case 4:
        addSetupItems();
        addImage("ICON_PLAY");
        addRowButton(CFLanguage::instance().textByKey("PreviewPlayVideo"), "PreviewPlayVideo", itemId(kKindSingle, 2));
        addExportItems();
        break;
    case 5:
        addPlayItems();
        addExportItems();
        break;
    default:
        break;
    }
    UIContextMenuDialog::setAnchor(anchorSide, rect, noArrow);
}

void CVideoPreviewContextMenuDlg::addSetupItems()
{
    addImage("ICON_SETUP");
    for (int k = 0; k < 6; ++k) {
        addGridButton(formatString(L"%d sec", kIntervals[k]), "", itemId(kKindInterval, k), kIntervals[k] == interval);
        const int side = k + kFirstSide;
        // k = 1 gives 6 x 6, marked as current for a count of 36. A count that is no such square,
        // say 30, leaves every layout unmarked.
        addGridButton(formatString(L"%d x %d", side, side), "", itemId(kKindLayout, k), side * side == count);
    }
}

void CVideoPreviewContextMenuDlg::addExportItems()
{
    addImage("ICON_VIDEO");
    // The letters fall back one by one: an empty string gives A and B, a single letter replaces
    // only the A.
    addGridButton(std::wstring(1, markLetters.empty() ? L'A' : markLetters[0]), "", itemId(kKindExport, 0), false);
    addGridButton(std::wstring(1, markLetters.size() < 2 ? L'B' : markLetters[1]), "", itemId(kKindExport, 1), false);
    addRowButton(CFLanguage::instance().textByKey("ExportVideo"), "ExportVideo", itemId(kKindExport, 2));
    addImage("ICON_IMAGE");
    addRowButton(CFLanguage::instance().textByKey("ExportImage"), "ExportImage", itemId(kKindExport, 3));
}

void CVideoPreviewContextMenuDlg::addPlayItems()
{
    addImage("ICON_PLAY");
    addIconButton("ICON_PREV", itemId(kKindSingle, 0));
    addIconButton("ICON_NEXT", itemId(kKindSingle, 1));
    addRowButton(CFLanguage::instance().textByKey("PreviewPlayVideo"), "PreviewPlayVideo", itemId(kKindSingle, 2));
    addImage("ICON_BACK");
    addRowButton(CFLanguage::instance().textByKey("PreviewBackToMultiView"), "PreviewBackToMultiView", itemId(kKindSingle, 3));
}

void CVideoPreviewContextMenuDlg::onWidgetClicked(UIWidget* widget)
{
    for (const auto& item : items) {
        if (item->kind != UIContextMenuItem::kButton || !item->button || item->button.get() != widget)
            continue;
        const std::int32_t k = indexOf(item->id);
        // The index is checked before it reads the table of six intervals; the layout below is
        // computed and needs no table.
        if (kindOf(item->id) == kKindInterval && k >= 0 && k < 6)
            interval = kIntervals[k];
        else if (kindOf(item->id) == kKindLayout)
            count = (k + kFirstSide) * (k + kFirstSide);
        selectItem(item->button.get());
        return;
    }
}
