#pragma once
// The two bars of buttons that a table draws itself (no child windows): the bottom panel over
// the lower part of the body and the top bar of right-aligned buttons in the header strip. A bar
// lays out its buttons in the area the table gives it, hit-tests a point and paints each button
// in its state; the table turns hover and clicks into its own ids and notifications.
#include "ui/UIRect.h"

#include <QPoint>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QFont;
class QImage;
class UIGr;

class UIWidgetTableButton
{
public:
    static constexpr int kPanelBaseId = 11000;
    static constexpr int kTopBaseId = 12000;
    // Button states by id: 0 normal, 1 rollover, 2 down.
    static int stateFor(int id, int hoveredId, int pressedId);

    struct Item {
        std::string key; // found without regard to case
        std::wstring title;
        const QImage* icon = nullptr; // the theme's, not owned
        UIRect rect;
        int index = 0; // id = baseId + index
        int style = 0; // 0, 1, 2 (own colours) or other
        std::uint32_t colorNormal = 0xFF000000;
        std::uint32_t colorRollover = 0xFF000000;
        std::uint32_t colorDown = 0xFF000000;
    };

    explicit UIWidgetTableButton(int baseIdValue);
    virtual ~UIWidgetTableButton();
    UIWidgetTableButton(const UIWidgetTableButton&) = delete;
    UIWidgetTableButton& operator=(const UIWidgetTableButton&) = delete;

    virtual void draw(UIGr& gr, int hoveredId, int pressedId) = 0;
    virtual void layout(UIGr& gr) = 0;
    virtual void drawButton(UIGr& gr, const Item& item, int state) = 0;

    Item& addItem(const std::string& itemKey, const std::wstring& title, const std::string& iconName);
    void setItemIcon(const std::string& itemKey, const std::string& iconName);
    void removeAllItems();
    // The id of the first button under the point; -1 when none or when the bar is hidden.
    int hitTest(QPoint p) const;
    Item* findItem(const std::string& itemKey);
    // The button of an id of this bar, or none.
    const Item* itemById(int id) const;

    int baseId;
    std::vector<std::unique_ptr<Item>> items;
    UIRect barRect;
    bool layoutDirty = true;
    float scale = 1.0f;
    bool visible = true;
    const QFont* font = nullptr;
};

class UIWidgetTableButtonPanel : public UIWidgetTableButton
{
public:
    enum Kind : int { kGrid = 0, kStrip1 = 1, kStrip2 = 2, kRowLeft = 3, kRowRight = 4, kMessage = 5 };

    UIWidgetTableButtonPanel();

    void draw(UIGr& gr, int hoveredId, int pressedId) override;
    void layout(UIGr& gr) override;
    void drawButton(UIGr& gr, const Item& item, int state) override;
    // Lays out against a surface of the given width (what layout(gr) does with gr's width).
    void layoutForWidth(int surfaceWidth);
    // What the panel adds to a table's content height: its bar height, plus 20 for the kinds
    // that float over the last rows (0, 1, 2 and 5); nothing while hidden.
    int contentExtra() const;

    int kind = kGrid;
    int columns = 0, rows = 0;
    UIRect area;
    std::wstring message;
};

class UIWidgetTableButtonTop : public UIWidgetTableButton
{
public:
    UIWidgetTableButtonTop();

    void draw(UIGr& gr, int hoveredId, int pressedId) override;
    void layout(UIGr& gr) override;
    void drawButton(UIGr& gr, const Item& item, int state) override;
    // Fill colour of a button by its style and state.
    static std::uint32_t fillColor(const Item& item, int state);
};
