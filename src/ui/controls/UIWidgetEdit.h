#pragma once
// The single-line text field: a QLineEdit that is a layout node. Its field follows the focus,
// it can take numbers only (a refused change is undone at once with a beep), it deletes
// forbidden substrings as they appear, and it tells a delegate about changes made while it has
// the focus and about the end of editing.
#include "ui/controls/UINativeControl.h"

#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class UIGr;
class UIWidgetEdit;

class UIWidgetEditDelegate
{
public:
    virtual ~UIWidgetEditDelegate() = default;
    // The text changed while the edit has the keyboard focus.
    virtual void onEditChanged(UIWidgetEdit* edit, const std::wstring& tag, const std::wstring& text) = 0;
    // The edit lost the focus.
    virtual void onEditFinished(UIWidgetEdit* edit, const std::wstring& tag, const std::wstring& text) = 0;
};

class UIWidgetEdit : public UINativeControl<QLineEdit>
{
public:
    // Window style bits the edit understands.
    static constexpr std::uint32_t kStyleCenter = 0x0001; // ES_CENTER
    static constexpr std::uint32_t kStyleRight = 0x0002; // ES_RIGHT
    static constexpr std::uint32_t kStylePassword = 0x0020; // ES_PASSWORD: echo "*"
    static constexpr std::uint32_t kStyleAutoHScroll = 0x0080; // ES_AUTOHSCROLL
    static constexpr std::uint32_t kStyleNumber = 0x2000; // ES_NUMBER: digits only
    static constexpr std::uint32_t kStyleTabStop = 0x00010000; // WS_TABSTOP
    static constexpr std::uint32_t kStyleBorder = 0x00800000; // WS_BORDER: a 1-pixel frame
    static constexpr std::uint32_t kStyleDisabled = 0x08000000; // WS_DISABLED
    static constexpr std::uint32_t kStyleVisible = 0x10000000; // WS_VISIBLE
    static constexpr std::uint32_t kStyleChild = 0x40000000; // WS_CHILD
    static constexpr std::uint32_t kDefaultStyle = 0x50810080;

    // Colours are COLORREF values, 0x00BBGGRR.
    static constexpr std::uint32_t colorRef(int r, int g, int b)
    {
        return std::uint32_t(r & 0xFF) | std::uint32_t(g & 0xFF) << 8 | std::uint32_t(b & 0xFF) << 16;
    }
    static QColor qColor(std::uint32_t colorRefValue);

    UIWidgetEdit();

    // Sets the text as the accepted one, then the window text (no delegate call follows).
    void setText(const std::wstring& text);
    // The value in "C" notation with that many decimals.
    void setNumber(double value, int decimals);
    // Repaints the part of the dialog under the edit (the frame the dialog draws around it).
    void invalidateParentArea();
    // The font of the text (the registry's FontEditCtrl at 16, weight 600, unless set).
    void setEditFont(const QFont* font);
    // Applies the style bits and the colour fields to the window again (after an owner changed them).
    void applyStyle();
    void drawIntoDialog(UIGr& gr) override;

    // The sound of a refused change; tests replace it to count.
    static std::function<void()>& beepHook();

    std::uint32_t style = kDefaultStyle;
    std::uint32_t textColour = 0;
    std::uint32_t backgroundColour = 0xE6E6E6;
    std::uint32_t normalBackground = 0xE6E6E6;
    std::uint32_t focusedBackground = 0xC8C8C8;
    bool focused = false;
    UIWidgetEditDelegate* delegate = nullptr;
    std::wstring tag;
    bool numericOnly = false;
    std::wstring text; // the last accepted text
    std::vector<std::wstring> removedStrings;
    const QFont* editFont = nullptr; // the registry's FontEditCtrl unless an owner sets one first

protected:
    void onCreate() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void onTextChanged();
    void setWindowText(const std::wstring& value);

    bool m_updating = false;
};

// "Digits, '-' anywhere and at most one '.'": what a numbers-only edit accepts.
bool isAcceptedNumericText(const std::wstring& text);
// Removes every occurrence of each string in order; true when anything was removed.
bool removeStrings(std::wstring& text, const std::vector<std::wstring>& strings);
