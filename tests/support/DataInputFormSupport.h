#pragma once
// Forms under synthetic input: the open form, its fields by row key, its buttons by action key,
// and a form that tells how its run ended.
#include "support/UiTestSupport.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/UIWidgetButton.h"
#include "ui/controls/UIWidgetComboBox.h"
#include "ui/controls/UIWidgetEdit.h"

namespace zyntest
{

inline UIPopoverDataInputDialog* openForm()
{
    return visibleTopLevel<UIPopoverDataInputDialog>();
}

template <class T> T* formField(UIPopoverDataInputDialog* form, const std::wstring& key)
{
    for (const UIPopoverDataInputItem& row : form->rows)
        if (row.key == key)
            return dynamic_cast<T*>(row.widget);
    return nullptr;
}

inline UIWidgetButton* formButton(UIPopoverDataInputDialog* form, const std::wstring& action)
{
    UIWidgetButton* found = nullptr;
    form->forEachWidget([&](UIWidgetConstraintsReady* w) {
        auto* button = dynamic_cast<UIWidgetButton*>(w);
        if (button && button->key == action)
            found = button;
        return !found;
    });
    return found;
}

// Tells how the run ended while the test still acts inside it (the modal loop ends only when
// the test's code returns to it).
class TrackedForm : public UIPopoverDataInputDialog
{
public:
    using UIPopoverDataInputDialog::UIPopoverDataInputDialog;
    int ended = 0;
    void OnOK() override
    {
        ended = ended ? ended : UIDialog::kIdOk;
        UIPopoverDataInputDialog::OnOK();
    }
    void OnCancel() override
    {
        ended = ended ? ended : UIDialog::kIdCancel;
        UIPopoverDataInputDialog::OnCancel();
    }
};

} // namespace zyntest
