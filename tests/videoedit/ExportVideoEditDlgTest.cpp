// The shape editor offscreen on a still session written by hand (a rectangle and a text box),
// opened through the export dialogs' hook: the views follow one selection, an edit saved on
// close changes only its shape's record, closing unedited leaves the file as it was.
#include "videoedit/ExportVideoEditDlg.h"

#include "../export/ExportTestSupport.h"
#include "core/CFImageFile.h"
#include "core/CFMessageBox.h"
#include "export/ExportBaseMainDlg.h"
#include "export/ExportImageMainDlg.h"
#include "export/ExportSession.h"
#include "playback/CExportImageCtrl.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "support/DataInputFormSupport.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/UIWidgetButton.h"
#include "ui/theme/UIResourceManager.h"

#include <QPointer>
#include <QTest>

using namespace exporttest;

namespace
{

// The tests compare saved files byte for byte with these strings, so the number of decimals, the
// spacing and the field order all matter. Colours are alpha first: #80FF0000 is half-transparent
// red.
const std::string kRectRecord = "SHAPE = TYPE=RECT : BOUND=(0.100000,0.200000,0.300000,0.400000) : ROTATE=0.000000 : "
                                "FILL=(COLOR,#80FF0000) : STROKE=(LINE,2.000000,#FF00FF00) : "
                                "ROUND=(0.000000,0.000000,0.000000,0.000000)\n";
// Ends right before the font size line, so that textRecord can insert it. The backslash before a
// line break continues the record, which makes the whole text box one record.
const std::string kTextHead = "SHAPE = TYPE=TEXT : BOUND=(0.500000,0.600000,0.400000,0.200000) : ROTATE=0.000000 : "
                              "FILL=(COLOR,#80202020) : STROKE=(NONE,0.000000,#FFFFFFFF) : "
                              "ROUND=(0.000000,0.000000,0.000000,0.000000)\\\n"
                              "\tTEXT = Cam {HHMMSS}\\\n"
                              "\tFONT_FAMILY = DejaVu Sans\\\n";
// The last line has no backslash, and that ends the record.
const std::string kTextTail = "\tFONT_FILL_COLOR = #FFFFFF00\\\n"
                              "\tFONT_OUTLINE_THICKNESS = 2.50\\\n"
                              "\tFONT_OUTLINE_COLOR = #C0000000\\\n"
                              "\tTEXT_ALIGN_HOR = CENTER\\\n"
                              "\tTEXT_ALIGN_VER = BOTTOM\n";

// The size is inserted as text, so it must have the two decimals the editor writes: "24.00", not
// "24".
std::string textRecord(const char* fontSize)
{
    return kTextHead + "\tFONT_SIZE = " + fontSize + "\\\n" + kTextTail;
}

// Puts the session's header lines before the shape records and encodes the whole as UTF-16, ready
// to compare with the raw bytes on disk.
std::string sessionFile(const std::string& records)
{
    return utf16File("CH_NO = 2\nTIMESTAMP = 2024/03/30 14:05:09\nMILLISECOND = 520\n" + records);
}

// Starts each test with a 320 x 200 picture and its session file, holding the rectangle as
// shapes[0] and the text box as shapes[1]. runEditor covers the modal way through the hook,
// openModeless gives a test direct access to a living editor.
class ExportVideoEditDlgTest : public ExportFixture
{
protected:
    void SetUp() override
    {
        ExportFixture::SetUp();
        loadTheme(1.0f);
        // Three channels are needed because CH_NO counts from 0: the file's 2 is the third
        // channel.
        publishChannels(3);
        installVideoEdit();
        path = imageFolder() / "20240330-140509-00.ini";
        original = sessionFile(kRectRecord + textRecord("24.00"));
        writeBytes(path, original);
        // Left red, right blue.
        std::vector<std::uint8_t> pixels(320 * 200 * 4);
        // i % 320 is the column: pixel 480 is column 160 of the second row, the first blue one.
        // Byte 0 is blue and byte 2 red; green keeps the vector's initial 0.
        for (int i = 0; i < 320 * 200; ++i) {
            const bool left = i % 320 < 160;
            pixels[std::size_t(i) * 4 + 0] = left ? 0 : 255;
            pixels[std::size_t(i) * 4 + 2] = left ? 255 : 0;
            pixels[std::size_t(i) * 4 + 3] = 255;
        }
        ASSERT_TRUE(saveImageFile((imageFolder() / "20240330-140509-00.png").wstring(), pixels.data(), 320, 200, 0, -1));
        // The name has no extension because it stands for both the .ini and the .png, which
        // therefore have to be written before this call.
        session = ExportImageCenter::instance().openSession(L"20240330-140509-00");
        ASSERT_TRUE(session);
    }
    void TearDown() override
    {
        // The hook is global, so it is emptied here to keep it from reaching the next test.
        exportSessionEditor() = {};
        session.reset();
        ExportFixture::TearDown();
    }

    // Opens the editor modally through the export dialogs' hook; fn acts inside it, then it is
    // closed with its close button.
    void runEditor(const std::function<void(ExportVideoEditDlg*)>& fn)
    {
        // Stays false when no editor turned up, so a hook that returns without opening one fails
        // the test.
        bool ran = false;
        // Has to be set up before the hook is called, because that call does not return until the
        // dialog is closed.
        zyntest::whenShown<ExportVideoEditDlg>([] { return zyntest::visibleTopLevel<ExportVideoEditDlg>(); },
            [&](ExportVideoEditDlg* editor) {
                ran = editor != nullptr;
                if (editor) {
                    // A failed ASSERT inside fn leaves only fn; the close click after it still
                    // runs, so the modal call can end.
                    fn(editor);
                    editor->onWidgetClicked(editor->closeButton.get());
                }
            });
        ASSERT_TRUE(exportSessionEditor());
        exportSessionEditor()(nullptr, session);
        EXPECT_TRUE(ran);
    }

    // The editor shown modeless, once laid out.
    std::unique_ptr<ExportVideoEditDlg> openModeless()
    {
        auto editor = std::make_unique<ExportVideoEditDlg>(nullptr);
        editor->setSession(session);
        // The tests click into rows by their rectangles, which need a table that has been laid
        // out. On failure the result is null and the caller asserts on it.
        if (!editor->Create() || !zyntest::pumpUntil([&] { return editor->propertyTable->width() > 0; }))
            return nullptr;
        zyntest::pumpEvents(20);
        return editor;
    }

    // The row counts from the top of the list, which runs opposite to session->shapes: with two
    // shapes, row 0 is shapes[1].
    static void clickListRow(ExportVideoEditDlg* editor, int row)
    {
        editor->shapeList->clickRow(row, QPoint(10, 10), false);
    }

    // The session file on disk, read again after closing to see what was saved.
    std::filesystem::path path;
    // The exact bytes SetUp wrote to path.
    std::string original;
    // The editor works on this same object, so the tests can compare shapes by pointer and see
    // edits without reloading.
    std::shared_ptr<ExportBaseSession> session;
};

} // namespace

// Selecting, zooming and maximising are not edits, so the session must end unmodified and the file
// unchanged.
TEST_F(ExportVideoEditDlgTest, OpensOnTheSessionAndOneSelectionReachesEveryView)
{
    runEditor([&](ExportVideoEditDlg* editor) {
        ASSERT_EQ(session->shapes.size(), 2u);
        {
            // The block releases the lock before events are pumped below; the canvas needs it for
            // drawing.
            platform::ScopedLock guard(editor->preview->shapesLock);
            EXPECT_EQ(editor->preview->shapes, session->shapes);
        }
        EXPECT_EQ(editor->toolBar->items[std::size_t(editor->toolBar->selectedIndex)].key, L"SELECT");
        // The channel is shown counted from 1, so CH_NO = 2 reads as "3)Cam3".
        EXPECT_EQ(editor->titleText(), L"Edit shapes: 3)Cam3, 2024/03/30 14:05:09");
        EXPECT_TRUE(
            zyntest::pumpUntil([&] { return editor->preview->shownPicture().size() == QSize(320, 200); }));
        // The text box's time placeholders read the picture's time.
        EXPECT_EQ(editor->preview->placeholderTime(), 1711803909);

        // Rows run topmost first: row 0 is the text box, row 1 the rectangle.
        const struct {
            int row;
            std::size_t shape;
        } cases[] = { { 0, 1 }, { 1, 0 } };
        for (const auto& c : cases) {
            clickListRow(editor, c.row);
            const auto& expected = session->shapes[c.shape];
            // The selected index refers to session->shapes, not to the visible row: clicking row 0
            // gives index 1.
            EXPECT_EQ(editor->shapeList->selectedIndex(), static_cast<int>(c.shape)) << c.row;
            EXPECT_EQ(editor->propertyTable->shape(), expected) << c.row;
            // Taken after the click and dropped at the end of the round, so the next click runs
            // without it.
            platform::ScopedLock guard(editor->preview->shapesLock);
            EXPECT_EQ(editor->preview->selectedShape, expected) << c.row;
        }
        // The rectangle's rows in the table: its fill colour.
        EXPECT_EQ(editor->propertyTable->rowInfo(ExportVideoEditShapePropertyTable::kSectionFill, 1).swatch,
            std::optional<std::uint32_t>(0x80FF0000u));
        // Maximising and restoring keep the canvas's zoom.
        editor->preview->setZoom(2.0f);
        // Read back instead of assuming 2.0, so the loop compares with the zoom the canvas really
        // took.
        const float zoomed = editor->preview->zoom();
        // The first round maximises, the second restores. The window state changes through events,
        // hence the wait for the flag to flip.
        for (int i = 0; i < 2; ++i) {
            const bool was = editor->maximised;
            editor->toggleMaximize();
            EXPECT_TRUE(zyntest::pumpUntil([&] { return editor->maximised != was; }));
            zyntest::pumpEvents(50);
            EXPECT_FLOAT_EQ(editor->preview->zoom(), zoomed) << i;
        }
        zyntest::pumpEvents(100);
        const QImage shot = zyntest::renderToPng(editor, "video-edit-still-1.0");
        // The picture's left half is red inside the canvas.
        const QRect canvas = editor->preview->geometry();
        // An eighth of the canvas in from its edge keeps well away from the middle, where red
        // meets blue. The loose limits leave room for scaling and blending.
        const QColor mid = shot.pixelColor(canvas.left() + canvas.width() / 8, canvas.center().y());
        EXPECT_GT(mid.red(), 150);
        EXPECT_LT(mid.blue(), 100);
    });
    // Checked after runEditor has returned, since saving happens on closing.
    EXPECT_FALSE(session->modified);
    EXPECT_EQ(readBytes(path), original);
}

// At 1.5 the still session's picture fills the canvas as at 1.0.
TEST_F(ExportVideoEditDlgTest, PaintsTheStillSessionAtOneAndAHalf)
{
    // The scale is set before the editor is built, so its widgets are laid out at 1.5 from the
    // start.
    loadTheme(1.5f);
    auto editor = openModeless();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return editor->preview->shownPicture().size() == QSize(320, 200); }));
    zyntest::pumpEvents(100);
    const QImage shot = zyntest::renderToPng(editor.get(), "video-edit-still-1.5");
    const QRect canvas = editor->preview->geometry();
    // Both samples lie an eighth of the width in from their side, at mid height, so each half of
    // the picture is tested on its own.
    const QColor left = shot.pixelColor(canvas.left() + canvas.width() / 8, canvas.center().y());
    const QColor right = shot.pixelColor(canvas.right() - canvas.width() / 8, canvas.center().y());
    EXPECT_GT(left.red(), 150);
    EXPECT_LT(left.blue(), 100);
    EXPECT_GT(right.blue(), 150);
    EXPECT_LT(right.red(), 100);
    // The editor is destroyed before the scale goes back to 1.0, so no living widget goes through
    // that change.
    editor.reset();
    loadTheme(1.0f);
}

// Raises the text box's font size by one step in the popover. The rectangle's record has to come
// out of the save with the same bytes as before.
TEST_F(ExportVideoEditDlgTest, AnEditSavedOnCloseChangesOnlyThatShapesRecord)
{
    runEditor([&](ExportVideoEditDlg* editor) {
        clickListRow(editor, 0);
        auto* table = editor->propertyTable.get();
        ASSERT_EQ(table->shape(), session->shapes[1]);
        QObject context;
        // Set up ahead of the click that opens the popover: the checks right after the click
        // already expect the edit to have been made.
        zyntest::whenShown<UIPopoverDataInputDialog>(
            [] { return zyntest::visibleTopLevel<UIPopoverDataInputDialog>(); },
            [](UIPopoverDataInputDialog* form) {
                ASSERT_NE(form, nullptr);
                UIWidgetButton* plus = zyntest::formButton(form, L"!+FONT_SIZE");
                ASSERT_NE(plus, nullptr);
                // One press adds 1 to the size, which takes the record from 24.00 to 25.00.
                form->onWidgetClicked(plus);
                // Cancel only closes the popover; the step was applied when the button was pressed
                // and stays.
                form->OnCancel();
            },
            &context);
        // Row 2 of the text section is the one whose popover holds the font size. Its centre is
        // computed from the table's own layout, so the click follows the row if the scale changes.
        const UIRect r = table->itemRect(ExportVideoEditShapePropertyTable::kSectionText, 2);
        const QPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        zyntest::mouseMove(table, p);
        zyntest::mouseClick(table, p);
        EXPECT_TRUE(session->modified);
        // Nothing is written before the window goes.
        EXPECT_EQ(readBytes(path), original);
    });
    // Saving on close clears the flag again, and only the font size line differs from the original
    // file.
    EXPECT_FALSE(session->modified);
    EXPECT_EQ(readBytes(path), sessionFile(kRectRecord + textRecord("25.00")));
}

// Calls the editor's list handlers directly. The cases share one session, so each starts from the
// order the one before it left.
TEST_F(ExportVideoEditDlgTest, ShapeListChangesKeepTheSessionAndTheCanvasInStep)
{
    auto editor = openModeless();
    ASSERT_TRUE(editor);
    // Held here so the pointers remain valid for comparison after the rectangle is deleted from
    // the session.
    const auto rect = session->shapes[0], text = session->shapes[1];
    // Returns a copy made under the lock, so the comparison itself runs without holding it.
    auto drawn = [&] {
        platform::ScopedLock guard(editor->preview->shapesLock);
        return editor->preview->shapes;
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::shared_ptr<UIShapeDrawer>> expected;
    };
    // Indexes are those of session->shapes, bottom shape first. Moving 0 to 1 turns { rect, text }
    // into { text, rect }, and deleting 1 then removes the rectangle. An index out of range leaves
    // the order alone, but the session is still marked modified and the table still emptied.
    const Case cases[] = {
        { "move out of range", [&] { editor->onShapeMoved(0, 2); }, { rect, text } },
        { "delete out of range", [&] { editor->onShapeDeleted(-1); }, { rect, text } },
        { "move to the top", [&] { editor->onShapeMoved(0, 1); }, { text, rect } },
        { "delete the top", [&] { editor->onShapeDeleted(1); }, { text } },
    };
    for (const Case& c : cases) {
        // Cleared in each round, so the handler under test has to set it itself.
        session->modified = false;
        c.act();
        EXPECT_EQ(session->shapes, c.expected) << c.name;
        EXPECT_EQ(drawn(), c.expected) << c.name;
        EXPECT_TRUE(session->modified) << c.name;
        EXPECT_EQ(editor->propertyTable->shape(), nullptr) << c.name;
    }
    // Saved when the dialog goes: only the text box is left.
    editor.reset();
    EXPECT_EQ(readBytes(path), sessionFile(textRecord("24.00")));
}

// Adds one shape of each type in turn to the same session and checks its look after the editor has
// handled it.
TEST_F(ExportVideoEditDlgTest, NewShapesGetTheirDefaultsAndJoinTheEndOfTheList)
{
    auto editor = openModeless();
    ASSERT_TRUE(editor);
    // A bitmap differs in two ways: no fill and a line width of 0. Its stroke type and both
    // colours are still expected to be the common ones.
    const struct {
        int type;
        int fill;
        float lineWidth;
    } cases[] = {
        { UIShapeDrawer::kTypeRect, UIShapeDrawer::kFillColor, 2.0f },
        { UIShapeDrawer::kTypeText, UIShapeDrawer::kFillColor, 2.0f },
        { UIShapeDrawer::kTypeBitmap, UIShapeDrawer::kFillNone, 0.0f },
    };
    for (const auto& c : cases) {
        auto shape = UIShapeDrawer::createOfType(c.type);
        ASSERT_TRUE(shape);
        shape->setBounds(0.2f, 0.2f, 0.3f, 0.3f);
        editor->preview->addShape(shape); // the canvas appends what it creates itself
        session->modified = false;
        // Reports the new shape as the canvas would. The call has to bring the session, the list
        // and the property table into step with the canvas.
        editor->onShapeEdited(editor->preview.get(), shape, true);
        EXPECT_EQ(session->shapes.back(), shape) << c.type;
        // A new shape goes on top, which is the end of the session's list: the first one added
        // makes three shapes and gets index 2.
        EXPECT_EQ(editor->shapeList->selectedIndex(), static_cast<int>(session->shapes.size()) - 1) << c.type;
        EXPECT_EQ(editor->propertyTable->shape(), shape) << c.type;
        EXPECT_TRUE(session->modified) << c.type;
        EXPECT_EQ(shape->strokeType, UIShapeDrawer::kStrokeLine) << c.type;
        EXPECT_EQ(shape->strokeColor.argb, 0xFFFFFFFFu) << c.type;
        EXPECT_EQ(shape->fillType, c.fill) << c.type;
        EXPECT_EQ(shape->fillColor.argb, 0x80FFFFFFu) << c.type;
        EXPECT_FLOAT_EQ(shape->strokeWidth, c.lineWidth) << c.type;
        if (c.type == UIShapeDrawer::kTypeText) {
            // The canvas's draw pass settles the font family under this lock.
            platform::ScopedLock guard(editor->preview->shapesLock);
            const auto& box = static_cast<const UIShapeDrawerTextBox&>(*shape);
            EXPECT_EQ(box.text, L"Text");
            EXPECT_FLOAT_EQ(box.fontSize, 24.0f);
            EXPECT_EQ(box.fontFamily, L"Arial");
        }
    }
    // A drawing tool from the bar goes to the canvas; the canvas falling back selects "SELECT".
    const auto& items = editor->toolBar->items;
    // Looked up by key, so the test does not depend on the button's place in the bar.
    const auto rectItem = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.key == L"RECT"; });
    ASSERT_NE(rectItem, items.end());
    editor->onItemClicked(editor->toolBar.get(), &*rectItem, int(rectItem - items.begin()));
    EXPECT_EQ(editor->preview->currentTool, UIShapeDrawer::kTypeRect);
    editor->onToolChanged(editor->preview.get(), 0);
    EXPECT_EQ(items[std::size_t(editor->toolBar->selectedIndex)].key, L"SELECT");
}

TEST_F(ExportVideoEditDlgTest, HelpShowsTheFirstSectionOfAStillSessionAndOpensOnce)
{
    auto editor = openModeless();
    ASSERT_TRUE(editor);
    // Collects one entry per time the help is really opened.
    std::vector<int> limits;
    // Replaces the real help dialog. The click inside it comes while the help counts as open; if
    // it got through, the runner would call itself again and add more entries.
    editor->helpRunner = [&](ExportVideoEditDlg* parent, int limit) {
        limits.push_back(limit);
        // A second click while the help is open does nothing.
        parent->onWidgetClicked(parent->helpButton.get());
    };
    editor->onWidgetClicked(editor->helpButton.get());
    editor->onWidgetClicked(editor->helpButton.get());
    // Two entries for two outer clicks: the inner ones were ignored, and the help could be opened
    // again once the first had closed.
    EXPECT_EQ(limits, (std::vector<int> { 0, 0 }));
    // The flag is static, so leaving it set would keep the help shut for later editors as well.
    EXPECT_FALSE(ExportVideoEditDlg::helpDialogOpen);
}

// The still-image export dialog shows its edit button once the editor is installed, and the
// button opens the editor on the dialog's current session.
TEST_F(ExportVideoEditDlgTest, TheImageExportDialogsEditButtonOpensTheEditor)
{
    ExportImageCenter::instance().needsReload = false;
    ExportImageMainDlg dialog(nullptr);
    // Four bytes per pixel, all 200: a plain picture is enough, as only the session's identity is
    // tested.
    std::vector<std::uint8_t> pixels(64 * 48 * 4, 200);
    dialog.addSessionFromPixels(pixels.data(), 64, 48, 0, 1, 1711803909, 0);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(dialog.currentSession);
    EXPECT_TRUE(dialog.editButton->isVisible());
    std::shared_ptr<ExportBaseSession> edited;
    // Set up before the button is pressed, since the editor closes inside this callback, before
    // the checks at the end.
    zyntest::whenShown<ExportVideoEditDlg>([] { return zyntest::visibleTopLevel<ExportVideoEditDlg>(); },
        [&](ExportVideoEditDlg* editor) {
            ASSERT_NE(editor, nullptr);
            edited = editor->session;
            editor->onWidgetClicked(editor->closeButton.get());
        });
    dialog.onWidgetClicked(dialog.editButton.get());
    // Compares pointers: the editor must get the dialog's own session, not a copy.
    EXPECT_EQ(edited, dialog.currentSession);
}

// Delete asks first; Cancel keeps the shape, OK removes it from the session and the canvas and
// clears the selection everywhere. Without a selection nothing is asked.
TEST_F(ExportVideoEditDlgTest, DeleteKeyAsksAndRemovesTheSelectedShape)
{
    // Takes the place of the message box: it notes the question and returns a preset answer
    // without showing a window. The default is Cancel, so an unexpected question deletes nothing.
    struct Answers : CFMessageBoxSink {
        int show(const std::wstring& text, std::uint32_t) override
        {
            texts.push_back(text);
            return answer;
        }
        std::vector<std::wstring> texts;
        int answer = kMessageBoxIdCancel;
    };
    // Kept as a shared pointer so the test can still set the answer and read the questions after
    // handing the sink over.
    auto answers = std::make_shared<Answers>();
    setMessageBoxSink(answers);
    auto editor = openModeless();
    ASSERT_TRUE(editor);
    const auto rect = session->shapes[0], text = session->shapes[1];
    // The order matters because the session is shared: no selection asks nothing, Cancel asks once
    // and keeps both shapes, and only the last case removes the rectangle.
    const struct {
        bool select;
        int answer;
        std::size_t asked;
        std::vector<std::shared_ptr<UIShapeDrawer>> left;
    } cases[] = {
        { false, kMessageBoxIdOk, 0, { rect, text } },
        { true, kMessageBoxIdCancel, 1, { rect, text } },
        { true, kMessageBoxIdOk, 1, { text } },
    };
    for (const auto& c : cases) {
        // Emptied in each round, so the count covers this key press alone.
        answers->texts.clear();
        answers->answer = c.answer;
        // Takes an index into session->shapes, not a list row: 0 is the rectangle, -1 clears the
        // selection.
        editor->onShapeSelected(c.select ? 0 : -1);
        QTest::keyClick(editor->preview.get(), Qt::Key_Delete);
        EXPECT_EQ(answers->texts.size(), c.asked) << c.answer;
        if (c.asked) {
            EXPECT_EQ(answers->texts.front(), L"Really Delete?");
        }
        EXPECT_EQ(session->shapes, c.left) << c.answer;
        // Locked only after the key press has been handled, as deleting changes this same list.
        platform::ScopedLock guard(editor->preview->shapesLock);
        EXPECT_EQ(editor->preview->shapes, c.left) << c.answer;
    }
    EXPECT_EQ(editor->shapeList->selectedIndex(), -1);
    EXPECT_EQ(editor->propertyTable->shape(), nullptr);
    // The sink is global; taking it out keeps later tests from getting these preset answers.
    setMessageBoxSink(nullptr);
}
