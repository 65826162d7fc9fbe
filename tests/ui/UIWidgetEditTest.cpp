// The native edit and combo box: numbers-only input, removed strings, the delegate's calls by
// real typing, pasting and focus changes, the style bits, and the combo box's selection after
// its dialog has gone.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "ui/controls/UIWidgetComboBox.h"
#include "ui/controls/UIWidgetEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace
{

// Both kinds of delegate call go into one list in order of arrival; finished tells the end of an
// edit from a change of its text.
struct Call {
    bool finished;
    std::wstring tag, text;
};

// The page is the dialog that holds the edits and also their delegate, so a test reads the calls
// from the window it types into.
class EditPage : public SamplePage, public UIWidgetEditDelegate
{
public:
    std::vector<Call> calls;
    void onEditChanged(UIWidgetEdit*, const std::wstring& tag, const std::wstring& text) override
    {
        calls.push_back({ false, tag, text });
    }
    void onEditFinished(UIWidgetEdit*, const std::wstring& tag, const std::wstring& text) override
    {
        calls.push_back({ true, tag, text });
    }
};

} // namespace

class Edit : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        ASSERT_TRUE(page.Create());
        // Qt gives keyboard focus only within the active window; without this the focus checks
        // fail.
        QApplication::setActiveWindow(&page);
        // The hook is shared by every edit and captures this fixture, so TearDown has to replace
        // it before the fixture is destroyed.
        UIWidgetEdit::beepHook() = [this] { ++beeps; };
    }
    void TearDown() override
    {
        UIWidgetEdit::beepHook() = [] { QApplication::beep(); };
        ToolkitTest::TearDown();
    }
    // The setup function goes to makeWidgetAt, which is how the style test sets its bits; tag and
    // delegate are set on the finished edit.
    std::shared_ptr<UIWidgetEdit> addEdit(int y, const std::wstring& tag,
        const std::function<void(const std::shared_ptr<UIWidgetEdit>&)>& setup = {})
    {
        auto edit = makeWidgetAt<UIWidgetEdit>(&page, 1000, UIConstraint::fixed(20), UIConstraint::fixed(y),
            UIConstraint::fixed(160), UIConstraint::fixed(24), setup);
        edit->tag = tag;
        edit->delegate = &page;
        page.addChild(edit);
        page.layoutClientArea();
        return edit;
    }
    // Pumping events lets the focus change be handled before the caller checks its effects.
    void focus(QWidget* w)
    {
        w->setFocus(Qt::MouseFocusReason);
        zyntest::pumpEvents();
    }
    EditPage page;
    int beeps = 0;
};

// Refusal works key by key and leaves the earlier text alone. In "1.2.3" the second point is
// refused with one beep, then the 3 is still accepted: "1.23", caret at 4. "-5-" passes whole, so
// a minus at the end is no reason to refuse.
TEST_F(Edit, NumbersOnlyRefusesAChangeAtOnceWithABeep)
{
    struct Case {
        const char* typed;
        std::wstring shown;
        int beeps;
        int caret;
    } cases[] = {
        { "12a", L"12", 1, 2 },
        { "1.2.3", L"1.23", 1, 4 },
        { "-5-", L"-5-", 0, 3 },
        { "x", L"", 1, 0 },
    };
    for (const Case& c : cases) {
        auto edit = addEdit(60, L"n");
        edit->numericOnly = true;
        focus(edit.get());
        ASSERT_TRUE(edit->hasFocus());
        // Reset after the focus change, so that only beeps from the typing count.
        beeps = 0;
        QTest::keyClicks(edit.get(), QString::fromLatin1(c.typed));
        // The member text hides Qt's function of that name, hence the qualified call. A refused
        // key must leave both copies the same.
        EXPECT_EQ(edit->QLineEdit::text().toStdWString(), c.shown) << c.typed;
        EXPECT_EQ(edit->text, c.shown) << c.typed;
        EXPECT_EQ(beeps, c.beeps) << c.typed;
        EXPECT_EQ(edit->cursorPosition(), c.caret) << c.typed;
        // The delegate heard only accepted texts.
        for (const Call& call : page.calls)
            EXPECT_TRUE(isAcceptedNumericText(call.text)) << c.typed;
        page.calls.clear();
    }
}

TEST_F(Edit, TypingPastingAndFocusGiveTheDelegateCalls)
{
    auto edit = addEdit(60, L"name");
    auto other = addEdit(100, L"other");
    edit->removedStrings = { L"\"" };
    // Set while the edit has no focus: no delegate call.
    edit->setText(L"cam");
    EXPECT_TRUE(page.calls.empty());
    EXPECT_EQ(edit->backgroundColour, edit->normalBackground);

    focus(edit.get());
    EXPECT_TRUE(edit->focused);
    EXPECT_EQ(edit->backgroundColour, edit->focusedBackground);
    EXPECT_EQ(edit->palette().color(QPalette::Base), UIWidgetEdit::qColor(0xC8C8C8));
    // Puts the caret behind the three letters of "cam", so the typed 1 and the paste are appended.
    edit->setCursorPosition(3);
    QTest::keyClicks(edit.get(), QStringLiteral("1"));
    QApplication::clipboard()->setText(QStringLiteral("\"a\"b\""));
    edit->paste();
    // One call for the key and one for the whole paste, although three quotes were removed from
    // it.
    ASSERT_EQ(page.calls.size(), 2u);
    EXPECT_EQ(page.calls[0].text, L"cam1");
    EXPECT_EQ(page.calls[1].text, L"cam1ab") << "every quote of the paste went at once";
    EXPECT_EQ(page.calls[1].tag, L"name");
    EXPECT_FALSE(page.calls[1].finished);

    focus(other.get());
    // Only the edit that loses focus reports; the one that gains it adds no call.
    ASSERT_EQ(page.calls.size(), 3u);
    EXPECT_TRUE(page.calls[2].finished);
    EXPECT_EQ(page.calls[2].text, L"cam1ab");
    EXPECT_FALSE(edit->focused);
    EXPECT_EQ(edit->backgroundColour, edit->normalBackground);
}

TEST_F(Edit, SetNumberWritesTheCNotation)
{
    // German writes a decimal comma, so a setNumber that followed the default locale would fail
    // here.
    QLocale::setDefault(QLocale(QLocale::German));
    auto edit = addEdit(60, L"n");
    struct Case {
        // 1234.5678 at three decimals rounds up to 1234.568 and gets no group separator. -0.25
        // lies exactly halfway between two results and goes to the even digit, giving -0.2.
        double value;
        int decimals;
        std::wstring shown;
    } cases[]
        = { { 3.14159, 2, L"3.14" }, { 1234.5678, 3, L"1234.568" }, { 7, 0, L"7" }, { -0.25, 1, L"-0.2" } };
    for (const Case& c : cases) {
        edit->setNumber(c.value, c.decimals);
        EXPECT_EQ(edit->text, c.shown);
        EXPECT_EQ(edit->QLineEdit::text().toStdWString(), c.shown);
    }
    // The default locale belongs to the whole process and would carry over into later tests.
    QLocale::setDefault(QLocale::c());
}

TEST_F(Edit, StyleBitsPickEchoAlignmentDigitsAndDisabled)
{
    auto password = addEdit(60, L"pw", [](const auto& e) { e->style |= UIWidgetEdit::kStylePassword; });
    password->setText(L"secret");
    EXPECT_EQ(password->displayText(), QStringLiteral("******"));
    auto centred = addEdit(90, L"c", [](const auto& e) { e->style |= UIWidgetEdit::kStyleCenter; });
    // The alignment value also holds vertical flags, so one bit is tested instead of the whole
    // value.
    EXPECT_TRUE(centred->alignment() & Qt::AlignHCenter);
    auto right = addEdit(120, L"r", [](const auto& e) { e->style |= UIWidgetEdit::kStyleRight; });
    EXPECT_TRUE(right->alignment() & Qt::AlignRight);
    auto disabled = addEdit(150, L"d", [](const auto& e) { e->style |= UIWidgetEdit::kStyleDisabled; });
    EXPECT_FALSE(disabled->isEnabled());
    auto digits = addEdit(180, L"digits", [](const auto& e) { e->style |= UIWidgetEdit::kStyleNumber; });
    focus(digits.get());
    // This style is stricter than numericOnly: the minus is dropped as well as the letter, leaving
    // "42".
    QTest::keyClicks(digits.get(), QStringLiteral("4a2-"));
    EXPECT_EQ(digits->text, L"42");
    EXPECT_EQ(digits->font().weight(), QFont::DemiBold);
}

TEST_F(Edit, ComboSelectionReadsAfterTheDialogEnded)
{
    // Declared outside the block so that both combo boxes outlive the dialog, which is destroyed
    // at the closing brace.
    std::shared_ptr<UIWidgetComboBox> combo, yesNo;
    {
        SamplePage dialog;
        ASSERT_TRUE(dialog.Create());
        combo = makeWidgetAt<UIWidgetComboBox>(&dialog, 1001, UIConstraint::fixed(20),
            UIConstraint::fixed(60), UIConstraint::fixed(160), UIConstraint::fixed(24));
        yesNo = makeWidgetAt<UIWidgetComboBox>(&dialog, 1002, UIConstraint::fixed(20),
            UIConstraint::fixed(90), UIConstraint::fixed(160), UIConstraint::fixed(24));
        yesNo->yesNoMode = true;
        for (const wchar_t* entry : { L"H.264", L"HEVC", L"MPEG-4" }) {
            combo->addEntry(entry);
            yesNo->addEntry(entry);
        }
        dialog.addChild(combo);
        dialog.addChild(yesNo);
        // Until the dialog ends the cache is unset and selectedText reads the live control, where
        // the first entry is current.
        EXPECT_EQ(combo->cachedSelection, -1);
        EXPECT_FALSE(combo->cachedIsFirst);
        EXPECT_EQ(combo->selectedText(), L"H.264");
        // Queued before DoModal, because the choice and the OK must happen while the modal loop
        // runs.
        zyntest::whenIdle([&] {
            combo->setCurrentIndex(2);
            yesNo->setCurrentIndex(0);
            dialog.OnOK();
        });
        dialog.DoModal();
        EXPECT_EQ(combo->selectedText(), L"MPEG-4");
        // DoModal has returned, but the dialog object still exists, so the window does not yet
        // count as gone.
        EXPECT_FALSE(combo->windowGone);
    }
    EXPECT_TRUE(combo->windowGone);
    EXPECT_EQ(combo->cachedSelection, 2);
    EXPECT_EQ(combo->selectedText(), L"MPEG-4");
    combo->setCurrentIndex(0); // the control no longer counts
    EXPECT_EQ(combo->selectedText(), L"MPEG-4");
    // In yes/no mode the end of the dialog records only whether the first entry was chosen. No
    // index is kept, so selectedText is empty.
    EXPECT_TRUE(yesNo->cachedIsFirst);
    EXPECT_EQ(yesNo->cachedSelection, -1);
    EXPECT_EQ(yesNo->selectedText(), L"");
    // With three entries, index 7 is out of range and must give an empty text.
    combo->cachedSelection = 7;
    EXPECT_EQ(combo->selectedText(), L"");
}
