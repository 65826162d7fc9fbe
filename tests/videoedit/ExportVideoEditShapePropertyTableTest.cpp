// The property table in a host window, offscreen: sections and rows per shape, the texts of the
// rows, and the editors its rows open, driven through their forms inside the modal runs.
#include "videoedit/ExportVideoEditShapePropertyTable.h"

#include "../export/ExportTestSupport.h"
#include "export/ExportSession.h"
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeDrawerBitmap.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "support/DataInputFormSupport.h"
#include "support/RenderToPng.h"
#include "ui/TableTestSupport.h"
#include "ui/UIPopoverFontPickerDialog.h"
#include "EditPopoverPicture.h"
#include "ui/controls/UIWidgetButtonRadio.h"
#include "platform/CriticalSection.h"

#include <QApplication>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{

class Recorder : public ExportVideoEditShapePropertyTableDelegate
{
public:
    void onShapePropertiesChanged(const std::shared_ptr<UIShapeDrawer>& shape) override
    {
        // A missing shape is logged differently, so a test can tell a change of the picture alone
        // from a change of a shape.
        calls.push_back(shape ? "props" : "props:none");
    }
    // Logged as whole per cent, which spares the comparison any rounding: 0.5 becomes "zoom:50".
    void onZoomChanged(float zoom) override { calls.push_back("zoom:" + std::to_string(std::lround(zoom * 100))); }
    std::vector<std::string> calls;
};

std::shared_ptr<UIShapeDrawer> makeShape(int type, int fill = UIShapeDrawer::kFillNone,
    int stroke = UIShapeDrawer::kStrokeNone)
{
    // The line has no class of its own: a rectangle stands in with its type code.
    auto shape = UIShapeDrawer::createOfType(type == UIShapeDrawer::kTypeLine ? UIShapeDrawer::kTypeRect : type);
    if (shape) {
        // Set for every type, though it makes a difference just for the line, whose object was
        // created as a rectangle.
        shape->type = type;
        shape->fillType = fill;
        shape->strokeType = stroke;
        // The middle half of the picture on both axes: on 1920 x 1080 this gives the centre (960,
        // 540) and the size 960 x 540 that the row tests expect.
        shape->setBounds(0.25f, 0.25f, 0.5f, 0.5f);
    }
    return shape;
}

} // namespace

class PropertyTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scale has to be settled before this runs, since the theme and the sizes below depend
        // on it.
        exporttest::loadTheme(scale);
        // Gives the text presets channel titles to offer; the tests use channel 2 from this table
        // and channel 40 from outside it.
        exporttest::publishChannels(4);
        table = std::make_shared<ExportVideoEditShapePropertyTable>();
        table->setDelegate(&recorder);
        host = std::make_unique<zyntest::WidgetHost>(int(300 * scale), int(470 * scale));
        host->place(table, 10, 10, int(280 * scale), int(450 * scale));
        ASSERT_TRUE(host->Create());
        host->show();
        QApplication::processEvents();
        table->setVideoGeometry(1920, 1080, 1.0f);
        // The zoom that the editor offers as "Fit (50.0%)".
        table->setFitZoom(0.5f);
    }
    void TearDown() override
    {
        table.reset();
        host.reset();
        // The theme outlives the fixture, so a scaled test must not leave its scale behind.
        exporttest::loadTheme(1.0f);
    }

    void show(std::shared_ptr<UIShapeDrawer> shape)
    {
        // The fixture keeps a reference of its own before the argument is moved away, so tests can
        // read what an editor stored in the very object the table shows.
        this->shape = shape;
        table->setShape(std::move(shape));
    }
    // Rows per section in section order, so one vector checks both how many sections there are and
    // how long each one is.
    std::vector<int> counts()
    {
        std::vector<int> out;
        for (int s = 0; s < table->sectionCount(); ++s)
            out.push_back(table->itemCount(s));
        return out;
    }
    // Clicks the row; fn acts inside the popover of type Form it opens (then cancelled when still
    // open). False when the click opened none: the run is modal, so it ends before the click returns.
    template <class Form> bool clickRowWith(int section, int item, const std::function<void(Form*)>& fn)
    {
        bool opened = false;
        {
            // Handed to whenShown with the callback and destroyed with this block, while the flag
            // that the callback captures by reference still exists.
            QObject context;
            // Set up before the click, because the click does not return until the popover has
            // closed.
            zyntest::whenShown<Form>(
                [] { return zyntest::visibleTopLevel<Form>(); },
                [&opened, fn](Form* form) {
                    // The callback can get a null form. That does not count as opened, and the
                    // tests check the pointer before using it.
                    opened = form != nullptr;
                    if (fn)
                        fn(form);
                    // Confirming or choosing inside fn may close and destroy the form before the
                    // idle call runs. The guarded pointer is null by then, where a plain one would
                    // dangle.
                    QPointer<Form> left(form);
                    // Put off until fn has finished, so a form that fn closed is left alone. One
                    // still open is cancelled; without that the modal run, and with it the test,
                    // would not end.
                    zyntest::whenIdle([left] {
                        if (left && left->isVisible())
                            left->OnCancel();
                    });
                },
                &context);
            const UIRect r = table->itemRect(section, item);
            const QPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            zyntest::mouseMove(table.get(), p);
            zyntest::mouseClick(table.get(), p);
        }
        // The table has to take input again once the click returns, whether or not an editor was
        // opened.
        EXPECT_TRUE(table->inputEnabled);
        return opened;
    }
    // Without a function the popover is opened and then cancelled, which is enough to learn
    // whether the row has an editor.
    bool clickRow(int section, int item, std::function<void(UIPopoverDataInputDialog*)> fn = {})
    {
        return clickRowWith<UIPopoverDataInputDialog>(section, item, fn);
    }
    std::wstring value(int section, int item) const { return table->rowInfo(section, item).value; }
    static void press(UIPopoverDataInputDialog* form, const std::wstring& action)
    {
        UIWidgetButton* button = zyntest::formButton(form, action);
        ASSERT_NE(button, nullptr);
        // Calls the form's own handler directly, so the result does not depend on where the button
        // lies.
        form->onWidgetClicked(button);
    }
    static void chooseRadio(UIPopoverDataInputDialog* form, const std::wstring& key, int index)
    {
        // The field found by the key is the group's leader; its member list holds the options in
        // the order shown, and index counts in that list.
        auto* leader = zyntest::formField<UIWidgetButtonRadio>(form, key);
        ASSERT_NE(leader, nullptr);
        // Checked before indexing, so an option that is not offered fails the test instead of
        // reading past the end.
        ASSERT_LT(index, static_cast<int>(leader->members.size()));
        zyntest::clickAfterRest(leader->members[index]);
    }

    // A derived fixture changes this before it calls SetUp.
    float scale = 1.0f;
    Recorder recorder;
    std::unique_ptr<zyntest::WidgetHost> host;
    std::shared_ptr<ExportVideoEditShapePropertyTable> table;
    // The same object the table shows, replaced at each call of show().
    std::shared_ptr<UIShapeDrawer> shape;
};

TEST_F(PropertyTable, SectionsAndRowsFollowTypeFillAndLine)
{
    using D = UIShapeDrawer;
    struct Case {
        const char* name;
        int type, fill, stroke;
        std::vector<int> rows;
    };
    // One number per section: the picture, then geometry, fill, line and text where the type has
    // them. A colour fill has three rows, blur and mosaic two, the magnifier three and no fill
    // just the type row. A line style opens four rows, none leaves one. The line shape has three
    // sections although its fill type is set, so its fill is passed over.
    const Case cases[] = {
        { "no shape", D::kTypeNone, 0, 0, { 3 } },
        { "point", D::kTypePoint, 0, 0, { 3, 0 } },
        { "line", D::kTypeLine, D::kFillColor, D::kStrokeLine, { 3, 0, 3 } },
        { "rectangle", D::kTypeRect, D::kFillNone, D::kStrokeNone, { 3, 4, 1, 1 } },
        { "ellipse, blur", D::kTypeOval, D::kFillBlur, D::kStrokeLine, { 3, 3, 2, 4 } },
        { "polygon, mosaic", D::kTypePoly, D::kFillMosaic, D::kStrokeNone, { 3, 2, 2, 1 } },
        { "arrow, magnifier", D::kTypeArrow, D::kFillMagnifier, D::kStrokeLine, { 3, 3, 3, 4 } },
        { "text box, colour", D::kTypeText, D::kFillColor, D::kStrokeLine, { 3, 4, 3, 4, 8 } },
        { "text box, none", D::kTypeText, D::kFillNone, D::kStrokeNone, { 3, 4, 1, 1, 8 } },
        // A picture's fill is one opacity row whatever its fill type.
        { "bitmap, colour", D::kTypeBitmap, D::kFillColor, D::kStrokeLine, { 3, 3, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case gives the table no shape at all, which leaves the picture section alone.
        show(c.type == D::kTypeNone ? nullptr : makeShape(c.type, c.fill, c.stroke));
        EXPECT_EQ(counts(), c.rows);
    }
}

TEST_F(PropertyTable, RowsShowTheShapeAndThePicture)
{
    auto session = std::make_shared<ExportVideoSession>(-1, -1, 2, 1709636400, 1709636460);
    // The time row follows the preview time; the session's own start, an hour earlier, would show
    // 12:00:00.
    session->previewTime = 1709640000; // 2024-03-05 13:00:00 in Berlin
    table->setSession(session);
    auto rect = makeShape(UIShapeDrawer::kTypeRect, UIShapeDrawer::kFillColor, UIShapeDrawer::kStrokeLine);
    rect->rotation = 30.0f;
    // An alpha of 128 appears as 80 at the front of the colour text and, as 128 / 255, as 50% in
    // the opacity row.
    rect->fillColor.setRGBA(255, 0, 0, 128);
    show(rect);
    struct Row {
        int section, item;
        const wchar_t* caption;
        const wchar_t* value;
        bool editable;
    };
    // Positions are stored as fractions and shown in pixels: 0.25 + 0.5 / 2 is 0.5, which is 960
    // of 1920 and 540 of 1080. The size is half of each side.
    const Row rows[] = {
        { 0, 0, L"Time:", L"2024/03/05 13:00:00", false },
        { 0, 1, L"Size:", L"1920 x 1080", false },
        { 0, 2, L"- Zoom:", L"100.0%", true },
        { 1, 0, L"Centre:", L"(960, 540)", false },
        { 1, 1, L"Size:", L"960 x 540", false },
        { 1, 2, L"Rotation:", L"30.0 deg", true },
        { 2, 1, L"Colour:", L"#80FF0000", true },
        { 2, 2, L"Opacity:", L"50%", true },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.section << "/" << r.item);
        const auto info = table->rowInfo(r.section, r.item);
        EXPECT_EQ(info.caption, r.caption);
        EXPECT_EQ(info.value, r.value);
        EXPECT_EQ(info.editable, r.editable);
    }
    // The swatch carries the alpha too, in the top byte.
    EXPECT_EQ(table->rowInfo(2, 1).swatch, std::optional<std::uint32_t>(0x80FF0000u));

    // A picture's opacity caption has no colon, and its size row is the one that opens an editor.
    auto bitmap = makeShape(UIShapeDrawer::kTypeBitmap);
    // This row reads the picture's own opacity, not the alpha of the fill colour as it does for a
    // rectangle.
    static_cast<UIShapeDrawerBitmap&>(*bitmap).pictureOpacity = 0.3f;
    show(bitmap);
    EXPECT_EQ(table->rowInfo(2, 0).caption, L"Opacity");
    EXPECT_EQ(table->rowInfo(2, 0).value, L"30%");
    EXPECT_TRUE(table->rowInfo(1, 1).editable);
}

// A read-only row opens nothing; the size row of anything but a picture is one.
TEST_F(PropertyTable, ReadOnlyRowsOpenNothing)
{
    show(makeShape(UIShapeDrawer::kTypeRect));
    EXPECT_FALSE(clickRow(1, 0));
    EXPECT_FALSE(clickRow(1, 1));
    EXPECT_TRUE(clickRow(1, 2));
    // An editor that was opened and then cancelled without a change tells the owner nothing.
    EXPECT_TRUE(recorder.calls.empty());
}

// Typed values are clamped into the row's range and percentages stored as fractions.
TEST_F(PropertyTable, NumberEditorsClampAndScaleTypedValues)
{
    using D = UIShapeDrawer;
    // A null field stands for the alpha of the fill colour, which is not a direct member of the
    // shape and so cannot be named by the member pointer.
    struct Case {
        const char* name;
        int type, fill, section, item;
        const wchar_t* key;
        const wchar_t* shown;
        const wchar_t* typed;
        float D::*field;
        float expected;
    };
    // Per cent values are divided by 100 when stored: 250 for the magnifier becomes 2.5, while an
    // opacity of 250 is held at 100 and becomes 1.0. The mosaic size and the rotation are stored
    // as typed, held at 150 and -180.
    const Case cases[] = {
        { "opacity 250", D::kTypeRect, D::kFillColor, 2, 2, L"OPACITY", L"100", L"250", nullptr, 1.0f },
        { "opacity -5", D::kTypeRect, D::kFillColor, 2, 2, L"OPACITY", L"100", L"-5", nullptr, 0.0f },
        { "magnifier 250 %", D::kTypeOval, D::kFillMagnifier, 2, 1, L"MAGNIFIER_SCALE", L"200", L"250",
            &D::magnifierScale, 2.5f },
        { "mosaic above range", D::kTypeRect, D::kFillMosaic, 2, 1, L"MOSAIC_SIZE", L"10.0", L"400", &D::effectSize,
            150.0f },
        { "rotation below range", D::kTypeRect, D::kFillNone, 1, 2, L"ROTATE", L"0.0", L"-500", &D::rotation,
            -180.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh shape, so a value stored by the case before cannot show up as the
        // one first displayed.
        show(makeShape(c.type, c.fill));
        recorder.calls.clear();
        std::wstring shown;
        clickRow(c.section, c.item, [&](UIPopoverDataInputDialog* form) {
            ASSERT_NE(form, nullptr);
            // Read before typing over it, and inside the callback, as the form is closed once the
            // click returns.
            shown = form->textValue(c.key);
            form->setTextValue(c.key, c.typed);
            press(form, L"@CONFIRM");
        });
        EXPECT_EQ(shown, c.shown);
        const float got = c.field ? (*shape).*(c.field) : shape->fillColor.a;
        EXPECT_FLOAT_EQ(got, c.expected);
        // The colour's packed form follows its new alpha.
        if (!c.field) {
            // Colours are kept both as fractions and as one packed number, and the two must agree:
            // an alpha of 1.0 has to give 255 in the top byte, 0.0 has to give 0.
            EXPECT_EQ(shape->fillColor.argb >> 24, std::uint32_t(std::lround(c.expected * 255)));
        }
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.back(), "props");
    }
}

// Each plus press applies at once and stops at the maximum; the rotation is not wrapped.
TEST_F(PropertyTable, RotationStepsApplyLiveAndStopAtTheLimit)
{
    show(makeShape(UIShapeDrawer::kTypeRect));
    // Written straight to the shape, close enough to the limit that the first press reaches 360
    // and the second has nowhere to go.
    shape->rotation = 350.0f;
    std::vector<std::wstring> shownAfter;
    std::vector<float> rotationAfter;
    clickRow(1, 2, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        for (int i = 0; i < 2; ++i) {
            press(form, L"!+ROTATE");
            // The form's text and the shape are both noted after each press, because the two have
            // to move together while the editor is open.
            shownAfter.push_back(form->textValue(L"ROTATE"));
            rotationAfter.push_back(shape->rotation);
        }
        form->OnCancel();
    });
    EXPECT_EQ(shownAfter, (std::vector<std::wstring> { L"360.0", L"360.0" }));
    EXPECT_EQ(rotationAfter, (std::vector<float> { 360.0f, 360.0f }));
    // Cancelling keeps what was applied live, and the row shows it.
    EXPECT_FLOAT_EQ(shape->rotation, 360.0f);
    EXPECT_EQ(value(1, 2), L"360.0 deg");
    EXPECT_FALSE(table->changed);
    // One call for each press, the second included although it changed nothing. Cancelling adds
    // none.
    EXPECT_EQ(recorder.calls.size(), 2u);
}

// The font size follows live, and the last value stays also when the editor is cancelled.
TEST_F(PropertyTable, FontSizeFollowsLiveAndStaysOnCancel)
{
    show(makeShape(UIShapeDrawer::kTypeText));
    // Refers into the shape that the fixture holds, so it stays valid through the editor's run.
    auto& box = static_cast<UIShapeDrawerTextBox&>(*shape);
    box.fontSize = 20.0f;
    float during = 0;
    clickRow(4, 2, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        press(form, L"!+FONT_SIZE");
        // Taken while the form is open, which shows that the size does not wait for a
        // confirmation.
        during = box.fontSize;
        form->OnCancel();
    });
    EXPECT_FLOAT_EQ(during, 21.0f);
    EXPECT_FLOAT_EQ(box.fontSize, 21.0f);
    EXPECT_EQ(value(4, 2), L"21.0");
}

TEST_F(PropertyTable, FillTypeChoiceReshapesTheSectionAndPlacesTheMagnifier)
{
    show(makeShape(UIShapeDrawer::kTypeRect));
    ASSERT_EQ(table->itemCount(2), 1);
    clickRow(2, 0, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        // The options start with no fill, then colour; the shape was made without a fill.
        EXPECT_EQ(form->radioValue(L"TYPE"), 0);
        // No confirm press follows in this test: choosing an option is enough to store it.
        chooseRadio(form, L"TYPE", 1);
    });
    EXPECT_EQ(shape->fillType, UIShapeDrawer::kFillColor);
    // The section grows from one row to three as soon as the fill has a colour.
    EXPECT_EQ(table->itemCount(2), 3);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "props" }));

    // Confirming the option already chosen still counts as a change.
    clickRow(2, 0, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        chooseRadio(form, L"TYPE", 1);
    });
    EXPECT_EQ(recorder.calls.size(), 2u);

    struct Case {
        const char* name;
        float x, offsetBefore, offsetAfter;
    };
    // With a width of 0.3 the centres lie at 0.25 and 0.75. The magnified view is moved by 2
    // towards the side with more room: to the right from the left half, to the left from the right
    // half. An offset that is not zero counts as placed already and is kept.
    const Case cases[] = {
        { "left half", 0.1f, 0.0f, 2.0f },
        { "right half", 0.6f, 0.0f, -2.0f },
        { "own offset kept", 0.6f, 0.5f, 0.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(makeShape(UIShapeDrawer::kTypeOval));
        shape->setBounds(c.x, 0.2f, 0.3f, 0.3f);
        // Set before the editor opens, since the offset is looked at when the magnifier is chosen.
        shape->magnifierOffsetX = c.offsetBefore;
        clickRow(2, 0, [&](UIPopoverDataInputDialog* form) {
            ASSERT_NE(form, nullptr);
            chooseRadio(form, L"TYPE", 4);
        });
        EXPECT_EQ(shape->fillType, UIShapeDrawer::kFillMagnifier);
        EXPECT_FLOAT_EQ(shape->magnifierOffsetX, c.offsetAfter);
        // The vertical offset stays at zero in all three cases; the placing is horizontal.
        EXPECT_FLOAT_EQ(shape->magnifierOffsetY, 0.0f);
    }
}

// The other choice editors: the option shown first, and what the chosen one stores.
TEST_F(PropertyTable, ChoiceEditorsStoreTheChosenOption)
{
    using D = UIShapeDrawer;
    // The cast is unchecked, so this may be used just for cases whose type is the text box.
    auto textBox = [](const std::shared_ptr<D>& s) -> UIShapeDrawerTextBox& {
        return static_cast<UIShapeDrawerTextBox&>(*s);
    };
    struct Case {
        const char* name;
        int type, fill, section, item;
        const wchar_t* key;
        int shownFirst, choose;
        std::function<int(const std::shared_ptr<D>&)> stored;
        int expected;
    };
    // The place of an option and the value stored for it are separate things: option 1 of the
    // magnifier algorithm stores 2. The vertical alignment starts on option 1, so choosing 0 there
    // is a real change.
    const Case cases[] = {
        { "horizontal alignment", D::kTypeText, D::kFillNone, 4, 6, L"ALIGN_HOR", 0, 2,
            [&](const auto& s) { return textBox(s).horizontalAlign; }, UIShapeDrawerTextBox::kAlignRight },
        { "vertical alignment", D::kTypeText, D::kFillNone, 4, 7, L"ALIGN_VER", 1, 0,
            [&](const auto& s) { return textBox(s).verticalAlign; }, UIShapeDrawerTextBox::kAlignTop },
        { "magnifier algorithm", D::kTypeOval, D::kFillMagnifier, 2, 2, L"MAG_ALGORITHM", 0, 1,
            [](const auto& s) { return s->magnifierAlgorithm; }, 2 },
        { "line type", D::kTypeArrow, D::kFillNone, 3, 0, L"TYPE", 0, 1, [](const auto& s) { return s->strokeType; },
            D::kStrokeLine },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(makeShape(c.type, c.fill));
        recorder.calls.clear();
        // No option has this index, so a callback that did not run cannot match an expected value.
        int shownFirst = -1;
        EXPECT_TRUE(clickRow(c.section, c.item, [&](UIPopoverDataInputDialog* form) {
            ASSERT_NE(form, nullptr);
            shownFirst = form->radioValue(c.key);
            chooseRadio(form, c.key, c.choose);
        }));
        EXPECT_EQ(shownFirst, c.shownFirst);
        EXPECT_EQ(c.stored(shape), c.expected);
        EXPECT_EQ(recorder.calls, (std::vector<std::string> { "props" }));
    }
    // A line now has its colour, opacity and thickness rows.
    EXPECT_EQ(table->itemCount(3), 4);
}

TEST_F(PropertyTable, ZoomEditorOffersFitAndTheCurrentZoom)
{
    struct Case {
        const char* name;
        float zoom;
        std::vector<std::wstring> options;
        int selected;
    };
    // The current zoom gets an option of its own just when it is neither 100% nor the fit zoom;
    // 0.75 therefore adds a third entry, which is also the selected one.
    const Case cases[] = {
        { "at 100 %", 1.0f, { L"100%", L"Fit (50.0%)" }, 0 },
        { "at fit", 0.5f, { L"100%", L"Fit (50.0%)" }, 1 },
        { "elsewhere", 0.75f, { L"100%", L"Fit (50.0%)", L"75.0%" }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the zoom from outside, as the canvas would, and this is not reported back to the
        // owner.
        table->setVideoGeometry(1920, 1080, c.zoom);
        std::vector<std::wstring> options;
        int selected = -1;
        clickRow(0, 2, [&](UIPopoverDataInputDialog* form) {
            ASSERT_NE(form, nullptr);
            // The options are read from the form's row description, found by the key, so the place
            // of the row does not matter.
            for (const auto& row : form->rows)
                if (row.key == L"ZOOM" && row.options)
                    options = *row.options;
            selected = form->radioValue(L"ZOOM");
            form->OnCancel();
        });
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(selected, c.selected);
    }
    // Three editors opened and cancelled, and no zoom was announced.
    EXPECT_TRUE(recorder.calls.empty());

    // Choosing fit without a shape: the owner hears the zoom, then a change of no shape.
    table->setVideoGeometry(1920, 1080, 1.0f);
    clickRow(0, 2, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        chooseRadio(form, L"ZOOM", 1);
    });
    // The zoom comes first, so an owner that redraws on the second call already knows it.
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "zoom:50", "props:none" }));
    EXPECT_EQ(value(0, 2), L"50.0%");
    // The same zoom again tells nothing.
    clickRow(0, 2, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        chooseRadio(form, L"ZOOM", 1);
    });
    // Still the two calls from before.
    EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(PropertyTable, TextPresetsApplyAtOnceAndNameTheChannel)
{
    // Channels count from zero and their captions from one, so channel 2 appears as "3)Cam3".
    auto session = std::make_shared<ExportImageSession>(-1, -1, 2, 1709640000, 0);
    table->setSession(session);
    show(makeShape(UIShapeDrawer::kTypeText));
    auto& box = static_cast<UIShapeDrawerTextBox&>(*shape);
    // Text that the presets have to replace: a preset added to it would leave "Gate" in the
    // result.
    box.setText(L"Gate");
    std::wstring captionOfTitle, textAfterDate, boxAfterDate;
    std::size_t callsBeforeOk = 0;
    clickRow(4, 0, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        for (const auto& row : form->rows)
            if (row.key == L"CH_TITLE")
                captionOfTitle = row.caption;
        press(form, L"DATE");
        // The form's field and the shape are both read before the next press, which shows that the
        // preset reached the shape without a confirmation.
        textAfterDate = form->textValue(L"TEXT");
        boxAfterDate = box.text;
        callsBeforeOk = recorder.calls.size();
        press(form, L"CH_TITLE");
        press(form, L"@CONFIRM");
    });
    EXPECT_EQ(captionOfTitle, L"3)Cam3");
    EXPECT_EQ(textAfterDate, L"{YMD}");
    EXPECT_EQ(boxAfterDate, L"{YMD}");
    // The date preset alone has been reported by then.
    EXPECT_EQ(callsBeforeOk, 1u);
    // The second preset replaces the first one as well, and confirming keeps it.
    EXPECT_EQ(box.text, L"3)Cam3");
    EXPECT_EQ(value(4, 0), L"3)Cam3");

    // A channel outside the table has no title button.
    session->channel = 40;
    // Starts as true and is cleared inside the callback, so the test also fails when the form does
    // not open.
    bool hasTitle = true;
    // The session is shared with the table, so the new channel counts without setting the session
    // again.
    clickRow(4, 0, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        hasTitle = false;
        for (const auto& row : form->rows)
            hasTitle = hasTitle || row.key == L"CH_TITLE";
    });
    EXPECT_FALSE(hasTitle);
}

TEST_F(PropertyTable, FontPickerSetsTheFamily)
{
    show(makeShape(UIShapeDrawer::kTypeText));
    auto& box = static_cast<UIShapeDrawerTextBox&>(*shape);
    box.setFontFamily(L"Serif");
    std::wstring preselected;
    // This row opens the font picker and not the data input form, hence the explicit type.
    const bool ran = clickRowWith<UIPopoverFontPickerDialog>(4, 1, [&](UIPopoverFontPickerDialog* picker) {
        ASSERT_NE(picker, nullptr);
        // Noted before it is overwritten; the picker has to open with the shape's own family.
        preselected = picker->selectedFamily;
        picker->selectedFamily = L"Monospace";
        picker->OnOK();
    });
    // If the picker had not opened, the checks below would fail for a misleading reason.
    ASSERT_TRUE(ran);
    EXPECT_EQ(preselected, L"Serif");
    EXPECT_EQ(box.fontFamily, L"Monospace");
    EXPECT_EQ(value(4, 1), L"Monospace");
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "props" }));
}

TEST_F(PropertyTable, RowsWaitForTheCanvasDrawPassThatSettlesTheFont)
{
    platform::CriticalSection shapesLock;
    // Given to the table before any row is read, so that reading a row can wait on it.
    table->setShapesLock(&shapesLock);
    show(makeShape(UIShapeDrawer::kTypeText));
    auto& box = static_cast<UIShapeDrawerTextBox&>(*shape);
    box.setFontFamily(L"Serif");
    std::atomic<bool> held { false }, read { false };
    // Stands in for the canvas's draw pass, which replaces a family it cannot find under the lock.
    std::thread drawPass([&] {
        platform::ScopedLock lock(shapesLock);
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // While the reader waits as it should, the flag stays false and the time limit ends the
        // loop; then the family is replaced and the lock released. A reader that ignored the lock
        // would return "Serif" and set the flag early.
        while (!read && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        box.fontFamily = L"Arial";
    });
    // Makes sure that the thread owns the lock before the row is read.
    while (!held)
        std::this_thread::yield();
    // Blocks until the pass is over, so it has to see the replaced family.
    const std::wstring family = value(4, 1);
    read = true;
    drawPass.join();
    EXPECT_EQ(family, L"Arial");
}

TEST_F(PropertyTable, ColourDialogKeepsTheAlpha)
{
    show(makeShape(UIShapeDrawer::kTypeRect, UIShapeDrawer::kFillNone, UIShapeDrawer::kStrokeLine));
    shape->strokeColor.setRGBA(0, 0, 255, 127);
    QColor answer;
    // Stands in for the colour dialog. It holds the answer by reference, so setting the variable
    // before each click decides what the dialog returns.
    table->colorPicker = [&answer](QWidget*) { return answer; };
    table->setShape(shape);
    // An invalid colour is what a cancelled dialog returns; the stroke must stay as it is and the
    // owner hear nothing.
    answer = QColor(); // cancelled
    clickRow(3, 1);
    EXPECT_EQ(value(3, 1), L"#7F0000FF");
    EXPECT_TRUE(recorder.calls.empty());
    // This colour is itself opaque. The row still shows 7F, the 127 set above, so red, green and
    // blue are taken over and the alpha is not.
    answer = QColor(255, 0, 0);
    clickRow(3, 1);
    EXPECT_EQ(value(3, 1), L"#7FFF0000");
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "props" }));
}

TEST_F(PropertyTable, BitmapRatioShrinksOneSideAroundTheCentre)
{
    show(makeShape(UIShapeDrawer::kTypeBitmap));
    auto& bitmap = static_cast<UIShapeDrawerBitmap&>(*shape);
    // Twice as wide as high. The pixels are left unset because just the size matters here.
    bitmap.picture = QImage(400, 200, QImage::Format_ARGB32_Premultiplied);
    // On a square canvas equal fractions mean equal pixels, which keeps the expected numbers
    // simple.
    bitmap.setCanvasGeometry(0, 0, 800, 800, 1.0f);
    clickRow(1, 1, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        press(form, L"RATIO");
    });
    // The box covers 400 x 400 pixels. The width stays and the height shrinks to 200, which is
    // 0.25 of 800.
    EXPECT_FLOAT_EQ(bitmap.w, 0.5f);
    EXPECT_FLOAT_EQ(bitmap.h, 0.25f);
    EXPECT_FLOAT_EQ(bitmap.x + bitmap.w / 2, 0.5f);
    EXPECT_FLOAT_EQ(bitmap.y + bitmap.h / 2, 0.5f);
    // The button applies and reports at once; ending the form afterwards adds no second call.
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "props" }));

    // The original size keeps the centre too: 400 x 200 on 800 x 800 is 0.5 x 0.25.
    bitmap.setBounds(0.1f, 0.1f, 0.2f, 0.2f);
    clickRow(1, 1, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        press(form, L"ORIGINAL");
    });
    EXPECT_FLOAT_EQ(bitmap.w, 0.5f);
    EXPECT_FLOAT_EQ(bitmap.h, 0.25f);
    // The centre was 0.1 + 0.2 / 2 = 0.2 before. Both sides grow around it, and the small
    // tolerance allows for float rounding.
    EXPECT_NEAR(bitmap.x + bitmap.w / 2, 0.2f, 1e-6);
    EXPECT_NEAR(bitmap.y + bitmap.h / 2, 0.2f, 1e-6);
}

TEST_F(PropertyTable, UnchangedGeometryDoesNotRepaint)
{
    const int before = table->repaints;
    // The same size and zoom that SetUp passed.
    table->setVideoGeometry(1920, 1080, 1.0f);
    EXPECT_EQ(table->repaints, before);
    table->setVideoGeometry(1280, 720, 1.0f);
    // Exactly one repaint for a real change, and the size row shows the new picture.
    EXPECT_EQ(table->repaints, before + 1);
    EXPECT_EQ(value(0, 1), L"1280 x 720");
}

class PropertyTablePicture : public PropertyTable, public ::testing::WithParamInterface<float>
{
protected:
    void SetUp() override
    {
        // Has to come before the base SetUp, which loads the theme and sizes the host with it.
        scale = GetParam();
        PropertyTable::SetUp();
    }
};

// A text box's five sections: headers, captions, values, swatches and edit markers where the
// theme puts them.
TEST_P(PropertyTablePicture, TextBoxSections)
{
    auto box = makeShape(UIShapeDrawer::kTypeText, UIShapeDrawer::kFillColor, UIShapeDrawer::kStrokeLine);
    box->fillColor.setRGBA(255, 0, 0, 255);
    // Text is set so that the first row of the text section, whose marker is looked at below, has
    // a value to show.
    static_cast<UIShapeDrawerTextBox&>(*box).setText(L"{HHMMSS}");
    show(box);
    QApplication::processEvents();
    const QImage picture = zyntest::renderToPng(host.get(),
        QString("videoedit-property-table-%1").arg(int(scale * 10)));
    const float s = scale;
    // The table's place in the host is the same at both scales, so this is not multiplied, unlike
    // the distances inside the table.
    const QPoint origin(10, 10);
    // The colour row's swatch is filled with the colour.
    const UIRect colourRow = table->itemRect(2, 1);
    // Theme distances from the row's corner, scaled like the theme itself: at 1.5 the 157 becomes
    // 235.
    const QPoint swatch = origin + QPoint(colourRow.left + int(157 * s), colourRow.top + int(10 * s));
    EXPECT_TRUE(zyntest::near(picture.pixelColor(swatch), QColor(255, 0, 0), 20)) << picture.pixelColor(swatch).name().toStdString();
    // Section headers and cells have their theme backgrounds.
    const UIRect header = table->itemRect(1, -1);
    EXPECT_TRUE(zyntest::near(picture.pixelColor(origin + QPoint(header.right - int(40 * s), header.top + 1)),
        QColor::fromRgba(RES->color("SUBDLG_TABLE_SUBTITLE_BG")), 8));
    // An editable row has its marker at the right; a read-only one has none.
    auto markerPixel = [&](int section, int item) {
        // A point near the right edge and just above the middle of the row, where the marker of an
        // editable row is drawn.
        const UIRect r = table->itemRect(section, item);
        return picture.pixelColor(origin + QPoint(r.right - int(10 * s), (r.top + r.bottom) / 2 - int(1 * s)));
    };
    const QColor sub = QColor::fromRgba(RES->color("SUBDLG_TABLE_CELL_TEXT_SUB"));
    EXPECT_TRUE(zyntest::near(markerPixel(4, 0), sub, 40)) << markerPixel(4, 0).name().toStdString();
    // The centre row is read-only, so the same point shows nothing but the cell's background.
    EXPECT_TRUE(zyntest::near(markerPixel(1, 0), QColor::fromRgba(RES->color("SUBDLG_TABLE_CELL_BG")), 8));
}

// The editors a text box's rows open: the font size form and the font picker.
TEST_P(PropertyTablePicture, EditorPopovers)
{
    show(makeShape(UIShapeDrawer::kTypeText));
    // Keeps the pictures of the two scales from overwriting each other.
    const std::string suffix = scale == 1.0f ? "-1.0" : "-1.5";
    // The surrounding check matters: if no form opened, the checks inside the callback would be
    // skipped silently.
    ASSERT_TRUE(clickRow(4, 2, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        // Gives the form time to lay itself out and paint before it is rendered.
        zyntest::pumpEvents(30);
        const QImage image = zyntest::renderToPng(form, QString::fromStdString("videoedit-popover-font-size" + suffix));
        editpicture::expectBody(image, RES->color("SUBDLG_POPOVER_BG"), "font size");
        editpicture::expectRowsInside(*form, image, "font size");
        // Closes the form at the end of the callback, which lets the modal run and the click
        // return.
        form->OnCancel();
    }));
    ASSERT_TRUE(clickRowWith<UIPopoverFontPickerDialog>(4, 1, [&](UIPopoverFontPickerDialog* picker) {
        ASSERT_NE(picker, nullptr);
        zyntest::pumpEvents(30);
        const QImage image = zyntest::renderToPng(picker, QString::fromStdString("videoedit-popover-font-picker" + suffix));
        editpicture::expectBody(image, RES->color("SUBDLG_BODY_BG"), "font picker");
        picker->OnCancel();
    }));
}

// The drawing tests run once at the plain size and once enlarged; at 1.5 a distance that was not
// scaled would put a sampled point in the wrong place.
INSTANTIATE_TEST_SUITE_P(Scales, PropertyTablePicture, ::testing::Values(1.0f, 1.5f));
