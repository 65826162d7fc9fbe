/*
 * A left release that completes a click goes to the group's leader, which switches its members'
 * images and tells the delegate, and then the clicked radio reports its own click. The choice is
 * read back from each member's imageSetIndex.
 */
#include "ui/controls/UIWidgetButtonRadio.h"

#include "ui/UIDialog.h"

#include <QMouseEvent>
#include <QPointer>

void UIWidgetButtonRadio::selectKey(int selectedKey)
{
    // Members that already show the right image are skipped: with 2 on, selecting 3 touches only
    // radios 2 and 3.
    for (UIWidgetButtonRadio* member : members) {
        if (member->key == selectedKey && member->imageSetIndex == 0)
            member->setToggled(1);
        else if (member->key != selectedKey && member->imageSetIndex == 1)
            member->setToggled(0);
    }
    if (delegate)
        delegate->onRadioSelected(this, selectedKey);
}

void UIWidgetButtonRadio::clearGroup()
{
    for (UIWidgetButtonRadio* member : members)
        member->setToggled(0);
}

void UIWidgetButtonRadio::onWindowCreated()
{
    setToggled(1);
}

void UIWidgetButtonRadio::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const bool click = hoverState == 1 && pressState == 1 && !selected;
    // Cleared only after click was worked out from it.
    pressState = -1;
    update();
    if (!click)
        return;
    // The delegate may end the dialog or drop this radio before the click is told.
    QPointer<UIWidgetButtonRadio> self(this);
    if (!groupLeader)
        selectKey(key);
    else if (!groupLeader->selected) // a selected leader freezes the group
        groupLeader->selectKey(key);
    if (self)
        notifyClicked();
}
