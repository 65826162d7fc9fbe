/*
 * Three popovers that let the user choose a play speed, a time or a zoom preset for the time belt.
 * In each, setAnchor prepares size or entries, OnCreate or the base class builds the widgets, and
 * onWidgetClicked turns a click into a result. The speed dialog writes straight into the list it
 * was given, and the zoom menu leaves its choice in currentPreset. The clock moves the belt while
 * it is open and uses done to make sure that exactly one final playFromTime call is made.
 */
#include "playback/MTTimebeltPopovers.h"

#include "playback/MTTimebelt.h"
#include "playback/TimebeltSpeedList.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>

MTTimebeltSpeedChangeDlg::MTTimebeltSpeedChangeDlg(QWidget* anchor, TimebeltSpeedList* list)
    : UIPopoverDialog(anchor)
    , speeds(list)
{
}

void MTTimebeltSpeedChangeDlg::setAnchor(int anchorSide, const UIRect& rect, bool noArrow)
{
    UIPopoverDialog::setAnchor(anchorSide, rect, noArrow);
    const float s = RES->scale();
    const int n = static_cast<int>(speeds->items.size());
    // Each button takes 40 plus a gap of 2, and the 8 completes a margin of 5 on both sides. Three
    // speeds give 3 * 42 + 8 = 134: the last button starts at 89 and ends at 129.
    popoverSize = QSize(static_cast<int>((n * 42 + 8) * s), static_cast<int>(32 * s));
}

int MTTimebeltSpeedChangeDlg::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    applyLook(kLookChoice);
    const float s = scale;
    setDefaultButtonTextColors("TC_CHOICEDLG_BTN", "");
    const QFont* font = RES->font(kFontAlphabet, 12, kStyleRegular);
    // No more than kMaxButtons are made, however many speeds the list holds.
    const int n = std::min(static_cast<int>(speeds->items.size()), TimebeltSpeedList::kMaxButtons);
    const int left = contentArrowLeft; // the arrow's room when it points left
    for (int i = 0; i < n; ++i) {
        auto b = makeWidgetAt<UIWidgetButton>(this, 100 + i, UIConstraint::fixed(left + (5 + 42 * i) * s),
            UIConstraint::fixed(contentArrowTop + 5 * s), UIConstraint::fixed(40 * s), UIConstraint::fixed(22 * s));
        b->setTextStyle("FBOX_CHOICEDLG_BTN", TimebeltSpeedList::label(speeds->items[std::size_t(i)]), "", font);
        if (i == speeds->currentIndex)
            b->setSelected(true);
        addChild(b);
        speedButtons.push_back(b);
    }
    return 0;
}

void MTTimebeltSpeedChangeDlg::onWidgetClicked(UIWidget* widget)
{
    for (std::size_t i = 0; i < speedButtons.size(); ++i)
        if (speedButtons[i].get() == widget) {
            // Ids count from 100 in list order, so id 102 selects speed 2. The index is stored
            // before OnOK, so the choice is in place when the dialog ends.
            speeds->currentIndex = widget->controlId() - 100;
            OnOK();
            return;
        }
}

MTTimebeltClockDigitalDlg::MTTimebeltClockDigitalDlg(QWidget* anchor, MTTimebelt* b)
    : UIPopoverDialog(anchor)
    , belt(b)
{
}

void MTTimebeltClockDigitalDlg::setAnchor(int anchorSide, const UIRect& rect, bool noArrow)
{
    UIPopoverDialog::setAnchor(anchorSide, rect, noArrow);
    const float s = RES->scale();
    popoverSize = QSize(static_cast<int>(240 * s), static_cast<int>(44 * s));
}

int MTTimebeltClockDigitalDlg::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    applyLook(kLookChoice);
    const float s = scale;
    auto row = makeWidgetAt<UIWidgetHStack>(this, 0, UIConstraint::fixed(contentArrowLeft + 5 * s),
        UIConstraint::fixed(contentArrowTop + 5 * s), UIConstraint::fixed(contentSize.width() - 10 * s),
        UIConstraint::fixed(contentSize.height() - 20 * s));
    row->setSpacing(5);
    addChild(row);
    picker = makeWidget<UIWidgetTimePicker>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    picker->showSeconds();
    // The start time and its limits are read here, so they must be set before the dialog is
    // created.
    picker->setTimeWithRange(startTime, minTime, maxTime);
    picker->setDelegate(this);
    row->addChild(picker);
    setDefaultButtonTextColors("TC_CHOICEDLG_BTN", "");
    playButton = makeWidget<UIWidgetButton>(this, 100, UIConstraint::fixed(40 * s), { 1.0, 0 });
    playButton->setIconStyle("FBOX_CHOICEDLG_BTN", "ICON_PLAY", 1.0f);
    row->addChild(playButton);
    backButton = makeWidget<UIWidgetButton>(this, 101, UIConstraint::fixed(40 * s), { 1.0, 0 });
    backButton->setIconStyle("FBOX_CHOICEDLG_BTN", "ICON_BACK", 1.0f);
    row->addChild(backButton);
    return 0;
}

void MTTimebeltClockDigitalDlg::onTimeChanged(UIWidgetTimePicker*, std::int64_t time, std::int64_t change, int)
{
    // A report without a change would only repeat the seek.
    if (change == 0)
        return;
    // Video and belt follow at once while the picker moves; chosenTime keeps the last value for
    // the play button.
    belt->delegate->seekTo(time);
    belt->setCursorTime(time);
    chosenTime = time;
}

void MTTimebeltClockDigitalDlg::onWidgetClicked(UIWidget* widget)
{
    if (widget == playButton.get()) {
        belt->playFromTime(chosenTime);
        // Set before the dialog closes, so that OnDestroy does not jump back to startTime and undo
        // the choice.
        done = true;
        OnOK();
    } else if (widget == backButton.get()) {
        belt->playFromTime(startTime);
        done = true;
        OnCancel();
    }
}

void MTTimebeltClockDigitalDlg::OnDestroy()
{
    // Closed by a click outside: back to where it was opened, as the back button does.
    if (!done) {
        done = true;
        belt->playFromTime(startTime);
    }
    UIPopoverDialog::OnDestroy();
}

const MTTimebeltContextMenuDlg::Entry MTTimebeltContextMenuDlg::kEntries[8] = { { L"Max", -1 }, { L"12h", 43200 },
    { L"6h", 21600 }, { L"1h", 3600 }, { L"30m", 1800 }, { L"10m", 600 }, { L"5m", 300 }, { L"Min", -2 } };

MTTimebeltContextMenuDlg::MTTimebeltContextMenuDlg(QWidget* anchor)
    : UIContextMenuDialog(anchor)
{
}

void MTTimebeltContextMenuDlg::setAnchor(int anchorSide, const UIRect& rect, bool noArrow)
{
    // The entries are rebuilt on each call, so a repeated call does not double them. currentPreset
    // must be set beforehand, because it decides which button appears chosen, and the base class
    // is called last, when the entries exist.
    items.clear();
    addImage("ICON_MAGNIFIER");
    // Pairing i with i + 4 gives the order Max, 30m, 12h, 10m, 6h, 5m, 1h, Min. The value sits in
    // the upper 32 bits of the id; going through unsigned keeps the bits of negative values, so -2
    // becomes 0xFFFFFFFE there.
    for (int i = 0; i < 4; ++i)
        for (const Entry& e : { kEntries[i], kEntries[i + 4] })
            addGridButton(e.label, "", static_cast<std::int64_t>(static_cast<std::uint64_t>(std::uint32_t(e.value)) << 32),
                e.value == currentPreset);
    UIContextMenuDialog::setAnchor(anchorSide, rect, noArrow);
}

void MTTimebeltContextMenuDlg::onWidgetClicked(UIWidget* widget)
{
    for (const auto& item : items)
        if (item->button && item->button.get() == widget) {
            // Reverses the packing of setAnchor: the upper half 0xFFFFFFFE turns into -2 again,
            // and 3600 comes back as 3600.
            currentPreset = static_cast<std::int32_t>(static_cast<std::uint64_t>(item->id) >> 32);
            selectItem(item->button.get());
            return;
        }
}
