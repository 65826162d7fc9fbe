/*
 * Entries go into the Qt list and into items at the same index, so a selection can be turned into
 * text without asking the control. Losing the parent widget caches the selection, and selectedText
 * then works from cachedSelection until onCreate runs again.
 */
#include "ui/controls/UIWidgetComboBox.h"

#include "ui/theme/UIResourceManager.h"

#include <QEvent>
#include <QStyleFactory>

UIWidgetComboBox::UIWidgetComboBox()
{
    setEditable(false);
}

void UIWidgetComboBox::onCreate()
{
    // Shared by all combo boxes, since setStyle does not take ownership.
    static QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    setStyle(fusion);
    if (const QFont* f = RES->gdiFont(kFontEditCtrl, float(fontSize), 600))
        setFont(*f);
    windowGone = false;
}

void UIWidgetComboBox::addEntry(const std::wstring& entry)
{
    items.push_back(entry);
    addItem(QString::fromStdWString(entry));
}

std::wstring UIWidgetComboBox::selectedText() const
{
    const int index = windowGone ? cachedSelection : currentIndex();
    if (index < 0 || index >= int(items.size()))
        return {};
    return items[std::size_t(index)];
}

void UIWidgetComboBox::onWindowGone()
{
    // A second call must not overwrite the first cached selection.
    if (!windowGone) {
        if (yesNoMode)
            cachedIsFirst = currentIndex() == 0;
        else
            cachedSelection = currentIndex();
    }
    windowGone = true;
}

void UIWidgetComboBox::changeEvent(QEvent* e)
{
    // A dialog that goes detaches its children's windows: that is this window's end.
    if (e->type() == QEvent::ParentChange && !parentWidget())
        onWindowGone();
    QComboBox::changeEvent(e);
}
