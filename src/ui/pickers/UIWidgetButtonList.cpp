/*
 * Runs a list button and the modal balloon that shows its items in a table. The balloon keeps no
 * items: it asks its listDelegate, here the button, which passes the questions on to its own
 * delegate. A clicked row is reported to the button while the balloon is still running, and the
 * button's delegate is told once it has closed with OK.
 */
#include "ui/pickers/UIWidgetButtonList.h"

#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>

namespace
{
// Guards list balloons only and is shared by all list buttons.
bool g_listPopoverOpen = false;
} // namespace

// --- The balloon

UIWidgetButtonListDlg::UIWidgetButtonListDlg(
    QWidget* button, int side, QPoint anchor, UIWidgetButtonListDlgDelegate* owner, int selected, QSize units)
    : UIPickerPopover(button, side, anchor)
    , listDelegate(owner)
    , selectedIndex(selected)
    , sizeUnits(units)
{
    font = RES->font(kFontBody, 14, kStyleRegular);
}

int UIWidgetButtonListDlg::OnCreate()
{
    if (!createBalloon(UIPickerPopoverGeometry::listSize(anchorSide, sizeUnits), "SUBDLG_BODY_BG"))
        return -1;
    // The sub-dialog's body and its outline; without frame colours no outline is drawn.
    applyLook(kLookSubDialog);
    table
        = makeWidgetAt<UIWidgetQuickTable>(this, 0, content.left, content.top, content.width, content.height);
    table->setDelegate(this);
    addChild(table);
    cellBrush = RES->brush("SUBDLG_TABLE_CELL_BG");
    return 0;
}

int UIWidgetButtonListDlg::rowCount(UIWidgetQuickTable*)
{
    // Without a delegate the table is simply empty.
    return listDelegate ? listDelegate->itemCount() : 0;
}

void UIWidgetButtonListDlg::drawRow(UIWidgetQuickTable*, UIWidgetTable::Row& row)
{
    if (row.bitmap.isNull())
        return;
    const float s = RES->scale();
    const bool chosen = row.index == selectedIndex;
    UIGr gr(&row.bitmap);
    // The rectangle reaches half a pixel past every edge, so no border pixel is left partly
    // covered.
    gr.fillRect(cellBrush, QRectF(-0.5, -0.5, row.bitmap.width() + 1, row.bitmap.height() + 1));
    // Positions are units times the scale: at scale 2 the icon's centre is at 30, 30 and the text
    // starts at 60, 10.
    gr.drawImageCentered(chosen ? selectedRowIcon : rowIcon, 15 * s, 15 * s);
    if (listDelegate)
        gr.drawTextAt(listDelegate->itemText(row.index), 30 * s, 5 * s, font, brushes[chosen ? 3 : 0]);
}

void UIWidgetButtonListDlg::onRowClicked(UIWidgetQuickTable*, int index, int)
{
    selectedIndex = index;
    // The delegate hears of the row before OnOK ends the run, so whatever it stores is in place
    // when openList continues.
    if (listDelegate)
        listDelegate->onItemSelected(index);
    OnOK();
}

// --- The button

bool UIWidgetButtonList::isPopoverOpen()
{
    return g_listPopoverOpen;
}

int UIWidgetButtonList::itemCount()
{
    // A negative count becomes 0, which makes every index out of range for selectIndex.
    return delegate ? std::max(0, delegate->itemCount(this)) : 0;
}

std::wstring UIWidgetButtonList::itemText(int index)
{
    return delegate ? delegate->itemText(this, index) : std::wstring();
}

void UIWidgetButtonList::selectIndex(int i)
{
    // The index is stored even when it is out of range; only the text falls back, so -1 or index 5
    // of 3 items shows emptyText.
    m_selectedIndex = i;
    setText(i >= 0 && i < itemCount() ? itemText(i) : emptyText);
}

void UIWidgetButtonList::openList()
{
    if (g_listPopoverOpen)
        return;
    UIPickerPopoverRun run(*this, g_listPopoverOpen);
    UIWidgetButtonListDlg dialog(this, anchorSide,
        UIPickerPopoverGeometry::anchorPoint(anchorSide, getWindowRect()), this, m_selectedIndex,
        QSize(popoverWidth, popoverHeight));
    dialog.rowIcon = overlayIcons[4];
    dialog.selectedRowIcon = overlayIcons[0];
    // Icons and brushes must be handed over before the run, because the rows are painted during
    // it. The dialog's array has to be at least as long as overlayBrushes.
    std::copy(std::begin(overlayBrushes), std::end(overlayBrushes), std::begin(dialog.brushes));
    popover = &dialog;
    const int code = run.run(dialog);
    popover = nullptr;
    run.finish();
    // The index is not compared with the earlier one, so choosing the selected row again also
    // notifies the delegate.
    if (code == UIDialog::kIdOk && delegate)
        delegate->onItemSelected(this, m_selectedIndex); // last: the owner may drop the button
}
