// The edit time belt inside the editor on a video session held in memory: a 10 s clip with a
// time mark every 40 ms (starting at 20 ms) and the belt 540 pixels wide, so that zoom 1 shows
// 54 pixels a second. Input is synthetic, straight into the belt's handlers.
#include "videoedit/ExportVideoEditDlg.h"

#include "../export/ExportTestSupport.h"
#include "EditPopoverPicture.h"
#include "export/ExportSession.h"
#include "playback/CExportImageCtrl.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "shapes/UIShapeDrawer.h"
#include "support/DataInputFormSupport.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"
#include "core/CFStdioFile.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QKeyEvent>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cwchar>
#include <thread>

using namespace exporttest;

namespace
{

constexpr std::int64_t kClipStart = 1711803900;
constexpr int kMarkPitchMs = 40;
constexpr int kFirstMarkMs = 20;

std::shared_ptr<UIShapeDrawer> timedRect(std::int64_t base, std::vector<std::int32_t> offsets, float fadeIn = 0,
    float fadeOut = 0)
{
    auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    shape->x = 0.1f;
    shape->y = 0.2f;
    shape->w = 0.3f;
    shape->h = 0.2f;
    shape->makeMovable(static_cast<std::uint64_t>(base));
    for (std::int32_t o : offsets)
        shape->appendKeyframe(o);
    shape->fadeIn = fadeIn;
    shape->fadeOut = fadeOut;
    return shape;
}

class RecordingEngine : public EditTrackingEngine
{
public:
    void startTracking(std::shared_ptr<ExportVideoClip>, std::shared_ptr<UIShapeDrawer>, std::int64_t startTime,
        std::uint16_t startMillisecond, int trackerType, float shrinkFactor, int failThreshold,
        ExportVideoEngineAnalyzeDelegate*) override
    {
        ++starts;
        time = startTime;
        ms = startMillisecond;
        tracker = trackerType;
        shrink = shrinkFactor;
        fail = failThreshold;
    }
    bool isBusy() const override { return false; }
    void cancel() override { }
    void detach(ExportVideoEngineAnalyzeDelegate*) override { }
    int starts = 0;
    std::int64_t time = 0;
    int ms = 0, tracker = 0, fail = 0;
    float shrink = 0;
};

class ExportVideoEditTimebeltTest : public ExportFixture
{
public:
    void SetUp() override
    {
        ExportFixture::SetUp();
        loadTheme(1.0f);
        publishChannels(3);
        std::filesystem::remove(platform::Profile::filePath());
    }
    void TearDown() override
    {
        editor.reset();
        session.reset();
        ExportFixture::TearDown();
    }

    // A session of `seconds` with marks every 40 ms (none when `marks` is false).
    void makeSession(std::vector<std::shared_ptr<UIShapeDrawer>> shapes, int seconds = 10, bool marks = true,
        int firstMarkMs = kFirstMarkMs)
    {
        session = std::make_shared<ExportVideoSession>(-1, -1, 2, kClipStart, kClipStart + seconds);
        session->shapesLoaded = true;
        session->shapes = std::move(shapes);
        if (marks)
            for (int ms = firstMarkMs; ms < seconds * 1000; ms += kMarkPitchMs)
                session->timeMarks.push_back({ std::uint8_t(ms % 1000 == kFirstMarkMs ? 1 : 0), std::uint32_t(ms) });
        session->recordingSpans.push_back({ kClipStart, kClipStart + seconds });
    }

    // The editor shown modeless, laid out, with the belt at its final width.
    bool open()
    {
        editor = std::make_unique<ExportVideoEditDlg>(nullptr);
        editor->trackingEngine = &engine;
        editor->setSession(session);
        if (!editor->Create() || !zyntest::pumpUntil([&] { return editor->timeBelt && editor->timeBelt->width() > 0; }))
            return false;
        zyntest::pumpEvents(20);
        editor->OnInitDialog();
        belt = editor->timeBelt.get();
        return belt->width() == int(540 * RES->scale());
    }

    void click(QPoint p)
    {
        belt->onMouseMove(p);
        belt->onLButtonDown(p);
        belt->onLButtonUp(p);
    }
    void clickButton(std::int32_t id)
    {
        const ExportVideoEditTimebelt::Button* b = belt->button(id);
        ASSERT_NE(b, nullptr);
        ASSERT_FALSE(b->hidden) << id;
        click(QPoint((b->rect.left + b->rect.right) / 2, (b->rect.top + b->rect.bottom) / 2));
    }
    static QPoint centre(const UIRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    // Presses a shown handle and moves the pointer dx pixels; the press stays held.
    void pressAndDrag(std::int32_t id, int dx)
    {
        const ExportVideoEditTimebelt::Handle* h = belt->beltHandle(id);
        ASSERT_TRUE(h->visible) << id;
        const QPoint p = centre(h->rect);
        lastPress = p;
        belt->onMouseMove(p);
        belt->onLButtonDown(p);
        belt->onMouseMove(p + QPoint(dx, 0));
    }
    // Play position as a clip offset.
    std::int64_t playMs() const
    {
        return (session->previewTime - kClipStart) * 1000 + session->previewMillisecond;
    }
    std::vector<std::int32_t> offsets(const UIShapeDrawer& shape) const
    {
        std::vector<std::int32_t> out;
        for (const ShapeKeyframe& k : shape.keyframes)
            out.push_back(k.offsetMs);
        return out;
    }
    void selectRow(int index)
    {
        editor->onShapeSelected(index);
        belt->wake();
    }

    std::shared_ptr<ExportVideoSession> session;
    std::unique_ptr<ExportVideoEditDlg> editor;
    ExportVideoEditTimebelt* belt = nullptr;
    RecordingEngine engine;
    QPoint lastPress;
};

} // namespace

TEST(ExportVideoEditTimebeltRules, ZoomLimitSnapAndFadeBounds)
{
    struct ZoomCase {
        int width;
        float scale, length, expected;
    };
    for (const ZoomCase& c : { ZoomCase { 800, 1.0f, 2.0f, 1.0f }, ZoomCase { 1600, 1.0f, 2.0f, 0.5f },
             ZoomCase { 800, 1.5f, 2.0f, 1.5f }, ZoomCase { 0, 1.0f, 2.0f, 1.0f }, ZoomCase { 800, 1.0f, 0.0f, 0.0f } })
        EXPECT_FLOAT_EQ(ExportVideoEditTimebelt::maxZoomFor(c.width, c.scale, c.length), c.expected)
            << c.width << " " << c.scale << " " << c.length;

    const EditBeltMarks marks = { { 1, 0 }, { 0, 40 }, { 0, 40 }, { 0, 80 } };
    struct SnapCase {
        std::int64_t offset;
        std::int32_t mark;
    };
    for (const SnapCase& c : { SnapCase { -5000, 0 }, SnapCase { 0, 0 }, SnapCase { 1, 1 }, SnapCase { 40, 1 },
             SnapCase { 79, 3 }, SnapCase { 81, -1 }, SnapCase { std::int64_t(1) << 40, -1 } })
        EXPECT_EQ(ExportVideoEditTimebelt::snapMark(marks, c.offset), c.mark) << c.offset;
    EXPECT_EQ(ExportVideoEditTimebelt::snapMark({}, 0), -1);

    struct FadeCase {
        float fade, other, span, expected;
    };
    for (const FadeCase& c : { FadeCase { 3.27f, 1.0f, 3.0f, 2.0f }, FadeCase { 1.27f, 1.0f, 3.0f, 1.2f },
             FadeCase { -0.5f, 0.0f, 3.0f, 0.0f }, FadeCase { 2.3f, 0.0f, 3.0f, 2.3f }, FadeCase { 1.0f, 4.0f, 3.0f, 0.0f } })
        EXPECT_FLOAT_EQ(ExportVideoEditTimebelt::boundedFade(c.fade, c.other, c.span), c.expected) << c.fade;
}

TEST_F(ExportVideoEditTimebeltTest, StripDragMovesThePlayPositionToMarksAndTheWheelZooms)
{
    makeSession({});
    ASSERT_TRUE(open());
    // The editor opens on the first mark, not on the clip's start.
    EXPECT_EQ(playMs(), kFirstMarkMs);
    EXPECT_EQ(belt->currentMark, 0);
    EXPECT_FLOAT_EQ(belt->pixelsPerSecond, 54.0f);
    EXPECT_FLOAT_EQ(belt->maxZoom, 400.0f * 10 / 540);

    // To the mark at 5020 ms with the arrow keys' step.
    belt->currentMark = 125;
    belt->commitCurrentMark();
    ASSERT_EQ(playMs(), 5020);

    // 108 pixels right at 54 pixels a second: 2000 ms back.
    const QPoint p(200, 20);
    belt->onMouseMove(p);
    EXPECT_EQ(belt->hoverId, ExportVideoEditTimebelt::kStrip);
    belt->onLButtonDown(p);
    belt->onMouseMove(p + QPoint(108, 0));
    EXPECT_EQ(playMs(), 3020);
    // Not yet committed to the owner: the shape list still has the old time.
    belt->onLButtonUp(p + QPoint(100, 0));
    // 100 pixels: 1851 ms back, snapped up to the next mark.
    EXPECT_EQ(playMs(), 3180);
    EXPECT_EQ(belt->currentMark, (3180 - kFirstMarkMs) / kMarkPitchMs);

    // 200 px left: 3703 ms on, to the mark at 6900.
    belt->onMouseMove(p);
    belt->onLButtonDown(p);
    belt->onMouseMove(QPoint(0, 20));
    belt->onLButtonUp(QPoint(0, 20));
    EXPECT_EQ(playMs(), 6900);
    // 490 px left would pass the last mark: nothing moves.
    belt->onMouseMove(QPoint(500, 20));
    belt->onLButtonDown(QPoint(500, 20));
    belt->onMouseMove(QPoint(10, 20));
    EXPECT_EQ(playMs(), 6900);
    belt->onLButtonUp(QPoint(10, 20));
    EXPECT_EQ(playMs(), 6900);

    // The wheel: up by 1.1, capped; down never below 1.
    belt->onMouseWheel(0, 120, p);
    EXPECT_FLOAT_EQ(belt->zoom, 1.1f);
    EXPECT_NEAR(belt->pixelsPerSecond, 59.4f, 1e-3f);
    for (int i = 0; i < 40; ++i)
        belt->onMouseWheel(0, 120, p);
    EXPECT_FLOAT_EQ(belt->zoom, belt->maxZoom);
    for (int i = 0; i < 60; ++i)
        belt->onMouseWheel(0, -120, p);
    EXPECT_FLOAT_EQ(belt->zoom, 1.0f);
}

// The editor opens on the first mark, its whole seconds included, wherever in the clip that
// mark lies (a clip whose recording starts late), and the belt's cursor stands there.
TEST_F(ExportVideoEditTimebeltTest, TheEditorOpensOnTheFirstMarkWhereverItLies)
{
    for (const int first : { kFirstMarkMs, 2340, 7980 }) {
        SCOPED_TRACE(first);
        makeSession({}, 10, true, first);
        ASSERT_TRUE(open());
        EXPECT_EQ(playMs(), first);
        EXPECT_EQ(belt->currentMark, 0);
        editor.reset();
    }
}

TEST_F(ExportVideoEditTimebeltTest, AShortClipCapsTheWheelBelowOne)
{
    makeSession({}, 1);
    ASSERT_TRUE(open());
    EXPECT_FLOAT_EQ(belt->maxZoom, 400.0f / 540);
    belt->onMouseWheel(0, 120, QPoint(10, 10));
    EXPECT_FLOAT_EQ(belt->zoom, 400.0f / 540);
}

TEST_F(ExportVideoEditTimebeltTest, WithoutMarksNothingSnapsAndTheArrowsDoNothing)
{
    makeSession({ timedRect(kClipStart + 2, { 100, 1100 }) }, 10, false);
    ASSERT_TRUE(open());
    EXPECT_EQ(session->previewTime, kClipStart);
    EXPECT_EQ(session->previewMillisecond, 0);
    EXPECT_EQ(belt->currentMark, -1);
    const QPoint p(200, 20);
    belt->onMouseMove(p);
    belt->onLButtonDown(p);
    belt->onMouseMove(p + QPoint(108, 0));
    belt->onLButtonUp(p + QPoint(108, 0));
    EXPECT_EQ(playMs(), 0);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    editor->PreTranslateMessage(editor.get(), &right);
    EXPECT_EQ(playMs(), 0);
    // The keyframe handle finds no mark: the shape keeps its keyframes.
    selectRow(0);
    ASSERT_EQ(playMs(), 2100);
    pressAndDrag(ExportVideoEditTimebelt::kHandleKeyframe, 30);
    belt->onLButtonUp(QPoint(300, 80));
    EXPECT_EQ(offsets(*session->shapes[0]), (std::vector<std::int32_t> { 100, 1100 }));
}

TEST_F(ExportVideoEditTimebeltTest, ArrowKeysStepMarksAndStopAtTheEnds)
{
    makeSession({});
    ASSERT_TRUE(open());
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    editor->PreTranslateMessage(editor.get(), &left);
    EXPECT_EQ(playMs(), kFirstMarkMs);
    editor->PreTranslateMessage(editor.get(), &right);
    EXPECT_EQ(playMs(), kFirstMarkMs + kMarkPitchMs);
    const auto last = static_cast<std::int32_t>(session->timeMarks.size()) - 1;
    belt->currentMark = last;
    belt->commitCurrentMark();
    editor->PreTranslateMessage(editor.get(), &right);
    EXPECT_EQ(playMs(), session->timeMarks.back().offsetMs);
}

TEST_F(ExportVideoEditTimebeltTest, FirstKeyframeDragsNormaliseTheBaseTime)
{
    struct Case {
        int dx;
        std::int64_t base;
        std::vector<std::int32_t> before, after;
    };
    // Base offset 2000 ms: -22 px reaches the mark at 1700 (k = -300), 117 px the one at 4300.
    for (const Case& c : { Case { -22, kClipStart + 1, { 100, 1100, 2100 }, { 700, 2100, 3100 } },
             Case { 117, kClipStart + 4, { 100, 3100 }, { 300, 1100 } } }) {
        makeSession({ timedRect(kClipStart + 2, c.before) });
        ASSERT_TRUE(open());
        selectRow(0);
        ASSERT_EQ(playMs(), 2100);
        ASSERT_EQ(belt->currentKeyframe, 0);
        pressAndDrag(ExportVideoEditTimebelt::kHandleKeyframe, c.dx);
        belt->onLButtonUp(lastPress + QPoint(c.dx, 0));
        const UIShapeDrawer& shape = *session->shapes[0];
        EXPECT_EQ(std::int64_t(shape.baseTime), c.base) << c.dx;
        EXPECT_EQ(offsets(shape), c.after) << c.dx;
        // The play position follows the keyframe.
        EXPECT_EQ(playMs(), (c.base - kClipStart) * 1000 + c.after.front()) << c.dx;
        editor.reset();
    }
}

TEST_F(ExportVideoEditTimebeltTest, KeyframesNeverPassTheirNeighboursAndLeavingEndsTheDrag)
{
    makeSession({ timedRect(kClipStart + 2, { 100, 1100, 2100 }) });
    ASSERT_TRUE(open());
    selectRow(0);
    // To the middle keyframe with "next".
    clickButton(ExportVideoEditTimebelt::kButtonNext);
    ASSERT_EQ(playMs(), 3100);
    ASSERT_EQ(belt->currentKeyframe, 1);
    // 60 px right would pass the last keyframe (at 4100): refused.
    pressAndDrag(ExportVideoEditTimebelt::kHandleKeyframe, 60);
    EXPECT_EQ(offsets(*session->shapes[0]), (std::vector<std::int32_t> { 100, 1100, 2100 }));
    // 10 px right: the mark at 3300.
    belt->onMouseMove(lastPress + QPoint(10, 0));
    EXPECT_EQ(offsets(*session->shapes[0]), (std::vector<std::int32_t> { 100, 1300, 2100 }));
    // Leaving the belt mid-drag: no final step, no notification, the keyframe stays.
    belt->onMouseMove(QPoint(-5, 200));
    EXPECT_EQ(belt->pressId, -1);
    belt->onLButtonUp(QPoint(-5, 200));
    EXPECT_EQ(offsets(*session->shapes[0]), (std::vector<std::int32_t> { 100, 1300, 2100 }));
    EXPECT_EQ(playMs(), 3100);
}

TEST_F(ExportVideoEditTimebeltTest, FadeHandleKeepsRoomForTheOtherFade)
{
    makeSession({ timedRect(kClipStart + 2, { 100, 3100 }, 0.0f, 1.0f) });
    ASSERT_TRUE(open());
    selectRow(0);
    ASSERT_EQ(belt->currentKeyframe, 0);
    // 177 px = 3.277 s on a 3 s span with a 1 s fade-out: 2.0.
    pressAndDrag(ExportVideoEditTimebelt::kHandleFadeIn, 177);
    EXPECT_FLOAT_EQ(session->shapes[0]->fadeIn, 2.0f);
    // Back by 1.27 s from the press value 0: 0.
    belt->onMouseMove(QPoint(270 - 69, 40));
    EXPECT_FLOAT_EQ(session->shapes[0]->fadeIn, 0.0f);
    belt->onMouseMove(QPoint(270 + 50, 40));
    belt->onLButtonUp(QPoint(270 + 50, 40));
    EXPECT_FLOAT_EQ(session->shapes[0]->fadeIn, 0.9f);
}

// The property table shows the selected shape where the play position puts it, at once (no
// picture arrives here): on each keyframe, between two, and on a keyframe just added.
TEST_F(ExportVideoEditTimebeltTest, ThePropertiesFollowThePlayPosition)
{
    auto rect = timedRect(kClipStart + 2, { 20, 820 });
    rect->keyframes[1].x = 0.5f;
    rect->keyframes[1].w = 0.1f;
    makeSession({ rect });
    ASSERT_TRUE(open());
    editor->propertyTable->setVideoGeometry(1000, 500, 1.0f);
    // The centre row's "(x, y)" and the size row's "w x h" in pixels.
    auto row = [&](int item) {
        const std::wstring text
            = editor->propertyTable->rowInfo(ExportVideoEditShapePropertyTable::kSectionPos, item).value;
        int a = -1, b = -1;
        std::swscanf(text.c_str(), item == 0 ? L"(%d, %d)" : L"%d x %d", &a, &b);
        return std::pair { a, b };
    };
    selectRow(0);
    ASSERT_EQ(playMs(), 2020);
    EXPECT_EQ(row(0), std::pair(250, 150));
    EXPECT_EQ(row(1), std::pair(300, 100));
    clickButton(ExportVideoEditTimebelt::kButtonNext);
    ASSERT_EQ(playMs(), 2820);
    EXPECT_EQ(row(0), std::pair(550, 150));
    EXPECT_EQ(row(1), std::pair(100, 100));
    // Halfway: x 0.3, width 0.2.
    belt->currentMark = (2420 - kFirstMarkMs) / kMarkPitchMs;
    belt->commitCurrentMark();
    ASSERT_EQ(playMs(), 2420);
    EXPECT_NEAR(row(0).first, 400, 1);
    EXPECT_NEAR(row(1).first, 200, 1);
    // A keyframe added here keeps the shape where it stands.
    clickButton(ExportVideoEditTimebelt::kButtonAdd);
    ASSERT_EQ(offsets(*rect), (std::vector<std::int32_t> { 20, 420, 820 }));
    EXPECT_NEAR(rect->keyframes[1].x, 0.3f, 1e-4f);
    EXPECT_NEAR(row(0).first, 400, 1);
    clickButton(ExportVideoEditTimebelt::kButtonPrevious);
    ASSERT_EQ(playMs(), 2020);
    EXPECT_EQ(row(0), std::pair(250, 150));
}

TEST_F(ExportVideoEditTimebeltTest, KeyframeButtonsAddRemoveAndStep)
{
    makeSession({ timedRect(kClipStart + 2, { 100, 1100 }), timedRect(kClipStart + 2, { 100, 1100, 2100, 3100 }) });
    ASSERT_TRUE(open());

    // Two keyframes: removing does nothing.
    selectRow(0);
    ASSERT_EQ(belt->currentKeyframe, 0);
    clickButton(ExportVideoEditTimebelt::kButtonRemove);
    EXPECT_EQ(offsets(*session->shapes[0]), (std::vector<std::int32_t> { 100, 1100 }));

    // Four: removing the first leaves the position on the old second, now the first.
    selectRow(1);
    ASSERT_EQ(belt->currentKeyframe, 0);
    clickButton(ExportVideoEditTimebelt::kButtonRemove);
    EXPECT_EQ(offsets(*session->shapes[1]), (std::vector<std::int32_t> { 1100, 2100, 3100 }));
    EXPECT_EQ(playMs(), 3100);
    EXPECT_EQ(belt->currentKeyframe, 0);
    // A middle one: the position stays.
    clickButton(ExportVideoEditTimebelt::kButtonNext);
    ASSERT_EQ(playMs(), 4100);
    clickButton(ExportVideoEditTimebelt::kButtonRemove);
    EXPECT_EQ(offsets(*session->shapes[1]), (std::vector<std::int32_t> { 1100, 3100 }));
    EXPECT_EQ(playMs(), 4100);
    // Off a keyframe the add button shows and adds one there.
    EXPECT_TRUE(belt->button(ExportVideoEditTimebelt::kButtonRemove)->hidden);
    clickButton(ExportVideoEditTimebelt::kButtonAdd);
    EXPECT_EQ(offsets(*session->shapes[1]), (std::vector<std::int32_t> { 1100, 2100, 3100 }));
    // Previous from a keyframe goes to the one before.
    clickButton(ExportVideoEditTimebelt::kButtonPrevious);
    EXPECT_EQ(playMs(), 3100);

    // After the last keyframe both steps do nothing.
    belt->currentMark = 200;
    belt->commitCurrentMark();
    ASSERT_EQ(playMs(), 8020);
    belt->setSelectedShape(1);
    clickButton(ExportVideoEditTimebelt::kButtonPrevious);
    EXPECT_EQ(playMs(), 8020);
    clickButton(ExportVideoEditTimebelt::kButtonNext);
    EXPECT_EQ(playMs(), 8020);
}

TEST_F(ExportVideoEditTimebeltTest, ExtendHandlesAddOneMarkAndTheSelectionFollowsThePosition)
{
    makeSession({ timedRect(kClipStart + 2, { 100, 1100 }) });
    ASSERT_TRUE(open());
    selectRow(0);
    click(centre(belt->beltHandle(ExportVideoEditTimebelt::kHandleEarlier)->rect));
    EXPECT_EQ(offsets(*session->shapes[0]), (std::vector<std::int32_t> { 60, 100, 1100 }));
    EXPECT_EQ(playMs(), 2060);
    clickButton(ExportVideoEditTimebelt::kButtonLast);
    ASSERT_EQ(playMs(), 3100);
    click(centre(belt->beltHandle(ExportVideoEditTimebelt::kHandleLater)->rect));
    EXPECT_EQ(offsets(*session->shapes[0]), (std::vector<std::int32_t> { 60, 100, 1100, 1140 }));
    EXPECT_EQ(playMs(), 3140);

    // Out of the span: deselected everywhere, the belt keeps the last index; back in: selected.
    belt->currentMark = 200;
    belt->commitCurrentMark();
    EXPECT_EQ(editor->shapeList->selectedIndex(), -1);
    EXPECT_EQ(belt->selectedIndex(), -1);
    EXPECT_EQ(belt->lastSelectedIndex(), 0);
    belt->currentMark = 60;
    belt->commitCurrentMark();
    EXPECT_EQ(editor->shapeList->selectedIndex(), 0);
    EXPECT_EQ(belt->selectedIndex(), 0);
}

TEST_F(ExportVideoEditTimebeltTest, DisabledBeltOnlyLetsTheStopButtonAct)
{
    auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    makeSession({ rect });
    ASSERT_TRUE(open());
    editor->selectShape(rect);
    ASSERT_EQ(belt->selectedIndex(), 0);
    belt->trackingShown = true;
    belt->button(ExportVideoEditTimebelt::kButtonStop)->hidden = false;
    editor->setBusy(true);
    const QPoint menu = centre(belt->button(ExportVideoEditTimebelt::kButtonStop)->rect);
    belt->onMouseMove(menu);
    EXPECT_EQ(belt->hoverId, ExportVideoEditTimebelt::kButtonStop);
    belt->onMouseMove(QPoint(200, 20));
    EXPECT_EQ(belt->hoverId, ExportVideoEditTimebelt::kStrip);
    // The strip is not dragged.
    belt->onLButtonDown(QPoint(200, 20));
    belt->onMouseMove(QPoint(300, 20));
    belt->onLButtonUp(QPoint(300, 20));
    EXPECT_EQ(playMs(), kFirstMarkMs);
    editor->setBusy(false);
    EXPECT_FALSE(belt->trackingShown);
    EXPECT_TRUE(belt->button(ExportVideoEditTimebelt::kButtonStop)->hidden);
}

// --- The setup button's menu ---

class ExportVideoEditTimebeltMenuTest : public ExportVideoEditTimebeltTest
{
public:
    struct Step {
        std::wstring rowKey; // the popover the step waits for has a row of this key
        std::function<void(UIPopoverDataInputDialog*)> act;
    };
    using Steps = std::vector<Step>;
    // Presses the setup button; each step acts in the popover that has its row key.
    void openMenu(Steps steps)
    {
        watch(std::make_shared<Steps>(std::move(steps)));
        clickButton(ExportVideoEditTimebelt::kButtonMenu);
    }
    void watch(std::shared_ptr<Steps> steps)
    {
        if (steps->empty())
            return;
        const Step step = steps->front();
        steps->erase(steps->begin());
        const std::wstring key = step.rowKey;
        zyntest::whenShown<UIPopoverDataInputDialog>(
            [key] {
                UIPopoverDataInputDialog* form = zyntest::openForm();
                if (form)
                    for (const UIPopoverDataInputItem& row : form->rows)
                        if (row.key == key)
                            return form;
                return static_cast<UIPopoverDataInputDialog*>(nullptr);
            },
            [this, step, steps](UIPopoverDataInputDialog* form) {
                ++popovers;
                watch(steps);
                step.act(form);
            });
    }
    static void press(UIPopoverDataInputDialog* form, const std::wstring& action)
    {
        UIWidgetButton* button = zyntest::formButton(form, action);
        ASSERT_NE(button, nullptr) << std::string(action.begin(), action.end());
        form->onWidgetClicked(button);
    }
    int popovers = 0;
};

TEST_F(ExportVideoEditTimebeltMenuTest, ConversionDefaultsAndDurations)
{
    struct Case {
        const wchar_t* typed;
        std::int32_t markMs; // play position
        std::vector<std::int32_t> keyframes; // after the base second
        int savedMs;
    };
    // Base second = the play position's second (kClipStart + 9 at 9020 ms).
    for (const Case& c : { Case { L"0", 5020, { 20, 20 }, 0 }, Case { L"5", 8020, { 20, 1980 }, 5000 },
             Case { L"2.5", 5020, { 20, 2540 }, 2500 }, Case { L"x", 5020, { 20, 20 }, 0 } }) {
        std::filesystem::remove(platform::Profile::filePath());
        auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeOval);
        makeSession({ rect });
        ASSERT_TRUE(open());
        editor->selectShape(rect);
        belt->currentMark = (c.markMs - kFirstMarkMs) / kMarkPitchMs;
        belt->commitCurrentMark();
        std::wstring shown;
        int rows = 0;
        openMenu({ { L"CHANGE",
                       [&](UIPopoverDataInputDialog* form) {
                           rows = static_cast<int>(form->rows.size());
                           press(form, L"CHANGE");
                       } },
            { L"DURATION", [&](UIPopoverDataInputDialog* form) {
                shown = form->textValue(L"DURATION");
                form->setTextValue(L"DURATION", c.typed);
                press(form, L"@CONFIRM");
            } } });
        EXPECT_EQ(rows, 1) << "an ellipse is offered no tracking";
        EXPECT_EQ(shown, L"2.0");
        const UIShapeDrawer& shape = *session->shapes[0];
        ASSERT_TRUE(shape.timed);
        EXPECT_EQ(std::int64_t(shape.baseTime), kClipStart + c.markMs / 1000);
        EXPECT_EQ(offsets(shape), c.keyframes) << std::wstring(c.typed).size();
        EXPECT_EQ(platform::Profile::readInt(L"VideoEdit", L"DurationSec", -1), c.savedMs);
        EXPECT_FALSE(belt->button(ExportVideoEditTimebelt::kButtonFirst)->hidden);
        editor.reset();
    }
}

// The menu's arrow points at the setup button wherever the editor stands on the screen: the
// popover's bottom edge is the button's top, the button under it, all of it inside the editor.
TEST_F(ExportVideoEditTimebeltMenuTest, TheMenuStandsOverTheSetupButton)
{
    auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    makeSession({ rect });
    ASSERT_TRUE(open());
    editor->move(120, 90);
    zyntest::pumpEvents(20);
    editor->selectShape(rect);
    const ExportVideoEditTimebelt::Button* setup = belt->button(ExportVideoEditTimebelt::kButtonMenu);
    const QPoint buttonTop = belt->mapToGlobal(QPoint((setup->rect.left + setup->rect.right) / 2, setup->rect.top));
    QRect shown;
    openMenu({ { L"CHANGE", [&](UIPopoverDataInputDialog* form) {
                    shown = form->geometry();
                    form->OnCancel();
                } } });
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_NEAR(shown.bottom() + 1, buttonTop.y(), 2);
    EXPECT_LT(shown.left(), buttonTop.x());
    EXPECT_GT(shown.right(), buttonTop.x());
    EXPECT_TRUE(editor->geometry().contains(shown)) << shown.x() << "," << shown.y();
}

TEST_F(ExportVideoEditTimebeltMenuTest, RemoveTimeInfoMakesTheShapeStatic)
{
    auto shape = timedRect(kClipStart + 2, { 100, 1100 });
    shape->keyframes[0].x = 0.4f;
    makeSession({ shape });
    ASSERT_TRUE(open());
    selectRow(0);
    std::wstring caption;
    openMenu({ { L"REMOVE", [&](UIPopoverDataInputDialog* form) {
                    caption = form->rows.at(0).caption;
                    press(form, L"REMOVE");
                } } });
    EXPECT_EQ(caption, L"Remove Time Info");
    EXPECT_FALSE(shape->timed);
    EXPECT_TRUE(shape->keyframes.empty());
    EXPECT_FLOAT_EQ(shape->x, 0.4f);
    EXPECT_TRUE(belt->button(ExportVideoEditTimebelt::kButtonNext)->hidden);
}

TEST_F(ExportVideoEditTimebeltMenuTest, TrackingOptionsPreselectClampAndStart)
{
    struct Case {
        const wchar_t* storedTag; // null: no entry
        int preselected;
        const wchar_t* shrinkTyped;
        int savedShrink;
        float handedShrink;
    };
    for (const Case& c : { Case { nullptr, 0, L"0.1", 250, 0.25f }, Case { L"csrt", 0, L"3", 1000, 1.0f },
             Case { L"CSRT", 1, L"0.5", 500, 0.5f } }) {
        std::filesystem::remove(platform::Profile::filePath());
        if (c.storedTag)
            platform::Profile::writeString(L"VideoEdit", L"TrackingAlgorithmTag", c.storedTag);
        auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
        makeSession({ rect });
        ASSERT_TRUE(open());
        editor->selectShape(rect);
        int selected = -1, rows = 0;
        std::wstring shrink, fail;
        openMenu({ { L"TRACKING",
                       [&](UIPopoverDataInputDialog* form) {
                           rows = static_cast<int>(form->rows.size());
                           press(form, L"TRACKING");
                       } },
            { L"ALGORITHM", [&](UIPopoverDataInputDialog* form) {
                selected = form->radioValue(L"ALGORITHM");
                shrink = form->textValue(L"SHRINK");
                fail = form->textValue(L"FAIL");
                form->setTextValue(L"SHRINK", c.shrinkTyped);
                press(form, L"@CONFIRM");
            } } });
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(selected, c.preselected);
        EXPECT_EQ(shrink, L"1.00");
        EXPECT_EQ(fail, L"5");
        EXPECT_EQ(platform::Profile::readInt(L"VideoEdit", L"TrackingShrink", -1), c.savedShrink);
        EXPECT_EQ(platform::Profile::readString(L"VideoEdit", L"TrackingAlgorithmTag", L""),
            c.preselected ? L"CSRT" : L"KCF");
        ASSERT_EQ(engine.starts, 1);
        EXPECT_EQ(engine.tracker, c.preselected ? 7 : 2);
        EXPECT_FLOAT_EQ(engine.shrink, c.handedShrink);
        EXPECT_EQ(engine.fail, 5);
        EXPECT_EQ(engine.time * 1000 + engine.ms, kClipStart * 1000 + kFirstMarkMs);
        EXPECT_TRUE(belt->trackingShown);
        EXPECT_FALSE(belt->button(ExportVideoEditTimebelt::kButtonStop)->hidden);
        EXPECT_TRUE(belt->button(ExportVideoEditTimebelt::kButtonAdd)->hidden);
        engine.starts = 0;
        editor.reset();
    }
}

TEST_F(ExportVideoEditTimebeltMenuTest, ADismissedPopoverChangesNothingAndTheMenuStaysSingle)
{
    auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    makeSession({ rect });
    ASSERT_TRUE(open());
    editor->selectShape(rect);
    bool menuOpenInside = false;
    int nested = 0;
    openMenu({ { L"CHANGE", [&](UIPopoverDataInputDialog* form) {
                    menuOpenInside = ExportVideoEditTimebelt::menuOpen;
                    // A second press while this popover runs opens nothing.
                    belt->openShapeMenu();
                    nested = popovers;
                    form->OnCancel();
                } } });
    EXPECT_TRUE(menuOpenInside);
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(ExportVideoEditTimebelt::menuOpen);
    EXPECT_FALSE(rect->timed);
    EXPECT_EQ(engine.starts, 0);
}

// The setup menu, its duration popover and its tracking options at both scales.
TEST_F(ExportVideoEditTimebeltMenuTest, PaintsItsPopoversAtBothScales)
{
    for (float scale : { 1.0f, 1.5f }) {
        loadTheme(scale);
        const std::string suffix = scale == 1.0f ? "-1.0" : "-1.5";
        auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
        makeSession({ rect });
        ASSERT_TRUE(open());
        editor->selectShape(rect);
        // The menu is all buttons: only its rows are checked.
        auto shoot = [&](UIPopoverDataInputDialog* form, const std::string& name, bool body) {
            zyntest::pumpEvents(30);
            const QImage image = zyntest::renderToPng(form, QString::fromStdString("videoedit-" + name + suffix));
            if (body)
                editpicture::expectBody(image, RES->color("SUBDLG_POPOVER_BG"), name.c_str());
            editpicture::expectRowsInside(*form, image, name.c_str());
        };
        openMenu({ { L"CHANGE",
                       [&](UIPopoverDataInputDialog* form) {
                           shoot(form, "menu", false);
                           press(form, L"CHANGE");
                       } },
            { L"DURATION", [&](UIPopoverDataInputDialog* form) {
                shoot(form, "menu-duration", true);
                form->OnCancel();
            } } });
        openMenu({ { L"TRACKING", [&](UIPopoverDataInputDialog* form) { press(form, L"TRACKING"); } },
            { L"ALGORITHM", [&](UIPopoverDataInputDialog* form) {
                shoot(form, "menu-tracking", true);
                form->OnCancel();
            } } });
        EXPECT_EQ(popovers, 4);
        popovers = 0;
        EXPECT_FALSE(rect->timed);
        EXPECT_EQ(engine.starts, 0);
        editor.reset();
    }
    loadTheme(1.0f);
}

// --- A tracking run at frame rate while the belt redraws ---

namespace
{

// Plays the clip's marks from the start position at 25 frames a second on a thread of its own,
// adding a keyframe per frame under the clip's lock, as the export engine's run does.
class FrameRateEngine : public EditTrackingEngine
{
public:
    ~FrameRateEngine() override { join(); }
    void startTracking(std::shared_ptr<ExportVideoClip> clip, std::shared_ptr<UIShapeDrawer> shape,
        std::int64_t startTime, std::uint16_t startMillisecond, int, float, int,
        ExportVideoEngineAnalyzeDelegate* to) override
    {
        join();
        running = true;
        busy = true;
        {
            std::lock_guard<std::mutex> guard(delegateLock);
            delegate = to;
        }
        worker = std::thread([this, clip, shape, startTime, startMillisecond] {
            std::vector<std::uint8_t> pixels(64 * 48 * 4, 0x80);
            const std::int64_t from = (startTime - clip->startTime) * 1000 + startMillisecond;
            bool first = true;
            for (std::int32_t offset : clip->timeMarks) {
                if (!running)
                    break;
                if (offset < from)
                    continue;
                const std::int64_t at = clip->startTime * 1000 + offset;
                {
                    platform::ScopedLock guard(*clip->shapesLock);
                    if (first)
                        shape->makeMovable(std::uint64_t(at / 1000));
                    shape->insertKeyframe(at / 1000, std::uint16_t(at % 1000), 0.1f + offset / 100000.0f, 0.2f, 0.3f, 0.2f);
                }
                first = false;
                {
                    std::lock_guard<std::mutex> guard(delegateLock);
                    if (delegate)
                        delegate->onAnalyzeFrame(pixels.data(), 64, 48, at / 1000, std::uint16_t(at % 1000));
                }
                ++frames;
                lastFrameMs = offset;
                std::this_thread::sleep_for(std::chrono::milliseconds(kMarkPitchMs));
            }
            {
                std::lock_guard<std::mutex> guard(delegateLock);
                if (delegate)
                    delegate->onAnalyzeFinished(running ? ExportTrackingEnd::Finished : ExportTrackingEnd::Cancelled);
            }
            busy = false;
        });
    }
    bool isBusy() const override { return busy; }
    void cancel() override { running = false; }
    void detach(ExportVideoEngineAnalyzeDelegate* gone) override
    {
        std::lock_guard<std::mutex> guard(delegateLock);
        if (delegate == gone)
            delegate = nullptr;
    }
    void join()
    {
        if (worker.joinable())
            worker.join();
    }
    std::atomic<bool> running { false }, busy { false };
    std::atomic<int> frames { 0 };
    std::atomic<std::int32_t> lastFrameMs { -1 };
    std::thread worker;
    std::mutex delegateLock;
    ExportVideoEngineAnalyzeDelegate* delegate = nullptr;
};

} // namespace

class ExportVideoEditTrackingRunTest : public ExportVideoEditTimebeltTest
{
public:
    // A 2 s clip with one static rectangle, selected at the mark of 500 ms; the run started.
    void startRun()
    {
        rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
        makeSession({ rect }, 2);
        ASSERT_TRUE(open());
        editor->trackingEngine = &frames;
        editor->selectShape(rect);
        belt->currentMark = (500 - kFirstMarkMs) / kMarkPitchMs;
        belt->commitCurrentMark();
        editor->startObjectTracking(2, 1.0f, 5);
        belt->trackingShown = true;
        belt->button(ExportVideoEditTimebelt::kButtonStop)->hidden = false;
        ASSERT_TRUE(editor->trackingRunning());
        ASSERT_TRUE(belt->isDisabled());
    }
    // Zooms in and out while frames arrive, so that the belt draws throughout.
    bool redrawUntil(const std::function<bool()>& condition)
    {
        int step = 0;
        return zyntest::pumpUntil([&] {
            belt->onMouseWheel(0, (step++ / 5) % 2 ? -120 : 120, QPoint(10, 10));
            return condition();
        });
    }
    FrameRateEngine frames;
    std::shared_ptr<UIShapeDrawer> rect;
};

TEST_F(ExportVideoEditTrackingRunTest, AFinishedRunReturnsToTheShapeStart)
{
    startRun();
    const int passesBefore = belt->passesDone();
    ASSERT_TRUE(redrawUntil([&] { return !editor->trackingRunning(); }));
    frames.join();
    EXPECT_GT(belt->passesDone(), passesBefore + 10);
    // One keyframe per mark from 500 ms to the last (1980 ms).
    EXPECT_EQ(frames.frames.load(), 38);
    ASSERT_TRUE(rect->timed);
    EXPECT_EQ(rect->keyframeCount(), 38);
    EXPECT_EQ(playMs(), 500);
    EXPECT_EQ(editor->shapeList->selectedIndex(), 0);
    EXPECT_FALSE(belt->isDisabled());
    EXPECT_FALSE(belt->trackingShown);
    EXPECT_TRUE(belt->button(ExportVideoEditTimebelt::kButtonStop)->hidden);
    EXPECT_TRUE(session->modified);
}

TEST_F(ExportVideoEditTrackingRunTest, TheStopButtonEndsTheRunAtTheLastTrackedFrame)
{
    startRun();
    ASSERT_TRUE(redrawUntil([&] { return frames.frames.load() >= 5; }));
    const QPoint stop = centre(belt->button(ExportVideoEditTimebelt::kButtonStop)->rect);
    belt->onMouseMove(stop);
    belt->onLButtonDown(stop);
    belt->onLButtonUp(stop);
    // The stop waited for the engine.
    EXPECT_FALSE(frames.isBusy());
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !editor->trackingRunning(); }));
    EXPECT_EQ(playMs(), frames.lastFrameMs.load());
    EXPECT_LT(frames.frames.load(), 38);
    EXPECT_EQ(rect->keyframeCount(), frames.frames.load());
    EXPECT_FALSE(belt->isDisabled());
}

// Tracking mode at both scales: the stop button in place of the keyframe buttons.
TEST_F(ExportVideoEditTrackingRunTest, PaintsTrackingModeAtBothScales)
{
    for (float scale : { 1.0f, 1.5f }) {
        loadTheme(scale);
        startRun();
        ASSERT_TRUE(redrawUntil([&] { return frames.frames.load() >= 3; }));
        const int passes = belt->passesDone();
        ASSERT_TRUE(redrawUntil([&] { return belt->passesDone() > passes + 1; }));
        zyntest::pumpEvents(50);
        const QImage shot = zyntest::renderToPng(editor.get(), scale == 1.0f ? "videoedit-tracking-1.0" : "videoedit-tracking-1.5");
        // The stop button's rectangle shows its own picture, not the menu button's it lies over.
        const ExportVideoEditTimebelt::Button* stop = belt->button(ExportVideoEditTimebelt::kButtonStop);
        const QRect stopRect(belt->geometry().topLeft() + QPoint(stop->rect.left, stop->rect.top),
            QSize(stop->rect.right - stop->rect.left, stop->rect.bottom - stop->rect.top));
        auto meanDifference = [&](const QImage& icon) {
            const QImage want = icon.scaled(stopRect.size()).convertToFormat(QImage::Format_ARGB32);
            long sum = 0, n = 0;
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x) {
                    const QColor w = want.pixelColor(x, y);
                    if (w.alpha() < 250)
                        continue;
                    const QColor g = shot.pixelColor(stopRect.topLeft() + QPoint(x, y));
                    sum += std::abs(w.red() - g.red()) + std::abs(w.green() - g.green()) + std::abs(w.blue() - g.blue());
                    ++n;
                }
            return n ? double(sum) / n : 999.0;
        };
        ASSERT_FALSE(stop->normal.isNull());
        const double asStop = meanDifference(stop->normal);
        const double asMenu = meanDifference(belt->button(ExportVideoEditTimebelt::kButtonMenu)->normal);
        EXPECT_LT(asStop, 20.0) << scale;
        EXPECT_GT(asMenu, asStop + 10.0) << scale;
        editor->stopObjectTracking();
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !editor->trackingRunning(); }));
        frames.join();
        editor.reset();
    }
    loadTheme(1.0f);
}

TEST_F(ExportVideoEditTrackingRunTest, ClosingMidRunStopsTheRunFirst)
{
    startRun();
    ASSERT_TRUE(redrawUntil([&] { return frames.frames.load() >= 3; }));
    editor.reset();
    // Jobs the run left queued find the window gone.
    zyntest::pumpEvents(50);
    EXPECT_FALSE(frames.isBusy());
    EXPECT_FALSE(frames.running.load());
    EXPECT_TRUE(rect->timed);
}

namespace
{
// A run that does not answer a cancel: busy from its start for a minute of the hand-driven
// clock, which each look at it moves on.
class StuckEngine : public EditTrackingEngine
{
public:
    void startTracking(std::shared_ptr<ExportVideoClip>, std::shared_ptr<UIShapeDrawer>, std::int64_t, std::uint16_t,
        int, float, int, ExportVideoEngineAnalyzeDelegate* d) override
    {
        delegate = d;
        started = true;
    }
    bool isBusy() const override
    {
        if (!started)
            return false;
        clock.advanceMs(100);
        // Ends on its own a minute on: a wait without a bound still returns.
        return clock.nowUs() < 61'000'000;
    }
    void cancel() override { ++cancels; }
    void detach(ExportVideoEngineAnalyzeDelegate* gone) override
    {
        if (delegate == gone)
            delegate = nullptr;
    }
    mutable platform::ManualClock clock;
    ExportVideoEngineAnalyzeDelegate* delegate = nullptr;
    bool started = false;
    int cancels = 0;
};
} // namespace

// A stop the run does not answer within the bound: the editor says so, detaches the run and
// is usable again; a job the run posts afterwards changes nothing.
TEST_F(ExportVideoEditTimebeltTest, AStopTheRunDoesNotAnswerEndsAtTheBound)
{
    auto boxes = std::make_shared<Boxes>();
    setMessageBoxSink(boxes);
    auto rect = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    makeSession({ rect }, 2);
    ASSERT_TRUE(open());
    StuckEngine stuck;
    editor->trackingEngine = &stuck;
    editor->selectShape(rect);
    editor->startObjectTracking(2, 1.0f, 5);
    ASSERT_TRUE(editor->trackingRunning());
    ASSERT_EQ(stuck.delegate, editor.get());
    belt->trackingShown = true;
    belt->button(ExportVideoEditTimebelt::kButtonStop)->hidden = false;
    clickButton(ExportVideoEditTimebelt::kButtonStop);
    EXPECT_EQ(stuck.cancels, 1);
    EXPECT_TRUE(stuck.isBusy());
    EXPECT_EQ(stuck.delegate, nullptr);
    EXPECT_EQ(boxes->texts, std::vector<std::wstring> { ExportVideoEditDlg::kTrackingNotStoppedText });
    EXPECT_FALSE(editor->trackingRunning());
    EXPECT_FALSE(belt->isDisabled());
    EXPECT_FALSE(editor->shapeList->isDisabled());
    EXPECT_TRUE(belt->button(ExportVideoEditTimebelt::kButtonStop)->hidden);
    // The run's own end, had it been posted before the detach, belongs to a run that is over.
    editor->onAnalyzeFinished(ExportTrackingEnd::Failed);
    zyntest::pumpEvents(20);
    EXPECT_EQ(boxes->texts.size(), 1u);
    editor.reset();
    setMessageBoxSink(nullptr);
}

// --- What the belt paints ---

TEST_F(ExportVideoEditTimebeltTest, PaintsSpansBarsFadesAndTheCursorAtBothScales)
{
    for (float scale : { 1.0f, 1.5f }) {
        loadTheme(scale);
        auto text = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeText);
        makeSession({ UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect),
            timedRect(kClipStart + 2, { 100, 1100, 2100 }, 0.5f, 0.3f), text });
        editor = std::make_unique<ExportVideoEditDlg>(nullptr);
        editor->trackingEngine = &engine;
        editor->setSession(session);
        ASSERT_TRUE(editor->Create());
        ASSERT_TRUE(zyntest::pumpUntil([&] { return editor->timeBelt->width() > 0; }));
        editor->OnInitDialog();
        belt = editor->timeBelt.get();
        // A grey picture in place of the server's frame.
        std::vector<std::uint8_t> grey(320 * 180 * 4, 0x60);
        editor->preview->setImage(grey.data(), 320, 180);
        selectRow(1);
        const int passes = belt->passesDone();
        belt->wake();
        ASSERT_TRUE(zyntest::pumpUntil([&] { return belt->passesDone() > passes; }));
        zyntest::pumpEvents(50);
        const QString name = QString("videoedit-belt-%1").arg(scale == 1.0f ? "1.0" : "1.5");
        zyntest::renderToPng(editor.get(), name);
        const QImage bitmap = belt->bitmapCopy();
        zyntest::savePng(bitmap, name + "-strip");

        const int w = belt->width(), h = belt->height();
        ASSERT_EQ(h, int(120 * scale));
        const int mid = w / 2;
        const float pps = belt->pixelsPerSecond;
        const int centre = int(15 * scale + (h - 30 * scale) / 2);
        // The span along the top, the red cursor in the middle.
        EXPECT_TRUE(near(bitmap.pixel(mid + 20, 1), 0xFF008000u)) << scale;
        EXPECT_TRUE(near(bitmap.pixel(mid, 2), 0xFFFF0000u)) << scale;
        // The selected bar: light blue within the 0.5 s fade-in, blue after it; the cursor gap.
        EXPECT_TRUE(near(bitmap.pixel(mid + int(0.3f * pps), centre), 0xFF6464FFu, 16)) << scale;
        EXPECT_TRUE(near(bitmap.pixel(mid + int(0.75f * pps), centre), 0xFF0000FFu, 16)) << scale;
        EXPECT_FALSE(near(bitmap.pixel(mid, centre), 0xFFFF0000u)) << scale;
        // Keyframe 1 is a white line across the bar.
        EXPECT_TRUE(near(bitmap.pixel(mid + int(std::lround(pps)), centre), 0xFFFFFFFFu, 40)) << scale;
        // The static rectangle below the selected bar, the text box above it.
        EXPECT_TRUE(near(bitmap.pixel(mid + 30, centre + int(13 * scale)), 0xFF808080u)) << scale;
        EXPECT_TRUE(near(bitmap.pixel(mid + 30, centre - int(13 * scale)), 0xFF808080u)) << scale;
        // Handles of the first keyframe are up: add-before, fade-in and the keyframe thumb.
        for (std::int32_t id : { ExportVideoEditTimebelt::kHandleEarlier, ExportVideoEditTimebelt::kHandleFadeIn,
                 ExportVideoEditTimebelt::kHandleKeyframe })
            EXPECT_TRUE(belt->beltHandle(id)->visible) << id;
        EXPECT_FALSE(belt->beltHandle(ExportVideoEditTimebelt::kHandleLater)->visible);
        editor.reset();
    }
    loadTheme(1.0f);
}

// A 10-minute clip's belt 540 pixels wide at full zoom (400 pixels a second), playing at a clip
// offset: nothing on it yet but the time box.
EditBeltFrame fullZoomBeltFrame(std::int64_t playMs)
{
    EditBeltFrame f;
    f.width = 540;
    f.height = 120;
    f.startTime = kClipStart;
    f.clipLength = 600;
    f.previewTime = kClipStart + playMs / 1000;
    f.previewMillisecond = std::int32_t(playMs % 1000);
    f.pixelsPerSecond = 400;
    f.marks = std::make_shared<EditBeltMarks>();
    f.spans = std::make_shared<EditBeltSpans>();
    f.timeBox = UIRect { 2, 93, 122, 118 };
    return f;
}

// Full zoom half a second after mid-clip: bars reach far past both edges, one short bar shows its
// rounded ends, the selected bar's fade-in shows and its fade-out lies off the picture.
TEST_F(ExportVideoEditTimebeltTest, ZoomedInPaintsBarsPastTheEdgesTicksAndKeyframes)
{
    makeSession({});
    ASSERT_TRUE(open());
    EditBeltFrame f = fullZoomBeltFrame(300'500); // x = 270 + (t - 300.5 s) x 400
    auto marks = std::make_shared<EditBeltMarks>();
    for (std::uint32_t ms = 0; ms < 600'000; ms += kMarkPitchMs)
        marks->push_back({ std::uint8_t(ms % 1000 == 0 ? 1 : 0), ms });
    f.marks = marks;
    f.spans = std::make_shared<EditBeltSpans>(EditBeltSpans { { kClipStart, kClipStart + 600 } });
    auto timedBar = [](std::int64_t baseMs, std::vector<std::int32_t> keyframes, float fadeIn, float fadeOut) {
        EditBeltFrame::Bar bar;
        bar.timed = true;
        bar.baseOffsetMs = baseMs;
        bar.keyframes = std::move(keyframes);
        bar.fadeIn = fadeIn;
        bar.fadeOut = fadeOut;
        return bar;
    };
    f.bars.push_back({}); // static: the whole clip
    f.bars.push_back(timedBar(300'000, { 0, 1000, 10'000 }, 0.25f, 1.0f)); // x 70, 470, 4070
    EditBeltFrame::Bar picked;
    picked.multi = true;
    f.bars.push_back(picked);
    f.bars.push_back(timedBar(299'900, { 0, 200 }, 0, 0)); // x 30 to 110
    f.selectedIndex = 1;
    // A pass 20 ms later first: nothing of it may show in the next.
    EditBeltFrame later = f;
    later.previewMillisecond += 20;
    QImage bitmap;
    belt->paintFrame(bitmap, later);
    belt->paintFrame(bitmap, f);
    ASSERT_EQ(bitmap.size(), QSize(540, 120));
    zyntest::savePng(bitmap, "videoedit-belt-zoomed-in");

    const QRgb grey = 0xFF808080u, blue = 0xFF0000FFu, fade = 0xFF6464FFu, white = 0xFFFFFFFFu;
    auto clear = [&](int x, int y) { return qAlpha(bitmap.pixel(x, y)) < 32; };
    // Bar rows: the static bar below the selected one (row 73), the picked one above it (row 47,
    // ringed in orange), the short bar above that (row 43); the selected bar's middle is row 60.
    for (int x : { 0, 5, 200, 535, 539 }) {
        EXPECT_TRUE(near(bitmap.pixel(x, 73), grey)) << x;
        EXPECT_TRUE(near(bitmap.pixel(x, 47), grey)) << x;
        EXPECT_TRUE(near(bitmap.pixel(x, 46), qRgb(192, 147, 64), 24)) << x; // orange under the grey's edge
    }
    EXPECT_TRUE(near(bitmap.pixel(70, 43), blue));
    EXPECT_TRUE(near(bitmap.pixel(31, 43), blue, 80));
    EXPECT_TRUE(clear(28, 43));
    EXPECT_TRUE(clear(113, 43));
    // The selected bar: fade-in from x 70 to 170, blue on to the right edge, keyframe line at 470.
    EXPECT_TRUE(clear(60, 60));
    EXPECT_TRUE(near(bitmap.pixel(120, 60), fade, 16));
    for (int x : { 200, 400, 530, 539 })
        EXPECT_TRUE(near(bitmap.pixel(x, 60), blue, 16)) << x;
    EXPECT_TRUE(near(bitmap.pixel(470, 60), white, 40));
    EXPECT_TRUE(near(bitmap.pixel(470, 58), white, 40));
    EXPECT_TRUE(near(bitmap.pixel(472, 58), blue, 16));
    // Seconds 300 and 301 have ticks, their labels below them.
    for (int x : { 70, 470 }) {
        EXPECT_TRUE(near(bitmap.pixel(x, 12), belt->scaleColour, 24) && !clear(x, 12)) << x;
        int ink = 0;
        for (int y = 16; y < 30; ++y)
            for (int dx = 0; dx < 14; ++dx)
                ink += qAlpha(bitmap.pixel(x + dx, y)) > 96;
        EXPECT_GT(ink, 8) << x;
    }
    EXPECT_TRUE(clear(170, 12));
    EXPECT_TRUE(near(bitmap.pixel(470, 5), white, 40)); // a second's mark
    for (int x : { 62, 462 }) { // the later pass's marks and ticks: the span's green, nothing below
        EXPECT_TRUE(near(bitmap.pixel(x, 5), 0xFF008000u, 24)) << x;
        EXPECT_TRUE(clear(x, 12)) << x;
    }
}

// The clock labels and the time box's text, laid out once and kept, look as text drawn plainly
// does, also after the play position moved on and every text changed.
TEST_F(ExportVideoEditTimebeltTest, LabelsAndTheClockMatchPlainlyDrawnText)
{
    makeSession({});
    ASSERT_TRUE(open());
    struct Case {
        std::int64_t playMs;
        std::wstring first, second, clock; // labels at x 70 and 470
    };
    const auto local = [](std::int64_t offset, const wchar_t* format) {
        return formatLocalTime(kClipStart + offset, format);
    };
    const Case cases[] = {
        { 300'500, local(300, L"%H:%M:%S"), local(301, L"%S"), local(300, L"%H:%M:%S") + L" 0.500" },
        { 301'500, local(301, L"%H:%M:%S"), local(302, L"%S"), local(301, L"%H:%M:%S") + L" 0.500" },
        { 300'500, local(300, L"%H:%M:%S"), local(301, L"%S"), local(300, L"%H:%M:%S") + L" 0.500" },
    };
    QImage bitmap;
    for (const Case& c : cases) {
        belt->paintFrame(bitmap, fullZoomBeltFrame(c.playMs));
        ASSERT_FALSE(bitmap.isNull());
        QImage plain(bitmap.size(), QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::transparent);
        {
            UIGr gr(&plain);
            const QBrush scale(QColor::fromRgba(belt->scaleColour)), white(Qt::white);
            gr.drawTextAt(c.first, 70, 15, &belt->fontSmall, &scale);
            gr.drawTextAt(c.second, 470, 15, &belt->fontSmall, &scale);
            gr.drawImageRect(&belt->timeBoxImage, QRectF(2, 93, 120, 25));
            gr.drawTextCentered(c.clock, QRectF(2, 93, 120, 25), &belt->fontLarge, &white);
        }
        // Below the ticks and away from the cursor, and the time box.
        int differing = 0, ink = 0;
        for (const QRect area : { QRect(60, 16, 120, 20), QRect(460, 16, 60, 20), QRect(2, 93, 120, 25) })
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb ours = bitmap.pixel(x, y), theirs = plain.pixel(x, y);
                    ink += theirs != plain.pixel(area.topLeft());
                    differing += !near(ours, theirs, 64) || std::abs(qAlpha(ours) - qAlpha(theirs)) > 64;
                }
        EXPECT_GT(ink, 100) << c.playMs;
        EXPECT_LE(differing, 4) << c.playMs;
    }
}

TEST_F(ExportVideoEditTimebeltTest, ABeltWithoutLengthPaintsOnlyItsBackdrop)
{
    makeSession({ timedRect(kClipStart, { 0, 500 }) }, 0, false);
    ASSERT_TRUE(open() || (belt && belt->width() > 0));
    selectRow(0);
    const int passes = belt->passesDone();
    belt->onMouseWheel(0, 120, QPoint(5, 5));
    belt->onMouseMove(QPoint(200, 20));
    belt->onLButtonDown(QPoint(200, 20));
    belt->onMouseMove(QPoint(300, 20));
    belt->onLButtonUp(QPoint(300, 20));
    ASSERT_TRUE(zyntest::pumpUntil([&] { return belt->passesDone() > passes; }));
    EXPECT_EQ(belt->pixelsPerSecond, 0.0f);
    const QImage bitmap = belt->bitmapCopy();
    ASSERT_FALSE(bitmap.isNull());
    // No cursor, no bar: every pixel of the middle column is the backdrop's.
    const QRgb backdrop = bitmap.pixel(2, 2);
    for (int y = 0; y < bitmap.height(); y += 3)
        EXPECT_TRUE(near(bitmap.pixel(bitmap.width() / 2, y), backdrop, 2)) << y;
}

// --- Session files written by hand: what the belt's edits leave in them ---

namespace
{

const std::string kHeader = "CH_NO = 2\nTIME0 = 2024/03/30 14:05:00\nTIME1 = 2024/03/30 14:05:10\n";
const std::string kOval = "SHAPE = TYPE=OVAL : BOUND=(0.600000,0.100000,0.200000,0.200000) : ROTATE=0.000000 : "
                          "FILL=(COLOR,#80FFFFFF) : STROKE=(LINE,2.000000,#FFFFFFFF)\n";
const std::string kText = "SHAPE = TYPE=TEXT : BOUND=(0.500000,0.600000,0.400000,0.200000) : ROTATE=0.000000 : "
                          "FILL=(COLOR,#80202020) : STROKE=(NONE,0.000000,#FFFFFFFF) : "
                          "ROUND=(0.000000,0.000000,0.000000,0.000000)\\\n"
                          "\tTEXT = Cam {HHMMSS}\\\n"
                          "\tFONT_FAMILY = DejaVu Sans\\\n"
                          "\tFONT_SIZE = 24.00\\\n"
                          "\tFONT_FILL_COLOR = #FFFFFF00\\\n"
                          "\tFONT_OUTLINE_THICKNESS = 2.50\\\n"
                          "\tFONT_OUTLINE_COLOR = #C0000000\\\n"
                          "\tTEXT_ALIGN_HOR = CENTER\\\n"
                          "\tTEXT_ALIGN_VER = BOTTOM\n";
const std::string kRectHead = "SHAPE = TYPE=RECT : BOUND=(%s) : ROTATE=0.000000 : FILL=(COLOR,#80FF0000) : "
                              "STROKE=(LINE,2.000000,#FF00FF00) : ROUND=(0.000000,0.000000,0.000000,0.000000)";

std::string rectRecord(const std::string& bound, const std::string& timedLines = "")
{
    std::string head = kRectHead;
    head.replace(head.find("%s"), 2, bound);
    return head + timedLines + "\n";
}

const std::string kZeroBound = "0.000000,0.000000,0.000000,0.000000";
const std::string kTimedLines = "\\\n\tTIMED_POSITION=(3,1711803902,0.5,0.3)"
                                "\\\n\tTP=(100,0.100000,0.200000,0.300000,0.200000)"
                                "\\\n\tTP=(1100,0.300000,=,=,=)"
                                "\\\n\tTP=(2100,0.500000,=,=,=)";

} // namespace

class ExportVideoEditSessionFileTest : public ExportVideoEditTimebeltMenuTest
{
public:
    // Writes the session file, opens it in the editor, acts, closes; the file's bytes after.
    std::string editFile(const std::string& records, const std::function<void()>& act)
    {
        const auto path = videoFolder() / "20240330-140500-00.ini";
        writeBytes(path, utf16File(kHeader + records));
        session = ExportVideoCenter::instance().openSession(L"20240330-140500-00");
        if (!session)
            return "not opened";
        session->load(true);
        for (int ms = kFirstMarkMs; ms < 10000; ms += kMarkPitchMs)
            session->timeMarks.push_back({ 0, std::uint32_t(ms) });
        session->recordingSpans.push_back({ kClipStart, kClipStart + 10 });
        if (!open())
            return "editor not opened";
        act();
        editor.reset();
        return readBytes(path);
    }
};

TEST_F(ExportVideoEditSessionFileTest, BeltEditsLeaveTheirGoldenFiles)
{
    struct Case {
        const char* name;
        std::string records;
        std::function<void(ExportVideoEditSessionFileTest&)> act;
        std::string golden;
    };
    const std::string timedRect = rectRecord(kZeroBound, kTimedLines);
    const std::string staticRect = rectRecord("0.100000,0.200000,0.300000,0.200000");
    const std::string laterRect = rectRecord(kZeroBound,
        "\\\n\tTIMED_POSITION=(2,1711803905,0.0,0.0)"
        "\\\n\tTP=(0,0.700000,0.200000,0.300000,0.200000)"
        "\\\n\tTP=(1000,=,=,=,=)");
    const Case cases[] = {
        { "unedited", kOval + timedRect + kText, [](ExportVideoEditSessionFileTest&) {}, kOval + timedRect + kText },
        { "normalised", kOval + timedRect + kText,
            [](ExportVideoEditSessionFileTest& t) {
                t.selectRow(1);
                t.pressAndDrag(ExportVideoEditTimebelt::kHandleKeyframe, -22);
                t.belt->onLButtonUp(t.lastPress + QPoint(-22, 0));
            },
            kOval
                + rectRecord(kZeroBound,
                    "\\\n\tTIMED_POSITION=(3,1711803901,0.5,0.3)"
                    "\\\n\tTP=(700,0.100000,0.200000,0.300000,0.200000)"
                    "\\\n\tTP=(2100,0.300000,=,=,=)"
                    "\\\n\tTP=(3100,0.500000,=,=,=)")
                + kText },
        { "time info removed", kOval + timedRect + kText,
            [](ExportVideoEditSessionFileTest& t) {
                t.selectRow(1);
                t.openMenu({ { L"REMOVE", [](UIPopoverDataInputDialog* form) { press(form, L"REMOVE"); } } });
            },
            kOval + staticRect + kText },
        { "merged", kOval + timedRect + laterRect + kText,
            [](ExportVideoEditSessionFileTest& t) {
                auto boxes = std::make_shared<Boxes>();
                setMessageBoxSink(boxes);
                // Rows run topmost first: the timed rectangle is row 2, the later one row 1.
                t.editor->shapeList->clickRow(2, QPoint(20, 10), false);
                t.editor->shapeList->clickRow(1, QPoint(20, 10), true);
                t.editor->shapeList->onPanelButtonClicked(*t.editor->shapeList->panel.findItem("MERGE"));
                setMessageBoxSink(nullptr);
            },
            kOval
                + rectRecord(kZeroBound,
                    "\\\n\tTIMED_POSITION=(5,1711803902,0.5,0.3)"
                    "\\\n\tTP=(100,0.100000,0.200000,0.300000,0.200000)"
                    "\\\n\tTP=(1100,0.300000,=,=,=)"
                    "\\\n\tTP=(2100,0.500000,=,=,=)"
                    "\\\n\tTP=(3000,0.700000,=,=,=)"
                    "\\\n\tTP=(4000,=,=,=,=)")
                + kText },
        { "converted", kOval + staticRect + kText,
            [](ExportVideoEditSessionFileTest& t) {
                t.editor->selectShape(t.session->shapes[1]);
                t.belt->currentMark = (5020 - kFirstMarkMs) / kMarkPitchMs;
                t.belt->commitCurrentMark();
                t.openMenu({ { L"CHANGE", [](UIPopoverDataInputDialog* form) { press(form, L"CHANGE"); } },
                    { L"DURATION", [](UIPopoverDataInputDialog* form) { press(form, L"@CONFIRM"); } } });
            },
            kOval
                + rectRecord(kZeroBound,
                    "\\\n\tTIMED_POSITION=(2,1711803905,0.0,0.0)"
                    "\\\n\tTP=(20,0.100000,0.200000,0.300000,0.200000)"
                    "\\\n\tTP=(2020,=,=,=,=)")
                + kText },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = editFile(c.records, [&] { c.act(*this); });
        const std::string expected = utf16File(kHeader + c.golden);
        EXPECT_EQ(written, expected) << c.name;
    }
}
