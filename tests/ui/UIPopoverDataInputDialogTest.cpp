// The data input popover: its geometry as plain arithmetic, the built window, the reading back,
// the action keys and notifications under synthetic input on the offscreen platform, drive
// rows over the drive folders, and pictures of a form with every row kind.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "core/CFMessageBox.h"
#include "platform/Clock.h"
#include "platform/KnownFolders.h"
#include "platform/ShellOpen.h"
#include "support/DataInputFormSupport.h"
#include "support/RenderToPng.h"
#include "ui/UIDataInputLayout.h"
#include "ui/UIWidgetContainer.h"
#include "ui/controls/UIWidgetComboBox.h"
#include "ui/pickers/UIWidgetWeekdays.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <climits>
#include <cmath>

using Form = UIPopoverDataInputDialog;

namespace
{

// A bare row for the geometry functions and for kinds that need more fields set by hand;
// everything not passed keeps its default.
UIPopoverDataInputItem item(int kind, const std::wstring& key = L"", int column = 0)
{
    UIPopoverDataInputItem row;
    row.kind = kind;
    row.key = key;
    row.column = column;
    return row;
}

// Takes the place of real message boxes: it notes the text and answers OK at once, so no modal box
// can block a test.
class RecordingBoxes : public CFMessageBoxSink
{
public:
    std::vector<std::wstring> texts;
    int show(const std::wstring& text, std::uint32_t) override
    {
        texts.push_back(text);
        return kMessageBoxIdOk;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Geometry without a window

TEST(DataInputLayout, TextIntegerAndButtonPairAtScales)
{
    const std::vector<UIPopoverDataInputItem> rows { item(Form::kText, L"A"), item(Form::kInt, L"B"),
        item(Form::kCancelOk) };
    struct Case {
        float s;
        int height;
        float columnWidth;
    };
    // At scale 1 a text row takes 15 for the caption, 24 for the control and 3 for the gap, 42 in
    // all, and the button pair only gap and control, 27. The sum of 111 plus 10 of padding is 121.
    // At scale 1.5 it is 166.5 + 15 = 181.5, truncated to 181.
    for (const Case& c : { Case { 1.0f, 121, 190.0f }, Case { 1.5f, 181, 285.0f } }) {
        SCOPED_TRACE(c.s);
        const UIDataInputMetrics m = UIDataInputMetrics::forScale(c.s);
        const UIDataInputMeasure measure = measureDataInputForm(rows, m);
        EXPECT_FLOAT_EQ(measure.contentHeight, (42 + 42 + 27) * c.s);
        EXPECT_EQ(measure.height, c.height);
        const int width = static_cast<int>(200 * c.s);
        // The column is the form's width less 5 on either side, scaled: 200 - 10 = 190, or 300 -
        // 15 = 285.
        EXPECT_FLOAT_EQ(dataInputColumnWidth(width, 1, m), c.columnWidth);
        // The origin 7, 11 is not zero, so that a place which forgets to add it is noticed.
        const auto places = placeDataInputRows(rows, width, 7, 11, measure, m);
        // Caption band first, then the control: edits at y0 + 15 s and y0 + 57 s, buttons
        // (after the gap) at y0 + 87 s.
        EXPECT_FLOAT_EQ(places[0].y + m.captionHeight, 11 + 15 * c.s);
        EXPECT_FLOAT_EQ(places[1].y + m.captionHeight, 11 + 57 * c.s);
        EXPECT_FLOAT_EQ(places[2].y + m.gap, 11 + 87 * c.s);
        for (const auto& p : places) {
            EXPECT_FLOAT_EQ(p.x, 7);
            EXPECT_FLOAT_EQ(p.w, c.columnWidth);
        }
    }
}

TEST(DataInputLayout, GroupsShareOneLineMeasuredOnce)
{
    const UIDataInputMetrics m = UIDataInputMetrics::forScale(1.0f);
    // A group row carries its number of cells in decimals: it puts that many following rows side
    // by side on one line. Here the first takes the switch and the integer, the second A, B and C.
    UIPopoverDataInputItem three = item(Form::kGroup);
    three.decimals = 3;
    UIPopoverDataInputItem two = item(Form::kGroup);
    two.decimals = 2;
    const std::vector<UIPopoverDataInputItem> rows { two, item(Form::kSwitch, L"S"), item(Form::kInt, L"I"),
        three, item(Form::kText, L"A"), item(Form::kText, L"B"), item(Form::kText, L"C"),
        item(Form::kText, L"after") };
    const UIDataInputMeasure measure = measureDataInputForm(rows, m);
    // Three lines of 42: the group of two, the group of three and the row after them. The group
    // rows add nothing themselves.
    EXPECT_FLOAT_EQ(measure.contentHeight, 42 * 3);
    const auto places = placeDataInputRows(rows, 200, 0, 0, measure, m);
    // The group rows only steer the rows behind them and get no place of their own.
    EXPECT_FALSE(places[0].placed);
    EXPECT_FALSE(places[3].placed);
    struct Expect {
        std::size_t row;
        float x, y, w;
    };
    // x0 = 0 here: the cells start at the content's left edge.
    const Expect expected[] = { { 1, 0, 0, 95 }, { 2, 95, 0, 95 }, { 4, 0, 42, 190.0f / 3 },
        { 5, 190.0f / 3, 42, 190.0f / 3 }, { 6, 380.0f / 3, 42, 190.0f / 3 }, { 7, 0, 84, 190 } };
    // A cell is the column's 190 divided by the group's count, 95 or 63.33, kept as a fraction.
    // The row after the groups is back at the full width.
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.row);
        EXPECT_FLOAT_EQ(places[e.row].x, e.x);
        EXPECT_FLOAT_EQ(places[e.row].y, e.y);
        EXPECT_FLOAT_EQ(places[e.row].w, e.w);
    }
}

TEST(DataInputLayout, RowHeightsByKind)
{
    // Rows hold only a pointer to their options, so the list has to outlive them.
    static const std::vector<std::wstring> three { L"a", L"b", L"c" };
    UIPopoverDataInputItem stepped = item(Form::kFloat, L"F");
    // A step is what makes a decimal row taller, 61.2 instead of 42; in the built form such a row
    // also has a slider and step buttons.
    stepped.step = 1;
    UIPopoverDataInputItem radio = item(Form::kRadio, L"R");
    // Each option adds 24 to the 18 that a group without options takes: 18 + 3 x 24 = 90.
    radio.options = &three;
    UIPopoverDataInputItem spacer = item(Form::kSpacer, L"VALUE");
    // Spacers keep their height in step, but only under the key VALUE; the same step under another
    // key counts as 0.
    spacer.step = 8;
    UIPopoverDataInputItem otherSpacer = item(Form::kSpacer, L"NONE");
    otherSpacer.step = 8;
    struct Case {
        const char* what;
        UIPopoverDataInputItem row;
        float height; // at s = 1
    };
    const Case cases[] = {
        { "stepped decimal", stepped, 61.2f },
        { "plain decimal", item(Form::kFloat, L"F"), 42 },
        { "radio group of three", radio, 90 },
        { "radio group without options", item(Form::kRadio, L"R"), 18 },
        { "title bar", item(Form::kTitle), 23 },
        { "label", item(Form::kLabel), 12 },
        { "VALUE spacer", spacer, 8 },
        { "spacer of another key", otherSpacer, 0 },
        { "weekdays", item(Form::kWeekdays), 46 },
        { "action button", item(Form::kAction, L"X"), 27 },
        { "unknown kind as text", item(33, L"T"), 42 },
    };
    for (const float s : { 1.0f, 1.5f })
        for (const Case& c : cases) {
            // Only the kind is traced; the scale follows from the size of the mismatch, as each
            // expected height is multiplied by it.
            SCOPED_TRACE(c.what);
            EXPECT_NEAR(dataInputRowAdvance(c.row, UIDataInputMetrics::forScale(s)), c.height * s, 1e-4);
        }
}

TEST(DataInputLayout, SpringPutsTheButtonsAtTheFootOfAShortColumn)
{
    const UIDataInputMetrics m = UIDataInputMetrics::forScale(1.0f);
    std::vector<UIPopoverDataInputItem> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back(item(Form::kText, L"L" + std::to_wstring(i), 0));
    // The first column is five rows of 42, so 210 high. The second holds only 42 + 27 = 69, and
    // the spring between its rows takes up the rest.
    rows.push_back(item(Form::kText, L"R", 1));
    rows.push_back(item(Form::kSpacer, L"SPRING", 1));
    rows.push_back(item(Form::kOk, L"", 1));
    const UIDataInputMeasure measure = measureDataInputForm(rows, m);
    ASSERT_EQ(measure.columnCount, 2);
    EXPECT_FLOAT_EQ(measure.contentHeight, 210);
    const float y0 = 9;
    // Rows are numbered across both columns: 0 to 4 on the left, then 5 the text row, 6 the spring
    // and 7 the button.
    const auto places = placeDataInputRows(rows, 400, 4, y0, measure, m);
    EXPECT_FLOAT_EQ(places[5].y, y0); // the second column starts at the top again
    // Two columns share the width less three margins of 5: (400 - 15) / 2 = 192.5. The second
    // starts one column and one margin further on, at 4 + 192.5 + 5 = 201.5.
    EXPECT_FLOAT_EQ(places[5].x, 4 + (400 - 15) / 2.0f + 5);
    // The button's bottom edge: y + gap + control height.
    EXPECT_FLOAT_EQ(places[7].y + m.gap + m.controlHeight, y0 + measure.contentHeight - 2);
}

TEST(DataInputLayout, ColumnCountFollowsTheLargestRowColumn)
{
    const UIDataInputMetrics m = UIDataInputMetrics::forScale(1.0f);
    // Even a form without rows has one column, and its height is the bare padding of 10.
    EXPECT_EQ(measureDataInputForm({}, m).columnCount, 1);
    EXPECT_EQ(measureDataInputForm({}, m).height, 10);
    // A row of column 2 with nothing in column 1: three columns, none written outside the table.
    const auto measure = measureDataInputForm({ item(Form::kText, L"A", 0), item(Form::kText, L"B", 2) }, m);
    EXPECT_EQ(measure.columnCount, 3);
    // The column without rows still has an entry, with height 0, so that heights can be indexed by
    // column number.
    EXPECT_EQ(measure.heights, (std::vector<float> { 42, 0, 42 }));
    // A negative column counts as the first.
    const auto negative
        = measureDataInputForm({ item(Form::kText, L"A", -4), item(Form::kText, L"B", 0) }, m);
    EXPECT_EQ(negative.columnCount, 1);
    // Both rows are stacked in the first column, 42 + 42.
    EXPECT_FLOAT_EQ(negative.contentHeight, 84);
}

// ---------------------------------------------------------------------------------------------
// The built window

class DataInputForm : public SamplePageTest
{
protected:
    void SetUp() override
    {
        SamplePageTest::SetUp();
        // The test keeps its own share of the sink, so the recorded texts can be read while the
        // sink is installed.
        boxes = std::make_shared<RecordingBoxes>();
        setMessageBoxSink(boxes);
        // The handler captures the fixture, so TearDown has to replace it before the fixture goes.
        platform::setOpenFolderHandler([this](const std::wstring& folder) {
            opened.push_back(folder);
            return true;
        });
    }
    void TearDown() override
    {
        platform::setOpenFolderHandler({});
        setMessageBoxSink(nullptr);
        SamplePageTest::TearDown();
    }
    // Points into the current page: a test that replaces the page must do so before it builds a
    // form on this anchor.
    UIWidgetButton* anchor() const { return page->buttons[1].get(); }
    void anchorBelow(Form& form) const
    {
        // The anchor rectangle is in the button's own coordinates, so it starts at 0, 0.
        form.setAnchor(UIPopoverDialog::kSideBelow, { 0, 0, anchor()->width(), anchor()->height() }, false);
    }
    // Runs the form modally with fn acting inside the run; the form's result.
    int run(Form& form, const std::function<void()>& fn)
    {
        // DoModal does not return until the run ends, so the work is queued first and waits there
        // for the form to show. The function passed in must see to it that the form closes, or the
        // test stays in DoModal.
        anchorBelow(form);
        zyntest::whenIdle([&form, fn] {
            zyntest::pumpUntil([&] { return form.isVisible(); });
            fn();
        });
        return form.DoModal();
    }
    // An ASSERT here leaves only this helper; the calling test goes on with the failure recorded.
    static void makeFolder(const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }
    static QString userPath(const QString& relative)
    {
        return QString::fromStdWString(platform::userFolder()) + "/" + relative;
    }

    std::shared_ptr<RecordingBoxes> boxes;
    // The folders the form asked to open, in order; nothing is really opened.
    std::vector<std::wstring> opened;
};

TEST_F(DataInputForm, BuiltWindowMatchesTheMeasuredGeometry)
{
    Form form(anchor(), 200);
    form.addTextItem(L"NAME", L"Name", L"Gate");
    form.addIntItem(L"PORT", L"Port", 3300);
    form.addPlainItem(Form::kCancelOk);
    anchorBelow(form);
    ASSERT_TRUE(form.Create());
    EXPECT_EQ(form.formHeight, 121);
    EXPECT_EQ(form.contentSize, QSize(200, 121));
    EXPECT_FLOAT_EQ(form.columnWidth, 190);
    EXPECT_TRUE(form.hasConfirmButton);
    // Everything below is measured from y0, since the height of the arrow above the content
    // depends on the popover and not on the rows.
    const int y0 = static_cast<int>(form.y0);
    EXPECT_EQ(y0, form.contentArrowTop + 5);
    auto* name = zyntest::formField<UIWidgetEdit>(&form, L"NAME");
    auto* port = zyntest::formField<UIWidgetEdit>(&form, L"PORT");
    ASSERT_TRUE(name && port);
    // The edit spans the column of 190 from x = 5, and it is 24 high below a caption band of 15.
    EXPECT_EQ(name->nodeRect, (UIRect { 5, y0 + 15, 195, y0 + 39 }));
    EXPECT_EQ(port->nodeRect.top, y0 + 57);
    EXPECT_EQ(name->text, L"Gate");
    EXPECT_EQ(port->text, L"3300");
    UIWidgetButton* cancel = zyntest::formButton(&form, L"@CANCEL");
    UIWidgetButton* ok = zyntest::formButton(&form, L"@CONFIRM");
    ASSERT_TRUE(cancel && ok);
    for (UIWidgetButton* b : { cancel, ok }) {
        EXPECT_EQ(b->nodeRect.top, y0 + 87);
        // The two buttons split the column with 3 between them: (190 - 3) / 2 = 93.5. Whole pixels
        // make that 93 or 94, hence the tolerance.
        EXPECT_NEAR(b->nodeWidth, 93.5, 0.5);
    }
    EXPECT_EQ(cancel->nodeRect.left, 5);
    EXPECT_NEAR(ok->nodeRect.right, 195, 1); // the stack's pixels are whole
    // The hidden edit takes no room; it is there to hold the focus and receive keys such as Enter
    // and Escape.
    EXPECT_EQ(form.hiddenEdit->nodeWidth, 0);
    // The form was opened with Create and not with DoModal, so no modal run ends it and the test
    // does so itself.
    form.OnDestroy();
}

TEST_F(DataInputForm, ReadingBackByKeyAndKind)
{
    // The combo row keeps a pointer to this list, which therefore has to live longer than the
    // form.
    static const std::vector<std::wstring> choices { L"One", L"Two", L"Three" };
    Form form(anchor(), 240);
    form.addIntItem(L"COUNT", L"Count", 7);
    // The arguments after the value are decimals, minimum, maximum and step. These bounds lie
    // outside the int range, to check that reading as an integer does not first cut them down to
    // int.
    form.addFloatItem(L"WIDE", L"Wide", 0, 0, -1e10f, 1e10f, 1, {});
    form.addFloatItem(L"HIGH", L"High", 0, 0, 5, 1e12f, 1, {});
    form.addFloatItem(L"RATIO", L"Ratio", 1.25f);
    UIPopoverDataInputItem combo = item(Form::kCombo, L"PICK");
    combo.options = &choices;
    combo.selection = 2;
    form.addItem(combo);
    form.addItem(item(Form::kCombo, L"EMPTY")); // no options: no choice
    UIPopoverDataInputItem yes = item(Form::kYesNo, L"MIXED");
    yes.value = L"Yes"; // only "YES" means yes
    form.addItem(yes);
    form.addYesNoItem(L"AGREE", L"Agree", true);
    form.addSwitchItem(L"ON", L"On", true);
    form.addRadioItem(L"NONE", L"None", nullptr, 0);
    // Shares its key with the integer row above; reads by that key must find the first row and not
    // this one.
    form.addTextItem(L"COUNT", L"Same key, text row", L"text");
    form.addPlainItem(Form::kOk);
    anchorBelow(form);
    ASSERT_TRUE(form.Create());
    EXPECT_EQ(form.floatValue(L"RATIO"), 1.25f);
    EXPECT_EQ(form.textValue(L"RATIO"), L"1.25");
    EXPECT_EQ(form.comboIndex(L"PICK"), 2);
    EXPECT_EQ(form.comboIndex(L"EMPTY"), -1);
    EXPECT_FALSE(form.yesNoValue(L"MIXED"));
    EXPECT_TRUE(form.yesNoValue(L"AGREE"));
    EXPECT_TRUE(form.switchValue(L"ON"));
    EXPECT_EQ(form.radioValue(L"NONE"), -1);
    // The first row of the key and a matching kind: the integer row for numbers, and for text.
    EXPECT_EQ(form.textValue(L"COUNT"), L"7");
    // COUNT exists, but not as a combo row, and a key of the wrong kind reads like a missing one.
    EXPECT_EQ(form.comboIndex(L"COUNT"), -1);
    // Missing numbers read as -1, which looks the same as an entered -1; missing text reads as
    // empty.
    EXPECT_EQ(form.intValue(L"MISSING"), -1);
    EXPECT_EQ(form.floatValue(L"MISSING"), -1);
    EXPECT_EQ(form.textValue(L"MISSING"), L"");

    struct Case {
        const wchar_t* key;
        const wchar_t* text;
        int intValue;
        float floatValue;
    };
    // Reading clamps only rows that have a step. HIGH has 5 as its minimum, so 2 reads as 5. As an
    // integer a value is then cut to the int range, so 99999999999 gives INT_MAX, and a fraction
    // is dropped, so 2.75 gives 2.
    const Case cases[] = {
        { L"COUNT", L"1234567", 1234567, 1234567 }, // no step: unclamped
        { L"WIDE", L"123", 123, 123 }, // bounds beyond the int range do not clamp everything
        { L"WIDE", L"-2147483649", INT_MIN, -2147483649.0f },
        { L"HIGH", L"2", 5, 5 },
        { L"HIGH", L"99999999999", INT_MAX, 99999999999.0f },
        { L"RATIO", L"2.75", 2, 2.75f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        form.setTextValue(c.key, c.text);
        EXPECT_EQ(form.intValue(c.key), c.intValue);
        EXPECT_FLOAT_EQ(form.floatValue(c.key), c.floatValue);
    }
    form.OnDestroy();
    // The values stay readable after the window went.
    EXPECT_EQ(form.comboIndex(L"PICK"), 2);
    EXPECT_TRUE(form.yesNoValue(L"AGREE"));
}

TEST_F(DataInputForm, SteppedDecimalRowClampsAtTheStepsAndWhenLeft)
{
    platform::ManualClock clock;
    std::vector<float> heard;
    Form form(anchor(), 240);
    // Starts at 10 with no decimals, between 0 and 20, in steps of 1.
    form.addFloatItem(L"LEVEL", L"Level", 10, 0, 0, 20, 1, [&](float v) { heard.push_back(v); });
    form.addPlainItem(Form::kCancelOk);
    UIWidgetEdit* edit = nullptr;
    UIWidgetSlider* slider = nullptr;
    std::vector<std::wstring> shown;
    const int code = run(form, [&] {
        edit = zyntest::formField<UIWidgetEdit>(&form, L"LEVEL");
        slider = form.rows[0].slider;
        ASSERT_TRUE(edit && slider);
        EXPECT_EQ(slider->values[0], 10);
        // Half a step below the maximum: the first click would reach 20.5 and the second 21, and
        // both must stop at 20.
        form.setTextValue(L"LEVEL", L"19.5");
        // The step button's key is the row's key with !+ in front.
        UIWidgetButton* plus = zyntest::formButton(&form, L"!+LEVEL");
        ASSERT_TRUE(plus && plus->autoRepeat);
        for (int i = 0; i < 2; ++i) {
            zyntest::clickAfterRest(plus);
            shown.push_back(edit->text);
            EXPECT_EQ(slider->values[0], 20);
        }
        // Typing is not clamped; leaving the edit is.
        QApplication::setActiveWindow(&form);
        edit->setFocus();
        ASSERT_TRUE(zyntest::pumpUntil([&] { return edit->hasFocus(); }));
        // The typed text has to replace the 20 and not be added to it.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("25"));
        shown.push_back(edit->text);
        EXPECT_EQ(slider->values[0], 25);
        // Moving the focus away is what triggers the clamp, from 25 back to 20.
        form.hiddenEdit->setFocus();
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !edit->hasFocus(); }));
        shown.push_back(edit->text);
        EXPECT_EQ(slider->values[0], 20);
        QTest::keyClick(form.hiddenEdit.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(code, UIDialog::kIdCancel);
    EXPECT_EQ(shown, (std::vector<std::wstring> { L"20", L"20", L"25", L"20" }));
    // One value for each change made in the form: 20 for either click, 2 and 25 for the two keys
    // typed, and 20 for the clamp on leaving. The 19.5 set by code is not reported.
    EXPECT_EQ(heard, (std::vector<float> { 20, 20, 2, 25, 20 }));
}

TEST_F(DataInputForm, RadioGroupClosesAFormWithoutOkButNotOnItsInitialChoice)
{
    static const std::vector<std::wstring> sides { L"Left", L"Middle", L"Right" };
    // With radio rows alone a choice is the answer and closes the form; with an OK button in the
    // form it only changes the value.
    for (const bool withOk : { false, true }) {
        SCOPED_TRACE(withOk);
        zyntest::TrackedForm form(anchor(), 200);
        form.addRadioItem(L"SIDE", L"Side", &sides, 1);
        if (withOk)
            form.addPlainItem(Form::kCancelOk);
        bool openAfterInitialChoice = false;
        int afterClick = -1;
        const int code = run(form, [&] {
            // Gives a close that was queued while the first choice was being set the time to take
            // effect.
            zyntest::pumpEvents(50);
            openAfterInitialChoice = form.isVisible() && !form.ended;
            EXPECT_EQ(form.radioValue(L"SIDE"), 1);
            // The field found by the key is the group's leader, and its members list holds all
            // three buttons.
            auto* leader = zyntest::formField<UIWidgetButtonRadio>(&form, L"SIDE");
            ASSERT_TRUE(leader);
            ASSERT_EQ(leader->members.size(), 3u);
            zyntest::clickAfterRest(leader->members[2]);
            afterClick = form.radioValue(L"SIDE");
            // Only the form with an OK button is still open here. It needs the Escape to end,
            // which is why its code is kIdCancel.
            if (!form.ended)
                QTest::keyClick(form.hiddenEdit.get(), Qt::Key_Escape);
        });
        EXPECT_TRUE(openAfterInitialChoice);
        EXPECT_EQ(afterClick, 2);
        EXPECT_EQ(code, withOk ? UIDialog::kIdCancel : UIDialog::kIdOk);
        // Cancelling does not put the first choice back: the value read after the run is the one
        // last clicked. It is up to the caller to look at the code first.
        EXPECT_EQ(form.radioValue(L"SIDE"), 2);
    }
}

TEST_F(DataInputForm, ButtonsEndTheRunByTheirActionKeys)
{
    // Each case acts through a button or through a key. Delete ends with the same kIdOk as OK, so
    // only the deleted flag tells them apart.
    struct Case {
        const char* what;
        int kind;
        const wchar_t* action; // clicked; empty: a key is pressed
        Qt::Key key;
        bool refuse;
        int code;
        bool deleted;
    };
    const Case cases[] = {
        { "Ok", Form::kDeleteOk, L"@CONFIRM", Qt::Key_unknown, false, UIDialog::kIdOk, false },
        { "Delete", Form::kDeleteOk, L"@DELETE", Qt::Key_unknown, false, UIDialog::kIdOk, true },
        { "Cancel", Form::kCancelOk, L"@CANCEL", Qt::Key_unknown, false, UIDialog::kIdCancel, false },
        { "Ok refused by the check", Form::kCancelOk, L"@CONFIRM", Qt::Key_unknown, true, UIDialog::kIdCancel,
            false },
        { "Enter, the check not asked", Form::kCancelOk, L"", Qt::Key_Return, true, UIDialog::kIdOk, false },
        { "Escape", Form::kCancelOk, L"", Qt::Key_Escape, false, UIDialog::kIdCancel, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zyntest::TrackedForm form(anchor(), 200);
        form.addTextItem(L"NAME", L"Name", L"");
        form.addPlainItem(c.kind);
        int asked = 0;
        // The check is asked by the confirm button alone. Enter ends the run with kIdOk even
        // though this one would refuse.
        if (c.refuse)
            form.confirmCheck = [&] {
                ++asked;
                return false;
            };
        const int code = run(form, [&] {
            if (*c.action) {
                UIWidgetButton* button = zyntest::formButton(&form, c.action);
                ASSERT_TRUE(button);
                zyntest::clickAfterRest(button);
            } else {
                QTest::keyClick(form.hiddenEdit.get(), c.key);
            }
            // Reached with the form open only when the check refused. Escape then ends the run, so
            // that case expects kIdCancel.
            if (!form.ended) {
                EXPECT_EQ(asked, 1) << "only a refusing check keeps the form open";
                QTest::keyClick(form.hiddenEdit.get(), Qt::Key_Escape);
            }
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(form.deleted, c.deleted);
        // One question is expected only where a refusing check meets a clicked button; in the
        // other cases it is zero.
        EXPECT_EQ(asked, c.refuse && *c.action ? 1 : 0);
    }
}

TEST_F(DataInputForm, ClickOutsideCancelsAndTheInitialPressDoesNot)
{
    // The form's own press and release at (0, 0) reach the focused (hidden) edit and close nothing.
    class Counting : public zyntest::TrackedForm
    {
    public:
        using zyntest::TrackedForm::TrackedForm;
        int presses = 0, releases = 0;
        bool OnInitDialog() override
        {
            // The filter has to be in place before the form's own press arrives. Installing it
            // from the function given to run could be too late.
            zyntest::TrackedForm::OnInitDialog();
            hiddenEdit->installEventFilter(&counter);
            return true;
        }
        bool countEvent(QEvent* e)
        {
            presses += e->type() == QEvent::MouseButtonPress;
            releases += e->type() == QEvent::MouseButtonRelease;
            // Returning false lets the event go on to the edit, so counting does not change what
            // the form does.
            return false;
        }
        struct Counter : QObject {
            Counting* owner = nullptr;
            bool eventFilter(QObject*, QEvent* e) override { return owner->countEvent(e); }
        } counter;
    };
    Counting form(anchor(), 200);
    // The filter uses the owner without a check, so it is set before the form runs.
    form.counter.owner = &form;
    form.addTextItem(L"NAME", L"Name", L"x");
    form.addPlainItem(Form::kCancelOk);
    bool openAfterInitialPress = false;
    const int code = run(form, [&] {
        // The release is the second half of the form's own click; waiting for it ensures that the
        // click below is a separate one.
        ASSERT_TRUE(zyntest::pumpUntil([&] { return form.releases > 0; }));
        EXPECT_EQ(form.presses, 1);
        zyntest::pumpEvents(50);
        openAfterInitialPress = !form.ended;
        const QPoint outside(-40, -30);
        // The pointer moves out first, because the form must hold the mouse again before it can
        // receive a press outside its own area.
        zyntest::setCursorPos(form.mapToGlobal(outside));
        zyntest::pumpEvents(250); // polling takes the mouse back
        zyntest::mousePress(&form, outside);
        zyntest::mouseRelease(&form, outside);
    });
    EXPECT_TRUE(openAfterInitialPress);
    EXPECT_EQ(code, UIDialog::kIdCancel);
}

TEST_F(DataInputForm, ComboFocusSuspendsCapturePolling)
{
    static const std::vector<std::wstring> choices { L"One", L"Two" };
    Form form(anchor(), 200);
    UIPopoverDataInputItem combo = item(Form::kCombo, L"PICK");
    combo.options = &choices;
    combo.selection = 0;
    form.addItem(combo);
    form.addTextItem(L"NAME", L"Name", L"x");
    form.addPlainItem(Form::kCancelOk);
    std::vector<bool> suspended;
    run(form, [&] {
        // The polling is suspended by focus events, and those need an active window.
        QApplication::setActiveWindow(&form);
        auto* box = zyntest::formField<UIWidgetComboBox>(&form, L"PICK");
        ASSERT_TRUE(box);
        box->setFocus();
        zyntest::pumpUntil([&] { return box->hasFocus(); });
        suspended.push_back(form.captureSuspended);
        // Its own list taking the focus for a while leaves the polling suspended.
        QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
        // A focus loss with the popup reason is what Qt sends when the combo's list opens. It is
        // sent by hand, so the real focus stays on the box and the next step is a true loss.
        QApplication::sendEvent(box, &popupOut);
        suspended.push_back(form.captureSuspended);
        // Focus moving to another field is a real departure, and the polling resumes.
        zyntest::formField<UIWidgetEdit>(&form, L"NAME")->setFocus();
        zyntest::pumpUntil([&] { return !box->hasFocus(); });
        suspended.push_back(form.captureSuspended);
        form.OnCancel();
    });
    EXPECT_EQ(suspended, (std::vector<bool> { true, true, false }));
}

TEST_F(DataInputForm, ActionButtonAndSwitchCallbacksRunWhileTheFormStaysOpen)
{
    platform::ManualClock clock;
    zyntest::TrackedForm form(anchor(), 200);
    form.addTextItem(L"NAME", L"Name", L"");
    int fills = 0;
    // The callbacks refer to the form and the counters by reference, which holds because all of
    // them live until the end of the test.
    form.addButtonItem(L"FILL", L"Fill", L"ICON_OK", [&] {
        ++fills;
        form.setTextValue(L"NAME", L"Filled");
    });
    std::vector<bool> heard;
    form.addSwitchItem(L"LOG", L"Log", false, [&](UIWidgetSwitch* sw) { heard.push_back(sw->on); });
    form.addSwitchItem(L"QUIET", L"Quiet", true);
    // A form without OK or Cancel rows: the second action button closes it by calling OnOK itself.
    form.addButtonItem(L"DONE", L"Done", L"", [&] { form.OnOK(); });
    const int code = run(form, [&] {
        zyntest::clickAfterRest(zyntest::formButton(&form, L"FILL"));
        auto* log = zyntest::formField<UIWidgetSwitch>(&form, L"LOG");
        auto* quiet = zyntest::formField<UIWidgetSwitch>(&form, L"QUIET");
        ASSERT_TRUE(log && quiet);
        EXPECT_EQ(quiet->delegate, nullptr) << "no callback, no delegate";
        // The middle of the part that reacts to clicks, which need not be the middle of the whole
        // widget.
        const QPoint track = log->hitRect.center();
        zyntest::setCursorPos(log->mapToGlobal(track));
        zyntest::pumpEvents(150); // the polling hands the switch the mouse
        zyntest::hoverAt(log, track);
        zyntest::mouseClick(log, track);
        // The glide runs on the manual clock and would never finish by waiting alone.
        clock.advanceMs(200); // past the knob's glide
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !log->isGliding(); }));
        // Neither the action button nor the switch may have ended the run; only the next click
        // does.
        EXPECT_EQ(form.ended, 0);
        zyntest::clickAfterRest(zyntest::formButton(&form, L"DONE"));
    });
    EXPECT_EQ(code, UIDialog::kIdOk);
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(form.textValue(L"NAME"), L"Filled");
    // One entry for the one change. The starting state is not reported.
    EXPECT_EQ(heard, std::vector<bool> { true });
    EXPECT_TRUE(form.switchValue(L"LOG"));
    EXPECT_TRUE(form.switchValue(L"QUIET"));
}

TEST_F(DataInputForm, FolderRowTakesTheChosenFolderAndKeepsItsPathOnCancel)
{
    makeFolder(userPath("Exports/Day1"));
    const std::wstring start = userPath("Exports").toStdWString();
    const QString chosen = userPath("Exports/Day1");
    for (const bool accept : { true, false }) {
        SCOPED_TRACE(accept);
        zyntest::TrackedForm form(anchor(), 240);
        UIPopoverDataInputItem folder = item(Form::kFolder, L"DIR");
        folder.caption = L"Export folder";
        folder.value = start;
        form.addItem(folder);
        form.addPlainItem(Form::kCancelOk);
        bool pickerSeen = false, suspendedWhilePicking = false;
        const int code = run(form, [&] {
            auto* edit = zyntest::formField<UIWidgetEdit>(&form, L"DIR");
            ASSERT_TRUE(edit);
            EXPECT_FALSE(edit->isEnabled()) << "the path comes from the picker only";
            // The picker runs modally inside the click: answer it from a timer.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
                auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!picker)
                    return;
                // Stopped at once, so that the picker is not answered a second time while it
                // closes.
                answer.stop();
                pickerSeen = true;
                suspendedWhilePicking = form.captureSuspended;
                // The picker opens at the path the row already shows. Both sides are made
                // absolute, so that a different spelling of the same folder does not matter.
                EXPECT_EQ(QDir(picker->directory()).absolutePath(),
                    QDir(QString::fromStdWString(start)).absolutePath());
                if (accept) {
                    picker->setDirectory(chosen);
                    // accept is a protected slot of QFileDialog, so it is called by name. Queued,
                    // it runs only after this timer handler has returned.
                    QMetaObject::invokeMethod(picker, "accept", Qt::QueuedConnection);
                } else {
                    picker->reject();
                }
            });
            answer.start(20);
            zyntest::clickAfterRest(zyntest::formButton(&form, L"@SELFLDDIR"));
            // The click has returned, so the picker is closed and the form must be polling for the
            // mouse again.
            EXPECT_FALSE(form.captureSuspended);
            QTest::keyClick(form.hiddenEdit.get(), Qt::Key_Return);
        });
        EXPECT_EQ(code, UIDialog::kIdOk);
        EXPECT_TRUE(pickerSeen);
        EXPECT_TRUE(suspendedWhilePicking);
        // Rejecting the picker leaves the old path in the row although the form itself is
        // confirmed with Enter.
        EXPECT_EQ(form.textValue(L"DIR"), accept ? chosen.toStdWString() : start);
    }
}

// ---------------------------------------------------------------------------------------------
// Drive rows

TEST_F(DataInputForm, DriveRowOpensThePathOnTheChosenDriveInsideItsFolder)
{
    // Each folder under Drives stands for one drive. E exists but stays empty, so that a path
    // valid on C and D is missing there.
    makeFolder(userPath("Drives/C/rec/cam1"));
    makeFolder(userPath("Drives/D/rec/cam1"));
    makeFolder(userPath("Drives/E"));
    {
        // The block closes the file before any form looks at it.
        QFile file(userPath("Drives/D/rec/notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* what;
        const wchar_t* value;
        int chooseIndex; // -1: keep the selection
        const wchar_t* caption;
        QString opened; // relative to the user folder; empty: nothing
        const wchar_t* message; // empty: none
    };
    // Choosing a drive replaces only the letter: C:\rec\cam1 with index 1 becomes D:\rec\cam1. A
    // small letter is shown as a capital, and a path that is a file gets the same message as a
    // missing one.
    const Case cases[] = {
        { "same drive", L"C:\\rec\\cam1", -1, L"Path (C:\\rec\\cam1)", "Drives/C/rec/cam1", L"" },
        { "another drive chosen", L"C:\\rec\\cam1", 1, L"Path (D:\\rec\\cam1)", "Drives/D/rec/cam1", L"" },
        { "lower-case drive letter", L"d:\\rec\\cam1", -1, L"Path (D:\\rec\\cam1)", "Drives/D/rec/cam1", L"" },
        { "missing folder", L"C:\\rec\\cam1", 2, L"Path (E:\\rec\\cam1)", "",
            L"\"E:\\rec\\cam1\" does not exist." },
        { "a file, not a folder", L"D:\\rec\\notes.txt", -1, L"Path (D:\\rec\\notes.txt)", "",
            L"\"D:\\rec\\notes.txt\" does not exist." },
        { "climbing out of the drive", L"C:\\..\\..\\D\\rec", -1, L"Path (C:\\..\\..\\D\\rec)", "",
            L"\"C:\\..\\..\\D\\rec\" does not exist." },
        { "no drive prefix", L"rec", -1, L"Path (C:\\)", "", L"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        boxes->texts.clear();
        Form form(anchor(), 240);
        UIPopoverDataInputItem drive = item(Form::kDrive, L"LOG");
        drive.caption = L"Path";
        drive.value = c.value;
        form.addItem(drive);
        anchorBelow(form);
        ASSERT_TRUE(form.Create());
        auto* box = zyntest::formField<UIWidgetComboBox>(&form, L"LOG");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->items, (std::vector<std::wstring> { L"C:\\", L"D:\\", L"E:\\" }));
        if (c.chooseIndex >= 0) {
            box->setCurrentIndex(c.chooseIndex);
        } else if (std::wstring(c.value) == L"rec") {
            EXPECT_EQ(box->currentIndex(), -1) << "a value without a drive selects none";
        }
        if (box->currentIndex() < 0)
            box->setCurrentIndex(0);
        EXPECT_EQ(form.captionText(form.rows[0]), c.caption);
        // The button's key is @OPNFLD followed by the row's key. The handler is called directly
        // because the form is not in a modal run.
        form.onWidgetClicked(zyntest::formButton(&form, L"@OPNFLD" + std::wstring(L"LOG")));
        if (c.opened.isEmpty())
            EXPECT_TRUE(opened.empty());
        else
            EXPECT_EQ(opened, (std::vector<std::wstring> { userPath(c.opened).toStdWString() }));
        if (*c.message)
            EXPECT_EQ(boxes->texts, (std::vector<std::wstring> { c.message }));
        else
            EXPECT_TRUE(boxes->texts.empty());
        // Each case builds its own form, and this one's window must go before the next is created.
        form.OnDestroy();
    }
}

// ---------------------------------------------------------------------------------------------
// Pictures

class DataInputPicture : public DataInputForm, public ::testing::WithParamInterface<float>
{
};

TEST_P(DataInputPicture, FormWithEveryRowKind)
{
    const float scale = GetParam();
    // The theme comes before the new page, as the page from SetUp was built without this scale.
    // The anchor then belongs to the new page.
    loadShippedTheme(scale);
    page = std::make_unique<SamplePage>();
    ASSERT_TRUE(page->Create());
    // The drive row lists the folders found here, so they must exist before the form is built.
    makeFolder(userPath("Drives/C/rec"));
    makeFolder(userPath("Drives/D"));
    static const std::vector<std::wstring> qualities { L"Low", L"Medium", L"High" };
    static const std::vector<std::wstring> modes { L"Continuous", L"Motion", L"Schedule" };
    Form form(anchor(), static_cast<int>(520 * scale));
    form.addItem([] {
        UIPopoverDataInputItem title = item(Form::kTitle);
        title.caption = L"Recording";
        return title;
    }());
    form.addLabelItem(L"Applies to every channel of the group.");
    form.addTextItem(L"NAME", L"Name", L"Front gate");
    form.addIntItem(L"PORT", L"Port", 3300);
    form.addFloatItem(L"RATE", L"Frame rate", 12.5f, 1, 1, 30, 0.5f, {});
    UIPopoverDataInputItem spacer = item(Form::kSpacer, L"VALUE");
    spacer.step = 6;
    form.addItem(spacer);
    UIPopoverDataInputItem password = item(Form::kPassword, L"PW");
    password.caption = L"Password";
    password.value = L"secret";
    form.addItem(password);
    UIPopoverDataInputItem folder = item(Form::kFolder, L"DIR");
    folder.caption = L"Export folder";
    folder.value = L"/home/user/Exports";
    form.addItem(folder);
    // The left column is the shorter one; the spring pushes its buttons down to the foot.
    form.addItem(item(Form::kSpacer, L"SPRING"));
    form.addPlainItem(Form::kCancelOk);
    // Helpers that take no column, such as addYesNoItem, put their rows in currentColumn, which
    // gives the form its second column.
    form.currentColumn = 1;
    UIPopoverDataInputItem combo = item(Form::kCombo, L"Q");
    combo.caption = L"Quality";
    combo.options = &qualities;
    combo.selection = 1;
    form.addItem(combo);
    form.addYesNoItem(L"AUDIO", L"Audio", true);
    UIPopoverDataInputItem drive = item(Form::kDrive, L"LOG");
    drive.caption = L"Log";
    drive.value = L"C:\\rec";
    form.addItem(drive);
    form.addRadioItem(L"MODE", L"Mode", &modes, 1);
    // Puts the switches that follow side by side on one line.
    form.addGroupItem();
    form.addSwitchItem(L"ON", L"Enabled", true);
    form.addSwitchItem(L"OFF", L"Overlay", false);
    UIPopoverDataInputItem days = item(Form::kWeekdays, L"DAYS");
    days.caption = L"Days";
    // One pair of day and flag for each weekday, with slashes between them; 1 means the day is on.
    days.value = L"SUN:0/MON:1/TUE:1/WED:1/THU:1/FRI:1/SAT:0";
    form.addItem(days);
    form.addButtonItem(L"TEST", L"Test connection", L"ICON_OK", [] {});
    form.addPlainItem(Form::kDelete);
    form.setAnchor(UIPopoverDialog::kSideBelow, { 0, 0, anchor()->width(), anchor()->height() }, false);
    form.ignoreParentBounds = true; // taller than the sample page
    ASSERT_TRUE(form.Create());
    zyntest::pumpEvents(30);
    const QImage image = zyntest::renderToPng(&form, QString("data-input-form-%1").arg(scale, 0, 'f', 1));
    EXPECT_EQ(form.columnCount, 2);
    EXPECT_EQ(image.size(), form.size());

    // The title bar is filled with its colour; the body with the popover's.
    const auto& title = form.rows[0];
    // Once built, a title row keeps its place in the number fields: minimum is the left edge,
    // maximum the width and step the top. The point lies 20 from the right edge and 4 below the
    // top, times the scale, where there must be background and no letter.
    const QPoint inTitle(static_cast<int>(title.minimum + title.maximum - 20 * scale),
        static_cast<int>(title.step + 4 * scale));
    // The mask drops the alpha byte, so only the colours are compared.
    EXPECT_EQ(image.pixelColor(inTitle).rgb() & 0xFFFFFF, RES->color("SUBDLG_TITLE_BG") & 0xFFFFFF);
    // A caption is drawn in the band above its control.
    const UIRect nameRect = form.rows[2].widget->nodeRect;
    // Counts what is not background in a strip 40 wide and just above the edit. More than ten such
    // pixels mean that the caption was drawn there.
    int textPixels = 0;
    const QRgb bg = RES->color("SUBDLG_POPOVER_BG") & 0xFFFFFF;
    for (int x = nameRect.left; x < nameRect.left + static_cast<int>(40 * scale); ++x)
        for (int y = nameRect.top - static_cast<int>(11 * scale); y < nameRect.top - 1; ++y)
            textPixels += (image.pixel(x, y) & 0xFFFFFF) != bg;
    EXPECT_GT(textPixels, 10);
    // After the spring the buttons of the shorter column sit at the foot of the form.
    UIWidgetButton* cancel = zyntest::formButton(&form, L"@CANCEL");
    UIWidgetButton* del = zyntest::formButton(&form, L"@DELETE");
    ASSERT_TRUE(cancel && del);
    // The same rule as in the plain geometry, 2 above the content's end, with a pixel of tolerance
    // because rectangles are whole numbers.
    EXPECT_NEAR(cancel->nodeRect.bottom, form.y0 + form.contentHeight - 2 * scale, 1.0);
    // ... well below the folder row it follows.
    const UIRect folderRow = zyntest::formField<UIWidgetEdit>(&form, L"DIR")->nodeRect;
    // Without the spring the buttons would follow the folder row after a few pixels, so a distance
    // of 40 shows that it worked.
    EXPECT_GT(cancel->nodeRect.top - folderRow.bottom, 40 * scale);
    form.OnDestroy();
}

INSTANTIATE_TEST_SUITE_P(Scales, DataInputPicture, ::testing::Values(1.0f, 1.5f),
    [](const auto& info) { return info.param == 1.0f ? "Scale1_0" : "Scale1_5"; });
