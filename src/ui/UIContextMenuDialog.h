#pragma once
// A popover menu of a few choices in a fixed grid: full-width row buttons, half-width grid
// buttons two to a row, icon-only grid buttons, and small images in a left column. A concrete
// menu adds its items in its setAnchor and reads `result` after the modal run returned IDOK.
#include "ui/UIPopoverDialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UIWidgetButton;

struct UIContextMenuItem {
    enum Kind : int { kImage = 0, kButton = 1 };
    enum Layout : int { kRow = 2, kCell = 3 };
    enum Style : int { kText = 4, kIcon = 5, kIconText = 6 };

    std::shared_ptr<UIWidgetButton> button; // held by the dialog's widget tree
    const QImage* image = nullptr;
    int imageX = 0, imageY = 0; // centre of an image item, pixels
    int kind = kButton;
    int layout = kRow;
    int style = kText;
    std::wstring text;
    std::string textKey;
    std::string iconName;
    bool checked = false;
    std::int64_t id = 0;
};

class UIContextMenuDialog : public UIPopoverDialog
{
public:
    // Unscaled metrics of the grid.
    struct Metrics {
        int edgeRight = 10, edgeTop = 10, cellWidth = 70, rowHeight = 22, rowGap = 4, cellGap = 4,
            edgeLeft = 29;
    };
    // Where one item goes, in unscaled units (buttons) or pixels (images).
    struct Placement {
        int x = 0, y = 0, width = 0;
        int imageX = 0, imageY = 0;
    };

    explicit UIContextMenuDialog(QWidget* anchorWidget);
    ~UIContextMenuDialog() override;

    void addRowButton(const std::wstring& text, const std::string& textKey, std::int64_t id);
    void addGridButton(const std::wstring& text, const std::string& textKey, std::int64_t id, bool checked);
    void addIconButton(const std::string& iconName, std::int64_t id);
    void addImage(const std::string& imageName);

    // Measures the rows, sets the size and stores the anchor as the popover does.
    void setAnchor(int side, const UIRect& anchorRect, bool noArrow) override;
    // Ends the menu with the item of this button as the result.
    void selectItem(UIWidgetButton* button);
    // A click on an item's button ends the menu with that item.
    void onWidgetClicked(UIWidget* widget) override;

    int OnCreate() override;
    void OnDestroy() override;
    void onDraw(UIGr& gr) override;

    // Rows the placement uses: one per row button, one per pair of grid cells (a single cell
    // before a row button or at the end takes a row); images count nothing.
    static int rowCount(const std::vector<std::unique_ptr<UIContextMenuItem>>& items);
    static QSize menuSize(const Metrics& m, int rows, float scale);
    // Walks the items as creation places them, with the popover's arrow insets (unscaled); the
    // rows used go to *rows.
    static std::vector<Placement> place(const Metrics& m,
        const std::vector<std::unique_ptr<UIContextMenuItem>>& items, int insetLeft, int insetTop,
        float scale, int* rows = nullptr);

    std::int64_t result = 0;
    Metrics metrics;
    std::vector<std::unique_ptr<UIContextMenuItem>> items;
};
