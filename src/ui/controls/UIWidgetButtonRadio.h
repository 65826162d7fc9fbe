#pragma once
// Radio buttons: check-mark buttons (kind 1) in a group served by a leader, which holds the
// members and tells a delegate about every selection. The owner wires the group: every radio's
// leader is the first radio, the leader lists all of them (itself included) and has the
// delegate; then selectKey or clearGroup on the leader sets the first choice.
#include "ui/UIWidgetButton.h"

#include <vector>

class UIWidgetButtonRadio;

class UIWidgetButtonRadioDelegate
{
public:
    virtual ~UIWidgetButtonRadioDelegate() = default;
    // The leader passes itself and the selected key (told even when nothing changed).
    virtual void onRadioSelected(UIWidgetButtonRadio* leader, int key) = 0;
};

class UIWidgetButtonRadio : public UIWidgetButton
{
public:
    // Called on the leader: the member of that key on, every other off; then the delegate.
    void selectKey(int key);
    // Called on the leader: every member off; no delegate call.
    void clearGroup();

    // The value this radio stands for (the button's text key stays `UIWidgetButton::key`).
    int key = -1;
    UIWidgetButtonRadio* groupLeader = nullptr; // null: the radio leads itself
    std::vector<UIWidgetButtonRadio*> members; // on the leader only
    UIWidgetButtonRadioDelegate* delegate = nullptr;

protected:
    // A new radio shows its ticked image until its group is set.
    void onWindowCreated() override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
