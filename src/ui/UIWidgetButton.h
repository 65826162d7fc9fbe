#pragma once
// The toolkit's push button: at each size it asks the theme registry for one finished bitmap
// per state (normal, rollover, pressed, selected) built from a stretchable box, an icon and a
// text, and at paint time only draws the bitmap of its state. Toggle styles build a second set
// ("on"), picked by setToggled. A completed click reaches the owning dialog's onWidgetClicked.
#include "ui/UIWidget.h"
#include "ui/theme/UIResourceManager.h"

#include <QImage>

#include <memory>
#include <string>

class QBrush;
class QFont;
class QLabel;

class UIWidgetButton : public UIWidget
{
public:
    enum Style : int {
        kStyleNone = 0,
        kStyleText = 1,
        kStyleToggleText = 2,
        kStyleToggleTextPair = 3,
        kStyleIcon = 4,
        kStyleToggleIcon = 5,
        kStyleToggleIconPair = 6,
        kStyleIconText = 7,
        kStyleToggleIconText = 8,
        kStyleToggleIconTextPair = 9,
        kStyleCustom = 10,
        kStyleToggleCustom = 11,
        kStyleCheckMark = 12,
    };
    enum State : int { kNormal = 0, kRollover = 1, kPressed = 2, kSelected = 3 };
    static constexpr std::uint32_t kTimerRepeat = 1;
    static constexpr std::uint32_t kTimerToolTip = 2;
    static constexpr int kRepeatFirstMs = 300;
    static constexpr int kRepeatNextMs = 150;
    static constexpr int kToolTipDelayMs = 300;
    // An overlay colour that means "as the normal state".
    static constexpr std::uint32_t kSameAsNormal = 0x00FFFFFF;

    // Everything a style call hands over; a later call builds from its own copy.
    struct StyleArgs {
        int style = kStyleNone;
        std::string box, boxOn, icon, iconOn;
        std::wstring text, textOn;
        std::string textKey, textKeyOn;
        const QFont* font = nullptr;
        float iconScale = 1.0f;
        UIResourceManager::CustomDrawer painter;
        int checkMarkKind = 0;
        std::uint32_t backgroundColor = 0xFF000000, markColor = 0xFF000000, spareColor = 0xFF000000;
    };

    UIWidgetButton();
    ~UIWidgetButton() override;

    void setTextStyle(
        const std::string& box, const std::wstring& text, const std::string& textKey, const QFont* font);
    void setToggleTextStyle(const std::string& box, const std::string& boxOn, const std::wstring& text,
        const std::string& textKey, const QFont* font);
    void setToggleTextPairStyle(const std::string& box, const std::string& boxOn, const std::wstring& text,
        const std::string& textKey, const std::wstring& textOn, const std::string& textKeyOn,
        const QFont* font);
    void setIconStyle(const std::string& box, const std::string& icon, float iconScale);
    void setToggleIconStyle(
        const std::string& box, const std::string& boxOn, const std::string& icon, float iconScale);
    void setToggleIconPairStyle(const std::string& box, const std::string& boxOn, const std::string& icon,
        const std::string& iconOn, float iconScale);
    virtual void setIconTextStyle(const std::string& box, const std::string& icon, const std::wstring& text,
        const std::string& textKey, const QFont* font);
    void setIconTextStyleByKey(
        const std::string& box, const std::string& icon, const std::string& textKey, const QFont* font);
    virtual void setToggleIconTextStyle(const std::string& box, const std::string& boxOn,
        const std::string& icon, const std::wstring& text, const std::string& textKey, const QFont* font);
    virtual void setToggleIconTextPairStyle(const std::string& box, const std::string& boxOn,
        const std::string& icon, const std::string& iconOn, const std::wstring& text,
        const std::string& textKey, const std::wstring& textOn, const std::string& textKeyOn,
        const QFont* font);
    void setCustomStyle(
        const std::string& box, const std::string& cacheKey, const UIResourceManager::CustomDrawer& painter);
    void setToggleCustomStyle(const std::string& box, const std::string& boxOn, const std::string& cacheKey,
        const UIResourceManager::CustomDrawer& painter);
    // Kind 0 check box, 1 radio; the label is drawn in the mark colour, the spare colour nowhere.
    void setCheckMarkStyle(int kind, std::uint32_t backgroundColor, std::uint32_t markColor,
        std::uint32_t spareColor, const QFont* font, const std::wstring& text, const std::string& textKey);

    void rebuildStateImages();
    // Picks the image set: 0 off, 1 on.
    void setToggled(int on);
    int toggled() const { return imageSetIndex; }
    // The overlay's text; the texts baked into the state images stay.
    void setText(const std::wstring& text);
    // Icon and text drawn over the state image, per state; kSameAsNormal reuses the normal one.
    void setIconTextOverlay(const QFont* font, const std::string& icon, std::uint32_t normal,
        std::uint32_t rollover, std::uint32_t pressed, std::uint32_t fourth, std::uint32_t selectedColor);
    void setToolTip(const std::wstring& text);
    bool isToolTipShown() const;
    // Forgets the hover and the press (a menu does this before it closes).
    void resetMouseState();
    // The state whose image is drawn: selected, pressed, rollover or normal.
    int currentState() const;
    // The overlay's state: 4 selected, 2 pressed, 1 rollover, 0 normal.
    int overlayState() const;

    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;
    void applyRect() override;
    void onTimer(std::uint32_t id) override;

    // Overlay positions for a content alignment (1 left, 2 centre, 3 right); other alignments
    // leave the given positions. Returns {text x, icon x}.
    static QPointF overlayPositions(int alignment, float widgetWidth, float iconWidth, float gap,
        float offset, float textWidth, QPointF unchanged);

    std::string textColorSet[2]; // copied from the process-wide defaults at construction
    int buttonControlId = 0; // the window's id; the placeholder id counts as 0
    std::wstring key; // the owning dialog tells its buttons apart by it
    int hoverState = -1; // 1 while the pointer is inside
    int pressState = -1; // the hover state when the button went down
    bool pressed = false;
    int imageSetIndex = 0;
    bool overlayEnabled = false;
    bool autoRepeat = false; // set by owners after creation
    // Shared with the registry's face cache, so a face it drops stays valid here; the styles
    // that draw their own bitmaps point into ownImages.
    UIImageRef stateImages[2][4];
    bool ownsImages = false;
    std::wstring toolTipText;
    bool overlayDirty = true;
    float overlayTextX = 0, overlayIconX = 0, overlayIconY = 0;
    StyleArgs look; // as the first style call gave it; rebuilds at a new size start from it
    int builtWidth = 0, builtHeight = 0;
    bool keepImages = false; // set by owners: no rebuild on resize
    const QImage* overlayIcons[5] = {};
    const QBrush* overlayBrushes[5] = {};
    const QFont* overlayFont = nullptr;
    std::wstring overlayText;

protected:
    // The creation step: the client size, the control id, a fresh overlay layout.
    void onWindowCreated() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The button-up step; subclasses run it after their own.
    void buttonUp();
    // Tells the owning dialog; the call may end the dialog or drop this widget, so callers
    // touch nothing of their own after it.
    void notifyClicked();
    void drawOverlay(UIGr& gr, float left, float top);

    // Bitmaps the button draws itself (check-mark style, resizable variant).
    QImage ownImages[2][4];

private:
    void applyStyle(const StyleArgs& args);
    void buildImages(const StyleArgs& args);
    void buildCheckMarkImages(const StyleArgs& args);
    void showToolTip();
    void hideToolTip();

    std::unique_ptr<QLabel> m_toolTip;
};

// The variant that owns its bitmaps and redraws them in place on every size change (styles 7,
// 8 and 9); the bitmaps only grow, and below the compact width only box and icon are drawn.
class UIWidgetButtonResizable : public UIWidgetButton
{
public:
    UIWidgetButtonResizable();

    void setIconTextStyle(const std::string& box, const std::string& icon, const std::wstring& text,
        const std::string& textKey, const QFont* font) override;
    void setToggleIconTextStyle(const std::string& box, const std::string& boxOn, const std::string& icon,
        const std::wstring& text, const std::string& textKey, const QFont* font) override;
    void setToggleIconTextPairStyle(const std::string& box, const std::string& boxOn, const std::string& icon,
        const std::string& iconOn, const std::wstring& text, const std::string& textKey,
        const std::wstring& textOn, const std::string& textKeyOn, const QFont* font) override;
    void applyRect() override;
    void drawIntoDialog(UIGr& gr) override;
    // Redraws the bitmaps when the size changed since the last redraw.
    void redraw();

    int allocatedWidth = 0, allocatedHeight = 0;
    int drawnWidth = 0, drawnHeight = 0;
    int compactWidth = 0; // 0 = never compact
    int setCount = 0;
    std::string capturedTextColorSet[2];
    const QFont* capturedDefaultFont = nullptr;

protected:
    void onWindowCreated() override;
};
