/*
 * Builds a popover of four stacked buttons and turns the clicked one into a choice from 0 to 3.
 * The button matching choice is marked while the dialog is created, so the host has to set choice
 * before that; a click stores the new value and ends the dialog.
 */
#include "video/display/CVideoDisplayAspectRatioCtrlDlg.h"

#include "core/CFLanguage.h"
#include "ui/UIFillStyle.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/theme/UIResourceManager.h"

namespace
{
// The order is that of the choice values: entry i labels the button with id 100 + i.
const char* const kAspectLanguageKeys[4] = { "MainMenuAspectRatioFill", "MainMenuAspectRatioSource",
    "MainMenuAspectRatio4_3", "MainMenuAspectRatio16_9" };
}

CVideoDisplayAspectRatioCtrlDlg::CVideoDisplayAspectRatioCtrlDlg(QWidget* anchor)
    : UIPopoverDialog(anchor)
{
}

void CVideoDisplayAspectRatioCtrlDlg::setAnchor(int newSide, const UIRect& rect, bool noArrow)
{
    const float s = RES->scale();
    // Set ahead of the base call so that the base finds the scaled size; a scale of 1.5 gives 120
    // x 180.
    popoverSize = QSize(int(80 * s), int(120 * s));
    UIPopoverDialog::setAnchor(newSide, rect, noArrow);
}

int CVideoDisplayAspectRatioCtrlDlg::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    const float s = scale;
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("CHOICEDLG_BG");
    setFrameColors(RES->color("CHOICEDLG_BORDER_MAIN"), RES->color("CHOICEDLG_BORDER_SECONDARY"));
    auto stack = makeWidgetAt<UIWidgetVStack>(this, 0, UIConstraint::fixed(contentArrowLeft + 5 * s),
        UIConstraint::fixed(contentArrowTop + 15 * s), UIConstraint::fixed(contentSize.width() - 10 * s),
        UIConstraint::fixed(contentSize.height() - 20 * s));
    stack->setSpacing(2);
    addChild(stack);
    setDefaultButtonTextColors("TC_CHOICEDLG_BTN", "");
    const QFont* font = RES->font(kFontBody, 12, kStyleRegular);
    for (int i = 0; i < 4; ++i) {
        buttons[i] = makeWidget<UIWidgetButton>(this, 100 + i, { 1.0, 0 }, { 1, 0 });
        buttons[i]->setTextStyle("FBOX_CHOICEDLG_BTN",
            CFLanguage::instance().textByKey(kAspectLanguageKeys[i]), kAspectLanguageKeys[i], font);
        buttons[i]->setSelected(i == choice);
        stack->addChild(buttons[i]);
    }
    return 0;
}

void CVideoDisplayAspectRatioCtrlDlg::onWidgetClicked(UIWidget* widget)
{
    if (!widget)
        return;
    const int id = widget->controlId();
    // Id 102 becomes choice 2. A widget with another id leaves choice as it was, but the dialog
    // still ends with kIdOk.
    if (id >= 100 && id <= 103)
        choice = static_cast<std::uint8_t>(id - 100);
    endDialog(kIdOk);
}
