/*
 * Shows an analyser's items as table rows that can be selected, edited, deleted and reordered, and
 * builds the popover that edits one of them. The analyser owns the items, while the table keeps
 * just a row count and selectedIndex, so it has to be reloaded or repainted after the item list
 * changes. A click goes through onItemClicked to selectRow and, on a row that was already
 * selected, on to the button under the pointer. Text typed in the popover arrives at
 * onEditChanged, which finds its item by selectedIndex, so the selection must stay put while the
 * popover is open.
 */
#include "thermal/MTVideoAnalyzerDataItemList.h"

#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"
#include "shapes/UIShapeDrawer.h"
#include "thermal/MTAnalyzerItems.h"
#include "thermal/MTVideoAnalyzerSetupDlg.h"
#include "thermal/XAREtcConfig.h"
#include "thermal/XARVideoAnalyzerItem.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QPen>

MTVideoAnalyzerDataItemList::MTVideoAnalyzerDataItemList()
{
    const float s = RES->scale();
    columnCount = 1;
    headerHeight = int(30 * s);
    cellHeight = cellBitmapHeight = int(65 * s);
    rowHeight = cellHeight + rowGap;
    cornerRadius = int(5 * s);
    dragEnabled = true;
    const float e = kButtonSize * s, left = kButtonLeft * s;
    // Both elements hang on the row's middle: the first ends there and the second starts there,
    // each 25 units square. buttonAt, renderItem and drawHoverOverlay work out the same places for
    // themselves, so a change here has to be made there too.
    cellElements[0].set(UIConstraint::fixed(left), { 0.5, -e }, UIConstraint::fixed(e), UIConstraint::fixed(e));
    cellElements[1].set(UIConstraint::fixed(left), { 0.5, 0 }, UIConstraint::fixed(e), UIConstraint::fixed(e));
    elementEnabled[0] = elementEnabled[1] = true;
    firstElement = 0;
    lastElement = 1;
    elementHitTest = true;
    topBar.addItem("T_DELALL", CFLanguage::instance().textByKey("XARDeleteAllRegions"), "").style = 1;
}

int MTVideoAnalyzerDataItemList::cellMargin() const
{
    return int(RES->intValue("SUBDLG_TABLE_CELL_MARGIN", 5) * RES->scale());
}

int MTVideoAnalyzerDataItemList::unitLength() const
{
    return int(RES->intValue("SUBDLG_TABLE_UNIT_LENGTH", 18) * RES->scale());
}

int MTVideoAnalyzerDataItemList::lineStep() const
{
    return int(RES->intValue("SUBDLG_TABLE_TEXT_LINE_STEP", 18) * RES->scale());
}

// Borrows the analyser and takes over its item count, without laying out or repainting;
// reloadFromAnalyzer does that. Null is allowed and gives an empty table.
void MTVideoAnalyzerDataItemList::setAnalyzer(MTAnalyzerItems* a)
{
    analyzer = a;
    itemCount = analyzerItemCount();
}

int MTVideoAnalyzerDataItemList::analyzerItemCount() const
{
    return analyzer ? analyzer->itemCount() : 0;
}

// Needed after items were added or removed. It leaves selectedIndex alone, so the caller has to
// bring that into the new range itself.
void MTVideoAnalyzerDataItemList::reloadFromAnalyzer()
{
    if (!analyzer)
        return;
    itemCount = analyzer->itemCount();
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
}

// Half-open ranges keep the buttons from sharing a pixel. At scale 1 a row is 65 high and middle
// is 32, so with x from 230 to 254, y from 7 to 31 gives 0 and y from 32 to 56 gives 1.
int MTVideoAnalyzerDataItemList::buttonAt(QPoint p) const
{
    const float s = RES->scale();
    const int e = int(kButtonSize * s), left = int(kButtonLeft * s), middle = cellHeight / 2;
    if (p.x() < left || p.x() >= left + e)
        return -1;
    if (p.y() >= middle - e && p.y() < middle)
        return 0;
    if (p.y() >= middle && p.y() < middle + e)
        return 1;
    return -1;
}

// Paints one row into its own bitmap. Since each thumbnail holds the shapes of all items, adding,
// removing or reshaping one item makes every row stale, not just its own.
void MTVideoAnalyzerDataItemList::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    UIGr gr(&row.bitmap);
    const float w = float(row.bitmap.width()), h = float(cellHeight);
    gr.fillRect(row.index == selectedIndex ? cellBackSelectedBrush : cellBackBrush, QRectF(-0.5, -0.5, w + 1, h + 1));
    const QPen strong(QColor::fromRgba(RES->color("SUBDLG_TABLE_CELL_TEXT")), 1.0);
    const QPen weak(QColor::fromRgba(RES->color("SUBDLG_TABLE_CELL_TEXT_SUB")), 1.0);
    const int m = cellMargin(), u = unitLength();
    // With the default theme values at scale 1 this is a box of 72 by 54 at (5, 5); drawItemText
    // starts its text to the right of it.
    const UIRect box = UIRect::fromXYWH(m, m, 4 * u, 3 * u);
    if (analyzer) {
        // Held for the whole loop, so that neither the count nor an item can change while the
        // shapes are drawn. It is released before drawItemText, which locks again if it needs the
        // items.
        const auto guard = analyzer->lockItems();
        for (int i = 0, n = analyzer->itemCount(); i < n; ++i)
            if (MTVideoAnalyzerItem* item = analyzer->itemAt(i); item && item->shape)
                item->shape->drawGdiplus(gr, box, i == row.index ? strong : weak);
    }
    gr.drawRoundRect(&strong, QRectF(box.left, box.top, box.width(), box.height()), 0);
    if (row.index == selectedIndex) {
        const float s = RES->scale(), e = kButtonSize * s, left = kButtonLeft * s;
        for (int i = 0; i < 2; ++i) {
            const QImage* icon = RES->tintedScaledImage(i == 0 ? "ICON_SETUP" : "ICON_TRASHCAN", cellTextSubColor);
            if (icon && !icon->isNull())
                gr.drawImageRect(icon, QRectF(left, h / 2 - e + float(i) * e, icon->width(), icon->height()));
        }
    }
    drawItemText(row, gr);
}

// Repaints the hovered button's icon in red over the one renderItem drew. This draws in table
// coordinates, hence the cell's corner is added to the same offsets. Rows that are not selected
// show no buttons and so get no red icon.
void MTVideoAnalyzerDataItemList::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element)
{
    UIWidgetTableStyleSubDlg::drawHoverOverlay(gr, cell, index, element);
    if (index != selectedIndex || (element != 0 && element != 1))
        return;
    const float s = RES->scale(), e = kButtonSize * s;
    const QImage* icon = RES->tintedScaledImage(element == 0 ? "ICON_SETUP" : "ICON_TRASHCAN", 0xFFFF0000);
    if (icon && !icon->isNull())
        gr.drawImageRect(icon, QRectF(cell.left + kButtonLeft * s, cell.top + cell.height() / 2.0 - e + element * e,
            icon->width(), icon->height()));
}

// Calls come in pairs around a modal box or popover. Besides the owner's hover tracking this
// switches off the table's own input, so a click cannot move the selection in the meantime.
void MTVideoAnalyzerDataItemList::suspendHover(bool suspend)
{
    if (owner)
        owner->suspendHoverTracking(suspend);
    inputEnabled = !suspend;
}

// The old row is marked before selectedIndex is overwritten, otherwise it would keep its selected
// background and buttons. The rows are only marked here; callers follow with refreshRows.
void MTVideoAnalyzerDataItemList::selectRow(int index)
{
    markRowDirty(selectedIndex);
    markRowDirty(index);
    selectedIndex = index;
    if (owner)
        owner->selectItemShape(index);
}

// The first click on a row just selects it. The buttons react only if the row was selected before
// the click, because they are not visible until then.
void MTVideoAnalyzerDataItemList::onItemClicked(int index, QPoint pointInCell)
{
    const bool wasSelected = index == selectedIndex;
    selectRow(index);
    if (wasSelected) {
        const int button = buttonAt(pointInCell);
        if (button == 0) {
            editItem(selectedIndex);
        } else if (button == 1 && analyzer && selectedIndex >= 0 && selectedIndex < analyzer->itemCount()) {
            suspendHover(true);
            if (showMessageBoxStyled(kMessageBoxOkCancel, L"Really Delete?") == kMessageBoxIdOk) {
                // The canvas shape has to go first: the owner looks it up through the item at this
                // index, which removeItemAt takes away.
                if (owner)
                    owner->removeItemShape(selectedIndex);
                analyzer->removeItemAt(selectedIndex);
                // The selection stays at the same index and so passes to the next item, except at
                // the end of the list. Deleting index 2 of three items leaves two and selects 1;
                // deleting the only item gives -1, no selection.
                if (selectedIndex == analyzer->itemCount())
                    --selectedIndex;
                reloadFromAnalyzer();
            }
            suspendHover(false);
            markAllRowsDirty();
            if (owner)
                owner->selectItemShape(selectedIndex);
        }
    }
    update();
    refreshRows();
}

void MTVideoAnalyzerDataItemList::onItemDoubleClicked(int index, QPoint)
{
    selectRow(index);
    editItem(selectedIndex);
    update();
    refreshRows();
}

// Deletes all items after a confirmation. Hover and selection are restored on both outcomes, so
// cancelling leaves the list as it was.
void MTVideoAnalyzerDataItemList::onTopButtonClicked(const UIWidgetTableButton::Item& item)
{
    if (item.key != "T_DELALL")
        return;
    suspendHover(true);
    if (showMessageBoxStyled(kMessageBoxOkCancel, L"Really Delete All?") == kMessageBoxIdOk && analyzer) {
        // Removing canvas shapes leaves the analyser's list intact, so the indexes hold throughout
        // the loop; clearItems must come after it.
        if (owner)
            for (int i = 0, n = analyzer->itemCount(); i < n; ++i)
                owner->removeItemShape(i);
        analyzer->clearItems();
        selectedIndex = -1;
        reloadFromAnalyzer();
    }
    suspendHover(false);
    markAllRowsDirty();
    if (owner)
        owner->selectItemShape(selectedIndex);
}

// Hover tracking stays off during the drag until moveItem turns it on again. Unlike suspendHover,
// this does not touch inputEnabled.
void MTVideoAnalyzerDataItemList::onDragStarted(int)
{
    if (owner)
        owner->suspendHoverTracking(true);
}

// Moving 1 to 3 turns a selection of 1 into 3, 2 into 1 and 3 into 2, while 0 and 4 stay. Moving 3
// to 1 turns 1 into 2, 2 into 3 and 3 into 1. With no selection, -1 passes through unchanged.
int MTVideoAnalyzerDataItemList::selectionAfterMove(int selected, int from, int to)
{
    if (selected == from)
        return to;
    if (selected > from && selected <= to)
        return selected - 1;
    if (selected >= to && selected < from)
        return selected + 1;
    return selected;
}

// The selection follows only if the analyser accepted the move. The repaint and the return of
// hover tracking happen in either case, since onDragStarted has switched the tracking off.
void MTVideoAnalyzerDataItemList::moveItem(int from, int to)
{
    if (analyzer && analyzer->moveItem(from, to))
        selectedIndex = selectionAfterMove(selectedIndex, from, to);
    markAllRowsDirty();
    refreshRows();
    if (owner)
        owner->suspendHoverTracking(false);
}

// --- XAR rows and editor ---

XARVideoAnalyzerDataItemList::XARVideoAnalyzerDataItemList()
{
    title = CFLanguage::instance().textByKey("XARRegionListTitle");
    runEditor = [](XARVideoAnalyzerDataEditDlg& editor) { editor.DoModal(); };
}

// Copies the texts out under the lock, so the caller can draw them after it is released. An index
// outside the list and an item of another type both end in a null cast and give no lines.
std::vector<std::wstring> XARVideoAnalyzerDataItemList::itemLines(int index) const
{
    if (!analyzer)
        return {};
    const auto guard = analyzer->lockItems();
    const auto* item = dynamic_cast<const XARVideoAnalyzerItem*>(analyzer->itemAt(index));
    if (!item)
        return {};
    return { item->title, formatString(L"Upper Limit : %.2f(C)", double(item->upperLimit)),
        formatString(L"Lower Limit : %.2f(C)", double(item->lowerLimit)) };
}

// With the default theme values at scale 1 the text starts at x 82, with the lines at y 5, 23 and
// 41.
void XARVideoAnalyzerDataItemList::drawItemText(Row& row, UIGr& gr)
{
    const std::vector<std::wstring> lines = itemLines(row.index);
    const int m = cellMargin(), u = unitLength(), step = lineStep();
    const QBrush black(Qt::black);
    const QBrush* brush = cellTextBrush ? cellTextBrush : &black;
    for (std::size_t i = 0; i < lines.size(); ++i)
        gr.drawTextAt(lines[i], float(4 * u + 2 * m), float(m + int(i) * step), cellFont, brush);
}

// Pass selectedIndex: index is only range-checked, while the item, the anchor and the repaint go
// by selectedIndex. Returns true once the editor has been run, whether or not anything was
// changed.
bool XARVideoAnalyzerDataItemList::editItem(int index)
{
    if (!analyzer || index < 0 || index >= analyzer->itemCount())
        return false;
    update();
    suspendHover(true);
    const float s = RES->scale();
    XARVideoAnalyzerDataEditDlg editor(this, analyzer->itemAt(selectedIndex), this);
    editor.popoverSize = QSize(int(MTVideoAnalyzerDataEditDlg::kWidth * s), int(90 * s));
    const int columns = std::max(1, columnCount);
    // The row's place as scrolled, so that the popover points at the visible cell. With one
    // column, index 2 lies two row heights below the body's top, less scrollOffset.
    const int left = bodyRect.left + (selectedIndex % columns) * int(cellWidth);
    const int top = bodyRect.top + (selectedIndex / columns) * rowHeight - scrollOffset;
    editor.setAnchor(UIPopoverDialog::kSideLeft, UIRect::fromXYWH(left, top, int(cellWidth), cellHeight), false);
    runEditor(editor);
    suspendHover(false);
    markRowDirty(selectedIndex);
    refreshRows();
    return true;
}

// Writes one field's text into the selected item. A missing item or an unknown key leaves the
// function altogether, without writeProperties and without a repaint.
void XARVideoAnalyzerDataItemList::onEditChanged(UIWidgetEdit*, const std::wstring& key, const std::wstring& text)
{
    if (!analyzer)
        return;
    {
        // The canvas draws the item's labels under its shape lock, the measuring thread reads
        // the limits under the analyser's.
        platform::ScopedLock canvasGuard(owner && owner->imageCtrl ? &owner->imageCtrl->shapesLock : nullptr);
        // Taken second, after the canvas lock. Code that needs both has to keep this order, or two
        // threads could each wait for the other's lock.
        const auto guard = analyzer->lockItems();
        auto* item = dynamic_cast<XARVideoAnalyzerItem*>(analyzer->itemAt(selectedIndex));
        if (!item)
            return;
        if (key == L"TITLE")
            item->title = text;
        else if (key == L"LOWER")
            item->lowerLimit = readThermalNumber(text);
        else if (key == L"UPPER")
            item->upperLimit = readThermalNumber(text);
        else
            return;
        item->writeProperties();
    }
    markRowDirty(selectedIndex);
    refreshRows();
}

// The item and the delegate are borrowed and have to outlive the dialog. The item may be null; the
// fields then start with default texts.
MTVideoAnalyzerDataEditDlg::MTVideoAnalyzerDataEditDlg(
    QWidget* anchor, MTVideoAnalyzerItem* editedItem, UIWidgetEditDelegate* delegate)
    : UIPopoverDialog(anchor)
    , item(editedItem)
    , editDelegate(delegate)
{
}

// Takes unscaled units. The arrow offsets are added without scaling, so they count as pixels
// already.
UIRect MTVideoAnalyzerDataEditDlg::fieldRect(int left, int top, int width) const
{
    const float s = RES->scale();
    return UIRect::fromXYWH(contentArrowLeft + int(left * s), contentArrowTop + int(top * s), int(width * s),
        int(kFieldHeight * s));
}

// All fields share one id, so the tag tells them apart; the keys used here are the ones
// onEditChanged compares with.
std::shared_ptr<UIWidgetEdit> MTVideoAnalyzerDataEditDlg::makeField(
    const std::wstring& key, const std::wstring& text, const UIRect& r)
{
    auto field = makeWidgetAt<UIWidgetEdit>(this, kFieldId, UIConstraint::fixed(r.left), UIConstraint::fixed(r.top),
        UIConstraint::fixed(r.width()), UIConstraint::fixed(r.height()), [&](const std::shared_ptr<UIWidgetEdit>& e) {
            e->style = kFieldStyle;
            e->editFont = editFont;
            e->backgroundColour = e->normalBackground = UIWidgetEdit::colorRef(0xE6, 0xE6, 0xE6);
            e->focusedBackground = UIWidgetEdit::colorRef(0xC8, 0xC8, 0xC8);
            e->tag = key;
        });
    field->setText(text);
    // Only now: setting the first text is no change of the item.
    field->delegate = editDelegate;
    addChild(field);
    return field;
}

int MTVideoAnalyzerDataEditDlg::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    setCornerRadius(int(16 * s));
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_POPOVER_BG");
    setFrameColors(RES->color("SUBDLG_POPOVER_BORDER_MAIN"), RES->color("SUBDLG_POPOVER_BORDER_SECONDARY"));
    labelFont = RES->font(kFontAlphabetBold, 10, kStyleRegular);
    // Has to be set before the first makeField, which copies this pointer into the field.
    editFont = RES->gdiFont(kFontToolTip, 16 * s, 600);
    std::wstring text;
    if (item)
        text = item->title;
    titleEdit = makeField(L"TITLE", text, fieldRect(kMargin, kFieldTop, kWidth - 2 * kMargin));
    return 0;
}

// Closing takes nothing back, since onEditChanged has written each change into the item already.
bool MTVideoAnalyzerDataEditDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    endOnEnterOrEscape(event);
    return UIPopoverDialog::PreTranslateMessage(target, event);
}

// Across, the text starts at the field's left edge. The border lies half a pixel outside the
// field, so the field does not cover it.
void MTVideoAnalyzerDataEditDlg::drawLabel(UIGr& gr, const std::wstring& text, const UIWidgetEdit& field, std::uint32_t argb)
{
    const UIRect r = field.nodeRect;
    const float band = float(kFieldTop) * RES->scale();
    const QBrush brush(QColor::fromRgba(argb));
    gr.drawText(text, QRectF(r.left, r.top - band, r.width(), band), kAlignStart, kAlignCenter, labelFont, &brush);
    const QPen border(QColor(0xC8, 0xC8, 0xC8), 1.0);
    gr.drawRoundRect(&border, QRectF(r.left - 0.5, r.top - 0.5, r.width() + 1, r.height() + 1), 0);
}

void MTVideoAnalyzerDataEditDlg::onDraw(UIGr& gr)
{
    UIPopoverDialog::onDraw(gr);
    if (titleEdit)
        drawLabel(gr, L"Title", *titleEdit, RES->color("SUBDLG_POPOVER_TEXT"));
}

int XARVideoAnalyzerDataEditDlg::OnCreate()
{
    if (MTVideoAnalyzerDataEditDlg::OnCreate() == -1)
        return -1;
    // Two fields share the width with three margins: (200 - 15) / 2 gives 92, so they start at 5
    // and 102. Their top is 58 and they end at 80, within the 90 units of height editItem gives
    // the popover.
    const int w = (kWidth - 3 * kMargin) / 2;
    const auto* xar = dynamic_cast<const XARVideoAnalyzerItem*>(item);
    const float lower = xar ? xar->lowerLimit : 0.0f, upper = xar ? xar->upperLimit : 0.0f;
    const int top = kFieldTop + kRowStep;
    lowerEdit = makeField(L"LOWER", formatString(L"%.2f", double(lower)), fieldRect(kMargin, top, w));
    upperEdit = makeField(L"UPPER", formatString(L"%.2f", double(upper)), fieldRect(w + 2 * kMargin, top, w));
    return 0;
}

void XARVideoAnalyzerDataEditDlg::onDraw(UIGr& gr)
{
    MTVideoAnalyzerDataEditDlg::onDraw(gr);
    if (lowerEdit)
        drawLabel(gr, L"Lower Limit(C)", *lowerEdit, 0xFF000000);
    if (upperEdit)
        drawLabel(gr, L"Upper Limit(C)", *upperEdit, 0xFF000000);
}
