// The shape list over a video session with an owner that really changes the session: reversed
// rows, selection and deletion, Ctrl selections, merging (orders, refusals) and reordering.
#include "videoedit/ExportVideoEditShapeList.h"

#include "../export/ExportTestSupport.h"
#include "core/CFMessageBox.h"
#include "platform/CriticalSection.h"
#include "export/ExportSession.h"
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeDrawerPolygon.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"
#include "ui/TableTestSupport.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace
{

// Start of the ten-second session in seconds, and the base time that the keyframe offsets of timed
// shapes count from.
constexpr std::int64_t kStart = 1709636400;

// Carries out on the session what the list asks for and logs each call as text, so a test can
// compare both the resulting shapes and the order of the calls.
class Owner : public ExportVideoEditShapeListDelegate
{
public:
    void onShapeSelected(int index) override { calls.push_back("select " + std::to_string(index)); }
    void onShapesChanged() override { calls.push_back("several"); }
    void onShapeDeleted(int index) override
    {
        calls.push_back("delete " + std::to_string(index));
        session->shapes.erase(session->shapes.begin() + index);
    }
    void onShapeMoved(int from, int to) override
    {
        calls.push_back("move " + std::to_string(from) + ">" + std::to_string(to));
        // The shared pointer is copied first so the shape outlives the erase. The target counts in
        // the list after the removal: moving 2 to 0 in a, b, c leaves a, b and then gives c, a, b.
        auto shape = session->shapes[from];
        session->shapes.erase(session->shapes.begin() + from);
        session->shapes.insert(session->shapes.begin() + to, shape);
    }
    // Has to be the same session the list shows. A test that switches sessions must replace it
    // here too, or the two would work on different shapes.
    std::shared_ptr<ExportBaseSession> session;
    std::vector<std::string> calls;
};

// Takes the place of the message box: keeps each text shown and hands out the queued answers in
// order.
class Answers : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t) override
    {
        texts.push_back(text);
        // With no answer queued the box counts as cancelled, so a question a test did not expect
        // cannot confirm anything.
        if (answers.empty())
            return kMessageBoxIdCancel;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<int> answers;
    std::vector<std::wstring> texts;
};

// A shape existing from..to seconds into the clip (static when from < 0).
std::shared_ptr<UIShapeDrawer> timedShape(int type, double from, double to)
{
    // The shape gets exactly two keyframes, at the two ends of its span, which makes merged counts
    // easy to foresee: two shapes give four, three give six.
    auto shape = UIShapeDrawer::createOfType(type);
    shape->setBounds(0.1f, 0.1f, 0.3f, 0.3f);
    // A static shape is returned before any keyframe is set, so the second time has no effect for
    // it.
    if (from < 0)
        return shape;
    shape->timed = true;
    shape->baseTime = kStart;
    // Keyframe offsets are milliseconds from the base time: 3 and 5 seconds become 3000 and 5000.
    const std::int32_t a = std::int32_t(from * 1000), b = std::int32_t(to * 1000);
    // A polygon keeps its keyframes in a vector of its own, each with a full set of corners. Both
    // get the same corners, as the tests need its span and not a movement.
    if (auto* polygon = dynamic_cast<UIShapeDrawerPolygon*>(shape.get())) {
        polygon->vertices = { { 0.1f, 0.1f }, { 0.3f, 0.1f }, { 0.2f, 0.3f } };
        polygon->polygonKeyframes = { { a, polygon->vertices }, { b, polygon->vertices } };
    } else {
        shape->keyframes = { { a, 0.1f, 0.1f, 0.3f, 0.3f }, { b, 0.2f, 0.2f, 0.3f, 0.3f } };
    }
    return shape;
}

} // namespace

class ShapeList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        exporttest::loadTheme(1.0f);
        // Ten seconds long, so a shape from 5 to 10 fills the second half of its bar.
        session = std::make_shared<ExportVideoSession>(-1, -1, 0, kStart, kStart + 10);
        owner.session = session;
        answers = std::make_shared<Answers>();
        // Installed before the list exists, so any message it shows goes to the queued answers
        // instead of a modal box.
        setMessageBoxSink(answers);
        list = std::make_shared<ExportVideoEditShapeList>();
        list->setDelegate(&owner);
        host = std::make_unique<zyntest::WidgetHost>(240, 320);
        // The list sits at (10, 10) in the host. Tests that read pixels from a picture of the host
        // add that offset.
        host->place(list, 10, 10, 220, 300);
        ASSERT_TRUE(host->Create());
        host->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The list and its host go before the sink is taken away.
        list.reset();
        host.reset();
        setMessageBoxSink(nullptr);
    }
    void use(std::vector<std::shared_ptr<UIShapeDrawer>> shapes)
    {
        // The shapes are replaced directly in the session, and setSession then shows them to the
        // list. The log is cleared last, so a test sees just the calls its own steps cause.
        session->shapes = std::move(shapes);
        list->setSession(session);
        owner.calls.clear();
    }
    QPoint trashPoint() const
    {
        // The centre of the delete icon as the cell layout computed it, so the point stays right
        // when the layout moves the icon.
        const UIRect& e = list->cellElements[ExportVideoEditShapeList::kDeleteElement].computed;
        return QPoint((e.left + e.right) / 2, (e.top + e.bottom) / 2);
    }
    // Rows run opposite to the shapes, so the index is turned round: of three shapes, shape 0 is
    // row 2. The count is read at each call and stays right after deletions.
    void ctrlClickShape(int index) { list->clickRow(int(session->shapes.size()) - 1 - index, QPoint(20, 10), true); }

    std::shared_ptr<ExportBaseSession> session;
    Owner owner;
    std::shared_ptr<Answers> answers;
    std::unique_ptr<zyntest::WidgetHost> host;
    std::shared_ptr<ExportVideoEditShapeList> list;
};

TEST_F(ShapeList, RowsRunReversedAndDeletionNamesTheShapeIndex)
{
    const auto a = timedShape(UIShapeDrawer::kTypeRect, -1, 0);
    const auto b = timedShape(UIShapeDrawer::kTypeOval, -1, 0);
    const auto c = timedShape(UIShapeDrawer::kTypeArrow, -1, 0);
    use({ a, b, c });
    EXPECT_EQ(list->itemCount, 3);
    // A real click on the first row selects the last shape of the list.
    const QRectF first = list->cellRect(0);
    // The mouse is moved over the row before the click, as a real pointer would be.
    zyntest::mouseMove(list.get(), first.center().toPoint());
    zyntest::mouseClick(list.get(), first.center().toPoint());
    QApplication::processEvents();
    EXPECT_EQ(list->selectedIndex(), 2);
    // The icon place of a row that is not selected only selects it.
    list->clickRow(1, trashPoint(), false);
    EXPECT_EQ(owner.calls, (std::vector<std::string> { "select 2", "select 1" }));
    EXPECT_TRUE(answers->texts.empty());
    // Declined: nothing changes.
    list->clickRow(1, trashPoint(), false);
    EXPECT_EQ(answers->texts, (std::vector<std::wstring> { L"Really Delete?" }));
    EXPECT_EQ(session->shapes.size(), 3u);
    // Confirmed: the shape index goes to the owner, the selection stays within the list.
    answers->answers = { kMessageBoxIdOk };
    list->clickRow(1, trashPoint(), false);
    EXPECT_EQ(session->shapes, (std::vector<std::shared_ptr<UIShapeDrawer>> { a, c }));
    EXPECT_EQ(list->itemCount, 2);
    // Index 1 is still valid among the two shapes left and now names c. The deletion is reported
    // before the new selection, so the owner's list has already shrunk when it hears the index.
    EXPECT_EQ(owner.calls.back(), "select 1");
    EXPECT_EQ(owner.calls[owner.calls.size() - 2], "delete 1");
}

TEST_F(ShapeList, CtrlClicksGrowAndShrinkTheSelection)
{
    // The spans do not matter for selecting; the shapes are timed as merging needs them.
    use({ timedShape(UIShapeDrawer::kTypeRect, 0, 1), timedShape(UIShapeDrawer::kTypeRect, 2, 3),
        timedShape(UIShapeDrawer::kTypeRect, 4, 5) });
    struct Step {
        int shape;
        std::set<int> selection;
        int selected;
        bool panel;
        const char* call;
    };
    // The set holds a Ctrl selection of two or more shapes, while the plain index is kept beside
    // it. After shape 0 leaves the group the set is {1, 2} and the index still 0. When shape 2
    // leaves as well, shape 1 alone is left: the set empties, the index becomes 1 and the panel
    // closes.
    const Step steps[] = {
        { 0, {}, 0, false, "select 0" }, // nothing selected yet: a plain selection
        { 0, {}, 0, false, nullptr }, // the selected one again: nothing
        { 1, { 0, 1 }, 0, true, "several" },
        { 2, { 0, 1, 2 }, 0, true, "several" },
        { 0, { 1, 2 }, 0, true, "several" },
        { 2, {}, 1, false, "select 1" }, // one left: it is the selection
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shape);
        owner.calls.clear();
        ctrlClickShape(step.shape);
        EXPECT_EQ(list->selectedShapes(), step.selection);
        EXPECT_EQ(list->selectedIndex(), step.selected);
        EXPECT_EQ(list->panel.visible, step.panel);
        // A null call means that the owner must hear nothing at all.
        EXPECT_EQ(owner.calls, step.call ? std::vector<std::string> { step.call } : std::vector<std::string> {});
    }
    // A plain click ends a Ctrl selection.
    ctrlClickShape(2);
    // The steps ended with shape 1 selected, so this Ctrl click makes the pair {1, 2} and opens
    // the panel.
    ASSERT_TRUE(list->panel.visible);
    list->clickRow(0, QPoint(20, 10), false);
    EXPECT_TRUE(list->selectedShapes().empty());
    EXPECT_FALSE(list->panel.visible);

    // In an image session Ctrl changes nothing.
    session = std::make_shared<ExportImageSession>(-1, -1, 0, kStart, 0);
    // The owner follows to the new session, for use() fills the fixture's session and the owner
    // would otherwise change the old one.
    owner.session = session;
    use({ timedShape(UIShapeDrawer::kTypeRect, -1, 0), timedShape(UIShapeDrawer::kTypeRect, -1, 0) });
    list->clickRow(0, QPoint(20, 10), true);
    list->clickRow(1, QPoint(20, 10), true);
    EXPECT_TRUE(list->selectedShapes().empty());
    // Each Ctrl click acted as a plain one: row 0 of two is shape 1, row 1 is shape 0.
    EXPECT_EQ(owner.calls, (std::vector<std::string> { "select 1", "select 0" }));
}

TEST_F(ShapeList, MergeJoinsKeyframesWhicheverOrderWasClicked)
{
    for (const bool laterFirst : { false, true }) {
        SCOPED_TRACE(laterFirst);
        const auto early = timedShape(UIShapeDrawer::kTypeRect, 0, 2);
        const auto late = timedShape(UIShapeDrawer::kTypeRect, 3, 5);
        // From a base one second later, the offsets 2000 and 4000 stand for 3 and 5 seconds into
        // the clip. Copied over unchanged they would land at 2 and 4, the first on the end of the
        // earlier shape.
        late->baseTime = kStart + 1; // its offsets re-based on the merged shape's base time
        late->keyframes = { { 2000, 0.5f, 0.5f, 0.2f, 0.2f }, { 4000, 0.6f, 0.6f, 0.2f, 0.2f } };
        use({ late, early });
        // Late is shape 0 and early shape 1. The first entry is clicked plainly, the second with
        // Ctrl.
        const int clicks[2] = { laterFirst ? 0 : 1, laterFirst ? 1 : 0 };
        list->clickRow(1 - clicks[0], QPoint(20, 10), false);
        ctrlClickShape(clicks[1]);
        answers->answers = { kMessageBoxIdOk };
        list->onPanelButtonClicked(*list->panel.findItem("MERGE"));
        ASSERT_EQ(session->shapes.size(), 1u);
        // The shape that starts earlier takes the keyframes of the other and survives, although it
        // stood second in the list and whichever was clicked first.
        EXPECT_EQ(session->shapes[0], early);
        std::vector<std::int32_t> offsets;
        for (const ShapeKeyframe& k : early->keyframes)
            offsets.push_back(k.offsetMs);
        // The later shape's two offsets went up by the one second between the base times.
        EXPECT_EQ(offsets, (std::vector<std::int32_t> { 0, 2000, 3000, 5000 }));
        // The survivor was shape 1 and moved to index 0 when the other was deleted, so the
        // selection had to move along.
        EXPECT_EQ(list->selectedIndex(), 0);
        EXPECT_FALSE(list->panel.visible);
        EXPECT_EQ(answers->texts.back(), L"Merge the selected shapes into one?");
        EXPECT_EQ(owner.calls.back(), "select 0");
    }
}

// The canvas's draw pass reads the shapes' keyframes on its render thread under the shapes lock:
// a merge waits for a pass under way before it changes them.
TEST_F(ShapeList, MergeWaitsForTheCanvasDrawPass)
{
    platform::CriticalSection shapesLock;
    list->setShapesLock(&shapesLock);
    const auto early = timedShape(UIShapeDrawer::kTypeRect, 0, 2);
    const auto late = timedShape(UIShapeDrawer::kTypeRect, 3, 5);
    use({ late, early });
    // Row 0 is shape 1, the early one; the Ctrl click adds the late one.
    list->clickRow(0, QPoint(20, 10), false);
    ctrlClickShape(0);
    answers->answers = { kMessageBoxIdOk };
    // The first flag says that the thread has the lock, the second that the merge call has
    // returned.
    std::atomic<bool> held { false }, merged { false };
    std::int64_t keyframesInPass = -1;
    // Stands in for the canvas's draw pass over the shape to be merged into.
    std::thread drawPass([&] {
        platform::ScopedLock lock(shapesLock);
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // A merge that waits cannot set the flag while the lock is held, so the time limit is what
        // ends the pass. A merge that ignored the lock would set it early, and the count read next
        // would be 4 instead of 2.
        while (!merged && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        keyframesInPass = early->keyframeCount();
    });
    // Without this wait the merge could take the lock before the thread does, and nothing would be
    // tested.
    while (!held)
        std::this_thread::yield();
    list->onPanelButtonClicked(*list->panel.findItem("MERGE"));
    merged = true;
    // The count is a plain integer written by the thread; the join is what makes reading it here
    // well defined.
    drawPass.join();
    EXPECT_EQ(keyframesInPass, 2);
    ASSERT_EQ(session->shapes.size(), 1u);
    EXPECT_EQ(session->shapes[0], early);
    // Two keyframes of its own and two taken over once the pass had let go.
    EXPECT_EQ(early->keyframeCount(), 4);
}

TEST_F(ShapeList, MergeOfThreeDeletesTheLatestFirst)
{
    // Shape 1 starts first, so the merge goes into it; in time order shape 2 follows, then shape
    // 0.
    use({ timedShape(UIShapeDrawer::kTypeRect, 6, 7), timedShape(UIShapeDrawer::kTypeRect, 0, 1),
        timedShape(UIShapeDrawer::kTypeRect, 3, 4) });
    list->clickRow(0, QPoint(20, 10), false); // shape 2
    ctrlClickShape(0);
    ctrlClickShape(1);
    // Drops the calls of the selecting clicks, so the comparison below sees the merge alone.
    owner.calls.clear();
    answers->answers = { kMessageBoxIdOk };
    list->onPanelButtonClicked(*list->panel.findItem("MERGE"));
    // Shape 0, the latest in time, goes first. The one that was shape 2 has then slid to index 1,
    // which is why the second deletion names 1. The survivor ends at 0.
    EXPECT_EQ(owner.calls, (std::vector<std::string> { "delete 0", "delete 1", "select 0" }));
    ASSERT_EQ(session->shapes.size(), 1u);
    EXPECT_EQ(session->shapes[0]->keyframeCount(), 6);
}

TEST_F(ShapeList, MergeRefusalsChangeNoShape)
{
    using D = UIShapeDrawer;
    // A null reason stands for a refusal whose message has no second line.
    struct Case {
        const char* name;
        std::shared_ptr<UIShapeDrawer> first, second;
        const wchar_t* reason;
    };
    auto polygonOf = [](int corners, double from, double to) {
        auto shape = timedShape(D::kTypePoly, from, to);
        auto& polygon = static_cast<UIShapeDrawerPolygon&>(*shape);
        // The keyframes get the same corners as the shape itself, so the corner count agrees
        // throughout one polygon and differs between the two.
        polygon.vertices.resize(corners);
        for (auto& k : polygon.polygonKeyframes)
            k.vertices = polygon.vertices;
        return shape;
    };
    // Offsets that do not fit once re-based onto the earlier shape.
    auto farLate = timedShape(D::kTypeRect, 3, 4);
    // Three million seconds are 3,000,000,000 milliseconds, above the 2,147,483,647 that a 32-bit
    // offset can hold.
    farLate->baseTime = kStart + 3'000'000;
    // Spans that share an end point count as overlapping: 0..2 and 2..4 are refused. The rectangle
    // and the static ellipse break two rules at once, and the expected text fixes that the
    // difference in kind is reported before the missing movement.
    const Case cases[] = {
        { "touching spans", timedShape(D::kTypeRect, 0, 2), timedShape(D::kTypeRect, 2, 4),
            L"The shapes overlap in time." },
        { "rectangle and static ellipse", timedShape(D::kTypeRect, 0, 2), timedShape(D::kTypeOval, -1, 0),
            L"The shapes are of different kinds." },
        { "static and timed", timedShape(D::kTypeRect, -1, 0), timedShape(D::kTypeRect, 3, 4),
            L"Only moving shapes can be merged." },
        { "4 and 5 corners", polygonOf(4, 0, 1), polygonOf(5, 2, 3), L"The polygons have different numbers of corners." },
        { "offsets out of range", timedShape(D::kTypeRect, 0, 1), farLate, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because a merge works on the keyframes in place and the shape is compared with
        // itself afterwards.
        const std::vector<ShapeKeyframe> before = c.first->keyframes;
        use({ c.first, c.second });
        // Row 1 of two is shape 0, so both shapes end up in the Ctrl selection.
        list->clickRow(1, QPoint(20, 10), false);
        ctrlClickShape(1);
        answers->texts.clear();
        // Enough answers for a question and for the refusal shown after it.
        answers->answers = { kMessageBoxIdOk, kMessageBoxIdOk };
        list->onPanelButtonClicked(*list->panel.findItem("MERGE"));
        EXPECT_EQ(session->shapes.size(), 2u);
        EXPECT_EQ(c.first->keyframes, before);
        ASSERT_FALSE(answers->texts.empty());
        const std::wstring expected
            = c.reason ? std::wstring(L"The shapes could not be merged.\n") + c.reason : L"The shapes could not be merged.";
        EXPECT_EQ(answers->texts.back(), expected);
        // A refused merge ends the Ctrl selection just as a successful one does.
        EXPECT_TRUE(list->selectedShapes().empty());
        EXPECT_FALSE(list->panel.visible);
    }
}

TEST_F(ShapeList, ReorderKeepsTheSelectedShape)
{
    const auto a = timedShape(UIShapeDrawer::kTypeRect, -1, 0);
    const auto b = timedShape(UIShapeDrawer::kTypeOval, -1, 0);
    const auto c = timedShape(UIShapeDrawer::kTypeArrow, -1, 0);
    use({ a, b, c });
    list->clickRow(1, QPoint(20, 10), false); // b, index 1
    owner.calls.clear();
    list->moveItem(0, 2); // the top row (c, index 2) to the bottom (index 0)
    EXPECT_EQ(session->shapes, (std::vector<std::shared_ptr<UIShapeDrawer>> { c, a, b }));
    // The selection follows the shape and not the index: b slid from 1 to 2 when c was put in
    // front of it.
    EXPECT_EQ(list->selectedIndex(), 2);
    EXPECT_EQ(session->shapes[list->selectedIndex()], b);
    // The owner hears of the move first, so the index of the selection that follows already fits
    // the new order.
    EXPECT_EQ(owner.calls, (std::vector<std::string> { "move 2>0", "select 2" }));
}

// A timed shape absent at the current time is drawn dimmed; its bar still shows its span.
TEST_F(ShapeList, AbsentShapeIsDimmed)
{
    // The session starts at kStart, five seconds before this shape appears.
    use({ timedShape(UIShapeDrawer::kTypeRect, 5, 10) });
    auto borderAt = [&] {
        const QImage picture = zyntest::renderToPng(host.get(), "videoedit-shape-list");
        // Two pixels inside the cell's left edge. The first 10 on each axis is the list's place in
        // the host. Each call renders anew, so the same helper serves before and after the change
        // of time.
        return picture.pixelColor(10 + 2, int(list->cellRect(0).top()) + 10 + 10);
    };
    const QColor lit = QColor::fromRgba(RES->color("SUBDLG_TABLE_CELL_TEXT"));
    const QColor dim = QColor::fromRgba(RES->color("SUBDLG_TABLE_CELL_TEXT_DIM"));
    // The two theme colours must differ by more than the tolerance used below, or both checks
    // could pass for the same pixel.
    ASSERT_FALSE(zyntest::near(lit, dim, 30));
    EXPECT_TRUE(zyntest::near(borderAt(), dim, 30)) << borderAt().name().toStdString();
    // Six seconds in lies within the span 5..10.
    list->setCurrentTime(kStart + 6, 0);
    QApplication::processEvents();
    EXPECT_TRUE(zyntest::near(borderAt(), lit, 30)) << borderAt().name().toStdString();
    // The bar: its second half (5..10 s of 10 s) lit.
    const QImage picture = zyntest::renderToPng(host.get(), "videoedit-shape-list");
    const int barY = int(list->cellRect(0).top()) + 10 + 29; // the middle of the 2-pixel bar
    // The lit part follows the span and not the current time: the left part of the bar stays dim
    // although the shape is now present.
    EXPECT_TRUE(zyntest::near(picture.pixelColor(10 + 2 + 36, barY), lit, 30));
    EXPECT_TRUE(zyntest::near(picture.pixelColor(10 + 2 + 12, barY), dim, 30));
}

// The third shape's keyframes cannot be re-based: the second's, appended already, are taken back.
TEST_F(ShapeList, RefusedAppendAfterAnotherTakesItBack)
{
    const auto first = timedShape(UIShapeDrawer::kTypeRect, 0, 1);
    const auto farLate = timedShape(UIShapeDrawer::kTypeRect, 3, 4);
    // Its offsets overflow when counted from the first shape's base time, while those of the
    // second shape fit. The failure therefore comes after one append has already succeeded.
    farLate->baseTime = kStart + 3'000'000;
    use({ first, timedShape(UIShapeDrawer::kTypeRect, 2, 3), farLate });
    const std::vector<ShapeKeyframe> before = first->keyframes;
    // Row 2 of three is the first shape; the Ctrl clicks add the other two.
    list->clickRow(2, QPoint(20, 10), false);
    ctrlClickShape(1);
    ctrlClickShape(2);
    answers->answers = { kMessageBoxIdOk, kMessageBoxIdOk };
    list->onPanelButtonClicked(*list->panel.findItem("MERGE"));
    EXPECT_EQ(session->shapes.size(), 3u);
    // Back to its own two keyframes, not the four it had after the first append.
    EXPECT_EQ(first->keyframes, before);
    EXPECT_EQ(answers->texts.back(), L"The shapes could not be merged.");
}
