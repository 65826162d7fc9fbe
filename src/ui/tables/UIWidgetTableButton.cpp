/*
 * Holds the buttons of a table's two bars, lays them out, paints them and turns a point into a
 * button id. An id is the bar's base plus the button's position, so the table can keep one hovered
 * and one pressed id for both bars. Changes to the buttons only set layoutDirty; the next draw of
 * a visible bar computes the rectangles, and until then hit tests use those of the last layout.
 * The bottom panel arranges its buttons by kind, while the top bar lines them up from its right
 * end.
 */
#include "ui/tables/UIWidgetTableButton.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <strings.h>

// Returns 0 for normal, 1 for hovered and 2 for pressed. A pressed button looks normal again once
// the pointer leaves it, because the hovered id is tested first.
int UIWidgetTableButton::stateFor(int id, int hoveredId, int pressedId)
{
    if (hoveredId != id)
        return 0;
    return pressedId == hoveredId ? 2 : 1;
}

UIWidgetTableButton::UIWidgetTableButton(int baseIdValue)
    : baseId(baseIdValue)
{
}

UIWidgetTableButton::~UIWidgetTableButton() = default;

// The stored index must equal the position in the list, since ids are built from it and itemById
// looks it up that way. Each item has its own allocation, so the returned reference survives later
// additions and ends with removeAllItems. Duplicate keys aren't refused.
UIWidgetTableButton::Item& UIWidgetTableButton::addItem(
    const std::string& itemKey, const std::wstring& title, const std::string& iconName)
{
    auto item = std::make_unique<Item>();
    item->key = itemKey;
    item->title = title;
    item->index = static_cast<int>(items.size());
    if (!iconName.empty())
        item->icon = RES->tintedScaledImage(iconName, 0xFFFFFFFF);
    items.push_back(std::move(item));
    layoutDirty = true;
    return *items.back();
}

// Ignores the case of the key and returns the first match, so a later item with the same key can't
// be reached this way.
UIWidgetTableButton::Item* UIWidgetTableButton::findItem(const std::string& itemKey)
{
    for (auto& item : items)
        if (strcasecmp(item->key.c_str(), itemKey.c_str()) == 0)
            return item.get();
    return nullptr;
}

void UIWidgetTableButton::setItemIcon(const std::string& itemKey, const std::string& iconName)
{
    if (Item* item = findItem(itemKey)) {
        // An empty name takes the icon away. The layout is redone because the top bar derives a
        // button's width from its icon.
        item->icon = iconName.empty() ? nullptr : RES->tintedScaledImage(iconName, 0xFFFFFFFF);
        layoutDirty = true;
    }
}

void UIWidgetTableButton::removeAllItems()
{
    items.clear();
    layoutDirty = true;
}

int UIWidgetTableButton::hitTest(QPoint p) const
{
    if (!visible)
        return -1;
    for (const auto& item : items)
        if (item->rect.contains(p))
            return baseId + item->index;
    return -1;
}

// Gives null for an id of the other bar or one past the end: with a base of 11000 and three
// buttons, 11002 finds the last and 11003 finds nothing.
const UIWidgetTableButton::Item* UIWidgetTableButton::itemById(int id) const
{
    const int index = id - baseId;
    if (index < 0 || index >= static_cast<int>(items.size()))
        return nullptr;
    return items[index].get();
}

// ---- bottom panel

UIWidgetTableButtonPanel::UIWidgetTableButtonPanel()
    : UIWidgetTableButton(kPanelBaseId)
{
    visible = false;
}

// Height the list must add to its content so that its end can scroll clear of the panel. It uses
// the bar rectangle of the last layout; a hidden panel adds nothing.
int UIWidgetTableButtonPanel::contentExtra() const
{
    if (!visible)
        return 0;
    const int height = barRect.height();
    return (kind == kRowLeft || kind == kRowRight) ? height : height + 20;
}

void UIWidgetTableButtonPanel::layout(UIGr& gr)
{
    layoutForWidth(gr.width());
}

void UIWidgetTableButtonPanel::layoutForWidth(int surfaceWidth)
{
    const float s = scale;
    const int m = static_cast<int>(10 * s);
    const float g = 5 * s;
    const float side = 24 * s;
    const float pitch = side + g;
    layoutDirty = false;
    // Cleared first, so a kind that places no buttons leaves no clickable rectangles from an
    // earlier one.
    for (auto& item : items)
        item->rect = {};
    switch (kind) {
    case kGrid: {
        // The bar grows upwards from its bottom margin. At scale 1, two rows give 2 * 29 - 5 + 10
        // = 63 pixels: two buttons of 24 and three gaps of 5.
        barRect = { m, area.bottom - static_cast<int>(rows * pitch - g) - 2 * m, area.right - m,
            area.bottom - m };
        // A grid without columns has no cells to put buttons in.
        if (columns <= 0)
            return;
        // The columns share what is left after the margins and one gap more than there are
        // columns. At scale 1, an area from 0 to 320 with 3 columns gives (320 - 20 - 20) / 3,
        // about 93.3 pixels each.
        const float w = (area.right - 2 * m - area.left - (columns + 1) * g) / columns;
        for (auto& item : items) {
            const int i = item->index;
            const int left = static_cast<int>((i % columns) * (w + g) + g) + barRect.left;
            const int top = static_cast<int>((i / columns) * pitch + g) + barRect.top;
            item->rect = UIRect::fromXYWH(left, top, static_cast<int>(w), static_cast<int>(side));
        }
        break;
    }
    case kMessage:
        barRect = { m, area.bottom - 2 * m - static_cast<int>(12 * s), area.right - m, area.bottom - m };
        break;
    case kRowLeft:
    case kRowRight: {
        // Only the height matters here, for contentExtra; no bar is painted behind these rows.
        barRect = { 0, 0, 0, static_cast<int>(pitch + g) };
        // The right-hand row ends one gap before the edge: at scale 1, two buttons on a surface
        // 300 wide start at 242 and 271, and the second ends at 295.
        const float x0 = kind == kRowLeft ? g : surfaceWidth - items.size() * pitch;
        const int top = static_cast<int>(area.bottom - pitch);
        for (auto& item : items) {
            const int left = static_cast<int>(item->index * pitch + x0);
            item->rect = UIRect::fromXYWH(left, top, static_cast<int>(side), static_cast<int>(side));
        }
        break;
    }
    default:
        barRect = { 0, 0, 0, static_cast<int>(pitch + g) };
        break;
    }
}

void UIWidgetTableButtonPanel::draw(UIGr& gr, int hoveredId, int pressedId)
{
    if (!visible)
        return;
    font = RES->font(kFontButtonTitle, 12, kStyleBold);
    if (layoutDirty)
        layout(gr);
    const QRectF bar(barRect.left, barRect.top, barRect.width(), barRect.height());
    // A message replaces the buttons: only its box and text are painted.
    if (kind == kMessage) {
        const QBrush fill(QColor::fromRgba(0xE6FFFFFF));
        const QPen outline(QColor::fromRgba(0xC8C8C8C8), 1.0);
        gr.paintRoundRect(&fill, &outline, bar, 10);
        const QBrush black(QColor::fromRgba(0xFF000000));
        gr.drawTextCentered(message, bar, RES->font(kFontBody, 12, kStyleRegular), &black);
        return;
    }
    if (kind == kGrid) {
        const QBrush fill(QColor::fromRgba(0x64646464));
        const QPen outline(QColor::fromRgba(0x96646464), 1.0);
        gr.paintRoundRect(&fill, &outline, bar, 10);
    }
    for (const auto& item : items)
        drawButton(gr, *item, stateFor(kPanelBaseId + item->index, hoveredId, pressedId));
}

void UIWidgetTableButtonPanel::drawButton(UIGr& gr, const Item& item, int state)
{
    static constexpr std::uint32_t kOutline[3] = { 0xFF646464, 0xFFFF9600, 0xFF643C19 };
    static constexpr std::uint32_t kFill[3] = { 0xC8646464, 0xC8C87832, 0xC8643C19 };
    // Keeps the state within the two colour tables.
    const int st = std::clamp(state, 0, 2);
    const QRectF r(item.rect.left, item.rect.top, item.rect.width(), item.rect.height());
    const QBrush fill(QColor::fromRgba(kFill[st]));
    const QPen outline(QColor::fromRgba(kOutline[st]), 1.0);
    gr.paintRoundRect(&fill, &outline, r, 5);
    if (item.icon)
        gr.drawImageCentered(item.icon, r.center().x(), r.center().y());
    // The title is painted after the icon around the same centre. Only styles 0 and 1, white and
    // red, show one.
    if (!item.title.empty() && (item.style == 0 || item.style == 1)) {
        const QBrush text(QColor::fromRgba(item.style == 0 ? 0xFFFFFFFF : 0xFFFF0000));
        gr.drawTextCentered(item.title, r, font, &text);
    }
}

// ---- top bar

UIWidgetTableButtonTop::UIWidgetTableButtonTop()
    : UIWidgetTableButton(kTopBaseId)
{
}

void UIWidgetTableButtonTop::layout(UIGr& gr)
{
    layoutDirty = false;
    const float h = static_cast<float>(barRect.height());
    const float ih = 0.7f * h;
    const float y = barRect.top + (h - ih) / 2;
    float x = static_cast<float>(barRect.right);
    // Goes from the last item to the first while x moves left, so the items still read from left
    // to right in the order they were added.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        Item& item = **it;
        float w = item.icon ? static_cast<float>(item.icon->width()) : 0.0f;
        if (!item.title.empty())
            w += static_cast<float>(gr.measureText(item.title, font).width()) + 0.1f * h;
        if (!item.icon && item.title.empty())
            w = 0.2f * h;
        // Placed by the width it is drawn with, so a narrow one keeps its gap to the edge.
        w = std::max(ih, w);
        // With a bar height of 40 and a right edge at 300, a button holding only an icon 20 wide
        // is raised to 28, the button height, and starts at 300 - 6 - 28 = 266.
        x = x - 0.15f * h - w;
        item.rect = { static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w), static_cast<int>(y + ih) };
    }
}

void UIWidgetTableButtonTop::draw(UIGr& gr, int hoveredId, int pressedId)
{
    if (!visible)
        return;
    // Has to come before the layout, which measures titles with this font. Its size follows the
    // bar's height, so it waits until the bar has one.
    if (!font && barRect.height() > 0)
        font = RES->fontUnscaled(kFontButtonTitle, 0.4f * barRect.height(), kStyleRegular);
    if (layoutDirty)
        layout(gr);
    for (const auto& item : items)
        drawButton(gr, *item, stateFor(kTopBaseId + item->index, hoveredId, pressedId));
}

std::uint32_t UIWidgetTableButtonTop::fillColor(const Item& item, int state)
{
    static constexpr std::uint32_t kStyles[3][3] = {
        { 0xFF455D87, 0xFF759EE6, 0xFF232E43 },
        { 0xFF640000, 0xFFFF0000, 0xFFE60000 },
        { 0, 0, 0 },
    };
    static constexpr std::uint32_t kOther[3] = { 0xFFFF9600, 0xFFFF9687, 0xFFFF6400 };
    const int st = std::clamp(state, 0, 2);
    // Style 2 takes its three colours from the item itself; a style outside 0 to 2 gets the orange
    // set.
    switch (item.style) {
    case 0:
    case 1:
        return kStyles[item.style][st];
    case 2:
        return st == 0 ? item.colorNormal : st == 1 ? item.colorRollover : item.colorDown;
    default:
        return kOther[st];
    }
}

void UIWidgetTableButtonTop::drawButton(UIGr& gr, const Item& item, int state)
{
    const QRectF r(item.rect.left, item.rect.top, item.rect.width(), item.rect.height());
    const QBrush fill(QColor::fromRgba(fillColor(item, state)));
    gr.fillRoundRectBrush(&fill, r, 5 * scale);
    const float p = 0.1f * barRect.height();
    const QBrush white(QColor::fromRgba(0xFFFFFFFF));
    if (item.icon && item.title.empty()) {
        gr.drawImageCentered(item.icon, r.center().x(), r.center().y());
    } else if (!item.icon && !item.title.empty()) {
        gr.drawText(item.title, QRectF(r.left() + p, r.top(), r.width() - 2 * p, r.height()), kAlignCenter,
            kAlignCenter, font, &white);
    } else if (item.icon) {
        // With both present, the icon sits against the left edge and the title starts where the
        // icon ends.
        const float iw = static_cast<float>(item.icon->width());
        gr.drawImageCentered(item.icon, r.left() + iw / 2, r.center().y());
        gr.drawText(item.title, QRectF(r.left() + iw, r.top(), r.width(), r.height()), kAlignStart,
            kAlignCenter, font, &white);
    }
}
