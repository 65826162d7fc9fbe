// The still-image export dialog offscreen with synthetic frames: sessions from pixels, the export
// with its shapes in three formats, the file-name checks, the session list and the frame's
// settings and buttons.
#include "ExportTestSupport.h"

#include "export/ExportImageMainDlg.h"
#include "export/ExportModule.h"
#include "playback/PlaybackExport.h"
#include "playback/CExportImageCtrl.h"
#include "core/CFMessageBox.h"
#include "platform/KnownFolders.h"
#include "platform/Profile.h"
#include "platform/ShellOpen.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"
#include "ui/UIWidgetButton.h"
#include "ui/pickers/UIWidgetButtonList.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/theme/UIResourceManager.h"

#include <QImage>
#include <QImageReader>

#include <mutex>

using namespace exporttest;

namespace
{

// Expected names and texts below are spelled from this second, so they hold only while local time
// is Berlin's: 60 less gives 140409, 1000 more gives 142149.
constexpr std::int64_t k140509 = 1711803909; // 2024/03/30 14:05:09 in Berlin


// A 320 x 200 frame: left half red, right half blue, a grey stripe at the top.
std::vector<std::uint8_t> frame(int width = 320, int height = 200)
{
    std::vector<std::uint8_t> pixels(std::size_t(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[std::size_t((y * width + x) * 4)];
            // The stripe is rows 0 to 9. After a quarter turn clockwise it fills columns 190 to
            // 199 of the stored picture, which is why the turned check samples x 195.
            const bool grey = y < 10;
            // Bytes go blue, green, red, so the left half sets p[2] for red and the right half
            // sets p[0] for blue.
            p[0] = grey ? 128 : (x < width / 2 ? 0 : 255);
            p[1] = grey ? 128 : 0;
            p[2] = grey ? 128 : (x < width / 2 ? 255 : 0);
            p[3] = 255;
        }
    return pixels;
}

// Gives a null image when the file is missing or cannot be decoded. Its size is then 0 x 0, so
// callers check the size before they trust a pixel. The conversion to 32 bits lets a GIF's palette
// colours be compared like the others.
QImage readImage(const std::filesystem::path& path)
{
    QImageReader reader(QString::fromStdString(path.string()));
    // The bytes decide the format, not the extension in the name.
    reader.setDecideFormatFromContent(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}


// Keeps one dialog at a time together with what it talks to: the message box sink, the name clock
// and an emptied output folder. The session centre and the profile outlive a dialog, so SetUp puts
// both into a known state.
class ExportImageMainDlgTest : public ExportFixture
{
protected:
    void SetUp() override
    {
        ExportFixture::SetUp();
        publishChannels(3);
        boxes = std::make_shared<Boxes>();
        setMessageBoxSink(boxes);
        // Session names take their second from this clock rather than from the frame's time, so a
        // fixed clock makes the file names predictable.
        ExportBaseSession::setNameClock([this] { return clock; });
        ExportImageCenter::instance().needsReload = false;
        out = home() / "out";
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        // Start from an empty folder and format 0 (jpg), whatever an earlier dialog stored when it
        // was destroyed.
        platform::Profile::writeString(L"ExportImage", L"outputPath", L"");
        platform::Profile::writeInt(L"ExportImage", L"encodingFormat", 0);
    }
    void TearDown() override
    {
        // The dialog goes first: its destruction writes the profile and lets go of the centre's
        // current session, which needs the base fixture still standing.
        dialog.reset();
        setMessageBoxSink(nullptr);
        // A test's handler captures that test's locals by reference, so it must not outlive the
        // test.
        platform::setOpenFolderHandler({});
        ExportFixture::TearDown();
    }

    // A dialog made on a session of channel index 1 from the frame, created offscreen.
    ExportImageMainDlg& open(int millisecond = 520, int rotation = 0)
    {
        // The new dialog is constructed before one still held here is destroyed, and destruction
        // writes the settings. Tests that call this in a loop therefore reset the dialog at the
        // end of each pass.
        dialog = std::make_unique<ExportImageMainDlg>(nullptr);
        const auto pixels = frame();
        dialog->addSessionFromPixels(pixels.data(), 320, 200, rotation, 1, k140509, millisecond);
        EXPECT_TRUE(dialog->Create());
        return *dialog;
    }

    // Fills both fields and exports without a click. Messages are cleared right before the export,
    // so afterwards boxes->texts holds only what this export showed; a dialog must already be
    // open.
    void exportTo(const std::wstring& folder, const std::wstring& name)
    {
        dialog->folderEdit->setText(folder);
        dialog->setFileNameText(name);
        boxes->texts.clear();
        dialog->exportCurrent();
    }

    // Also installed as the message box sink: tests read the shown texts here and set the answer
    // the next question gets.
    std::shared_ptr<Boxes> boxes;
    std::unique_ptr<ExportImageMainDlg> dialog;
    std::filesystem::path out;
    std::int64_t clock = k140509;
};

} // namespace

// Two separate dialogs get the same channel, second and millisecond. The second one must find the
// first one's session instead of storing another.
TEST_F(ExportImageMainDlgTest, SameFrameTwiceIsOneSessionAndThePictureIsStoredTurned)
{
    const auto pixels = frame();
    for (int i = 0; i < 2; ++i) {
        ExportImageMainDlg d(nullptr);
        d.addSessionFromPixels(pixels.data(), 320, 200, 1, 1, k140509, 520);
        EXPECT_EQ(d.currentSession, ExportImageCenter::instance().sessions.back());
    }
    auto& center = ExportImageCenter::instance();
    ASSERT_EQ(center.sessions.size(), 1u);
    EXPECT_EQ(center.currentIndex, 0);
    // Source pixel (x, y) lands at (199 - y, x). The samples below therefore come from (40, 99) in
    // the red half, (280, 99) in the blue half and (160, 4) in the stripe.
    const QImage stored = readImage(nativePath(center.sessions[0]->filePath(L"png")));
    ASSERT_EQ(stored.size(), QSize(200, 320));
    // Turned clockwise: the left (red) half is now on top, the grey stripe on the right.
    EXPECT_TRUE(near(stored.pixel(100, 40), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(stored.pixel(100, 280), qRgb(0, 0, 255)));
    EXPECT_TRUE(near(stored.pixel(195, 160), qRgb(128, 128, 128)));

    // Same channel and second, but millisecond 521 instead of 520 (and no turn): this counts as
    // another frame and gets its own session.
    ExportImageMainDlg other(nullptr);
    other.addSessionFromPixels(pixels.data(), 320, 200, 0, 1, k140509, 521);
    EXPECT_EQ(center.sessions.size(), 2u);
    // With channel index -1 no session is current afterwards, not even the one added just before.
    other.addSessionFromPixels(pixels.data(), 320, 200, 0, -1, k140509, 521);
    EXPECT_EQ(center.currentIndex, -1);
}

TEST_F(ExportImageMainDlgTest, ExportDrawsTheShapesInEveryFormat)
{
    ExportImageMainDlg& d = open();
    ASSERT_TRUE(d.currentSession);
    auto rect = std::make_shared<UIShapeDrawerRectangle>();
    rect->setBounds(0.05f, 0.5f, 0.2f, 0.2f); // (16, 100) to (80, 140), over red
    rect->fillType = UIShapeDrawer::kFillColor;
    rect->fillColor.setFromHex(L"#FF00FF00");
    // Bounds are fractions of the picture: x runs from 0.4 * 320 = 128 to 192 and y from 0.5 * 200
    // = 100 to 160, so the sample at (160, 130) is the middle of the mosaic.
    auto mosaic = std::make_shared<UIShapeDrawerRectangle>();
    mosaic->setBounds(0.4f, 0.5f, 0.2f, 0.3f); // across the red and blue border at x 160
    mosaic->fillType = UIShapeDrawer::kFillMosaic;
    mosaic->effectSize = 64.0f;
    auto text = std::make_shared<UIShapeDrawerTextBox>();
    // Covers x 176 to 320 and y 20 to 60, the same area the pixel comparison at the end walks
    // through. It lies clear of the stripe and of the other two shapes.
    text->setBounds(0.55f, 0.1f, 0.45f, 0.2f);
    text->setText(L"{YMD} {HHMMSS}");
    text->fontFillColor.setFromHex(L"#FFFFFFFF");
    d.currentSession->shapes = {rect, mosaic, text};
    d.currentSession->modified = true;

    struct Case {
        int format;
        const char* name;
    };
    // The PNG export is kept for the time comparison, because it is lossless and can be held
    // against later PNG exports with a small tolerance.
    QImage png;
    // Format and extension have to change together, since a name without the chosen format's
    // extension is refused.
    for (const Case& c : {Case{0, "a.jpg"}, Case{1, "a.png"}, Case{2, "a.gif"}}) {
        SCOPED_TRACE(c.name);
        d.onItemSelected(d.formatList.get(), c.format);
        exportTo(out.wstring(), std::wstring(c.name, c.name + std::strlen(c.name)));
        ASSERT_EQ(boxes->texts.size(), 1u);
        EXPECT_NE(boxes->texts[0].find((out / c.name).wstring()), std::wstring::npos);
        const QImage image = readImage(out / c.name);
        ASSERT_EQ(image.size(), QSize(320, 200)); // the picture's size, not the preview's
        EXPECT_TRUE(near(image.pixel(48, 120), qRgb(0, 255, 0))) << std::hex << image.pixel(48, 120);
        EXPECT_TRUE(near(image.pixel(10, 120), qRgb(255, 0, 0)));
        // The mosaic's blocks mix red and blue where the border runs through them.
        const QRgb block = image.pixel(160, 130);
        // Without the mosaic this pixel would be pure blue with red at 0, so both channels above
        // 60 show that the two halves were mixed.
        EXPECT_GT(qRed(block), 60);
        EXPECT_GT(qBlue(block), 60);
        if (c.format == 1)
            png = image;
        zyntest::savePng(image, QString("export-image-%1").arg(c.format));
    }
    // The text box shows the session's time: as the same text written out.
    d.onItemSelected(d.formatList.get(), 1);
    // The session holds this same shape object, so changing its text here changes what the next
    // export draws.
    text->setText(L"2024/03/30 14:05:09");
    exportTo(out.wstring(), L"literal.png");
    const QImage literal = readImage(out / "literal.png");
    text->setText(L"1999/01/01 00:00:00");
    exportTo(out.wstring(), L"other.png");
    const QImage other = readImage(out / "other.png");
    // Both counters count mismatches: "same" against the session's time written out, "differ"
    // against another time. Of the 144 * 40 = 5760 pixels compared, the first must stay almost at
    // zero and the second must not, which also proves that the text was drawn at all.
    int same = 0, differ = 0;
    for (int y = 20; y < 60; ++y)
        for (int x = 176; x < 320; ++x) {
            same += near(png.pixel(x, y), literal.pixel(x, y), 8) ? 0 : 1;
            differ += near(png.pixel(x, y), other.pixel(x, y), 8) ? 0 : 1;
        }
    EXPECT_LT(same, 20);
    EXPECT_GT(differ, 50);
}

// A session stored with a mask and reopened by its header (as the centre's reload reopens it)
// is exported with the mask drawn in.
TEST_F(ExportImageMainDlgTest, StoredSessionIsExportedWithItsShapes)
{
    std::wstring name;
    {
        ExportImageMainDlg& d = open();
        auto rect = std::make_shared<UIShapeDrawerRectangle>();
        rect->setBounds(0.05f, 0.5f, 0.2f, 0.2f); // (16, 100) to (80, 140), over red
        rect->fillType = UIShapeDrawer::kFillColor;
        rect->fillColor.setFromHex(L"#FF00FF00");
        d.currentSession->shapes = {rect};
        d.currentSession->modified = true;
        // The shapes have to reach the disk here, as the dialog and the centre's sessions are both
        // dropped before the export.
        ASSERT_TRUE(d.currentSession->save());
        name = d.currentSession->name;
        dialog.reset();
    }
    auto& center = ExportImageCenter::instance();
    // Clears the sessions in memory only; the files stay, so the session can be opened again by
    // name.
    center.clear();
    const auto stored = center.openSession(name);
    ASSERT_TRUE(stored->isValid());
    // Opening by the header leaves the shapes unread. Were they already here, the export below
    // would not show that it loads them itself.
    ASSERT_TRUE(stored->shapes.empty());
    center.sessions.push_back(stored);
    center.currentIndex = 0;
    dialog = std::make_unique<ExportImageMainDlg>(nullptr);
    // No pixels are added this time, so the session is handed over directly, before Create()
    // builds the controls.
    dialog->currentSession = stored;
    ASSERT_TRUE(dialog->Create());
    dialog->onItemSelected(dialog->formatList.get(), 1);
    exportTo(out.wstring(), L"stored.png");
    ASSERT_EQ(boxes->texts.size(), 1u);
    const QImage image = readImage(out / "stored.png");
    ASSERT_EQ(image.size(), QSize(320, 200));
    EXPECT_TRUE(near(image.pixel(48, 120), qRgb(0, 255, 0))) << std::hex << image.pixel(48, 120);
    EXPECT_TRUE(near(image.pixel(10, 120), qRgb(255, 0, 0)));
}

// A frame whose picture cannot be written is reported, and leaves no session that could never
// be exported: the session shown before stays current with its picture and still exports.
TEST_F(ExportImageMainDlgTest, UnwrittenPictureIsReportedAndLeavesNoSession)
{
    ExportImageMainDlg& d = open();
    const auto before = d.currentSession;
    // Called on the spot, so it is a snapshot of the folder taken before the failure. Directory
    // order is unspecified, hence the sort.
    const auto beforeFiles = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(imageFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }();
    // One session is two files, its header and its picture.
    ASSERT_EQ(beforeFiles.size(), 2u);
    boxes->texts.clear();
    // The next session's picture cannot be written: a folder stands where it would go (named
    // in a second of its own, 14:21:49).
    ExportBaseSession::setNameClock([] { return k140509 + 1000; });
    // The clock now stands 16 minutes 40 seconds later, and 00 is the first number within that
    // second. A folder in that place makes the write fail whatever rights the user running the
    // test has.
    const std::filesystem::path blocked = imageFolder() / "20240330-142149-00.png";
    std::filesystem::create_directories(blocked);
    const auto pixels = frame();
    // Five seconds on, the frame cannot match the open session, so a new one has to be attempted.
    d.addSessionFromPixels(pixels.data(), 320, 200, 0, 1, k140509 + 5, 0);
    ASSERT_EQ(boxes->texts.size(), 1u);
    // rfind with position 0 tests for a prefix, so the text after the first line is left open.
    EXPECT_EQ(boxes->texts[0].rfind(L"File open error\n", 0), 0u) << QString::fromStdWString(boxes->texts[0]).toStdString();
    auto& center = ExportImageCenter::instance();
    EXPECT_EQ(center.sessions.size(), 1u);
    EXPECT_EQ(center.currentIndex, 0);
    EXPECT_EQ(d.currentSession, before);
    std::vector<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(imageFolder()))
        after.push_back(entry.path().filename().string());
    std::sort(after.begin(), after.end());
    // The only addition allowed is the blocking folder itself; a header left behind by the failed
    // session would show up here.
    std::vector<std::string> expected = beforeFiles;
    expected.push_back(blocked.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    exportTo(out.wstring(), L"still.jpg");
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_NE(boxes->texts[0].find((out / "still.jpg").wstring()), std::wstring::npos);
}

TEST_F(ExportImageMainDlgTest, FileNameAndFolderChecks)
{
    ExportImageMainDlg& d = open();
    // A folder with the target's name passes the name and folder checks and fails only when the
    // file is opened.
    std::filesystem::create_directories(out / "taken.jpg");
    writeBytes(out / "keep.jpg", "old");
    struct Case {
        const char* what;
        std::wstring folder;
        std::wstring name;
        std::wstring message; // empty: exported
        const char* file;
    };
    const Case cases[] = {
        {"a dot and the extension", out.wstring(), L".jpg", L"", "-.jpg"},
        {"the extension in capitals", out.wstring(), L"x.JPG", L"File extension error", nullptr},
        {"no extension", out.wstring(), L"x", L"File extension error", nullptr},
        {"no name", out.wstring(), L"", L"No filename", nullptr},
        {"a trailing slash", out.wstring() + L"/", L"t.jpg", L"", "t.jpg"},
        {"a missing folder", (out / "none").wstring(), L"t.jpg", L"File path error", nullptr},
        {"no folder", L"", L"t.jpg", L"File path error", nullptr},
        {"a folder where the file goes", out.wstring(), L"taken.jpg", L"File open error", nullptr},
    };
    // The rows share one dialog and run in order, and each sets both fields anew. Each shows
    // exactly one box, whether the export succeeds or is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exportTo(c.folder, c.name);
        ASSERT_EQ(boxes->texts.size(), 1u);
        if (c.message.empty()) {
            // The first 24 characters are the whole first line including its line break; what
            // follows varies with the file.
            EXPECT_EQ(boxes->texts[0].substr(0, 24), L"The image was exported.\n");
            EXPECT_EQ(readImage(out / c.file).size(), QSize(320, 200));
        } else {
            EXPECT_EQ(boxes->texts[0], c.message);
        }
    }
    // A failed export leaves the typed name in the field, here the last row's.
    EXPECT_EQ(d.fileNameText(), L"taken.jpg");
    EXPECT_EQ(d.outputPath, out.wstring()); // the trailing slash was dropped

    // An unreadable session picture: no completion message, the old file stays whole.
    std::filesystem::remove(nativePath(d.currentSession->filePath(L"png")));
    // The target is writable and only the source is gone. An export that opened the target before
    // it had the picture would already have emptied "old".
    exportTo(out.wstring(), L"keep.jpg");
    EXPECT_EQ(boxes->texts, std::vector<std::wstring>{L"File open error"});
    EXPECT_EQ(readBytes(out / "keep.jpg"), "old");
}

// A fresh profile (or one holding the empty folder an earlier start saved): the folder field and
// the folder picker start in the Documents folder, and the first export lands there.
TEST_F(ExportImageMainDlgTest, AFirstExportLandsInTheDocumentsFolder)
{
    for (const bool emptyStored : { false, true }) {
        SCOPED_TRACE(emptyStored ? "empty folder stored" : "fresh profile");
        // SetUp has already stored an empty folder, so the profile file is deleted to get a start
        // with no entry at all.
        std::filesystem::remove(platform::Profile::filePath());
        if (emptyStored)
            platform::Profile::writeString(L"ExportImage", L"outputPath", L"");
        ExportImageMainDlg& d = open();
        const std::wstring documents = platform::documentsFolder();
        EXPECT_EQ(d.folderEdit->text, documents);
        // A value no folder has, so a picker that was never called can be told from one called
        // with an empty start.
        std::wstring pickerStart = L"-";
        d.folderPicker = [&](QWidget*, const std::wstring&, const std::wstring& start) {
            pickerStart = start;
            // An empty result stands for a cancelled picker and leaves the folder as it was.
            return std::wstring();
        };
        d.onWidgetClicked(d.folderButton.get());
        EXPECT_EQ(pickerStart, documents);
        const std::filesystem::path target
            = std::filesystem::path(nativePath(documents)) / nativePath(d.fileNameText());
        // This folder is not emptied by SetUp. A picture left there by an earlier run would
        // satisfy the size check below even if nothing was written.
        std::filesystem::remove(target);
        boxes->texts.clear();
        d.exportCurrent();
        ASSERT_EQ(boxes->texts.size(), 1u);
        EXPECT_EQ(boxes->texts[0].substr(0, 24), L"The image was exported.\n");
        EXPECT_EQ(readImage(target).size(), QSize(320, 200));
        std::filesystem::remove(target);
        // Destruction stores the settings, so it has to happen before the next pass deletes the
        // profile.
        dialog.reset();
    }
}

// The format list ticks the chosen entry only: the icon cell of every other row shows the
// cell's background.
TEST_F(ExportImageMainDlgTest, TheFormatListTicksOnlyTheChosenEntry)
{
    ExportImageMainDlg& d = open();
    d.formatList->onItemSelected(1);
    d.onItemSelected(d.formatList.get(), 1);
    std::vector<int> marked;
    // Registered before openList(), because the marks are checked as soon as that call returns.
    zyntest::whenShown<UIWidgetButtonListDlg>(
        [&] { return d.formatList->popover; },
        [&](UIWidgetButtonListDlg* pop) {
            // A failed ASSERT leaves only this lambda. The marks then stay empty and the count
            // check after openList() fails the test.
            ASSERT_NE(pop, nullptr);
            ASSERT_NE(pop->cellBrush, nullptr);
            const QRgb background = pop->cellBrush->color().rgb();
            for (int i = 0; i < pop->table->itemCount; ++i) {
                UIWidgetTable::Row row;
                row.index = i;
                // Each row is painted into a bitmap of its own, so nothing depends on what is
                // visible on screen.
                row.bitmap = QImage(pop->table->width(), pop->table->cellHeight, QImage::Format_RGB32);
                pop->drawRow(pop->table.get(), row);
                // The icon's cell: 30 units square at the row's left.
                const int cell = int(30 * RES->scale());
                int differing = 0;
                // The bitmap is only as high as a row, which may be less than the cell's 30 units.
                for (int y = 0; y < std::min(cell, row.bitmap.height()); ++y)
                    for (int x = 0; x < cell; ++x)
                        differing += near(row.bitmap.pixel(x, y), background, 24) ? 0 : 1;
                marked.push_back(differing);
            }
            pop->OnCancel();
        });
    d.formatList->openList();
    ASSERT_EQ(marked.size(), d.formats.size());
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (i == 1)
            EXPECT_GT(marked[i], 30) << "the chosen entry";
        else
            EXPECT_LT(marked[i], 4) << i;
    }
}

// The default name is the frame's time, the two-digit channel number, the title and the format's
// extension: channel index 1 gives 02 and Cam2.
TEST_F(ExportImageMainDlgTest, DefaultNameFollowsTheFormatAndCleansTheChannelName)
{
    ExportImageMainDlg& d = open();
    EXPECT_EQ(d.fileNameText(), L"20240330-140509-02-Cam2.jpg");
    d.onItemSelected(d.formatList.get(), 1);
    EXPECT_EQ(d.fileNameText(), L"20240330-140509-02-Cam2.png");
    EXPECT_EQ(d.formatIndex, 1);

    // The change is made on a copy that is then published, so the setup others may hold is not
    // altered under them.
    auto setup = std::make_shared<CSetupData>(*CSetupData::current());
    auto device = std::make_shared<CSetupDevice>();
    device->channelIndex = 1;
    device->channelId = 2;
    // The slash and the tab are dropped, not replaced: "Gate/1\tNorth" becomes "Gate1North".
    device->title = L"Gate/1\tNorth";
    setup->channels[1] = device;
    CSetupData::publish(setup);
    d.makeDefaultFileName();
    EXPECT_EQ(d.fileNameText(), L"20240330-140509-02-Gate1North.png");
}

TEST_F(ExportImageMainDlgTest, SessionListSelectsAndDeletes)
{
    const auto pixels = frame();
    {
        // Only stores an older session in the centre; it is destroyed before open() makes the
        // dialog under test.
        ExportImageMainDlg first(nullptr);
        first.addSessionFromPixels(pixels.data(), 320, 200, 0, 0, k140509 - 60, 0);
    }
    ExportImageMainDlg& d = open();
    auto& center = ExportImageCenter::instance();
    ASSERT_EQ(center.sessions.size(), 2u);
    EXPECT_EQ(d.rowCount(d.sessionTable.get()), 2);
    // The last argument is the button within the row: -1 is the row itself, 0 its trash button.
    d.onRowClicked(d.sessionTable.get(), 0, -1);
    EXPECT_EQ(d.currentSession, center.sessions[0]);
    EXPECT_EQ(d.fileNameText(), L"20240330-140409-01-Cam1.jpg");

    // Deleting asks first, and an answer other than OK must leave the list alone.
    boxes->answer = 2; // cancel
    d.onRowClicked(d.sessionTable.get(), 0, 0);
    EXPECT_EQ(center.sessions.size(), 2u);
    boxes->answer = kMessageBoxIdOk;
    d.onRowClicked(d.sessionTable.get(), 0, 0);
    ASSERT_EQ(center.sessions.size(), 1u);
    // Row 0 has no session before it, so nothing becomes current although one session is left. The
    // dialog then has nothing to export and clears the name.
    EXPECT_EQ(center.currentIndex, -1);
    EXPECT_FALSE(d.currentSession);
    EXPECT_TRUE(d.exportButton->isDisabled());
    EXPECT_TRUE(d.fileNameText().empty());
    // Picking the remaining row gives the dialog a session again, which enables the export button.
    d.onRowClicked(d.sessionTable.get(), 0, -1);
    EXPECT_FALSE(d.exportButton->isDisabled());
    d.onRowClicked(d.sessionTable.get(), 0, 0);
    EXPECT_TRUE(center.sessions.empty());
    EXPECT_TRUE(d.exportButton->isDisabled());
    EXPECT_FALSE(d.closeButton->isDisabled());
}

TEST_F(ExportImageMainDlgTest, RemovingTheCurrentSessionMakesThePreviousOneCurrent)
{
    auto& center = ExportImageCenter::instance();
    for (int i = 0; i < 3; ++i)
        center.addSession(0, k140509, std::uint16_t(i));
    // Removing at 0 steps back to -1, after which a further removal refuses and changes nothing.
    // Removing at 2 steps back to 1.
    center.currentIndex = 0;
    EXPECT_TRUE(center.removeCurrentSession());
    EXPECT_EQ(center.currentIndex, -1);
    EXPECT_EQ(center.sessions.size(), 2u);
    EXPECT_FALSE(center.removeCurrentSession());
    center.addSession(0, k140509, 9);
    center.currentIndex = 2;
    EXPECT_TRUE(center.removeCurrentSession());
    EXPECT_EQ(center.currentIndex, 1);
    // The removed session's header must be gone from the disk as well as from the list.
    EXPECT_FALSE(std::filesystem::exists(imageFolder() / "20240330-140509-03.ini"));
}

TEST_F(ExportImageMainDlgTest, SettingsAndTheFramesButtons)
{
    // Both values lie outside the formats 0 to 2, so the dialog falls back to 0.
    for (int stored : {7, -1}) {
        platform::Profile::writeInt(L"ExportImage", L"encodingFormat", stored);
        ExportImageMainDlg d(nullptr);
        EXPECT_EQ(d.formatIndex, 0) << stored;
    }
    std::vector<std::wstring> opened;
    platform::setOpenFolderHandler([&](const std::wstring& folder) {
        opened.push_back(folder);
        return true;
    });
    ExportImageMainDlg& d = open();
    // Emptied by hand, since a dialog started without a stored folder takes the Documents folder.
    // With no path the button must not open anything.
    d.outputPath.clear();
    d.onWidgetClicked(d.openFolderButton.get());
    EXPECT_TRUE(opened.empty());
    d.folderPicker = [](QWidget*, const std::wstring&, const std::wstring&) { return std::wstring(); };
    d.onWidgetClicked(d.folderButton.get());
    EXPECT_TRUE(d.outputPath.empty());
    // Answers only to the expected title. A wrong title looks like a cancelled picker and fails
    // the next check.
    d.folderPicker = [this](QWidget*, const std::wstring& title, const std::wstring&) {
        return title == L"Select Folder" ? out.wstring() : std::wstring();
    };
    d.onWidgetClicked(d.folderButton.get());
    EXPECT_EQ(d.folderEdit->text, out.wstring());
    d.onWidgetClicked(d.openFolderButton.get());
    EXPECT_EQ(opened, std::vector<std::wstring>{out.wstring()});
    d.onItemSelected(d.formatList.get(), 2);
    dialog.reset(); // destruction keeps the settings
    EXPECT_EQ(platform::Profile::readInt(L"ExportImage", L"encodingFormat", 0), 2);
    EXPECT_EQ(platform::Profile::readString(L"ExportImage", L"outputPath", L""), out.wstring());
    // The destroyed dialog leaves the centre without a current session.
    EXPECT_EQ(ExportImageCenter::instance().currentIndex, -1);
}

TEST_F(ExportImageMainDlgTest, LooksAtBothScales)
{
    for (float scale : {1.0f, 1.5f}) {
        // The theme comes first, so that the dialog is created and laid out at this scale.
        loadTheme(scale);
        ExportImageCenter::instance().clear();
        const auto pixels = frame();
        {
            ExportImageMainDlg first(nullptr);
            first.addSessionFromPixels(pixels.data(), 320, 200, 0, 0, k140509 - 60, 0);
        }
        ExportImageMainDlg& d = open();
        // The preview's picture may arrive only once events are handled, so wait for it before
        // taking the shot.
        ASSERT_TRUE(zyntest::pumpUntil([&] { return d.preview->shownPicture().size() == QSize(320, 200); }));
        // Rows are 45 units high, so 1.5 rows down is the middle of the second row: y 67 at scale
        // 1 and y 101 at scale 1.5.
        const QRect row = QRect(d.sessionTable->x(), d.sessionTable->y(), d.sessionTable->width(),
            static_cast<int>(45 * scale));
        // Hover the current (second) row's trash button.
        zyntest::mouseMove(d.sessionTable.get(), QPoint(row.width() - static_cast<int>(17 * scale),
            static_cast<int>(45 * scale * 1.5)));
        zyntest::pumpEvents(50);
        const QImage shot = zyntest::renderToPng(&d, QString("export-image-dialog-%1").arg(scale));
        EXPECT_EQ(shot.width(), d.width());
        const QRgb selected = RES->color("SUBDLG_TABLE_CELL_BG_SELECTED");
        // Four pixels from the row's left edge, to sample the cell's background.
        EXPECT_TRUE(near(shot.pixel(row.x() + 4, row.y() + static_cast<int>(45 * scale * 1.5)), selected, 6));

        // Deletes the second row first, so that row 0 keeps its index, then selects and deletes
        // that one to reach the empty list.
        d.onRowClicked(d.sessionTable.get(), 1, 0);
        d.onRowClicked(d.sessionTable.get(), 0, -1);
        d.onRowClicked(d.sessionTable.get(), 0, 0);
        zyntest::pumpEvents(50);
        zyntest::renderToPng(&d, QString("export-image-dialog-empty-%1").arg(scale));
        EXPECT_TRUE(d.exportButton->isDisabled());
        dialog.reset();
    }
    // The scale is shared by later tests, so it is put back.
    loadTheme(1.0f);
}

// The playback page's calls, with this test standing in for the page.
TEST_F(ExportImageMainDlgTest, PlaybackCallsRunTheDialogOnTheFrame)
{
    const PlaybackExport calls = makePlaybackExport();
    ASSERT_TRUE(calls.imageFromPixels && calls.imageFromTile && calls.markCentresForReload);
    const auto pixels = frame();
    bool onTheFrame = false;
    // The callback has to be in place before the call: imageFromPixels runs the dialog, and the
    // close click in here ends it.
    zyntest::whenShown<ExportImageMainDlg>([] { return zyntest::visibleTopLevel<ExportImageMainDlg>(); },
        [&](ExportImageMainDlg* d) {
            ASSERT_NE(d, nullptr);
            // The result leaves through a flag that starts false, so a callback that never ran
            // fails the test too.
            onTheFrame = d->currentSession && d->currentSession->channel == 2 && d->currentSession->millisecond == 7;
            d->onWidgetClicked(d->closeButton.get());
        });
    calls.imageFromPixels(nullptr, pixels.data(), 320, 200, 0, 2, k140509, 7);
    EXPECT_TRUE(onTheFrame);
    EXPECT_EQ(ExportImageCenter::instance().sessions.size(), 1u);
    EXPECT_EQ(ExportImageCenter::instance().currentIndex, -1); // the closed dialog let go of it

    // A display without a single tile's picture opens the dialog on no session.
    zyntest::whenShown<ExportImageMainDlg>([] { return zyntest::visibleTopLevel<ExportImageMainDlg>(); },
        [&](ExportImageMainDlg* d) {
            ASSERT_NE(d, nullptr);
            EXPECT_FALSE(d->currentSession);
            EXPECT_TRUE(d->exportButton->isDisabled());
            d->onWidgetClicked(d->closeButton.get());
        });
    // With no tile there is no picture to store, so the session count stays at one.
    calls.imageFromTile(nullptr, nullptr, 0);
    EXPECT_EQ(ExportImageCenter::instance().sessions.size(), 1u);
}
