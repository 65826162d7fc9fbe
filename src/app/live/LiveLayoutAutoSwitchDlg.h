#pragma once
// The auto-switch popover: minus, the interval as "%d sec", plus, and the start button. The
// interval lies in 1..30 seconds; a value outside is not taken (the label stays empty).
#include "ui/UIPopoverDialog.h"

#include <memory>

class UIWidgetButton;
class UIWidgetLabel;

class LiveLayoutAutoSwitchDlg : public UIPopoverDialog
{
public:
    explicit LiveLayoutAutoSwitchDlg(QWidget* anchor);

    void setInterval(int seconds);
    void setAnchor(int side, const UIRect& rect, bool noArrow) override;
    int OnCreate() override;
    void onWidgetClicked(UIWidget* widget) override;

    std::shared_ptr<UIWidgetButton> plusButton, minusButton, startButton;
    std::shared_ptr<UIWidgetLabel> valueLabel;
    int interval = 0;
};
