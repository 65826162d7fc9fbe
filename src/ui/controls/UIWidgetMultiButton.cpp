/*
 * Draws a row or stack of equal segments and turns mouse input into a selection. Painting and hit
 * testing share itemWidth and itemHeight, so these are recomputed whenever an item is added or the
 * widget gets a new size. A move sets hoverIndex, a press copies it to pressIndex, and a release
 * on the same segment sets selectedIndex and then calls the delegate. Colours and corner radius
 * are read when the window is made, so painting needs that to have happened. While the selected
 * flag is set, the bar looks disabled and ignores clicks.
 */
#include "ui/controls/UIWidgetMultiButton.h"

#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QPen>

namespace
{

// The theme names of the bar's colours, in the order of UIWidgetMultiButton::Colour.
const char* const kMultiButtonThemeKeys[] = { "MBTN_NM_BG", "MBTN_RO_BG", "MBTN_ON_BG", "MBTN_NM_ICON",
    "MBTN_RO_ICON", "MBTN_ON_ICON", "MBTN_DISABLED" };

} // namespace

UIWidgetMultiButton::UIWidgetMultiButton()
{
    // Qt sends moves without a held button only when tracking is on, and both the hover colour and
    // the press, which copies hoverIndex, depend on those moves.
    setMouseTracking(true);
}

// The three tints are looked up once, here, with the theme colours of the moment. Without an icon
// name the pointers stay null, which makes the drawing code show the caption instead.
void UIWidgetMultiButton::addItem(
    const std::wstring& key, const std::wstring& caption, const std::string& icon)
{
    Item item;
    item.key = key;
    item.caption = caption;
    if (!icon.empty()) {
        item.normalIcon = RES->tintedScaledImage(icon, RES->color("MBTN_NM_ICON"), 0);
        item.rolloverIcon = RES->tintedScaledImage(icon, RES->color("MBTN_RO_ICON"), 0);
        item.onIcon = RES->tintedScaledImage(icon, RES->color("MBTN_ON_ICON"), 0);
    }
    items.push_back(std::move(item));
    // One more item narrows all the segments, so the sizes must be renewed before the next paint
    // or hit test.
    updateItemSize();
}

void UIWidgetMultiButton::selectItem(const std::wstring& key)
{
    // Hover is cleared too, so a press does nothing until the next mouse move finds a segment
    // again.
    selectedIndex = hoverIndex = -1;
    for (int i = 0; i < int(items.size()); ++i)
        if (items[std::size_t(i)].key == key)
            selectedIndex = i;
    update();
}

void UIWidgetMultiButton::updateItemSize()
{
    // An empty bar counts as one segment, which avoids a division by zero; isItem still rejects
    // its index 0.
    const float n = items.empty() ? 1.0f : float(items.size());
    itemWidth = float(nodeWidth) / n;
    itemHeight = float(nodeHeight) / n;
}

// Divides the coordinate along the bar by the segment size and truncates. With three items in 300
// pixels, x = 250 gives 2, while x = 300 gives 3, which isItem turns into -1.
int UIWidgetMultiButton::itemAt(QPoint p) const
{
    int index = -1;
    if (orientation == 0 && itemWidth > 0)
        index = int(float(p.x()) / itemWidth);
    else if (orientation == 1 && itemHeight > 0)
        index = int(float(p.y()) / itemHeight);
    return isItem(index) ? index : -1;
}

// Rounds just the corners that lie on the bar's outer ends, so a filled segment follows the
// outline there and meets its neighbours with straight edges.
std::array<float, 4> UIWidgetMultiButton::segmentRadii(int o, int index, int count, float R)
{
    const bool first = index == 0, last = index == count - 1;
    if (o == 0) {
        if (first)
            return { R, 0, 0, R };
        if (last)
            return { 0, R, R, 0 };
    } else {
        if (first)
            return { R, R, 0, 0 };
        if (last)
            return { 0, 0, R, R };
    }
    return { 0, 0, 0, 0 };
}

// Shifts the icons of the end segments towards the middle of the bar. Three segments of 100 pixels
// get their icons centred at 60, 150 and 240.
float UIWidgetMultiButton::iconFraction(int index, int count)
{
    if (index == count - 1)
        return 0.4f;
    return index == 0 ? 0.6f : 0.5f;
}

void UIWidgetMultiButton::takeFont()
{
    // Without a height the font stays null, and applyRect tries again once the layout has given
    // one.
    if (nodeHeight > 0)
        font = RES->font(kFontButtonTitle, float(nodeHeight) * 0.5f, kStyleBold);
}

void UIWidgetMultiButton::onWindowCreated()
{
    hoverIndex = pressIndex = -1;
    // The index serves both arrays, so a new Colour value needs its theme key at the same position
    // in the list.
    for (int i = 0; i < kColourCount; ++i)
        colours[i] = RES->color(kMultiButtonThemeKeys[i]);
    cornerRadius = 10 * RES->scale();
    nodeWidth = QWidget::width();
    nodeHeight = QWidget::height();
    takeFont();
    updateItemSize();
}

void UIWidgetMultiButton::applyRect()
{
    // The base class goes first because the segment sizes below are taken from the node size.
    UIWidget::applyRect();
    // Segments follow the size the layout gives, not only the size at creation.
    if (!font)
        takeFont();
    updateItemSize();
}

void UIWidgetMultiButton::draw(UIGr& gr, const UIRect& client)
{
    if (backdrop)
        backdrop->fillPart(gr, rootRect, nodeRect);
    drawBar(gr, client);
}

void UIWidgetMultiButton::drawIntoDialog(UIGr& gr)
{
    // Paints at the bar's place in the dialog, nodeRect, and leaves the background alone.
    drawBar(gr, nodeRect);
}

void UIWidgetMultiButton::drawBar(UIGr& gr, const UIRect& r)
{
    if (orientation == 0)
        drawHorizontal(gr, r);
    else
        drawVertical(gr, r);
}

// Paints in layers: segment fills, then the outline and dividers over their edges, then icons or
// captions, and last the disabled colour over everything.
void UIWidgetMultiButton::drawHorizontal(UIGr& gr, const UIRect& r)
{
    const int n = int(items.size());
    // One pixel less than the height keeps the bottom line of the 1-pixel outline inside the
    // widget.
    const float R = cornerRadius, H = float(r.height() - 1), top = float(r.top);
    const auto segment = [&](int i) { return QRectF(r.left + i * itemWidth, top, itemWidth, H); };
    const auto fill = [&](int i, std::uint32_t colour) {
        const auto radii = segmentRadii(0, i, n, R);
        gr.fillRoundRectCorners(
            RES->brushForArgb(colour), segment(i), radii[0], radii[1], radii[2], radii[3]);
    };
    if (isItem(selectedIndex))
        fill(selectedIndex, colours[kOnBg]);
    // The selected segment keeps its own colour under the pointer, and a disabled bar shows no
    // hover fill.
    if (isItem(hoverIndex) && hoverIndex != selectedIndex && !selected)
        fill(hoverIndex, colours[kRolloverBg]);
    const QPen* pen = RES->pen(colours[kNormalIcon], 1.0f);
    const QRectF whole(r.left, top, float(nodeWidth - 1), H);
    gr.drawRoundRect(pen, whole, R);
    for (int i = 0; i < n; ++i) {
        const Item& item = items[std::size_t(i)];
        const QRectF s = segment(i);
        // Each segment but the first draws the divider on its left, giving n - 1 lines for n
        // items.
        if (i > 0) {
            QPainterPath line;
            line.moveTo(s.left(), top);
            line.lineTo(s.left(), top + H);
            gr.strokePath(line, *pen);
        }
        if (item.normalIcon) {
            const QImage* icon = i == selectedIndex ? item.onIcon
                : i == hoverIndex                   ? item.rolloverIcon
                                                    : item.normalIcon;
            gr.drawImageCentered(icon, float(s.left() + iconFraction(i, n) * itemWidth), top + H * 0.5f);
        } else {
            const std::uint32_t colour = i == selectedIndex ? colours[kOnIcon]
                : i == hoverIndex                           ? colours[kRolloverIcon]
                                                            : colours[kNormalIcon];
            gr.drawTextCentered(item.caption, s, font, RES->brushForArgb(colour));
        }
    }
    if (selected)
        gr.fillRoundRectCorners(RES->brushForArgb(colours[kDisabled]), whole, R, R, R, R);
}

// Unlike the horizontal bar, this one shows the disabled state by swapping the base colour: a
// serves the selected fill, the outline, the dividers and the unselected captions, and no layer is
// laid on top.
void UIWidgetMultiButton::drawVertical(UIGr& gr, const UIRect& r)
{
    const int n = int(items.size());
    const float R = cornerRadius, W = float(r.width() - 1), left = float(r.left);
    const std::uint32_t a = selected ? colours[kDisabled] : colours[kNormalBg];
    const auto segment = [&](int i) { return QRectF(left, r.top + i * itemHeight, W, itemHeight); };
    const auto fill = [&](int i, std::uint32_t colour) {
        const auto radii = segmentRadii(1, i, n, R);
        gr.fillRoundRectCorners(
            RES->brushForArgb(colour), segment(i), radii[0], radii[1], radii[2], radii[3]);
    };
    if (isItem(selectedIndex))
        fill(selectedIndex, a);
    if (isItem(hoverIndex) && hoverIndex != selectedIndex && !selected)
        fill(hoverIndex, colours[kRolloverBg]);
    const QPen* pen = RES->pen(a, 1.0f);
    gr.drawRoundRect(pen, QRectF(left, r.top, W, float(nodeHeight - 1)), R);
    for (int i = 0; i < n; ++i) {
        const Item& item = items[std::size_t(i)];
        const QRectF s = segment(i);
        if (i > 0) {
            QPainterPath line;
            line.moveTo(left, s.top());
            line.lineTo(left + W, s.top());
            gr.strokePath(line, *pen);
        }
        // W is the width less one, so the extra half pixel restores the true centre: for a width
        // of 40, 19.5 + 0.5 = 20. The selected caption takes another colour than a, since its
        // segment is filled with a.
        if (item.normalIcon)
            gr.drawImageCentered(i == selectedIndex ? item.onIcon : item.normalIcon, left + W * 0.5f + 0.5f,
                float(s.top() + itemHeight * 0.5f));
        else
            gr.drawTextCentered(
                item.caption, s, font, RES->brushForArgb(i == selectedIndex ? colours[kRolloverBg] : a));
    }
}

void UIWidgetMultiButton::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (rect().contains(p)) {
        // With capture, moves keep arriving when the pointer is outside the widget; the branch
        // below needs one such move to clear the hover.
        setCapture();
        const int index = itemAt(p);
        if (index != hoverIndex) {
            hoverIndex = index;
            update();
        }
    } else {
        releaseCapture();
        // Leaving also forgets the press, so coming back and releasing over the same segment is no
        // click.
        hoverIndex = pressIndex = -1;
        update();
    }
}

void UIWidgetMultiButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The segment comes from the last move, not from this event's position.
    pressIndex = hoverIndex;
    update();
}

void UIWidgetMultiButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int index = pressIndex;
    // A click needs press and release on the same segment; a release without a press has index -1
    // and fails isItem.
    const bool click = isItem(index) && index == hoverIndex && !selected;
    if (click)
        selectedIndex = index;
    pressIndex = -1;
    update();
    // Last: the delegate may end the dialog or drop the bar.
    if (click && delegate)
        delegate->onItemClicked(this, &items[std::size_t(index)], index);
}
