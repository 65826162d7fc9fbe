/*
 * Every change of the line edit's text, typed or set by code, passes through onTextChanged, which
 * restores the last accepted text when a numeric check fails, strips forbidden strings and stores
 * the result. The delegate hears of a change only if the result differs from the stored text and
 * the edit has focus. Focus changes swap the background colour and run applyStyle again, which
 * rebuilds palette, style sheet and input rules from the public fields.
 */
#include "ui/controls/UIWidgetEdit.h"

#include "core/CFStringUtil.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPalette>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleFactory>

namespace
{

QStyle* fusionStyle()
{
    // One style object for every native control, alive for the process.
    static QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    return style;
}

QString cssColor(std::uint32_t argb)
{
    // Takes ARGB and drops the alpha byte: 0xFFA7A7A7 becomes "#a7a7a7".
    return QColor::fromRgba(argb).name(QColor::HexRgb);
}

} // namespace

bool isAcceptedNumericText(const std::wstring& value)
{
    // Only the characters and the number of points are checked, so unfinished input such as "" or
    // "-" passes, while "1.2.3" is refused.
    int points = 0;
    for (wchar_t c : value) {
        if (c == L'.')
            ++points;
        else if (c != L'-' && (c < L'0' || c > L'9'))
            return false;
    }
    return points <= 1;
}

bool removeStrings(std::wstring& value, const std::vector<std::wstring>& strings)
{
    bool removed = false;
    for (const std::wstring& s : strings) {
        // An empty string is found at every position and erasing it removes nothing, so the loop
        // below would never end.
        if (s.empty())
            continue;
        for (auto at = value.find(s); at != std::wstring::npos; at = value.find(s, at)) {
            value.erase(at, s.size());
            removed = true;
        }
    }
    return removed;
}

QColor UIWidgetEdit::qColor(std::uint32_t c)
{
    // Red is the low byte here, so 0x0000FF is pure red; the ARGB values given to cssColor have
    // blue there.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

std::function<void()>& UIWidgetEdit::beepHook()
{
    static std::function<void()> hook = [] { QApplication::beep(); };
    // Returned by reference so it can be replaced; an empty function means silence, as
    // onTextChanged tests it before the call.
    return hook;
}

UIWidgetEdit::UIWidgetEdit()
{
    QObject::connect(this, &QLineEdit::textChanged, this, [this] { onTextChanged(); });
}

void UIWidgetEdit::onCreate()
{
    if (!editFont)
        editFont = RES->gdiFont(kFontEditCtrl, 16.0f, 600);
    if (editFont)
        setFont(*editFont);
    applyStyle();
}

void UIWidgetEdit::setEditFont(const QFont* f)
{
    editFont = f;
    if (f)
        setFont(*f);
}

void UIWidgetEdit::applyStyle()
{
    setStyle(fusionStyle());
    QPalette p = palette();
    for (auto role : { QPalette::Base, QPalette::Window })
        p.setColor(role, qColor(backgroundColour));
    p.setColor(QPalette::Text, qColor(textColour));
    setPalette(p);
    const bool border = style & kStyleBorder;
    setStyleSheet(QStringLiteral("QLineEdit { border: %1; background: %2; color: %3; padding: 0 2px;"
                                 " lineedit-password-character: 42; }")
                      .arg(border ? QStringLiteral("1px solid ") + cssColor(focused ? 0xFFA7A7A7 : 0xFF434343)
                                  : QStringLiteral("none"),
                          qColor(backgroundColour).name(), qColor(textColour).name()));
    setEchoMode(style & kStylePassword ? QLineEdit::Password : QLineEdit::Normal);
    Qt::Alignment horizontal = Qt::AlignLeft;
    // Centre wins when both alignment bits are set.
    if (style & kStyleCenter)
        horizontal = Qt::AlignHCenter;
    else if (style & kStyleRight)
        horizontal = Qt::AlignRight;
    setAlignment(horizontal | Qt::AlignVCenter);
    // This runs at every focus change, so an existing validator is kept instead of making another.
    if (style & kStyleNumber) {
        if (!validator())
            setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    } else if (validator()) {
        setValidator(nullptr);
    }
    setEnabled(!(style & kStyleDisabled));
    setFocusPolicy(style & kStyleTabStop ? Qt::StrongFocus : Qt::ClickFocus);
    // createControl reads this flag after onCreate, so a style without the bit leaves the new
    // control hidden. Setting the bit later does not turn the flag back on.
    if (!(style & kStyleVisible))
        visible = false;
}

void UIWidgetEdit::setWindowText(const std::wstring& value)
{
    QLineEdit::setText(QString::fromStdWString(value));
}

void UIWidgetEdit::setText(const std::wstring& value)
{
    // Stored before the window text changes, because textChanged fires during that call and
    // onTextChanged compares against this value.
    text = value;
    setWindowText(value);
}

// Stores and shows the same string: 3.14159 with 2 decimals gives "3.14", and a negative count is
// treated as 0.
void UIWidgetEdit::setNumber(double value, int decimals)
{
    // formatString writes numbers in the "C" locale, rounding as printf does.
    text = formatString(L"%.*f", std::clamp(decimals, 0, 30), value);
    setWindowText(text);
}

void UIWidgetEdit::invalidateParentArea()
{
    if (QWidget* parent = parentWidget())
        parent->update(geometry());
}

void UIWidgetEdit::drawIntoDialog(UIGr& gr)
{
    if (!visible)
        return;
    gr.fillRect(focused ? 0xFFA7A7A7 : 0xFF434343,
        QRectF(nodeRect.left, nodeRect.top, nodeWidth - 1, nodeHeight - 1));
}

void UIWidgetEdit::onTextChanged()
{
    // The corrections below set the window text and so raise textChanged again; the flag makes
    // those nested calls return at once.
    if (m_updating)
        return;
    m_updating = true;
    std::wstring result = QLineEdit::text().toStdWString();
    if (numericOnly && !isAcceptedNumericText(result)) {
        // Undo the change at once, the caret where it was as far as the old text reaches.
        const int caret = cursorPosition();
        result = text;
        setWindowText(result);
        setCursorPosition(std::min<int>(caret, int(result.size())));
        if (beepHook())
            beepHook()();
    }
    if (removeStrings(result, removedStrings)) {
        // Setting the text moves the caret to the end, so its position is read first and then
        // limited to the new length: caret 5 with 3 characters left becomes 3.
        const int caret = cursorPosition();
        setWindowText(result);
        setCursorPosition(std::min<int>(caret, int(result.size())));
    }
    // Cleared before the delegate runs, so text it sets on this edit is checked as well.
    m_updating = false;
    invalidateParentArea();
    if (result != text) {
        text = result;
        // Last: the delegate may end the dialog.
        if (delegate && hasFocus())
            delegate->onEditChanged(this, tag, result);
    }
}

void UIWidgetEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    // backgroundColour is overwritten at each focus change; a lasting colour belongs in
    // focusedBackground or normalBackground.
    backgroundColour = focusedBackground;
    focused = true;
    applyStyle();
    invalidateParentArea();
}

void UIWidgetEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    backgroundColour = normalBackground;
    focused = false;
    applyStyle();
    invalidateParentArea();
    // Told at every loss of focus, whether or not the text changed.
    if (delegate)
        delegate->onEditFinished(this, tag, text);
}

void UIWidgetEdit::mousePressEvent(QMouseEvent* e)
{
    invalidateParentArea();
    QLineEdit::mousePressEvent(e);
}
