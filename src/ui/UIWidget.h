#pragma once
// The base of every self-drawn control: a child window of its dialog and a layout node at
// once. The dialog's layout pass moves the window; each paint goes through a kept back
// buffer into draw(), which a widget starts by repainting the part of the dialog's fill
// that lies behind it.
#include "platform/Window.h"
#include "ui/UIWidgetConstraintsReady.h"

#include <QImage>
#include <QSize>

#include <string>

class UIWidget : public platform::Window, public UIWidgetConstraintsReady
{
public:
    static constexpr int kPlaceholderId = 999999; // the id of a widget created with id 0

    UIWidget();
    ~UIWidget() override;

    bool createAt(QWidget* parentWindow, int id, const UIConstraint& left, const UIConstraint& top,
        const UIConstraint& width, const UIConstraint& height) override;
    bool create(
        QWidget* parentWindow, int id, const UIConstraint& width, const UIConstraint& height) override;
    bool createWindow(QWidget* parentWindow, int id) override;
    UIRect getWindowRect() const override;
    // Also the window's own show and hide: the node flag and the window stay together.
    void setVisible(bool visible) override;
    bool isVisible() const override { return UIWidgetConstraintsReady::isVisible(); }
    void setRedraw(bool redraw) override;
    void applyRect() override;

    // Paints the widget; the surface keeps the previous frame, so every pixel is painted.
    virtual void draw(UIGr& gr, const UIRect& client);

    // The selected flag marks the current choice of a group and doubles as the disabled look.
    void setSelected(bool selected);
    // Disabled is the selected flag: the widget draws its disabled look and subclasses ignore
    // the mouse while it is set.
    void setDisabled(bool disabled) { setSelected(disabled); }
    bool isDisabled() const { return selected; }
    // Alignment 1 start, 2 centre, 3 end, with an offset and an icon-text gap in pixels.
    void setContentAlignment(int alignment, float offset, float gap);
    // A white veil at alpha 100 over the rectangle while the widget is selected.
    void drawSelectedVeil(UIGr& gr, const UIRect& rect) const;
    int controlId() const { return m_controlId; }

    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;

    bool redrawEnabled = true;
    bool selected = false;
    int contentAlign = 2;
    float contentOffset = 0.0f;
    float contentGap = 0.0f;
    bool paintsOwnSurface = false; // the widget renders its window by other means
    QImage backBuffer; // null until the first paint; dropped on a size change
    QSize backBufferSize;

protected:
    // The widget's creation step; the window exists and has its first size when it runs.
    virtual void onWindowCreated() { }
    void paintEvent(QPaintEvent* event) override;

private:
    bool createChildWindow(QWidget* parentWindow, int id, QSize size);

    int m_controlId = 0;
};

// Default text colour set names that every button copies when it is made.
void setDefaultButtonTextColors(const std::string& first, const std::string& second);
const std::string& defaultButtonTextColor(int index);

// Lets the windows of self-drawn children outlive their Qt parent: they are owned by shared
// pointers, not by the parent window.
void detachSelfDrawnChildren(QWidget* window);
