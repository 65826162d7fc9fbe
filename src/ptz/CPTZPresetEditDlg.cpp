/*
 * A confirmed edit reaches the caller through the two references taken by the constructor: confirm
 * writes number and title, the delete button writes only the number, and cancel writes neither.
 * OnCreate fills the fields from those references, and from then on the typed text lives in the
 * edit widgets until a button reads it. Storing goes straight to the session with the number in
 * the field and leaves the dialog open.
 */
#include "ptz/CPTZPresetEditDlg.h"

#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"
#include "ptz/PTZSession.h"
#include "ui/UIDialogGeometry.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

namespace
{
std::wstring text(const char* key) { return CFLanguage::instance().textByKey(key); }

// The qualified call takes Qt's own text(), even if the widget class declares one with the same
// name.
std::wstring editText(const UIWidgetEdit& edit) { return edit.QLineEdit::text().toStdWString(); }
} // namespace

CPTZPresetEditDlg::CPTZPresetEditDlg(int& number, std::wstring& title, PTZSession& session, QWidget* parent,
                                     QPoint anchor)
    : UIDialog(kTemplateId, parent)
    , m_number(number)
    , m_title(title)
    , m_session(session)
{
    anchorPoint = anchor;
}

int CPTZPresetEditDlg::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    const QPoint anchor = anchorPoint; // setting the frame style forgets it
    setFrameStyle(UIDialogGeometry::kFrameLeft, 0);
    anchorPoint = anchor;
    dialogWidth = int(300 * s);
    dialogHeight = int(100 * s);
    resizable = false;
    draggable = false;
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("CHOICEDLG_BG");
    setFrameColors(RES->color("CHOICEDLG_BORDER_MAIN"), RES->color("CHOICEDLG_BORDER_SECONDARY"));

    auto edit = [&](float x, float w, std::uint32_t style) {
        auto e = std::make_shared<UIWidgetEdit>();
        // The scroll bit is cleared first, so a field has it only when its caller asks: the title
        // field does, the number field does not.
        e->style = (e->style & ~UIWidgetEdit::kStyleAutoHScroll) | style;
        e->createAt(this, 1000, UIConstraint::fixed(x * s), UIConstraint::fixed(20 * s),
                    UIConstraint::fixed(w * s), UIConstraint::fixed(22 * s));
        addChild(e);
        return e;
    };
    numberEdit = edit(5, 50, UIWidgetEdit::kStyleNumber | UIWidgetEdit::kStyleCenter);
    numberEdit->setText(formatString(L"%d", m_number));
    titleEdit = edit(60, 225, UIWidgetEdit::kStyleAutoHScroll);
    titleEdit->setText(m_title);

    // fromBottom is measured up from the lower edge. In the 100 high dialog, 53 puts the upper row
    // at 47 to 69 and 29 puts the lower row at 71 to 93, all times the scale.
    auto button = [&](float x, float fromBottom, const char* key, const char* colours) {
        // The colours are a default for what is created next, so they have to be set before each
        // button is made; otherwise delete would not get its own.
        setDefaultButtonTextColors(colours, "");
        auto b = makeWidgetAt<UIWidgetButton>(this, 0, UIConstraint::fixed(x * s), UIConstraint(1.0, -fromBottom * s),
                                             UIConstraint::fixed(137 * s), UIConstraint::fixed(22 * s));
        b->setTextStyle("FBOX_CHOICEDLG_BTN", text(key), key, RES->defaultFont());
        addChild(b);
        return b;
    };
    deleteButton = button(5, 53, "PTZPresetEditButtonDelete", "TC_RED");
    storeButton = button(147, 53, "PTZPresetEditButtonSetPreset", "TC_CHOICEDLG_BTN");
    cancelButton = button(5, 29, "PTZPresetEditButtonCancel", "TC_CHOICEDLG_BTN");
    confirmButton = button(147, 29, "PTZPresetEditButtonConfirm", "TC_CHOICEDLG_BTN");
    return 0;
}

void CPTZPresetEditDlg::onDraw(UIGr& gr)
{
    UIDialog::onDraw(gr);
    const float s = RES->scale();
    const QFont* font = RES->defaultFont();
    const QBrush* black = RES->brushForArgb(0xFF000000u);
    // Each label has the x and width of its field and ends where the field begins: 2 + 18 = 20.
    gr.drawText(text("PTZPresetEditTitlePresetNo"), QRectF(5 * s, 2 * s, 50 * s, 18 * s), 2, 2, font, black);
    gr.drawText(text("PTZPresetEditTitlePresetTitle"), QRectF(60 * s, 2 * s, 225 * s, 18 * s), 2, 2, font, black);
}

void CPTZPresetEditDlg::confirm()
{
    const std::wstring title = editText(*titleEdit);
    // Only a wholly empty title is replaced; one made of spaces is kept as typed.
    m_title = title.empty() ? L"No Title" : title;
    m_number = parseInt(editText(*numberEdit));
    OnOK();
}

// Uses the number now in the field, which may differ from m_number as long as nothing is
// confirmed. Negative numbers are skipped, 0 is accepted.
void CPTZPresetEditDlg::store()
{
    const int n = parseInt(editText(*numberEdit));
    if (n >= 0)
        m_session.storePreset(n);
}

void CPTZPresetEditDlg::onWidgetClicked(UIWidget* widget)
{
    if (widget == confirmButton.get()) {
        confirm();
    } else if (widget == cancelButton.get()) {
        OnCancel();
    } else if (widget == deleteButton.get()) {
        auto sink = messageBoxSink();
        // Without a sink, or with an answer other than OK, the dialog stays open and the record is
        // unchanged.
        if (sink && sink->show(L"Really Delete?", kMessageBoxOkCancel) == kMessageBoxIdOk) {
            // The caller reads -1 as "delete this preset". The title reference is left as it was.
            m_number = -1;
            OnOK();
        }
    } else if (widget == storeButton.get()) {
        store();
    }
    if (widget)
        widget->update();
}
