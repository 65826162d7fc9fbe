// The shape editor on a clip zynsim recorded: the picture under the belt is the frame of the
// play position (read back from the test pattern's stamp), the belt steps and drags along the
// server's time marks, and tracking from the belt's menu runs the real export engine on the
// pattern's bouncing box.
#include "E2eSupport.h"
#include "StreamSinkSupport.h"

#include "../ui/ThemeTestSupport.h"

#include "core/CFEncoding.h"
#include "export/ExportSession.h"
#include "export/ExportVideoEngine.h"
#include "media/TestPattern.h"
#include "platform/Profile.h"
#include "playback/CExportImageCtrl.h"
#include "shapes/UIShapeDrawer.h"
#include "support/DataInputFormSupport.h"
#include "support/RenderToPng.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"
#include "videoedit/ExportVideoEditDlg.h"

#include <QImage>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <cwchar>

using namespace e2e;

namespace
{

constexpr int kEditFps = 5;
constexpr int kEditLoopSeconds = 10;
constexpr int kEditLoopFrames = kEditFps * kEditLoopSeconds;
constexpr int kEditPictureWidth = 320, kEditPictureHeight = 240;

// The loop frame zynsim shows at a time (ms since 1970).
int editLoopFrameAt(std::int64_t ms)
{
    return int(ms * kEditFps / 1000 % kEditLoopFrames);
}

class VideoEditE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // The session files go below the scratch folder's documents.
        setenv("HOME", scratch.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
        {
            zyntest::ProgramFolderGuard folder(zyntest::shippedResources());
            CFLanguage::instance().load("zyn", L"en");
            RES->clear();
            startTheme(1.0f, (zyntest::shippedResources() + "/").toStdWString());
        }
        sim::SimOptions o = streamingOptions(options(), "v",
            { sim::ChannelFormat { sim::VideoCodec::H264, 34, 0, 0, sim::AudioCodec::None } }, kEditLoopSeconds);
        o.mediaOptions.fps = kEditFps;
        startSim(o);
        RemoteConnMngr& manager = newManager();
        ASSERT_TRUE(connectSequence(manager, "operator", "op-pass"));
        ASSERT_FALSE(manager.requestTimeZone().empty());
        useSimAccount();
        std::filesystem::remove(platform::Profile::filePath());
    }

    void TearDown() override
    {
        editor.reset();
        ExportVideoEngine::instance().cancelAndWait(30000);
        CClientProfile::instance().currentAccount.reset();
        SimFixture::TearDown();
    }

    // A second from which channel 0 is recorded for `seconds` (and one more), `into` seconds
    // into the pattern's loop, where the box stands clear of the picture's edges.
    std::int64_t recordedStart(int seconds, int into = 3) const
    {
        const sim::Timeline& t = sim->timeline();
        for (std::int64_t s = t.now() - 6 * 3600; s < t.now() - seconds - into - 1; s += 60) {
            const std::int64_t from = s - s % kEditLoopSeconds + into;
            const auto spans = t.spans(0, from, from + seconds + 1);
            if (spans.size() == 1 && spans[0].start == from && spans[0].end == from + seconds + 1)
                return from;
        }
        ADD_FAILURE() << "no recorded stretch";
        return 0;
    }

    // The editor on a clip of channel 0 with these shapes, laid out, its marks fetched.
    bool open(std::int64_t start, int seconds, std::vector<std::shared_ptr<UIShapeDrawer>> shapes)
    {
        session = std::make_shared<ExportVideoSession>(-1, -1, 0, start, start + seconds);
        session->shapesLoaded = true;
        session->shapes = std::move(shapes);
        editor = std::make_unique<ExportVideoEditDlg>(nullptr);
        editor->setSession(session);
        if (session->timeMarks.size() < 2 || !editor->Create()
            || !zyntest::pumpUntil([&] { return editor->timeBelt && editor->timeBelt->width() > 0; }))
            return false;
        zyntest::pumpEvents(20);
        editor->OnInitDialog();
        belt = editor->timeBelt.get();
        return true;
    }

    std::int64_t playMs() const { return session->previewTime * 1000 + session->previewMillisecond; }
    std::int64_t markMs(std::size_t i) const { return session->startTime * 1000 + session->timeMarks.at(i).offsetMs; }

    // The loop frame the canvas shows as painted (its picture's rectangle scaled back to the
    // picture's size), -1 while no stamp can be read there.
    int shownFrame() const
    {
        editor->preview->repaint();
        const QImage painted = editor->preview->lastFrame();
        const ShapeCanvas area = editor->preview->imageGeometry();
        if (painted.isNull() || area.width <= 0 || area.height <= 0)
            return -1;
        const QImage picture = painted.copy(area.x, area.y, area.width, area.height)
                                   .scaled(kEditPictureWidth, kEditPictureHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_RGB32);
        int frame = -1, channel = -1;
        if (!sim::readPatternStamp(
                picture.constBits(), int(picture.bytesPerLine()), picture.width(), picture.height(), frame, channel))
            return -1;
        return frame;
    }
    // Waits until the canvas shows the frame of `ms`; the last frame seen otherwise.
    int waitForFrameOf(std::int64_t ms)
    {
        const int expected = editLoopFrameAt(ms);
        int seen = -1;
        zyntest::pumpUntil([&] { return (seen = shownFrame()) == expected; }, 60000);
        return seen;
    }

    static QPoint centre(const UIRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    void click(QPoint p)
    {
        belt->onMouseMove(p);
        belt->onLButtonDown(p);
        belt->onLButtonUp(p);
    }

    // Opens the belt's menu, picks "TRACKING" and confirms the tracker the profile preselects;
    // the radio choice the popover showed comes back.
    int startTrackingFromTheMenu()
    {
        int shownChoice = -1;
        QObject context;
        zyntest::whenShown<UIPopoverDataInputDialog>(
            [] { return formWithRow(L"TRACKING"); },
            [&](UIPopoverDataInputDialog* menu) {
                ASSERT_NE(menu, nullptr);
                zyntest::whenShown<UIPopoverDataInputDialog>(
                    [] { return formWithRow(L"ALGORITHM"); },
                    [&](UIPopoverDataInputDialog* options) {
                        ASSERT_NE(options, nullptr);
                        shownChoice = options->radioValue(L"ALGORITHM");
                        options->onWidgetClicked(zyntest::formButton(options, L"@CONFIRM"));
                    },
                    &context);
                menu->onWidgetClicked(zyntest::formButton(menu, L"TRACKING"));
            },
            &context);
        click(centre(belt->button(ExportVideoEditTimebelt::kButtonMenu)->rect));
        return shownChoice;
    }
    static UIPopoverDataInputDialog* formWithRow(const std::wstring& key)
    {
        UIPopoverDataInputDialog* form = zyntest::openForm();
        if (form)
            for (const UIPopoverDataInputItem& row : form->rows)
                if (row.key == key)
                    return form;
        return nullptr;
    }

    // A rectangle over the pattern's box at `ms`.
    static std::shared_ptr<UIShapeDrawer> rectOverTheBox(std::int64_t ms)
    {
        const sim::PatternBox box = sim::patternBoxAt(kEditPictureWidth, kEditPictureHeight, editLoopFrameAt(ms));
        auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
        rect->setBounds(float(box.x) / kEditPictureWidth, float(box.y) / kEditPictureHeight, float(box.side) / kEditPictureWidth,
            float(box.side) / kEditPictureHeight);
        return rect;
    }

    std::shared_ptr<ExportVideoSession> session;
    std::unique_ptr<ExportVideoEditDlg> editor;
    ExportVideoEditTimebelt* belt = nullptr;
};

} // namespace

// The editor opens on the first mark's frame, the right arrow shows the next mark's, and a
// keyframe dragged along the belt lands on a mark whose frame the canvas then shows.
TEST_F(VideoEditE2E, ThePictureFollowsTheMarksTheArrowAndADraggedKeyframe)
{
    constexpr int kSeconds = 4;
    const std::int64_t start = recordedStart(kSeconds);
    auto moving = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    moving->setBounds(0.1f, 0.6f, 0.2f, 0.2f);
    ASSERT_TRUE(open(start, kSeconds, { moving }));
    // One mark per recorded frame.
    EXPECT_EQ(session->timeMarks.size(), std::size_t(kSeconds * kEditFps));
    EXPECT_EQ(session->timeMarks.at(1).offsetMs - session->timeMarks.at(0).offsetMs, 1000u / kEditFps);

    EXPECT_EQ(playMs(), markMs(0));
    EXPECT_EQ(waitForFrameOf(markMs(0)), editLoopFrameAt(markMs(0)));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    editor->PreTranslateMessage(editor.get(), &right);
    EXPECT_EQ(playMs(), markMs(1));
    EXPECT_EQ(waitForFrameOf(markMs(1)), editLoopFrameAt(markMs(1)));
    EXPECT_NE(editLoopFrameAt(markMs(1)), editLoopFrameAt(markMs(0)));

    // Keyframes on the marks of 1 s and 2 s; the first one dragged later along the belt.
    {
        platform::ScopedLock guard(editor->preview->shapesLock);
        moving->makeMovable(std::uint64_t(start + 1));
        moving->appendKeyframe(std::int32_t(session->timeMarks.at(kEditFps).offsetMs) - 1000);
        moving->appendKeyframe(std::int32_t(session->timeMarks.at(2 * kEditFps).offsetMs) - 1000);
    }
    editor->onShapeSelected(0);
    belt->wake();
    ASSERT_EQ(playMs(), markMs(kEditFps));
    ASSERT_EQ(belt->currentKeyframe, 0);
    const ExportVideoEditTimebelt::Handle* handle = belt->beltHandle(ExportVideoEditTimebelt::kHandleKeyframe);
    ASSERT_TRUE(handle->visible);
    const QPoint from = centre(handle->rect);
    // A third of the way to the next keyframe.
    const int dx = int(std::lround(belt->pixelsPerSecond / 3));
    ASSERT_GT(dx, 0);
    belt->onMouseMove(from);
    belt->onLButtonDown(from);
    belt->onMouseMove(from + QPoint(dx, 0));
    belt->onLButtonUp(from + QPoint(dx, 0));

    std::int64_t keyframeMs = 0;
    {
        platform::ScopedLock guard(editor->preview->shapesLock);
        keyframeMs = std::int64_t(moving->baseTime) * 1000 + moving->firstKeyframeTime();
    }
    EXPECT_GT(keyframeMs, markMs(kEditFps));
    EXPECT_LT(keyframeMs, markMs(2 * kEditFps));
    const bool onAMark = std::any_of(session->timeMarks.begin(), session->timeMarks.end(),
        [&](const ExportVideoSession::TimeMark& m) { return session->startTime * 1000 + m.offsetMs == keyframeMs; });
    EXPECT_TRUE(onAMark) << keyframeMs;
    EXPECT_EQ(playMs(), keyframeMs);
    EXPECT_EQ(waitForFrameOf(keyframeMs), editLoopFrameAt(keyframeMs));
}

// A clip whose recording starts two seconds in: its first mark lies past the first second, and
// the editor opens there, whole seconds included, with that frame shown.
TEST_F(VideoEditE2E, TheEditorOpensOnAFirstMarkPastTheFirstSecond)
{
    const sim::Timeline& t = sim->timeline();
    const std::int64_t from = t.now() - 6 * 3600;
    std::int64_t start = 0;
    for (const sim::Span& s : t.spans(0, from, t.now() - 60))
        if (s.start > from + 10 && s.end - s.start > 10 && !t.isRecorded(0, s.start - 3)) {
            start = s.start - 2;
            break;
        }
    ASSERT_NE(start, 0) << "no recording that starts after a gap";
    ASSERT_TRUE(open(start, 6, {}));
    ASSERT_GE(session->timeMarks.front().offsetMs, 2000u);
    EXPECT_EQ(playMs(), markMs(0));
    EXPECT_EQ(belt->currentMark, 0);
    EXPECT_EQ(waitForFrameOf(markMs(0)), editLoopFrameAt(markMs(0)));
}

// KCF and CSRT chosen in the belt's menu follow the box on the real engine, the shape gets a
// keyframe per frame, and the finished run returns to the shape's start and its frame.
TEST_F(VideoEditE2E, TrackersFromTheMenuFollowTheBoxAndReturnToTheShapesStart)
{
    constexpr int kSeconds = 4;
    const std::int64_t start = recordedStart(kSeconds);
    const struct {
        const wchar_t* tag;
        int choice;
    } cases[] = { { L"KCF", 0 }, { L"CSRT", 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag, c.tag + std::wcslen(c.tag)));
        platform::Profile::writeString(L"VideoEdit", L"TrackingAlgorithmTag", c.tag);
        // The box's place at the clip's first frame, where the editor opens.
        auto rect = rectOverTheBox(start * 1000);
        ASSERT_TRUE(open(start, kSeconds, { rect }));
        ASSERT_EQ(playMs(), markMs(0));
        ASSERT_EQ(waitForFrameOf(markMs(0)), editLoopFrameAt(markMs(0)));
        editor->selectShape(rect);
        EXPECT_EQ(startTrackingFromTheMenu(), c.choice);
        ASSERT_TRUE(editor->trackingRunning());
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !editor->trackingRunning(); }, 180000));

        std::vector<ShapeKeyframe> keyframes;
        std::uint64_t base = 0;
        {
            platform::ScopedLock guard(editor->preview->shapesLock);
            ASSERT_TRUE(rect->timed);
            keyframes = rect->keyframes;
            base = rect->baseTime;
        }
        // A keyframe per frame from the start to the clip's last.
        EXPECT_EQ(keyframes.size(), session->timeMarks.size());
        int near = 0;
        for (const ShapeKeyframe& k : keyframes) {
            const std::int64_t at = std::int64_t(base) * 1000 + k.offsetMs;
            const sim::PatternBox truth = sim::patternBoxAt(kEditPictureWidth, kEditPictureHeight, editLoopFrameAt(at));
            near += std::abs(k.x * kEditPictureWidth - truth.x) <= 8 && std::abs(k.y * kEditPictureHeight - truth.y) <= 8 ? 1 : 0;
        }
        std::printf("%ls: %d of %zu keyframes within 8 px of the box\n", c.tag, near, keyframes.size());
        EXPECT_GE(near * 10, int(keyframes.size()) * 9);
        // Back at the shape's first keyframe, its frame shown, the belt usable again.
        EXPECT_EQ(playMs(), markMs(0));
        EXPECT_EQ(waitForFrameOf(markMs(0)), editLoopFrameAt(markMs(0)));
        EXPECT_FALSE(belt->isDisabled());
        EXPECT_TRUE(belt->button(ExportVideoEditTimebelt::kButtonStop)->hidden);
        EXPECT_TRUE(session->modified);
        if (c.choice == 0)
            zyntest::renderToPng(editor.get(), "video-edit-e2e-tracked");
        editor.reset();
    }
}

// The stop button ends a run at once: the belt and the canvas stay at the last tracked frame
// rather than returning to the shape's start.
TEST_F(VideoEditE2E, StopLeavesTheEditorAtTheLastTrackedFrame)
{
    // Long enough that a loaded machine cannot finish the run before the stop.
    constexpr int kSeconds = 180;
    const std::int64_t start = recordedStart(kSeconds);
    auto rect = rectOverTheBox(start * 1000);
    ASSERT_TRUE(open(start, kSeconds, { rect }));
    editor->selectShape(rect);
    EXPECT_EQ(startTrackingFromTheMenu(), 0);
    ASSERT_TRUE(editor->trackingRunning());
    auto tracked = [&] {
        platform::ScopedLock guard(editor->preview->shapesLock);
        return rect->keyframeCount();
    };
    ASSERT_TRUE(zyntest::pumpUntil([&] { return tracked() >= 4; }, 120000));
    const ExportVideoEditTimebelt::Button* stop = belt->button(ExportVideoEditTimebelt::kButtonStop);
    ASSERT_FALSE(stop->hidden);
    click(centre(stop->rect));
    // The stop waited for the engine.
    EXPECT_FALSE(ExportVideoEngine::instance().isBusy());
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !editor->trackingRunning(); }));
    std::int64_t lastMs = 0;
    int count = 0;
    {
        platform::ScopedLock guard(editor->preview->shapesLock);
        count = rect->keyframeCount();
        lastMs = std::int64_t(rect->baseTime) * 1000 + rect->keyframes.back().offsetMs;
    }
    EXPECT_LT(count, int(session->timeMarks.size()));
    EXPECT_GT(lastMs, markMs(0));
    EXPECT_EQ(playMs(), lastMs);
    EXPECT_EQ(waitForFrameOf(lastMs), editLoopFrameAt(lastMs));
    EXPECT_FALSE(belt->isDisabled());
    // Back to the shape's first keyframe, the frame the canvas showed before the run.
    click(centre(belt->button(ExportVideoEditTimebelt::kButtonFirst)->rect));
    EXPECT_EQ(playMs(), markMs(0));
    EXPECT_EQ(waitForFrameOf(markMs(0)), editLoopFrameAt(markMs(0)));
}

// A rectangle made by a 2 px horizontal drag has no height: the tracker refuses it. The run
// ends as failed and says so, the shape stays as it was and shown, the editor is usable and the
// engine takes the next export.
TEST_F(VideoEditE2E, TrackingAFlatRectangleFailsAndTheNextExportRuns)
{
    constexpr int kSeconds = 4;
    const std::int64_t start = recordedStart(kSeconds);
    auto flat = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    flat->setBounds(0.4f, 0.5f, 2.0f / kEditPictureWidth, 0.0f);
    ASSERT_TRUE(open(start, kSeconds, { flat }));
    editor->selectShape(flat);
    boxes->clear();
    EXPECT_EQ(startTrackingFromTheMenu(), 0);
    ASSERT_TRUE(editor->trackingRunning());
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !editor->trackingRunning(); }, 120000));
    EXPECT_FALSE(ExportVideoEngine::instance().isBusy());
    EXPECT_EQ(boxes->texts(), std::vector<std::wstring> { ExportVideoEditDlg::kTrackingFailedText });
    {
        platform::ScopedLock guard(editor->preview->shapesLock);
        EXPECT_FALSE(flat->timed);
        EXPECT_FALSE(flat->hidden);
    }
    EXPECT_FALSE(belt->isDisabled());
    EXPECT_FALSE(editor->shapeList->isDisabled());
    EXPECT_FALSE(editor->closeButton->isDisabled());
    EXPECT_TRUE(belt->button(ExportVideoEditTimebelt::kButtonStop)->hidden);
    EXPECT_EQ(playMs(), markMs(0));

    // The editor closes before the export, as the export dialog that runs it is modal: its canvas
    // draws the session's shapes, which the export sets up on its own thread.
    editor.reset();
    const std::filesystem::path target = scratch / "after-failed-tracking.mp4";
    ExportVideoEngine& engine = ExportVideoEngine::instance();
    engine.startExport(session->exportClip(), utf8ToWide(target.string()), false, 0);
    ASSERT_TRUE(engine.isBusy());
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !engine.isBusy(); }, 180000));
    EXPECT_TRUE(engine.succeeded());
    EXPECT_GT(std::filesystem::file_size(target), 1000u);
}
