// The video export dialog and its progress dialog offscreen, on a real belt without a page: the
// session from the belt's marks, the span limit, the pickers, the file-name checks, the session
// list, the settings, the edit button and the playback call; the progress dialog on the offline
// engine.
#include "ExportTestSupport.h"

#include "export/ExportModule.h"
#include "export/ExportVideoEngine.h"
#include "export/ExportVideoMainDlg.h"
#include "export/ExportVideoSaveDlg.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFMessageBox.h"
#include "platform/Profile.h"
#include "playback/MTTimebeltSlim.h"
#include "playback/PlaybackExport.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"
#include "ui/UIWidgetButton.h"
#include "ui/controls/UIWidgetButtonCheckbox.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/controls/UIWidgetLabel.h"
#include "ui/theme/UIResourceManager.h"

#include <QImage>

using namespace exporttest;

namespace
{

constexpr std::int64_t kDay = 1711753200; // 2024/03/30 00:00:00 in Berlin
constexpr std::int64_t k140509 = 1711803909; // 2024/03/30 14:05:09


// The threads are stopped in this destructor, before the base class and its members are destroyed,
// so that none of them runs on a half-destroyed belt.
class Belt : public MTTimebeltSlim
{
public:
    Belt()
        : MTTimebeltSlim(nullptr)
    {
    }
    ~Belt() override { stopThreads(); }
};

// The arguments of one runProgress call. The preset starts at -1, which is no list index, so an
// unset value cannot pass for a real one.
struct ProgressCall {
    std::shared_ptr<ExportVideoSession> session;
    std::wstring target;
    int preset = -1;
    bool subtitles = false;
};


class ExportVideoMainDlgTest : public ExportFixture
{
protected:
    void SetUp() override
    {
        ExportFixture::SetUp();
        // Three channels titled Cam1 to Cam3. Sessions and the dialog count channels from 0, so
        // channel 1 appears as 02 and Cam2 in file names.
        publishChannels(3);
        boxes = std::make_shared<Boxes>();
        setMessageBoxSink(boxes);
        // Each name asked for moves the clock on by a second, so sessions made in one test get
        // different times in their names.
        ExportBaseSession::setNameClock([this] { return clock++; });
        // The base SetUp has just set this flag. It is cleared here so that the session list
        // consists of what the test itself adds.
        ExportVideoCenter::instance().needsReload = false;
        out = home() / "vout";
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        // The settings live in the profile and dialogs write them back when they are destroyed, so
        // each test starts from known values: format 1 is mp4 in the list avi, mp4, mkv, and
        // preset 5 is medium.
        platform::Profile::writeString(L"ExportVideo", L"outputPath", L"");
        platform::Profile::writeInt(L"ExportVideo", L"encodingFormat", 1);
        platform::Profile::writeInt(L"ExportVideo", L"includeSubtitle", 1);
        platform::Profile::writeInt(L"ExportVideo", L"encodingPreset", 5);
        host = std::make_unique<QWidget>();
        host->resize(800, 140);
        setDefaultButtonTextColors("TC_PLAIN_BTN", ""); // as the playback page sets them for its belt
        belt = std::make_unique<Belt>();
        ASSERT_TRUE(belt->createWindow(host.get(), 500));
        belt->setGeometry(0, 0, 800, 140);
        belt->initialize(0);
        // The day and its extra hour either side, as a loaded day sets them (without a page no
        // spans are fetched).
        belt->rangeStart = kDay - 3600;
        belt->rangeEnd = kDay + 86400 + 3600;
    }
    void TearDown() override
    {
        // The dialog holds a plain pointer to the belt, and the belt was created on the host
        // widget, so they are destroyed in this order.
        dialog.reset();
        belt.reset();
        host.reset();
        // The editor is held globally and may capture a test's local variables, so it must not
        // outlive the test.
        exportSessionEditor() = nullptr;
        setMessageBoxSink(nullptr);
        ExportFixture::TearDown();
    }

    // Puts the marks on the belt and opens a dialog over them; a mark of 0 counts as missing. The
    // previous dialog is destroyed on the way, so a reference from an earlier call must not be
    // used after a new one.
    ExportVideoMainDlg& open(std::int64_t start, std::int64_t end, int maxRange = 3600, int channel = 1)
    {
        belt->setExportRangeStart(start);
        belt->setExportRangeEnd(end);
        dialog = std::make_unique<ExportVideoMainDlg>(nullptr);
        // Limit, channel and belt have to be in place before Create, which builds or finds the
        // session from them.
        dialog->maxRangeSeconds = maxRange;
        dialog->channel = channel;
        dialog->timebelt = belt.get();
        // Records what would be exported instead of opening the modal progress dialog, so
        // startVideoExport returns at once and no export runs.
        dialog->runProgress = [this](ExportVideoMainDlg*, const std::shared_ptr<ExportVideoSession>& session,
                                  const std::wstring& target, int preset, bool subtitles) {
            calls.push_back({session, target, preset, subtitles});
        };
        EXPECT_TRUE(dialog->Create());
        return *dialog;
    }

    std::shared_ptr<Boxes> boxes;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<Belt> belt;
    std::unique_ptr<ExportVideoMainDlg> dialog;
    std::vector<ProgressCall> calls;
    std::filesystem::path out;
    std::int64_t clock = k140509;
};

} // namespace

TEST_F(ExportVideoMainDlgTest, TheBeltsMarksMakeOrReuseTheSession)
{
    auto& center = ExportVideoCenter::instance();
    {
        ExportVideoMainDlg& d = open(k140509, k140509 + 60);
        ASSERT_TRUE(d.currentSession);
        EXPECT_EQ(center.sessions.size(), 1u);
        EXPECT_EQ(d.currentSession->channel, 1);
        EXPECT_EQ(d.currentSession->startTime, k140509);
        EXPECT_EQ(d.currentSession->endTime, k140509 + 60);
        EXPECT_TRUE(d.beltLinked);
        EXPECT_EQ(d.linkedSessionName, d.currentSession->name);
        EXPECT_EQ(d.startPicker->time(), k140509);
        EXPECT_EQ(d.endPicker->time(), k140509 + 60);
        // While the session is linked to the belt, the pickers may move over the belt's whole
        // range: the day and an hour on either side.
        EXPECT_EQ(d.startPicker->minimum, kDay - 3600);
        EXPECT_EQ(d.endPicker->maximum, kDay + 86400 + 3600);
        // The proposed name is made of the session's start time, the two-digit channel number, the
        // channel's title and the extension of the chosen format.
        EXPECT_EQ(d.fileNameText(), L"20240330-140509-02-Cam2.mp4");
        EXPECT_EQ(d.modeLabel->text, L"Copying (fast)");
        EXPECT_EQ(d.modeLabel->textColor, RES->color("SUBDLG_BODY_TEXT"));
        // Without shapes the video is copied, and the preset matters only for encoding, so its
        // list is disabled.
        EXPECT_TRUE(d.presetList->isDisabled());
        EXPECT_FALSE(d.exportButton->isDisabled());
        EXPECT_FALSE(d.startPicker->isDisabled());
    }
    // The same marks again: the newest session is reused; another channel makes a second one.
    open(k140509, k140509 + 60);
    // Reuse needs the same channel as well as the same two times: channel 2 over the same marks
    // makes a second session below.
    EXPECT_EQ(center.sessions.size(), 1u);
    EXPECT_EQ(center.currentIndex, 0);
    open(k140509, k140509 + 60, 3600, 2);
    EXPECT_EQ(center.sessions.size(), 2u);
    EXPECT_EQ(center.currentIndex, 1);

    // One mark missing: no session, nothing to press.
    ExportVideoMainDlg& none = open(k140509, 0);
    EXPECT_FALSE(none.currentSession);
    // No session is current any more, but the two made before stay in the list.
    EXPECT_EQ(center.currentIndex, -1);
    EXPECT_EQ(center.sessions.size(), 2u);
    EXPECT_EQ(none.modeLabel->text, L"No session");
    EXPECT_EQ(none.modeLabel->textColor, RES->color("SUBDLG_BODY_TEXT_SUB"));
    EXPECT_TRUE(none.exportButton->isDisabled());
    EXPECT_TRUE(none.startPicker->isDisabled());
    EXPECT_TRUE(none.subtitleCheck->isDisabled());
    // Even when called directly, past the disabled button, the export does nothing: it returns an
    // empty text and runs no progress dialog.
    EXPECT_EQ(none.startVideoExport(), L"");
    EXPECT_TRUE(calls.empty());
}

TEST_F(ExportVideoMainDlgTest, LongRangesAreShortenedToTheLimitAndTheBeltFollows)
{
    // A range exactly as long as the limit stays whole, and a limit of 0 means no limit.
    const struct {
        int limit;
        std::int64_t end;
        std::int64_t expectedEnd;
    } cases[] = {
        {3600, k140509 + 7200, k140509 + 3600},
        {3600, k140509 + 3600, k140509 + 3600},
        {0, k140509 + 7200, k140509 + 7200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        ExportVideoMainDlg& d = open(k140509, c.end, c.limit);
        ASSERT_TRUE(d.currentSession);
        EXPECT_EQ(d.currentSession->endTime, c.expectedEnd);
        EXPECT_EQ(d.endPicker->time(), c.expectedEnd);
        // The shortened end also goes back to the belt, so that its marks and the session show the
        // same range.
        EXPECT_EQ(belt->exportMarkEnd, c.expectedEnd);
        EXPECT_EQ(belt->exportMarkStart, k140509);
    }
    // Moving the end picker away keeps the end and pulls the start after it.
    ExportVideoMainDlg& d = open(k140509, k140509 + 3000, 3600);
    // The last argument is the phase of the input: 0 pressed, 1 stepped, 2 released. The one
    // before it is the change in seconds.
    d.onTimeChanged(d.endPicker.get(), k140509 + 3000, 0, 0);
    d.endPicker->setTime(k140509 + 4000);
    d.onTimeChanged(d.endPicker.get(), k140509 + 4000, 1000, 1);
    EXPECT_EQ(d.currentSession->endTime, k140509 + 4000);
    // The end that was moved wins and the start gives way: 4000 - 3600 = 400 s after the old
    // start.
    EXPECT_EQ(d.currentSession->startTime, k140509 + 400);
    EXPECT_EQ(d.startPicker->time(), k140509 + 400);
    EXPECT_EQ(belt->exportMarkStart, k140509 + 400);
    EXPECT_EQ(belt->exportMarkEnd, k140509 + 4000);
    EXPECT_TRUE(d.currentSession->modified);
}

TEST_F(ExportVideoMainDlgTest, PickersKeepStartBeforeEndAndGuardTimedShapes)
{
    ExportVideoMainDlg& d = open(k140509, k140509 + 60);
    auto& session = *d.currentSession;
    // A time mark and a recording span belong to the old range. They are put in here so that the
    // checks below can see them dropped when the start changes.
    session.timeMarks.push_back({1, 500});
    session.recordingSpans.push_back({k140509, k140509 + 60});

    // The start past the end: start equals end, and exporting says so.
    d.onTimeChanged(d.startPicker.get(), k140509, 0, 0);
    d.startPicker->setTime(k140509 + 70);
    d.onTimeChanged(d.startPicker.get(), k140509 + 70, 70, 2);
    // A start 70 s in would lie behind the end at 60 s, so it is held at the end, and picker and
    // file name follow to 14:06:09.
    EXPECT_EQ(session.startTime, k140509 + 60);
    EXPECT_EQ(d.startPicker->time(), k140509 + 60);
    EXPECT_TRUE(session.timeMarks.empty());
    EXPECT_TRUE(session.recordingSpans.empty());
    EXPECT_EQ(d.fileNameText(), L"20240330-140609-02-Cam2.mp4");
    // A folder that exists, so that the refusal comes from the equal times and not from the path.
    d.folderEdit->setText(out.wstring());
    boxes->texts.clear();
    d.startVideoExport();
    EXPECT_EQ(boxes->texts, std::vector<std::wstring>{CFLanguage::instance().textByKey("MsgPlayTimeBeltSameExportAB")});
    EXPECT_TRUE(calls.empty());

    // A timed shape whose first keyframe lies 10.5 s in: a start at +10 s would cut it off.
    session.startTime = k140509;
    d.startPicker->setTime(k140509);
    auto shape = std::make_shared<UIShapeDrawerRectangle>();
    // Keyframe offsets are milliseconds from this base time, so the shape lasts from 10.5 s to
    // 20.2 s into the clip.
    shape->makeMovable(std::uint64_t(k140509));
    shape->appendKeyframe(10500);
    shape->appendKeyframe(20200);
    session.shapes.push_back(shape);
    // The shape was put in by hand, so the list is marked as loaded to count as complete.
    session.shapesLoaded = true;
    const std::wstring question = CFLanguage::instance().textByKey("VE_MsgMovableShapeOutOfVideoTime");
    // Keyframes are compared by whole seconds: 10.5 s counts as 10, so a start at +9 passes and
    // +10 asks; 20.2 s counts as 20, so an end at +21 passes and +20 asks. The rows build on each
    // other, each starting from the time its predecessor kept.
    const struct {
        const char* what;
        bool startPicker;
        std::int64_t from, to;
        int answer;
        bool asked;
        std::int64_t kept;
    } cases[] = {
        {"start to +9 s", true, k140509, k140509 + 9, kMessageBoxIdCancel, false, k140509 + 9},
        {"start to +10 s, cancelled", true, k140509 + 9, k140509 + 10, kMessageBoxIdCancel, true, k140509 + 9},
        {"start to +10 s, confirmed", true, k140509 + 9, k140509 + 10, kMessageBoxIdOk, true, k140509 + 10},
        {"end to +21 s", false, k140509 + 60, k140509 + 21, kMessageBoxIdCancel, false, k140509 + 21},
        {"end to +20 s, cancelled", false, k140509 + 21, k140509 + 20, kMessageBoxIdCancel, true, k140509 + 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UIWidgetTimePicker* picker = c.startPicker ? d.startPicker.get() : d.endPicker.get();
        boxes->texts.clear();
        boxes->answer = c.answer;
        // A held arrow: pressed, stepped, released.
        d.onTimeChanged(picker, c.from, 0, 0);
        // The picker already shows the new time when it reports a step, so the test sets it first.
        // A cancelled change therefore has to put the picker back as well.
        picker->setTime(c.to);
        d.onTimeChanged(picker, c.to, c.to - c.from, 1);
        d.onTimeChanged(picker, c.to, 0, 2);
        // One question for the whole press, step and release, not one for each of the three calls.
        EXPECT_EQ(boxes->texts, c.asked ? std::vector<std::wstring>{question} : std::vector<std::wstring>{});
        EXPECT_EQ(c.startPicker ? session.startTime : session.endTime, c.kept);
        EXPECT_EQ(picker->time(), c.kept);
        EXPECT_EQ(c.startPicker ? belt->exportMarkStart : belt->exportMarkEnd, c.kept);
    }
}

TEST_F(ExportVideoMainDlgTest, ExportChecksTheNameThenRunsTheProgressDialog)
{
    ExportVideoMainDlg& d = open(k140509, k140509 + 60);
    // The preset is chosen although its list is disabled for a copy; the index is handed on all
    // the same.
    d.onItemSelected(d.presetList.get(), 2);
    const std::wstring folder = out.wstring();
    // The extension is compared by case, so MP4 is refused for mp4. A name that begins with a dot
    // gets a dash in front, which keeps it from being a hidden file, and extra slashes behind the
    // folder shrink to one.
    const struct {
        const char* what;
        std::wstring folder;
        std::wstring name;
        std::wstring message; // empty: the progress dialog ran
        std::wstring target;
    } cases[] = {
        {"a leading dot", folder, L".mp4", L"", folder + L"/-.mp4"},
        {"the extension in capitals", folder, L"clip.MP4", L"File extension error", L""},
        {"no extension", folder, L"clip", L"File extension error", L""},
        {"no name", folder, L"", L"No filename", L""},
        {"trailing slashes", folder + L"//", L"clip.mp4", L"", folder + L"/clip.mp4"},
        {"a missing folder", folder + L"/none", L"clip.mp4", L"File path error", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        boxes->texts.clear();
        // The marks are set anew in each round, so that the checks on them speak for this row
        // alone.
        belt->setExportRangeStart(k140509);
        belt->setExportRangeEnd(k140509 + 60);
        d.folderEdit->setText(c.folder);
        d.setFileNameText(c.name);
        // The offline engine has run no export: no completion message after the progress dialog.
        EXPECT_EQ(d.startVideoExport(), L"");
        if (c.message.empty()) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].target, c.target);
            EXPECT_EQ(calls[0].session, d.currentSession);
            EXPECT_EQ(calls[0].preset, 2);
            EXPECT_TRUE(calls[0].subtitles);
            EXPECT_TRUE(boxes->texts.empty());
            // The marks stay for the next export of the range.
            EXPECT_EQ(belt->exportMarkStart, k140509);
            EXPECT_EQ(belt->exportMarkEnd, k140509 + 60);
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(boxes->texts, std::vector<std::wstring>{c.message});
            EXPECT_EQ(belt->exportMarkEnd, k140509 + 60);
        }
    }
    EXPECT_EQ(d.fileNameText(), L"clip.mp4");
    // The unticked check box goes to the next export.
    calls.clear();
    // The last row left a folder that does not exist, which would stop this export before the
    // check box counts.
    d.folderEdit->setText(folder);
    d.subtitleCheck->ticked = false;
    d.startVideoExport();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].subtitles);
}

TEST_F(ExportVideoMainDlgTest, SessionListSelectsAndDeletes)
{
    auto& center = ExportVideoCenter::instance();
    // An older session on another channel, from 13:55:09 to 13:56:09. It comes first in the list,
    // and the one made from the belt's marks comes second.
    center.addSession(-1, -1, 0, k140509 - 600, k140509 - 540);
    ExportVideoMainDlg& d = open(k140509, k140509 + 60);
    ASSERT_EQ(center.sessions.size(), 2u);
    EXPECT_EQ(d.rowCount(d.sessionTable.get()), 2);

    // The last argument is -1 for a click on the row itself and 0 for its delete button.
    d.onRowClicked(d.sessionTable.get(), 0, -1);
    EXPECT_EQ(d.currentSession, center.sessions[0]);
    // This session did not come from the belt's marks, so moving its times must leave the belt
    // alone.
    EXPECT_FALSE(d.beltLinked);
    EXPECT_EQ(d.fileNameText(), L"20240330-135509-01-Cam1.mp4");
    EXPECT_EQ(d.startPicker->time(), k140509 - 600);
    // Without the belt's range to go by, the pickers may move 10800 s, three hours, beyond the
    // session's own start and end.
    EXPECT_EQ(d.startPicker->minimum, k140509 - 600 - 10800);
    EXPECT_EQ(d.endPicker->maximum, k140509 - 540 + 10800);
    d.onRowClicked(d.sessionTable.get(), 1, -1);
    // Going back to the session made from the marks restores the link.
    EXPECT_TRUE(d.beltLinked);

    boxes->answer = kMessageBoxIdCancel;
    d.onRowClicked(d.sessionTable.get(), 1, 0);
    EXPECT_EQ(boxes->texts, std::vector<std::wstring>{L"Really"});
    EXPECT_EQ(center.sessions.size(), 2u);
    boxes->answer = kMessageBoxIdOk;
    d.onRowClicked(d.sessionTable.get(), 1, 0);
    ASSERT_EQ(center.sessions.size(), 1u);
    // After the current session is deleted, the remaining one becomes current, and file name and
    // pickers follow it.
    EXPECT_EQ(d.currentSession, center.sessions[0]);
    EXPECT_EQ(d.fileNameText(), L"20240330-135509-01-Cam1.mp4");
    d.onRowClicked(d.sessionTable.get(), 0, 0);
    EXPECT_TRUE(center.sessions.empty());
    EXPECT_FALSE(d.currentSession);
    // With the list empty the pickers fall back to 0 and 1, which still keeps the start before the
    // end.
    EXPECT_EQ(d.startPicker->time(), 0);
    EXPECT_EQ(d.endPicker->time(), 1);
    EXPECT_TRUE(d.fileNameText().empty());
    EXPECT_TRUE(d.exportButton->isDisabled());
    EXPECT_EQ(d.modeLabel->text, L"No session");
}

TEST_F(ExportVideoMainDlgTest, SettingsListsAndDefaults)
{
    // The presets have indexes 0 to 8, so both stored values lie just outside and give the default
    // 5.
    for (int stored : {9, -1}) {
        platform::Profile::writeInt(L"ExportVideo", L"encodingPreset", stored);
        // The settings are read in the constructor, so no Create is needed here.
        ExportVideoMainDlg d(nullptr);
        EXPECT_EQ(d.encodingPreset, 5) << stored;
        EXPECT_EQ(d.maxRangeSeconds, 3600);
        EXPECT_EQ(d.formats, (std::vector<std::wstring>{L"avi", L"mp4", L"mkv"}));
    }
    platform::Profile::writeInt(L"ExportVideo", L"encodingPreset", 1);
    platform::Profile::writeInt(L"ExportVideo", L"includeSubtitle", 0);
    ExportVideoMainDlg& d = open(k140509, k140509 + 60);
    EXPECT_EQ(d.encodingPreset, 1);
    EXPECT_FALSE(d.subtitleCheck->ticked);
    // The position in this list is the number kept in the profile and handed to the export.
    ASSERT_EQ(d.itemCount(d.presetList.get()), 9);
    EXPECT_EQ(d.itemText(d.presetList.get(), 0), L"ultrafast");
    EXPECT_EQ(d.itemText(d.presetList.get(), 5), L"medium");
    EXPECT_EQ(d.itemText(d.presetList.get(), 8), L"veryslow");
    EXPECT_EQ(d.itemText(d.formatList.get(), 2), L"mkv");
    d.onItemSelected(d.formatList.get(), 2);
    // A new format changes only the extension of the proposed name.
    EXPECT_EQ(d.fileNameText(), L"20240330-140509-02-Cam2.mkv");
    d.onItemSelected(d.presetList.get(), 7);
    d.subtitleCheck->ticked = true;
    // Destroying the dialog is what writes the settings, and d must not be used from here on.
    dialog.reset();
    // The fallback 0 differs from all three expected values, so a setting that was never written
    // fails the check.
    EXPECT_EQ(platform::Profile::readInt(L"ExportVideo", L"encodingPreset", 0), 7);
    EXPECT_EQ(platform::Profile::readInt(L"ExportVideo", L"includeSubtitle", 0), 1);
    EXPECT_EQ(platform::Profile::readInt(L"ExportVideo", L"encodingFormat", 0), 2);
}

TEST_F(ExportVideoMainDlgTest, EditButtonRunsTheInstalledEditorOnTheSession)
{
    // As long as no editor is installed there is nothing for the button to run, and it stays
    // hidden.
    EXPECT_FALSE(open(k140509, k140509 + 60).editButton->isVisible());
    std::vector<std::shared_ptr<ExportBaseSession>> edited;
    UIDialog* parent = nullptr;
    // The editor must be installed before the dialog is opened, since that is when the button's
    // visibility is decided. It captures local variables by reference, and TearDown removes it.
    exportSessionEditor() = [&](UIDialog* owner, const std::shared_ptr<ExportBaseSession>& session) {
        parent = owner;
        edited.push_back(session);
        // The editor changes the session in place through the shared pointer, and the dialog looks
        // at the shapes again once the editor returns.
        session->shapes.push_back(std::make_shared<UIShapeDrawerRectangle>());
    };
    ExportVideoMainDlg& d = open(k140509, k140509 + 60);
    EXPECT_TRUE(d.editButton->isVisible());
    EXPECT_TRUE(d.presetList->isDisabled());
    d.onWidgetClicked(d.editButton.get());
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0], d.currentSession);
    EXPECT_EQ(parent, &d);
    // The shape the editor added makes the export a transcoding one.
    EXPECT_EQ(d.modeLabel->text, L"Transcoding (slow)");
    // Opaque red in ARGB order, a fixed colour where the other two mode texts take theirs from the
    // theme.
    EXPECT_EQ(d.modeLabel->textColor, 0xFFFF0000u);
    EXPECT_FALSE(d.presetList->isDisabled());

    // No session: the editor is not called.
    ExportVideoMainDlg& none = open(0, 0);
    none.onWidgetClicked(none.editButton.get());
    EXPECT_EQ(edited.size(), 1u);
}

// The progress dialog on the offline engine: the export fails at once, its message comes from
// the engine, the log has the three lines, and the dialog closes by itself.
TEST_F(ExportVideoMainDlgTest, ProgressDialogLogsStartsAndClosesWhenTheEngineIsIdle)
{
    auto& engine = ExportVideoEngine::instance();
    // Plenty of space, so that the free-space check cannot be the reason the export fails.
    engine.setFreeSpaceProbe([](const std::wstring&) { return std::int64_t(100000); });
    auto session = ExportVideoCenter::instance().addSession(-1, -1, 1, k140509, k140509 + 60);
    // The log goes to a folder of its own in the scratch home, where the test can read all of it.
    CFLog::instance().writer().setFolder((home() / "log").wstring());
    // What earlier dialogs left in the queue is shown first.
    zyntest::pumpEvents(100);
    boxes->texts.clear();
    ExportVideoSaveDlg progress(nullptr, engine);
    progress.session = session;
    progress.targetPath = (out / "clip.mkv").wstring();
    progress.presetIndex = 0;
    progress.includeSubtitle = false;
    // Returns only when the dialog has closed itself, which it does once the engine is idle;
    // nothing in the test closes it.
    progress.DoModal();
    EXPECT_TRUE(progress.finished);
    EXPECT_FALSE(engine.isBusy());
    EXPECT_FALSE(engine.succeeded());
    EXPECT_EQ(boxes->texts, std::vector<std::wstring>{L"Encoder generation failed"});
    EXPECT_FALSE(std::filesystem::exists(out / "clip.mkv"));
    // The three user lines, in order, reach the day's log file.
    auto logText = [] {
        std::wstring all;
        // The log file's name is not known here, so all files below the folder are read, afresh on
        // each call because the file may still be growing.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home() / "log"))
            if (entry.is_regular_file()) {
                // The log is UTF-16 text, two bytes to a unit, hence the halved size.
                const std::string bytes = readBytes(entry.path());
                all += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), qsizetype(bytes.size() / 2))
                           .toStdWString();
            }
        return all;
    };
    // Lines reach the file some time after they are logged. Channel stands in the last of the
    // three, so once it is there the other two should be as well.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return logText().find(L"Channel") != std::wstring::npos; }));
    const std::wstring text = logText();
    const std::size_t first = text.find(L"USER\t()Video Export\r\n");
    const std::size_t second = text.find(L"USER\t()- Time    : 2024/03/30 / 14:05:09 - 14:06:09\r\n");
    const std::size_t third = text.find(L"USER\t()- Channel : 2 (Cam2)\r\n");
    // npos is the largest value, so a missing first or second line breaks the chain of comparisons
    // by itself. Only a missing third line would pass it and needs its own check.
    EXPECT_TRUE(first < second && second < third && third != std::wstring::npos) << QString::fromStdWString(text).toStdString();
    // Log writer and engine are shared by the whole process, so both go back to their defaults for
    // the tests that follow.
    CFLog::instance().writer().setFolder(L"");
    engine.setFreeSpaceProbe({});

    const struct {
        int progress;
        const wchar_t* text;
    } percents[] = {{0, L"0%"}, {47, L"47%"}, {100, L"100%"}, {180, L"100%"}};
    for (const auto& p : percents)
        EXPECT_EQ(ExportVideoSaveDlg::percentText(p.progress), p.text);
    // The alpha swings with the sine around 127: 127 at 0, 127 + 127 = 254 a quarter turn on and
    // 127 - 127 = 0 a quarter turn back.
    EXPECT_EQ(ExportVideoSaveDlg::pulseAlpha(0.0), 127);
    EXPECT_EQ(ExportVideoSaveDlg::pulseAlpha(1.5707963), 254);
    EXPECT_EQ(ExportVideoSaveDlg::pulseAlpha(-1.5707963), 0);
}

TEST_F(ExportVideoMainDlgTest, LooksAtBothScales)
{
    for (float scale : {1.0f, 1.5f}) {
        // Each round loads the theme before it builds a dialog, so that sizes and colours are
        // taken at the new scale.
        loadTheme(scale);
        ExportVideoCenter::instance().clear();
        // Gives the table a first row that is not selected; the session from the belt's marks
        // becomes the second.
        ExportVideoCenter::instance().addSession(-1, -1, 0, k140509 - 600, k140509 - 540);
        // Pictures of the dialog as it runs modally.
        auto shoot = [&](std::int64_t start, std::int64_t end, const QString& name, QRect* firstRows) {
            belt->setExportRangeStart(start);
            belt->setExportRangeEnd(end);
            ExportVideoMainDlg d(nullptr);
            d.channel = 1;
            d.timebelt = belt.get();
            QImage shot;
            // This must be set up before DoModal, which blocks until the dialog closes. The
            // callback runs inside its event loop, takes the picture and then presses the close
            // button to let DoModal return.
            zyntest::whenShown<ExportVideoMainDlg>([] { return zyntest::visibleTopLevel<ExportVideoMainDlg>(); },
                [&](ExportVideoMainDlg* shown) {
                    if (!shown)
                        return;
                    zyntest::pumpEvents(50);
                    shot = zyntest::renderToPng(shown, name);
                    // The geometry is copied out here, since the dialog is gone by the time shoot
                    // returns.
                    if (firstRows)
                        *firstRows = shown->sessionTable->geometry();
                    shown->onWidgetClicked(shown->closeButton.get());
                });
            d.DoModal();
            return shot;
        };
        QRect table;
        const QImage shot = shoot(k140509, k140509 + 60, QString("export-video-dialog-%1").arg(scale), &table);
        ASSERT_FALSE(shot.isNull());
        // A row is 65 pixels high at scale 1 and 97 at 1.5, cut from 97.5. The second row is
        // therefore sampled at 97 + 48 = 145, and 4 pixels from the left edge to keep clear of its
        // text.
        const int rowHeight = static_cast<int>(65 * scale);
        // The second (current) row selected, the first not.
        EXPECT_TRUE(near(shot.pixel(table.x() + 4, table.y() + rowHeight + rowHeight / 2),
            RES->color("SUBDLG_TABLE_CELL_BG_SELECTED"), 6));
        EXPECT_TRUE(near(shot.pixel(table.x() + 4, table.y() + rowHeight / 2), RES->color("SUBDLG_TABLE_CELL_BG"), 6));
        // The body in its colour.
        EXPECT_TRUE(near(shot.pixel(shot.width() / 2, static_cast<int>(40 * scale)), RES->color("SUBDLG_BODY_BG"), 6));
        shoot(0, 0, QString("export-video-dialog-none-%1").arg(scale), nullptr);
        // The subtitle check box lies left of the export button, on its row.
        ExportVideoMainDlg& d = open(k140509, k140509 + 60);
        EXPECT_GT(d.subtitleCheck->width(), static_cast<int>(100 * scale));
        EXPECT_EQ(d.subtitleCheck->y(), d.exportButton->y());
        EXPECT_LE(d.subtitleCheck->x() + d.subtitleCheck->width(), d.exportButton->x());
        // The dialog goes before the next round loads another theme.
        dialog.reset();

        for (int percent : {0, 47, 100}) {
            ExportVideoSaveDlg progress(nullptr, ExportVideoEngine::instance());
            ASSERT_TRUE(progress.Create());
            // Without its timer the dialog cannot replace the percentage set below with the
            // engine's own progress.
            progress.killTimer(ExportVideoSaveDlg::kTimerProgress);
            progress.shownProgress = percent;
            const QImage picture
                = zyntest::renderToPng(&progress, QString("export-video-progress-%1-%2").arg(percent).arg(scale));
            EXPECT_EQ(picture.width(), static_cast<int>(120 * scale));
            // The percentage is drawn in the body text's colour in the middle of the ring.
            const QRgb ink = RES->color("SUBDLG_BODY_TEXT");
            int inked = 0;
            // The ring's centre lies 50 pixels down at scale 1 and 75 at 1.5. The search covers 40
            // x 16 pixels around it, and more than 10 of them in the text colour count as a drawn
            // number.
            const int cx = picture.width() / 2, cy = static_cast<int>(50 * scale);
            for (int y = cy - 8; y < cy + 8; ++y)
                for (int x = cx - 20; x < cx + 20; ++x)
                    inked += near(picture.pixel(x, y), ink, 60) ? 1 : 0;
            EXPECT_GT(inked, 10) << percent;
        }
    }
    // Later tests in this process expect scale 1.
    loadTheme(1.0f);
}

// The playback page's call, with this test standing in for the page.
TEST_F(ExportVideoMainDlgTest, PlaybackCallRunsTheDialogOnTheBeltsMarks)
{
    const PlaybackExport calls = makePlaybackExport();
    ASSERT_TRUE(calls.videoDialog);
    // The published setup is not edited in place: a copy is changed and published as the new one,
    // so holders of the old one keep what they had.
    auto setup = std::make_shared<CSetupData>(*CSetupData::current());
    setup->base.exportMaxRangeSeconds = 30;
    CSetupData::publish(setup);
    belt->setExportRangeStart(k140509);
    belt->setExportRangeEnd(k140509 + 60);
    // Stays false if the dialog never appears, so the test cannot pass without the callback having
    // run to its checks.
    bool seen = false;
    zyntest::whenShown<ExportVideoMainDlg>([] { return zyntest::visibleTopLevel<ExportVideoMainDlg>(); },
        [&](ExportVideoMainDlg* d) {
            ASSERT_NE(d, nullptr);
            // The dialog must have taken the channel from the call and the limit from the setup:
            // the 60 s between the marks shrink to 30.
            seen = d->currentSession && d->currentSession->channel == 2 && d->maxRangeSeconds == 30
                && d->currentSession->endTime == k140509 + 30 && d->timebelt == belt.get();
            d->onWidgetClicked(d->closeButton.get());
        });
    // Blocks until the callback closes the dialog, and returns false here, where it was closed
    // without an export.
    EXPECT_FALSE(calls.videoDialog(nullptr, belt.get(), 2));
    EXPECT_TRUE(seen);
    EXPECT_EQ(belt->exportMarkEnd, k140509 + 30);
}
