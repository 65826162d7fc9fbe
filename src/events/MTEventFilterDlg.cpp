/*
 * Lets the user edit a filter in a popover with a duration slider, an hour range slider and a list
 * of channels. Each click or slider move is written straight into the filter passed in, so OK has
 * nothing to collect and just closes. The channel table changes the filter's map itself and
 * reports to the dialog, which keeps the channel condition in step. runEventFilterPopover() hands
 * in the view's editFilter, leaving activeFilter untouched, and returns the dialog's result to its
 * caller.
 */
#include "events/MTEventFilterDlg.h"

#include "core/CFLanguage.h"
#include "events/MTEventToolDlg.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QEvent>

// ---- channel table

MTEventFilterChannelTable::MTEventFilterChannelTable(MTEventFilter* f, MTEventFilterChannelTableDelegate* d)
    : filter(f)
    , delegate(d)
{
    const float s = RES->scale();
    headerShown = false;
    cellHeight = cellBitmapHeight = static_cast<int>(22 * s);
    rowGap = 0;
    rowHeight = cellHeight;
    backgroundBrush = RES->brush("SUBDLG_POPOVER_BG");
    borderPen = RES->penByName("SUBDLG_POPOVER_TABLE_BORDER", 1.0f);
    auto setup = CSetupData::current();
    // m_keys and m_names are filled in step, so one row number serves both. Keys start from zero
    // while the label shows the id: id 1 has key 0 and a label starting "1) ".
    for (const auto& device : setup->channels) {
        m_keys.push_back(device->channelId - 1);
        m_names.push_back(std::to_wstring(device->channelId) + L") " + device->title);
    }
    itemCount = static_cast<int>(m_keys.size());
}

// Returns -1 for a row outside the list; onItemClicked() relies on that to ignore such clicks.
int MTEventFilterChannelTable::keyOfRow(int row) const
{
    return row >= 0 && row < static_cast<int>(m_keys.size()) ? m_keys[row] : -1;
}

void MTEventFilterChannelTable::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    const float s = RES->scale();
    UIGr gr(&row.bitmap);
    const float w = static_cast<float>(row.bitmap.width()), h = static_cast<float>(cellHeight);
    // Painted before the index check, so a row without a channel is still cleared. The half pixel
    // of overhang covers the edges.
    gr.fillRect(RES->brush("SUBDLG_POPOVER_BG"), QRectF(-0.5, -0.5, w + 1, h + 1));
    if (row.index < 0 || row.index >= static_cast<int>(m_names.size()))
        return;
    // The text ends where the tick begins: at scale 1 and width 200 it runs from 10 to 170, and
    // the icon starts at 170.
    gr.drawText(m_names[row.index], 10 * s, 0, w - 40 * s, h, kAlignStart, kAlignCenter, RES->font(1, 14, 0),
        RES->brush("SUBDLG_POPOVER_TEXT"));
    // Drawing may add an unchecked entry for a channel the filter does not know yet, the same
    // default that the record test uses.
    const bool checked = filter && filter->channels.try_emplace(keyOfRow(row.index), false).first->second;
    const QImage* icon = RES->tintedScaledImage(
        "ICON_OK", RES->color(checked ? "SUBDLG_POPOVER_TEXT" : "SUBDLG_POPOVER_TEXT_DIM"));
    if (icon && !icon->isNull())
        gr.drawImageRect(icon, QRectF(w - 30 * s, 2 * s, icon->width(), icon->height()));
}

void MTEventFilterChannelTable::drawHoverOverlay(UIGr& gr, const UIRect& cell, int, int)
{
    const float s = RES->scale();
    gr.drawLine(RES->color("SUBDLG_POPOVER_TABLE_MOUSEOVER"), cell.left + 10 * s, cell.bottom - 1,
        cell.right - 15 * s, cell.bottom - 1);
}

void MTEventFilterChannelTable::onItemClicked(int index, QPoint)
{
    const int key = keyOfRow(index);
    if (key < 0 || !filter)
        return;
    // A reference into the map, so the flip on the next line changes the filter itself. The row is
    // redrawn before the delegate hears of it.
    bool& entry = filter->channels.try_emplace(key, false).first->second;
    entry = !entry;
    refreshRow(index);
    if (delegate)
        delegate->channelCheckChanged();
}

// ---- popover

MTEventFilterDlg::MTEventFilterDlg(QWidget* anchor, MTEventFilter* f)
    : UIPopoverDialog(anchor)
    , filter(f)
{
    const float s = RES->scale();
    popoverSize = QSize(static_cast<int>(200 * s), static_cast<int>(295 * s));
}

// Releases the widgets in the reverse order of OnCreate(). The table and sliders hold a bare
// pointer to this dialog as their delegate, so they are let go while the dialog is still whole.
MTEventFilterDlg::~MTEventFilterDlg()
{
    okButton.reset();
    channelTable.reset();
    channelsCheck.reset();
    timeRangeSlider.reset();
    timeRangeCheck.reset();
    minDurationSlider.reset();
    minDurationCheck.reset();
}

// Takes its measures from the popover's content area, so that area must be known by then;
// OnCreate() makes the column after the base class's OnCreate(). The left inset of 5 and the width
// reduced by 10 leave equal side margins, scaled with the theme.
FilterPopoverColumn::FilterPopoverColumn(UIPopoverDialog& popover)
    : m_popover(popover)
{
    const float s = RES->scale();
    body = RES->color("SUBDLG_POPOVER_BG");
    text = RES->color("SUBDLG_POPOVER_TEXT");
    popover.setCornerRadius(static_cast<int>(36 * s));
    popover.bodyFill.kind = UIFillStyle::kSolid;
    popover.bodyFill.brush = RES->brush("SUBDLG_POPOVER_BG");
    popover.setFrameColors(RES->color("SUBDLG_POPOVER_BORDER_MAIN"), RES->color("SUBDLG_POPOVER_BORDER_SECONDARY"));
    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");
    font = RES->font(1, 14, 0);
    left = popover.contentArrowLeft + static_cast<int>(5 * s);
    top = popover.contentArrowTop + static_cast<int>(20 * s);
    width = popover.contentSize.width() - static_cast<int>(10 * s);
    bottom = popover.contentArrowTop + popover.contentSize.height() - static_cast<int>(10 * s);
    gap = static_cast<int>(5 * s);
    line = static_cast<int>(20 * s);
}

std::shared_ptr<UIWidgetButtonCheckbox> FilterPopoverColumn::check(const std::string& key, bool on, std::uint32_t spare)
{
    auto box = std::make_shared<UIWidgetButtonCheckbox>();
    box->setCheckboxStyleByKey(body, text, spare, font, key);
    place(box, line);
    showChecked(*box, on);
    return box;
}

// The knob values are left for the caller to set; only a range slider uses the second one.
std::shared_ptr<UIWidgetSlider> FilterPopoverColumn::slider(UIWidgetSliderDelegate* delegate, float maximum, float tick, bool range)
{
    auto sl = std::make_shared<UIWidgetSlider>();
    sl->setColors(text, RES->color("SUBDLG_POPOVER_TEXT_SUB"), 0xFF00008B, 0xFF0000FF);
    sl->minimum = 0;
    sl->maximum = maximum;
    sl->step = 1;
    sl->threshold = tick;
    sl->rangeMode = range;
    sl->delegate = delegate;
    place(sl, line);
    return sl;
}

std::shared_ptr<UIWidgetButton> FilterPopoverColumn::okButton()
{
    auto ok = std::make_shared<UIWidgetButton>();
    ok->setTextStyle("FBOX_SUBDLG_BTN", CFLanguage::instance().textByKey("Ok"), "", font);
    place(ok, line);
    return ok;
}

// Sets the box's own flag and its toggled look together, so that a change made by code shows the
// same as a click.
void showChecked(UIWidgetButtonCheckbox& box, bool on)
{
    box.ticked = on;
    box.setToggled(on ? 1 : 0);
    box.update();
}

int MTEventFilterDlg::OnCreate()
{
    // When the base class fails, no widgets are made and -1 is passed on.
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    FilterPopoverColumn column(*this);
    const std::uint32_t sub = RES->color("SUBDLG_POPOVER_TEXT_SUB");
    // The filter is read without a null check from here on, so the dialog needs a real one.
    minDurationCheck = column.check("EventFilterMinumumDuration", filter->useMinDuration, sub);
    minDurationSlider = column.slider(this, 20, 10, false);
    minDurationSlider->values[0] = static_cast<float>(filter->minDurationSec);
    timeRangeCheck = column.check("EventFilterTimeRange", filter->useTimeRange, sub);
    timeRangeSlider = column.slider(this, 24, 12, true);
    timeRangeSlider->values[0] = static_cast<float>(filter->startHour);
    timeRangeSlider->values[1] = static_cast<float>(filter->endHour);
    channelsCheck = column.check("EventFilterChannels", filter->useChannels, sub);
    channelTable = column.place(std::make_shared<MTEventFilterChannelTable>(filter, this), column.rest());
    okButton = column.okButton();
    return 0;
}

// Copies ticked as it stands, which relies on the box having changed it before this call. Widgets
// not made here go to the base class.
void MTEventFilterDlg::onWidgetClicked(UIWidget* widget)
{
    if (widget == minDurationCheck.get())
        filter->useMinDuration = minDurationCheck->ticked;
    else if (widget == timeRangeCheck.get())
        filter->useTimeRange = timeRangeCheck->ticked;
    else if (widget == channelsCheck.get())
        filter->useChannels = channelsCheck->ticked;
    else if (widget == okButton.get())
        OnOK();
    else
        UIPopoverDialog::onWidgetClicked(widget);
}

// Moving a slider also turns its condition on, so the user need not tick the box. Fractions are
// cut off: 7.9 becomes 7.
void MTEventFilterDlg::onSliderChanged(UIWidgetSlider* slider, int knob, float value)
{
    if (slider == minDurationSlider.get()) {
        filter->minDurationSec = static_cast<int>(value);
        if (!filter->useMinDuration) {
            filter->useMinDuration = true;
            showChecked(*minDurationCheck, true);
        }
    } else if (slider == timeRangeSlider.get()) {
        (knob == 0 ? filter->startHour : filter->endHour) = static_cast<int>(value);
        if (!filter->useTimeRange) {
            filter->useTimeRange = true;
            showChecked(*timeRangeCheck, true);
        }
    }
}

// Ticking a channel while the condition is off turns it on; unticking the last one turns it off,
// since with no channel checked the condition would reject each record. The count covers the
// filter's whole map, including channels that have no row in the table.
void MTEventFilterDlg::channelCheckChanged()
{
    int checked = 0;
    for (const auto& [key, on] : filter->channels)
        checked += on ? 1 : 0;
    const bool before = filter->useChannels;
    if (!before && checked >= 1)
        filter->useChannels = true;
    else if (before && checked == 0)
        filter->useChannels = false;
    if (before != filter->useChannels)
        showChecked(*channelsCheck, filter->useChannels);
}

bool MTEventFilterDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    // Ends a slider's drag on a release over another widget too. The event still goes on to the
    // base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        for (auto* sl : { minDurationSlider.get(), timeRangeSlider.get() }) {
            if (sl && sl->dragging) {
                sl->dragging = false;
                sl->pressedKnob = -1;
                sl->releaseCapture();
                sl->update();
            }
        }
    }
    return UIPopoverDialog::PreTranslateMessage(target, event);
}

int runEventFilterPopover(MTEventToolDlg& window)
{
    // Without a table or button there is nothing to edit or attach to, so the caller sees a
    // cancel.
    if (!window.table || !window.filterButton)
        return UIDialog::kIdCancel;
    MTEventFilterDlg popover(window.filterButton.get(), &window.table->filterView.editFilter);
    popover.setAnchor(UIPopoverDialog::kSideBelow,
        UIRect::fromXYWH(0, 0, window.filterButton->width(), window.filterButton->height()), false);
    // Blocks until the popover closes, so the local dialog outlives its use of the filter.
    return popover.DoModal();
}
