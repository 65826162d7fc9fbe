/*
 * Edits the current session's result filter in place: the check boxes, the slider and the region
 * rows write straight into the session and mark it modified, and the dialog holds no pending
 * values. Undoing is therefore left to runSearchFilterPopover, which works round DoModal with the
 * store's backup. Handlers fetch the session anew through session() and leave the filter alone
 * when there is none. Moving the slider or ticking a region can also switch the matching check
 * box, so that the boxes and the session's flags agree.
 */
#include "events/MTEventSearchFilterDlg.h"

#include "events/MTEventFilterDlg.h"

#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "events/MTEventSearchSession.h"
#include "events/MTEventSearchSessionStore.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/UIWidgetButton.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QEvent>
#include <QPen>


MTEventSearchFilterDlg::MTEventSearchFilterDlg(QWidget* anchor, MTEventSearchSessionStore* store)
    : UIPopoverDialog(anchor)
    , m_store(store)
{
    // The size follows the theme scale with the fraction cut off: at a scale of 1.5 the 200 by 245
    // layout becomes 300 by 367 pixels.
    const float s = RES->scale();
    popoverSize = QSize(static_cast<int>(200 * s), static_cast<int>(245 * s));
}

MTEventSearchFilterDlg::~MTEventSearchFilterDlg()
{
    // The widgets are released in the reverse of the order OnCreate made them, while this object,
    // the table's delegate, is still whole.
    okButton.reset();
    roiTable.reset();
    roiCheck.reset();
    minDurationSlider.reset();
    minDurationCheck.reset();
}

std::shared_ptr<MTEventSearchSession> MTEventSearchFilterDlg::session() const
{
    // The store given at construction wins; without one the program's current store is asked on
    // each call, so a replaced store is picked up. Callers must test the result for null.
    auto* sessions = m_store ? m_store : MTEventSearchSessionStore::current();
    return sessions ? sessions->currentSession() : nullptr;
}

int MTEventSearchFilterDlg::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    FilterPopoverColumn column(*this);
    const float s = RES->scale();
    textColor = column.text;
    dimColor = RES->color("SUBDLG_POPOVER_TEXT_DIM");
    const auto current = session();
    minDurationCheck = column.check("EventFilterMinumumDuration", current && current->useMinDuration, dimColor);
    minDurationSlider = column.slider(this, 20, 10, false);
    minDurationSlider->values[0] = current ? static_cast<float>(current->minDuration.load()) : -1.0f;
    roiCheck = column.check("ROIs", current && current->useChosenRegions, dimColor);
    roiTable = std::make_shared<UIWidgetQuickTable>();
    roiTable->headerShown = false;
    // All three heights are equal and the gap is zero, so rows lie flush: at a scale of 1.5 each
    // is 37 pixels high (37.5 cut).
    roiTable->cellHeight = roiTable->cellBitmapHeight = roiTable->rowHeight = static_cast<int>(25 * s);
    roiTable->rowGap = 0;
    roiTable->backgroundBrush = RES->brush("SUBDLG_POPOVER_BG");
    column.place(roiTable, column.rest());
    roiTable->setDelegate(this);
    okButton = column.okButton();
    return 0;
}

void MTEventSearchFilterDlg::onWidgetClicked(UIWidget* widget)
{
    // The two check box branches need a session. Without one such a click goes on to the base
    // class, while Ok still applies and closes.
    const auto current = session();
    if (current && widget == minDurationCheck.get()) {
        current->useMinDuration = minDurationCheck->ticked;
        current->modified = true;
    } else if (current && widget == roiCheck.get()) {
        current->useChosenRegions = roiCheck->ticked;
        current->modified = true;
    } else if (widget == okButton.get()) {
        // Save, apply, then close. An unmodified session is not written, but the filter is applied
        // all the same.
        if (current && current->modified)
            current->save();
        if (auto* sessions = m_store ? m_store : MTEventSearchSessionStore::current())
            sessions->applySearchFilter();
        OnOK();
    } else {
        UIPopoverDialog::onWidgetClicked(widget);
    }
}

void MTEventSearchFilterDlg::onSliderChanged(UIWidgetSlider* slider, int, float value)
{
    const auto current = session();
    if (slider != minDurationSlider.get() || !current)
        return;
    // The slider's value is cut to a whole number, so 7.9 is stored as 7.
    current->minDuration = static_cast<int>(value);
    // Moving the slider turns the minimum on by itself; showChecked brings the box in line with
    // the flag set here.
    if (!current->useMinDuration) {
        current->useMinDuration = true;
        showChecked(*minDurationCheck, true);
    }
    current->modified = true;
}

bool MTEventSearchFilterDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    // A release ends the knob's drag whichever object the event is aimed at, and the event still
    // goes on to the base class. The null test covers events that come before OnCreate has made
    // the slider.
    if (event->type() == QEvent::MouseButtonRelease && minDurationSlider && minDurationSlider->dragging) {
        minDurationSlider->dragging = false;
        minDurationSlider->pressedKnob = -1;
        minDurationSlider->releaseCapture();
        minDurationSlider->update();
    }
    return UIPopoverDialog::PreTranslateMessage(target, event);
}

int MTEventSearchFilterDlg::rowCount(UIWidgetQuickTable*)
{
    const auto current = session();
    return current ? current->regionCount() : 0;
}

void MTEventSearchFilterDlg::drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row)
{
    if (row.bitmap.isNull())
        return;
    const float s = RES->scale();
    UIGr gr(&row.bitmap);
    const float w = static_cast<float>(row.bitmap.width()), h = static_cast<float>(table->cellHeight);
    // The fill reaches half a pixel beyond the cell on each side, so the edge pixels are covered.
    // It comes before the region lookup, which leaves a row without a region blank.
    gr.fillRect(RES->brush("SUBDLG_POPOVER_BG"), QRectF(-0.5, -0.5, w + 1, h + 1));
    const auto current = session();
    MTEventSearchROI* region = current ? current->region(row.index) : nullptr;
    if (!region)
        return;
    const QPen pen(QColor::fromRgba(textColor), 1.0);
    // The box keeps a ratio of 720 to 480: at scale 1 a row of 25 leaves a height of 23 and a
    // width of 34 (34.5 cut).
    const float boxHeight = h - 2 * s;
    const UIRect box = UIRect::fromXYWH(static_cast<int>(5 * s), static_cast<int>(1 * s),
        static_cast<int>(boxHeight * 720 / 480), static_cast<int>(boxHeight));
    gr.drawRoundRect(&pen, QRectF(box.left, box.top, box.width(), box.height()), 0);
    if (region->shape) {
        // Held for the drawing of the shape alone, so the canvas's workers are not kept waiting
        // while the rest of the row is painted.
        platform::ScopedLock guard(shapesLock);
        region->shape->drawGdiplus(gr, box, pen);
    }
    gr.drawText(formatString(L"%d) %ls", row.index + 1, region->title.c_str()), box.right + 5 * s, 0,
        w - box.right - 5 * s, h, kAlignStart, kAlignCenter, RES->font(1, 14, 0), RES->brush("SUBDLG_POPOVER_TEXT"));
    // Checked and unchecked rows both get the tick; its colour alone tells them apart.
    const QImage* icon = RES->tintedImage("ICON_OK", region->checked ? textColor : dimColor);
    if (icon && !icon->isNull())
        gr.drawImageRect(icon, QRectF(w - 30 * s, 2 * s, icon->width(), icon->height()));
}

bool MTEventSearchFilterDlg::drawHoverRow(UIWidgetQuickTable*, UIGr& gr, const UIRect& cell, int, int)
{
    const float s = RES->scale();
    gr.drawLine(RES->color("SUBDLG_POPOVER_TABLE_MOUSEOVER"), cell.left + 10 * s, cell.bottom - 1,
        cell.right - 15 * s, cell.bottom - 1);
    return true;
}

void MTEventSearchFilterDlg::onRowClicked(UIWidgetQuickTable* table, int index, int)
{
    const auto current = session();
    MTEventSearchROI* region = current ? current->region(index) : nullptr;
    if (!region)
        return;
    region->checked = !region->checked;
    // Every tick is the user's change: OK saves it even when the filter as a whole stays on.
    current->modified = true;
    // Counted after the toggle, so the filter's switch follows the ticks: clearing the last one
    // turns the region filter off, and a tick while it is off turns it on.
    int checked = 0;
    for (int i = 0; i < current->regionCount(); ++i)
        checked += current->regionChecked(i) ? 1 : 0;
    if (current->useChosenRegions && checked == 0) {
        current->useChosenRegions = false;
        showChecked(*roiCheck, false);
    } else if (!current->useChosenRegions && checked > 0) {
        current->useChosenRegions = true;
        showChecked(*roiCheck, true);
    }
    if (table)
        table->setDelegate(this);
}

bool runSearchFilterPopover(UIWidget* anchor, MTEventSearchSessionStore* store, platform::CriticalSection* shapesLock)
{
    auto* sessions = store ? store : MTEventSearchSessionStore::current();
    if (!sessions || !anchor)
        return false;
    // The backup must come before the popover runs, since its widgets change the session directly.
    // The resolved store is handed to the popover, so backup, edits and restore concern the same
    // one even if the current store changes.
    sessions->backupSearchFilter();
    MTEventSearchFilterDlg popover(anchor, sessions);
    // Set before DoModal, because rows are drawn under this lock while the popover is open.
    popover.shapesLock = shapesLock;
    popover.setAnchor(UIPopoverDialog::kSideBelow, UIRect::fromXYWH(0, 0, anchor->width(), anchor->height()), false);
    const bool ok = popover.DoModal() == UIDialog::kIdOk;
    if (!ok)
        sessions->restoreSearchFilter();
    return ok;
}
