#pragma once
// A check box: a check-mark button whose image set shows the ticked flag.
#include "ui/UIWidgetButton.h"

class UIWidgetButtonCheckbox : public UIWidgetButton
{
public:
    // The label is the language text of the key.
    void setCheckboxStyleByKey(std::uint32_t backgroundColor, std::uint32_t markColor,
        std::uint32_t spareColor, const QFont* font, const std::string& textKey);

    // Owners that set it directly also call setToggled with the same value.
    bool ticked = false;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
