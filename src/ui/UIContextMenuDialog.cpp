/*
 * Collects menu items, works out where each goes on a two-column grid, and turns the button items
 * into widgets when the window is created. Items have to be added before setAnchor, which sizes
 * the popover from the rows they take. OnCreate later runs the same placement again with the
 * popover's insets, so size and positions follow one rule. A click is matched back to its item by
 * widget pointer, and the item's id becomes the result before the dialog ends with OK. Image items
 * get no widget; onDraw paints them at the centres stored during creation.
 */
#include "ui/UIContextMenuDialog.h"

#include "ui/UIDialogGeometry.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QPainter>
#include <QPen>

namespace
{

std::unique_ptr<UIContextMenuItem> buttonItem(int layout, int style, std::int64_t id)
{
    auto item = std::make_unique<UIContextMenuItem>();
    item->kind = UIContextMenuItem::kButton;
    item->layout = layout;
    item->style = style;
    item->id = id;
    return item;
}

} // namespace

UIContextMenuDialog::UIContextMenuDialog(QWidget* anchor)
    : UIPopoverDialog(anchor)
{
}

UIContextMenuDialog::~UIContextMenuDialog() = default;

void UIContextMenuDialog::addRowButton(const std::wstring& text, const std::string& textKey, std::int64_t id)
{
    auto item = buttonItem(UIContextMenuItem::kRow, UIContextMenuItem::kText, id);
    item->text = text;
    item->textKey = textKey;
    items.push_back(std::move(item));
}

void UIContextMenuDialog::addGridButton(
    const std::wstring& text, const std::string& textKey, std::int64_t id, bool checked)
{
    auto item = buttonItem(UIContextMenuItem::kCell, UIContextMenuItem::kText, id);
    item->text = text;
    item->textKey = textKey;
    item->checked = checked;
    items.push_back(std::move(item));
}

void UIContextMenuDialog::addIconButton(const std::string& iconName, std::int64_t id)
{
    auto item = buttonItem(UIContextMenuItem::kCell, UIContextMenuItem::kIcon, id);
    item->iconName = iconName;
    items.push_back(std::move(item));
}

void UIContextMenuDialog::addImage(const std::string& imageName)
{
    auto item = std::make_unique<UIContextMenuItem>();
    item->kind = UIContextMenuItem::kImage;
    item->iconName = imageName;
    items.push_back(std::move(item));
}

// Runs the real placement and keeps only its row count, so the measured height follows the same
// rules as the buttons. Insets and scale do not affect the count, hence the neutral values.
int UIContextMenuDialog::rowCount(const std::vector<std::unique_ptr<UIContextMenuItem>>& list)
{
    int rows = 0;
    place(Metrics(), list, 0, 0, 1.0f, &rows);
    return rows;
}

// With the default metrics at scale 1, three rows give 29 + 2 * 70 + 4 + 10 = 183 by 2 * 10 + 2 *
// 4 + 3 * 22 = 94. The whole sum is scaled before it is truncated, so a fraction is lost once and
// not per term.
QSize UIContextMenuDialog::menuSize(const Metrics& m, int rows, float scale)
{
    return { static_cast<int>((m.edgeLeft + 2 * m.cellWidth + m.cellGap + m.edgeRight) * scale),
        static_cast<int>((2 * m.edgeTop + (rows - 1) * m.rowGap + rows * m.rowHeight) * scale) };
}

std::vector<UIContextMenuDialog::Placement> UIContextMenuDialog::place(const Metrics& m,
    const std::vector<std::unique_ptr<UIContextMenuItem>>& list, int insetLeft, int insetTop, float scale,
    int* rows)
{
    // Every button lies on a row band of its own: a row button after a single grid cell starts
    // the next row instead of covering the cell, and a last single cell takes its row.
    std::vector<Placement> out(list.size());
    std::vector<size_t> waitingImages; // images take the row of the next button
    int row = 0;
    int cell = 0;
    const int left = m.edgeLeft + insetLeft;
    // Centres the waiting images in the left margin, halfway down the row. Default metrics without
    // insets at scale 1 put an image of row 1 at x = 29 / 2 = 14 and y = 26 + 11 + 10 = 47.
    auto placeImages = [&](int atRow) {
        for (size_t i : waitingImages) {
            out[i].imageX = static_cast<int>((m.edgeLeft / 2 + insetLeft) * scale);
            out[i].imageY = static_cast<int>(
                (atRow * (m.rowHeight + m.rowGap) + m.rowHeight / 2 + m.edgeTop + insetTop) * scale);
        }
        waitingImages.clear();
    };
    for (size_t i = 0; i < list.size(); ++i) {
        const UIContextMenuItem& item = *list[i];
        Placement& p = out[i];
        if (item.kind != UIContextMenuItem::kButton) {
            waitingImages.push_back(i);
            continue;
        }
        // Closes the row of a lone cell. This has to come before placeImages, so that waiting
        // images land beside the row button and not beside the cell.
        if (item.layout == UIContextMenuItem::kRow && cell == 1) {
            ++row;
            cell = 0;
        }
        placeImages(row);
        p.y = insetTop + m.edgeTop + row * (m.rowHeight + m.rowGap);
        if (item.layout == UIContextMenuItem::kRow) {
            p.x = left;
            p.width = m.cellGap + 2 * m.cellWidth;
            ++row;
        } else {
            // By default the cells start at 29 and 103; the second ends at 173, the same right
            // edge as a row button of width 144.
            p.x = left + cell * (m.cellWidth + m.cellGap);
            p.width = m.cellWidth;
            cell = 1 - cell;
            if (cell == 0)
                ++row;
        }
    }
    placeImages(row);
    // A last lone cell leaves cell at 1 and so adds its row: one row button and three cells give 1
    // + 1 + 1 = 3.
    if (rows)
        *rows = row + cell;
    return out;
}

// Counts the items present now; one added later would still be placed by OnCreate, but the size
// would not include it. Metrics changed before this call are reset to the defaults.
void UIContextMenuDialog::setAnchor(int newSide, const UIRect& rect, bool withoutArrow)
{
    metrics = Metrics();
    popoverSize = menuSize(metrics, rowCount(items), RES->scale());
    UIPopoverDialog::setAnchor(newSide, rect, withoutArrow);
}

int UIContextMenuDialog::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    const float s = scale;
    setCornerRadius(static_cast<int>(36 * s));
    const std::uint32_t dark = RES->color("CONTEXT_MENU_BG_DARK");
    const std::uint32_t light = RES->color("CONTEXT_MENU_BG_LIGHT");
    if (frameStyle == UIDialogGeometry::kFrameLeft) {
        bodyFill.kind = UIFillStyle::kGradientX;
        bodyFill.brush = RES->gradientBrush(dark, light, 0);
    } else {
        bodyFill.kind = UIFillStyle::kGradientY;
        bodyFill.brush = RES->gradientBrush(dark, light, 1);
    }
    setFrameColors(0xFFD3D3D3, 0xFFA9A9A9);
    setDefaultButtonTextColors("TC_CHOICEDLG_BTN", "");

    // Buttons come back in unscaled units and are multiplied by s below, while image centres are
    // already pixels.
    const std::vector<Placement> placed = place(metrics, items, contentInsetLeft, contentInsetTop, s);
    for (size_t i = 0; i < items.size(); ++i) {
        UIContextMenuItem& item = *items[i];
        const Placement& p = placed[i];
        if (item.kind != UIContextMenuItem::kButton) {
            item.image = RES->scaledImage(item.iconName);
            item.imageX = p.imageX;
            item.imageY = p.imageY;
            continue;
        }
        auto button = makeWidgetAt<UIWidgetButton>(this, 0, UIConstraint::fixed(p.x * s),
            UIConstraint::fixed(p.y * s), UIConstraint::fixed(p.width * s),
            UIConstraint::fixed(metrics.rowHeight * s));
        if (item.style == UIContextMenuItem::kText)
            button->setTextStyle("FBOX_CHOICEDLG_BTN", item.text, item.textKey, RES->defaultFont());
        else if (item.style == UIContextMenuItem::kIcon)
            button->setIconStyle("FBOX_CHOICEDLG_BTN", item.iconName, 1.0f);
        else
            button->setIconTextStyle(
                "FBOX_CHOICEDLG_BTN", item.iconName, item.text, item.textKey, RES->defaultFont());
        if (item.checked)
            button->setSelected(true);
        addChild(button);
        // The shared pointer ties a later click to this item; image items keep a null one.
        item.button = button;
    }
    return 0;
}

// Drops the items and their shares of the buttons. The result is a separate member and stays
// readable after the modal run, but the items must be added again before another one.
void UIContextMenuDialog::OnDestroy()
{
    items.clear();
    UIPopoverDialog::OnDestroy();
}

// The null check matters beyond the call on the button: image items hold a null button, so a null
// argument would match the first of them. The result is stored before OnOK ends the dialog.
void UIContextMenuDialog::selectItem(UIWidgetButton* button)
{
    if (!button)
        return;
    button->resetMouseState();
    for (const auto& item : items) {
        if (item->button.get() == button) {
            result = item->id;
            OnOK();
            return;
        }
    }
}

void UIContextMenuDialog::onWidgetClicked(UIWidget* widget)
{
    for (const auto& item : items)
        if (item->button && item->button.get() == widget) {
            selectItem(item->button.get());
            return;
        }
}

void UIContextMenuDialog::onDraw(UIGr& gr)
{
    for (const auto& item : items)
        if (item->kind == UIContextMenuItem::kImage && item->image)
            gr.drawImageCentered(
                item->image, static_cast<float>(item->imageX), static_cast<float>(item->imageY));
}
