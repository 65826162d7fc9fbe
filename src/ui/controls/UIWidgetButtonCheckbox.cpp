#include "ui/controls/UIWidgetButtonCheckbox.h"

#include "core/CFLanguage.h"

#include <QMouseEvent>

void UIWidgetButtonCheckbox::setCheckboxStyleByKey(std::uint32_t background, std::uint32_t mark,
    std::uint32_t spare, const QFont* f, const std::string& captionKey)
{
    setCheckMarkStyle(
        0, background, mark, spare, f, CFLanguage::instance().textByKey(captionKey), captionKey);
}

void UIWidgetButtonCheckbox::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const bool click = hoverState == 1 && pressState == 1 && !selected;
    if (click)
        ticked = !ticked;
    setToggled(ticked ? 1 : 0);
    pressState = -1;
    buttonUp(); // reports nothing: the press is gone
    // Last: the dialog reads the new flag and may end itself.
    if (click)
        notifyClicked();
}
