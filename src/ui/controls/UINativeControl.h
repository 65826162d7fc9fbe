#pragma once
// A Qt input control that is also a layout node, so dialogs place native edits and combo boxes
// like their self-drawn widgets. Owned by shared pointers like every widget: a dialog that goes
// first detaches the window (detachSelfDrawnChildren).
#include "ui/UIRect.h"
#include "ui/UIWidgetConstraintsReady.h"

#include <QWidget>

#include <algorithm>

template <class QtControl> class UINativeControl : public QtControl, public UIWidgetConstraintsReady
{
public:
    UINativeControl()
        : QtControl(nullptr)
    {
        kind = kKindWidget;
        QWidget::setVisible(false);
    }

    bool createAt(QWidget* parentWindow, int id, const UIConstraint& left, const UIConstraint& top,
        const UIConstraint& width, const UIConstraint& height) override
    {
        setConstraints(left, top, width, height);
        return createControl(parentWindow, id, int(width.offset), int(height.offset));
    }
    bool create(QWidget* parentWindow, int id, const UIConstraint& width, const UIConstraint& height) override
    {
        setConstraints({}, {}, width, height);
        return createControl(parentWindow, id, int(width.offset), int(height.offset));
    }
    bool createWindow(QWidget* parentWindow, int id) override
    {
        setConstraints({ 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 });
        constraints.constrained = true;
        return createControl(parentWindow, id, 0, 0);
    }
    UIRect getWindowRect() const override
    {
        return UIRect::fromQRect(QRect(QWidget::mapToGlobal(QPoint(0, 0)), QWidget::size()));
    }
    // Also the window's own show and hide.
    void setVisible(bool v) override
    {
        visible = v;
        constraints.shown = v;
        QtControl::setVisible(v);
    }
    bool isVisible() const override { return UIWidgetConstraintsReady::isVisible(); }
    void setRedraw(bool redraw) override { QWidget::setUpdatesEnabled(redraw); }
    void applyRect() override
    {
        QWidget::setGeometry(nodeRect.left, nodeRect.top, std::max(0, nodeWidth), std::max(0, nodeHeight));
        if (!visible)
            QtControl::setVisible(false);
    }
    int controlId() const { return m_controlId; }

protected:
    // The control's creation step (font, style bits); the window exists when it runs.
    virtual void onCreate() { }

private:
    bool createControl(QWidget* parentWindow, int id, int width, int height)
    {
        if (!parentWindow)
            return false;
        m_controlId = id;
        QWidget::setParent(parentWindow);
        QWidget::setGeometry(0, 0, std::max(0, width), std::max(0, height));
        onCreate();
        if (visible)
            QtControl::setVisible(true);
        return true;
    }

    int m_controlId = 0;
};
