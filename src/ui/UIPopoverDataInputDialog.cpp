#include "ui/UIPopoverDataInputDialog.h"

#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "ui/UIWidget.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace
{

// A node of the layout tree that holds a Qt input control over its whole rectangle.
class InputHost : public UIWidget
{
public:
    QWidget* control = nullptr;
    void draw(UIGr& gr, const UIRect&) override
    {
        if (backdrop)
            backdrop->fillPart(gr, rootRect, nodeRect);
    }
    void applyRect() override
    {
        UIWidget::applyRect();
        if (control)
            control->setGeometry(0, 0, nodeWidth, nodeHeight);
    }
};

// The list of a choice row is a window of its own: while it is open the popover leaves the
// mouse to it, or its capture polling would take the pointer back and close the form.
class PopupAwareCombo : public QComboBox
{
public:
    PopupAwareCombo(QWidget* parent, UIDialog* owner)
        : QComboBox(parent)
        , m_owner(owner)
    {
    }
    void showPopup() override
    {
        m_owner->suspendHoverTracking(true);
        m_owner->releaseCapture();
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        m_owner->suspendHoverTracking(false);
    }

private:
    UIDialog* m_owner;
};

QString styleSheetFor(const char* type)
{
    auto hex = [](std::uint32_t argb) { return QColor::fromRgba(argb).name(QColor::HexRgb); };
    return QStringLiteral(
        "%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 3px; padding: 0 4px; "
        "selection-background-color: %5; }")
        .arg(QString::fromLatin1(type), hex(RES->color("SUBDLG_TABLE_CELL_BG")),
            hex(RES->color("SUBDLG_BODY_TEXT")), hex(RES->color("SUBDLG_BORDER_SECONDARY")),
            hex(RES->color("$ACCENT")));
}

} // namespace

UIPopoverDataInputDialog::UIPopoverDataInputDialog(QWidget* anchor, int width)
    : UIPopoverDialog(anchor)
    , m_width(width)
{
}

UIPopoverDataInputDialog::~UIPopoverDataInputDialog() = default;

UIPopoverDataInputDialog::Row& UIPopoverDataInputDialog::addRow(
    int kind, const std::string& key, const std::wstring& caption)
{
    Row row;
    row.kind = kind;
    row.key = key;
    row.caption = caption;
    m_rows.push_back(std::move(row));
    return m_rows.back();
}

void UIPopoverDataInputDialog::addTextItem(
    const std::string& key, const std::wstring& caption, const std::wstring& text)
{
    addRow(kText, key, caption).text = text;
}

void UIPopoverDataInputDialog::addIntItem(const std::string& key, const std::wstring& caption, int value)
{
    addRow(kInt, key, caption).value = value;
}

void UIPopoverDataInputDialog::addPasswordItem(
    const std::string& key, const std::wstring& caption, const std::wstring& text)
{
    addRow(kPassword, key, caption).text = text;
}

void UIPopoverDataInputDialog::addComboItem(
    const std::string& key, const std::wstring& caption, const std::vector<std::wstring>& items, int selected)
{
    Row& row = addRow(kCombo, key, caption);
    row.items = items;
    row.value = selected;
}

void UIPopoverDataInputDialog::addSwitchItem(
    const std::string& key, const std::wstring& caption, const std::wstring& yesOrNo)
{
    addRow(kSwitchYesNo, key, caption).value = parseBool(yesOrNo) ? 1 : 0;
}

void UIPopoverDataInputDialog::addOnOffItem(const std::string& key, const std::wstring& caption, bool on)
{
    addRow(kOnOff, key, caption).value = on ? 1 : 0;
}

void UIPopoverDataInputDialog::addLabelItem(const std::wstring& text)
{
    addRow(kLabel, "", text);
}

void UIPopoverDataInputDialog::addEmptyItem(int style)
{
    addRow(kEmpty, "", L"").value = style;
}

void UIPopoverDataInputDialog::addPlainItem(int kind)
{
    addRow(kind == kDeleteOk ? kDeleteOk : kCancelOk, "", L"");
}

void UIPopoverDataInputDialog::refuseCharacters(const std::string& key, const QString& characters)
{
    if (Row* r = row(key))
        r->refused = characters;
}

UIPopoverDataInputDialog::Row* UIPopoverDataInputDialog::row(const std::string& key)
{
    for (Row& r : m_rows) {
        if (!key.empty() && r.key == key)
            return &r;
    }
    return nullptr;
}

int UIPopoverDataInputDialog::rowHeight(int kind) const
{
    const float s = RES->scale();
    switch (kind) {
    case kEmpty:
        return static_cast<int>(8 * s);
    case kCancelOk:
    case kDeleteOk:
        return static_cast<int>(40 * s);
    default:
        return static_cast<int>(30 * s);
    }
}

void UIPopoverDataInputDialog::setAnchor(int anchorSide, const UIRect& rect, bool withoutArrow)
{
    UIPopoverDialog::setAnchor(anchorSide, rect, withoutArrow);
    const float s = RES->scale();
    int height = static_cast<int>(20 * s);
    for (const Row& r : m_rows)
        height += rowHeight(r.kind);
    popoverSize = QSize(m_width, height);
}

void UIPopoverDataInputDialog::setSwitchLook(Row& r)
{
    const bool on = r.value != 0;
    const std::wstring text = r.kind == kOnOff ? (on ? L"ON" : L"OFF") : (on ? L"YES" : L"NO");
    r.buttons[0]->setTextStyle(
        on ? "FBOX_BAR_CENTER" : "FBOX_PLAIN_BTN", text, "", RES->font(kFontButtonTitle, 12, 1));
    r.buttons[0]->setSelected(false);
    r.buttons[0]->update();
}

int UIPopoverDataInputDialog::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    scale = s;
    setCornerRadius(static_cast<int>(10 * s));
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));
    const int left = contentArrowLeft + static_cast<int>(10 * s);
    const int inner = contentSize.width() - static_cast<int>(20 * s);
    const int fieldLeft = left + inner * 45 / 100;
    const int fieldWidth = inner - inner * 45 / 100;
    const QFont* font = RES->font(kFontBody, 13, 0);
    int y = contentArrowTop + static_cast<int>(10 * s);
    setDefaultButtonTextColors("TC_PLAIN_BTN", "");
    for (Row& r : m_rows) {
        r.top = y;
        r.height = rowHeight(r.kind);
        const int fieldTop = y + static_cast<int>(3 * s);
        const int fieldHeight = r.height - static_cast<int>(6 * s);
        auto field = [&](int x, int w) {
            return std::pair { UIConstraint::fixed(x), UIConstraint::fixed(w) };
        };
        switch (r.kind) {
        case kText:
        case kInt:
        case kPassword:
        case kCombo: {
            auto [x, w] = field(fieldLeft, fieldWidth);
            auto host = makeWidgetAt<InputHost>(
                this, 0, x, UIConstraint::fixed(fieldTop), w, UIConstraint::fixed(fieldHeight));
            if (r.kind == kCombo) {
                r.combo = new PopupAwareCombo(host.get(), this);
                for (const std::wstring& item : r.items)
                    r.combo->addItem(QString::fromStdWString(item));
                r.combo->setCurrentIndex(
                    r.value >= 0 && r.value < static_cast<int>(r.items.size()) ? r.value : 0);
                r.combo->setStyleSheet(styleSheetFor("QComboBox"));
                r.combo->setFont(*font);
                host->control = r.combo;
            } else {
                r.edit = new QLineEdit(host.get());
                r.edit->setText(r.kind == kInt ? QString::number(r.value) : QString::fromStdWString(r.text));
                if (r.kind == kInt)
                    r.edit->setValidator(new QRegularExpressionValidator(
                        QRegularExpression(QStringLiteral("[0-9]*")), r.edit));
                else if (!r.refused.isEmpty())
                    r.edit->setValidator(
                        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^%1]*").arg(
                                                            QRegularExpression::escape(r.refused))),
                            r.edit));
                if (r.kind == kPassword)
                    r.edit->setEchoMode(QLineEdit::Password);
                r.edit->setStyleSheet(styleSheetFor("QLineEdit"));
                r.edit->setFont(*font);
                host->control = r.edit;
            }
            addChild(host);
            break;
        }
        case kSwitchYesNo:
        case kOnOff: {
            auto [x, w] = field(fieldLeft, static_cast<int>(70 * s));
            r.buttons[0] = makeWidgetAt<UIWidgetButton>(
                this, 0, x, UIConstraint::fixed(fieldTop), w, UIConstraint::fixed(fieldHeight));
            setSwitchLook(r);
            addChild(r.buttons[0]);
            break;
        }
        case kCancelOk:
        case kDeleteOk: {
            const int gap = static_cast<int>(8 * s);
            const int w = (inner - gap) / 2;
            const char* keys[2] = { r.kind == kDeleteOk ? "Delete" : "Cancel", "Ok" };
            for (int i = 0; i < 2; ++i) {
                r.buttons[i]
                    = makeWidgetAt<UIWidgetButton>(this, 0, UIConstraint::fixed(left + i * (w + gap)),
                        UIConstraint::fixed(y + static_cast<int>(8 * s)), UIConstraint::fixed(w),
                        UIConstraint::fixed(r.height - static_cast<int>(10 * s)));
                r.buttons[i]->key = std::wstring(keys[i], keys[i] + std::strlen(keys[i]));
                r.buttons[i]->setTextStyle("FBOX_PLAIN_BTN", CFLanguage::instance().textByKey(keys[i]),
                    keys[i], RES->font(kFontButtonTitle, 13, 1));
                addChild(r.buttons[i]);
            }
            break;
        }
        default:
            break;
        }
        y += r.height;
    }
    return 0;
}

void UIPopoverDataInputDialog::onDraw(UIGr& gr)
{
    const float s = RES->scale();
    const int left = contentArrowLeft + static_cast<int>(10 * s);
    const int inner = contentSize.width() - static_cast<int>(20 * s);
    const QFont* font = RES->font(kFontBody, 13, 0);
    for (const Row& r : m_rows) {
        if (r.caption.empty())
            continue;
        const int width = r.kind == kLabel ? inner : inner * 45 / 100 - static_cast<int>(6 * s);
        gr.drawText(r.caption, static_cast<float>(left), static_cast<float>(r.top), static_cast<float>(width),
            static_cast<float>(r.height), kAlignStart, kAlignCenter, font, RES->brush("SUBDLG_BODY_TEXT"));
    }
}

void UIPopoverDataInputDialog::onWidgetClicked(UIWidget* widget)
{
    for (Row& r : m_rows) {
        if (widget != r.buttons[0].get() && widget != r.buttons[1].get())
            continue;
        if (auto* button = dynamic_cast<UIWidgetButton*>(widget))
            button->hoverState = -1;
        if (r.kind == kSwitchYesNo || r.kind == kOnOff) {
            r.value = r.value ? 0 : 1;
            setSwitchLook(r);
        } else if (widget == r.buttons[1].get()) {
            OnOK();
        } else if (r.kind == kDeleteOk) {
            deleteRequested = true;
            OnOK();
        } else {
            OnCancel();
        }
        return;
    }
}

void UIPopoverDataInputDialog::readBack()
{
    for (Row& r : m_rows) {
        if (r.edit) {
            if (r.kind == kInt)
                r.value = parseInt(r.edit->text().toStdWString());
            else
                r.text = r.edit->text().toStdWString();
        }
        if (r.combo)
            r.value = r.combo->currentIndex();
    }
}

void UIPopoverDataInputDialog::OnOK()
{
    readBack();
    UIPopoverDialog::OnOK();
}

std::wstring UIPopoverDataInputDialog::textValue(const std::string& key) const
{
    for (const Row& r : m_rows) {
        if (r.key == key && (r.kind == kText || r.kind == kPassword))
            return r.edit ? r.edit->text().toStdWString() : r.text;
        if (r.key == key && r.kind == kInt)
            return r.edit ? r.edit->text().toStdWString() : std::to_wstring(r.value);
    }
    return {};
}

int UIPopoverDataInputDialog::intValue(const std::string& key) const
{
    for (const Row& r : m_rows) {
        if (r.key == key && r.kind == kInt)
            return r.edit ? parseInt(r.edit->text().toStdWString()) : r.value;
    }
    return 0;
}

int UIPopoverDataInputDialog::comboIndex(const std::string& key) const
{
    for (const Row& r : m_rows) {
        if (r.key == key && r.kind == kCombo)
            return r.combo ? r.combo->currentIndex() : r.value;
    }
    return -1;
}

bool UIPopoverDataInputDialog::switchValue(const std::string& key) const
{
    for (const Row& r : m_rows) {
        if (r.key == key && (r.kind == kSwitchYesNo || r.kind == kOnOff))
            return r.value != 0;
    }
    return false;
}
