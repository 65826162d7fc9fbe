#pragma once
// The toolkit's push button: at each size it asks the theme registry for one finished bitmap
// per state (normal, rollover, pressed, selected) built from a stretchable box, an icon and a
// text, and at paint time only draws the bitmap of its state. A completed click reaches the
// owning dialog's onWidgetClicked.
//
// This holds the text, icon and icon-with-text styles and the click; the toggle, check-mark,
// custom and overlay styles, the tooltip, auto-repeat and the resizable variant belong here too.
#include "ui/UIWidget.h"

#include <string>

class QFont;

class UIWidgetButton : public UIWidget {
public:
    enum Style : int { kStyleNone = 0, kStyleText = 1, kStyleIcon = 4, kStyleIconText = 7 };
    enum State : int { kNormal = 0, kRollover = 1, kPressed = 2, kSelected = 3 };

    UIWidgetButton();

    void setTextStyle(const std::string& box, const std::wstring& text, const std::string& textKey, const QFont* font);
    void setIconStyle(const std::string& box, const std::string& icon, float iconScale);
    void setIconTextStyle(const std::string& box, const std::string& icon, const std::wstring& text,
                          const std::string& textKey, const QFont* font);
    void rebuildStateImages();
    // Forgets the hover and the press (a menu does this before it closes).
    void resetMouseState();
    // The state whose image is drawn: selected, pressed, rollover or normal.
    int currentState() const;

    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;
    void applyRect() override;

    std::string textColorSet[2]; // copied from the process-wide defaults at construction
    std::wstring key;            // the owning dialog tells its buttons apart by it
    int hoverState = -1;         // 1 while the pointer is inside
    int pressState = -1;         // the hover state when the button went down
    bool pressed = false;
    int imageSetIndex = 0;
    const QImage* stateImages[2][4] = {};
    int style = kStyleNone;
    int builtWidth = 0, builtHeight = 0;
    std::string boxName, iconName;
    std::wstring text;
    std::string textKey;
    const QFont* font = nullptr;
    float iconScale = 1.0f;
    bool keepImages = false;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildImages(int buildStyle, const std::string& box, const std::string& icon, const std::wstring& caption,
                     const std::string& captionKey, const QFont* captionFont, float scaleOfIcon);
};
