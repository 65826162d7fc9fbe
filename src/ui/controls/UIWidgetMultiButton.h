#pragma once
// A segmented control: one widget divided into equal segments, each an item with a key, a
// caption and an optional icon; one item is selected. Drawn from the MBTN_* theme colours,
// side by side (orientation 0) or stacked (1). A click selects a segment and tells a delegate.
#include "ui/UIWidget.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QFont;
class QImage;
class UIWidgetMultiButton;

class UIWidgetMultiButton : public UIWidget
{
public:
    struct Item {
        std::wstring key;
        std::wstring caption; // drawn when the item has no icon
        // Tinted with MBTN_NM_ICON, MBTN_RO_ICON and MBTN_ON_ICON; owned by the registry.
        const QImage* normalIcon = nullptr;
        const QImage* rolloverIcon = nullptr;
        const QImage* onIcon = nullptr;
    };
    enum Colour : int {
        kNormalBg,
        kRolloverBg,
        kOnBg,
        kNormalIcon,
        kRolloverIcon,
        kOnIcon,
        kDisabled,
        kColourCount
    };

    UIWidgetMultiButton();

    void addItem(const std::wstring& key, const std::wstring& caption, const std::string& icon);
    // The last item with exactly that key becomes the selected one (none without a match).
    void selectItem(const std::wstring& key);
    void updateItemSize();
    void setDelegate(class UIWidgetMultiButtonDelegate* d) { delegate = d; }
    void setOrientation(int o) { orientation = o; }

    // The item under a point of the widget; -1 outside the items.
    int itemAt(QPoint p) const;
    // Corner radii (top-left, top-right, bottom-right, bottom-left) of the filled segment i of n.
    static std::array<float, 4> segmentRadii(int orientation, int index, int count, float radius);
    // Where across its segment a horizontal bar centres the icon of item i of n.
    static float iconFraction(int index, int count);

    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;
    void applyRect() override;

    int orientation = 0;
    float itemWidth = 0, itemHeight = 0;
    float cornerRadius = 0;
    class UIWidgetMultiButtonDelegate* delegate = nullptr;
    int hoverIndex = -1, pressIndex = -1;
    const QFont* font = nullptr;
    std::uint32_t colours[kColourCount]
        = { 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000 };
    std::vector<Item> items;
    int selectedIndex = -1;

protected:
    void onWindowCreated() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isItem(int index) const { return index >= 0 && index < int(items.size()); }
    void takeFont();
    void drawBar(UIGr& gr, const UIRect& r);
    void drawHorizontal(UIGr& gr, const UIRect& r);
    void drawVertical(UIGr& gr, const UIRect& r);
};

class UIWidgetMultiButtonDelegate
{
public:
    virtual ~UIWidgetMultiButtonDelegate() = default;
    // item points into the bar's list; told also when the item was selected already.
    virtual void onItemClicked(UIWidgetMultiButton* bar, const UIWidgetMultiButton::Item* item, int index)
        = 0;
};
