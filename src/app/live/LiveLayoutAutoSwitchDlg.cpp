/*
 * Lets the user pick the auto-switch seconds in a small popover: clicks on minus and plus go
 * through setInterval, and the start button closes the dialog through OnOK with the choice left in
 * interval. An interval may be set before the widgets exist; OnCreate then writes it into the new
 * label.
 */
#include "app/live/LiveLayoutAutoSwitchDlg.h"

#include "app/live/LiveLayout.h"
#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/controls/UIWidgetLabel.h"
#include "ui/theme/UIResourceManager.h"

LiveLayoutAutoSwitchDlg::LiveLayoutAutoSwitchDlg(QWidget* anchor)
    : UIPopoverDialog(anchor)
{
}

void LiveLayoutAutoSwitchDlg::setInterval(int seconds)
{
    // This check also stops the buttons at the ends: minus at 1 asks for 0 and plus at 30 asks for
    // 31, and both leave the interval as it was.
    if (seconds < live::kMinAutoSwitchSeconds || seconds > live::kMaxAutoSwitchSeconds)
        return;
    interval = seconds;
    // Before OnCreate there is no label, so the value is only stored.
    if (valueLabel) {
        valueLabel->setText(std::to_wstring(seconds) + L" " + CFLanguage::instance().textByKey("UnitSeconds"));
        valueLabel->update();
    }
}

void LiveLayoutAutoSwitchDlg::setAnchor(int anchorSide, const UIRect& rect, bool noArrow)
{
    UIPopoverDialog::setAnchor(anchorSide, rect, noArrow);
    const float s = RES->scale();
    // Sizes are scaled and cut to whole pixels: at scale 1.5 this is 180 by 90.
    popoverSize = QSize(static_cast<int>(120 * s), static_cast<int>(60 * s));
}

int LiveLayoutAutoSwitchDlg::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    applyLook(kLookChoice);
    const float s = scale;
    setDefaultButtonTextColors("TC_CHOICEDLG_BTN", "");
    // The width gives up 14 units, 7 for each side; the height gives up 20, 5 above and 15 below.
    auto column = makeWidgetAt<UIWidgetVStack>(this, 0, UIConstraint::fixed(contentArrowLeft + 7 * s),
        UIConstraint::fixed(contentArrowTop + 5 * s), UIConstraint::fixed(contentSize.width() - 14 * s),
        UIConstraint::fixed(contentSize.height() - 20 * s));
    column->setSpacing(2);
    addChild(column);
    auto row = makeWidget<UIWidgetHStack>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    row->setSpacing(2);
    column->addChild(row);
    minusButton = makeWidget<UIWidgetButton>(this, 0, UIConstraint::fixed(20 * s), { 1.0, 0 });
    minusButton->setIconStyle("FBOX_CHOICEDLG_BTN", "ICON_MINUS", 1.0f);
    valueLabel = makeWidget<UIWidgetLabel>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    valueLabel->font = RES->font(kFontAlphabetBold, 15, 0);
    valueLabel->textColor = RES->color("CHOICEDLG_TEXT");
    valueLabel->backgroundColor = UIWidgetLabel::kNone;
    valueLabel->borderColor = UIWidgetLabel::kNone;
    plusButton = makeWidget<UIWidgetButton>(this, 0, UIConstraint::fixed(20 * s), { 1.0, 0 });
    plusButton->setIconStyle("FBOX_CHOICEDLG_BTN", "ICON_PLUS", 1.0f);
    row->addChild(minusButton);
    row->addChild(valueLabel);
    row->addChild(plusButton);
    startButton = makeWidget<UIWidgetButton>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    startButton->setIconStyle("FBOX_CHOICEDLG_BTN", "ICON_SWITCH", 1.0f);
    column->addChild(startButton);
    // Zero means that no interval was set; otherwise the same value is set again to fill the
    // label.
    if (interval != 0)
        setInterval(interval);
    return 0;
}

void LiveLayoutAutoSwitchDlg::onWidgetClicked(UIWidget* widget)
{
    // The sender is told by its address; clicks from other widgets do nothing.
    if (widget == minusButton.get())
        setInterval(interval - 1);
    else if (widget == plusButton.get())
        setInterval(interval + 1);
    else if (widget == startButton.get())
        OnOK();
}
