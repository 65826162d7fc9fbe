/*
 * Paints a session's shapes as thumbnail rows and turns clicks, drags and the merge button into
 * calls on a delegate. Rows run against the order of the session's vector, so row numbers pass
 * through shapeIndexOfRow before they touch a shape. The selection has two forms: m_selectedIndex
 * counts while m_selectedShapes is empty, and otherwise the set does. Deleting and moving are left
 * to the delegate, which has to change the session before it returns, because the code then reads
 * the new count and reloads the rows. A merge goes from mergeSelection through checkMerge, which
 * orders and tests the shapes, to mergeShapes, which joins their keyframes.
 */
#include "videoedit/ExportVideoEditShapeList.h"

#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"
#include "export/ExportSession.h"
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeDrawerPolygon.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QApplication>
#include <QBrush>
#include <QPen>

#include <algorithm>
#include <mutex>

namespace
{

// Yields null for a missing session as well as for another kind, so callers need one test. The
// pointer does not own the session and is good only while the shared pointer is held.
ExportVideoSession* videoSession(const std::shared_ptr<ExportBaseSession>& session)
{
    return session && session->kind == ExportBaseSession::kKindVideo ? static_cast<ExportVideoSession*>(session.get())
                                                                      : nullptr;
}

} // namespace

ExportVideoEditShapeList::ExportVideoEditShapeList()
{
    const float s = RES->scale();
    columnCount = 1;
    cellHeight = cellBitmapHeight = static_cast<int>(30 * s);
    rowGap = 0;
    rowHeight = cellHeight;
    cornerRadius = 0;
    dragEnabled = true;
    elementEnabled[kDeleteElement] = true;
    firstElement = lastElement = kDeleteElement;
    elementHitTest = true;
    // Half of the height 25 is 12.5, which centres the delete icon vertically. The same rectangle
    // serves for painting the icon and for the hit test in clickRow.
    cellElements[kDeleteElement].set(UIConstraint(1.0, -30 * s), UIConstraint(0.5, -12.5 * s),
        UIConstraint::fixed(25 * s), UIConstraint::fixed(25 * s));
    panel.kind = UIWidgetTableButtonPanel::kGrid;
    panel.columns = 1;
    panel.rows = 1;
    panel.addItem("MERGE", CFLanguage::instance().textByKey("VE_Merge"), "");
    // The merge button appears when a Ctrl-click makes a selection of two, and goes when the
    // selection falls back to a single shape.
    panel.visible = false;
}

ExportVideoEditShapeList::~ExportVideoEditShapeList()
{
    m_session.reset();
    m_selectedShapes.clear();
}

void ExportVideoEditShapeList::afterCreate()
{
    UIWidgetTableStyleSubDlg::afterCreate();
    currentPen = RES->penByName("SUBDLG_TABLE_CELL_TEXT", 1.0f);
    otherPen = RES->penByName("SUBDLG_TABLE_CELL_TEXT_DIM", 1.0f);
}

int ExportVideoEditShapeList::shapeCount() const
{
    return m_session ? static_cast<int>(m_session->shapes.size()) : 0;
}

int ExportVideoEditShapeList::indexOf(const std::shared_ptr<UIShapeDrawer>& shape) const
{
    if (!shape || !m_session)
        return -1;
    const auto& shapes = m_session->shapes;
    const auto found = std::find(shapes.begin(), shapes.end(), shape);
    return found != shapes.end() ? static_cast<int>(found - shapes.begin()) : -1;
}

bool ExportVideoEditShapeList::isVideo() const
{
    return videoSession(m_session) != nullptr;
}

// Run after a change of shapes, selection or time. All rows are redrawn because each thumbnail
// shows all shapes, so one altered shape makes every row out of date. The count is read afresh,
// before the layout that depends on it.
void ExportVideoEditShapeList::reloadRows()
{
    itemCount = shapeCount();
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
    panel.layoutDirty = true;
    update();
}

void ExportVideoEditShapeList::setSession(std::shared_ptr<ExportBaseSession> session)
{
    m_session = std::move(session);
    if (const ExportVideoSession* video = videoSession(m_session)) {
        // Puts the current time at the clip's start, so presence is judged sensibly before the
        // first setCurrentTime.
        m_currentSeconds = video->startTime;
        m_currentMilliseconds = 0;
    }
    reloadRows();
}

// A new time can make any timed shape present or absent, hence the full reload. Other sessions
// have no time line and ignore the call.
void ExportVideoEditShapeList::setCurrentTime(std::int64_t seconds, std::uint16_t milliseconds)
{
    if (!isVideo())
        return;
    m_currentSeconds = seconds;
    m_currentMilliseconds = milliseconds;
    reloadRows();
}

// Replaces a multiple selection by one shape; null or a shape not in the session selects nothing
// (-1). The delegate is not called, so the owner can use this without being told its own choice.
void ExportVideoEditShapeList::setSelectedShape(const std::shared_ptr<UIShapeDrawer>& shape)
{
    m_selectedShapes.clear();
    m_selectedIndex = indexOf(shape);
    reloadRows();
}

// Joins a base in whole seconds with keyframe times in milliseconds. With a clip starting at 1000,
// a base of 1005 and a first keyframe at 2500 ms the result is 2.5 + 5 = 7.5. A shape that begins
// before the clip gives a negative number.
double ExportVideoEditShapeList::shapeStart(const UIShapeDrawer& shape) const
{
    const ExportVideoSession* video = videoSession(m_session);
    if (!shape.timed || !video || shape.keyframeCount() == 0)
        return 0.0;
    return shape.firstKeyframeTime() / 1000.0 + (static_cast<double>(shape.baseTime) - static_cast<double>(video->startTime));
}

// ---- painting

void ExportVideoEditShapeList::renderItem(Row& row)
{
    if (row.bitmap.isNull() || !m_session)
        return;
    const int index = shapeIndexOfRow(row.index);
    if (index < 0 || index >= shapeCount())
        return;
    // Stays empty when no lock was set, and otherwise holds it until the function returns. It has
    // to span the whole painting, because the loop below reads all shapes and not just this row's.
    std::unique_lock<platform::CriticalSection> guard;
    if (m_shapesLock)
        guard = std::unique_lock<platform::CriticalSection>(*m_shapesLock);
    const float s = RES->scale();
    const float w = static_cast<float>(row.bitmap.width());
    const float h = static_cast<float>(row.bitmap.height());
    UIGr gr(&row.bitmap);
    // While several shapes are selected, m_selectedIndex still holds an older value, so it is
    // consulted only when the set is empty.
    const bool selected
        = m_selectedShapes.empty() ? index == m_selectedIndex : m_selectedShapes.count(index) > 0;
    gr.fillRect(RES->brush(selected ? "SUBDLG_TABLE_CELL_BG_SELECTED" : "SUBDLG_TABLE_CELL_BG"),
        QRectF(-0.5, -0.5, w + 1, h + 1));

    const UIShapeDrawer& own = *m_session->shapes[index];
    bool present = true;
    const ExportVideoSession* video = videoSession(m_session);
    if (video && own.timed && own.keyframeCount() > 0) {
        // Where in the clip the shape exists; a clip of no length shows the backdrop only.
        const double length = static_cast<double>(video->endTime - video->startTime);
        const double base = static_cast<double>(own.baseTime) - static_cast<double>(video->startTime);
        const double start = own.firstKeyframeTime() / 1000.0 + base;
        const double end = own.lastKeyframeTime() / 1000.0 + base;
        // The current time in seconds after the clip's start, the same scale as start and end.
        const double t = static_cast<double>(m_currentSeconds - video->startTime) + m_currentMilliseconds / 1000.0;
        gr.fillRect(RES->brush("SUBDLG_TABLE_CELL_TEXT_DIM"), QRectF(2 * s, 28 * s, 48 * s, 2 * s));
        // The track is 48 units wide from x 2. In a clip of 60 seconds a shape from 15 to 30 gets
        // a bar at 2 + 15 * 48 / 60 = 14 with a width of 12.
        if (length > 0)
            gr.fillRect(RES->brush("SUBDLG_TABLE_CELL_TEXT"),
                QRectF(2 * s + start * 48 * s / length, 28 * s, (end - start) * 48 * s / length, 2 * s));
        // Both ends count as present, so a shape with a single keyframe is present at exactly that
        // instant.
        present = start <= t && t <= end;
    }
    // The last two numbers are the right and bottom edges, not a size. The picture ends at 27, one
    // unit above the time bar, which fills 28 to 30 at the bottom of the row.
    const UIRect thumb { static_cast<int>(2 * s), static_cast<int>(2 * s), static_cast<int>(48 * s),
        static_cast<int>(27 * s) };
    // Drawn in list order, so later shapes lie over earlier ones and may cover this row's shape.
    // That shape gets the bright pen only if it is present at the current time.
    for (int i = 0; i < shapeCount(); ++i) {
        const QPen* pen = present && i == index ? currentPen : otherPen;
        if (m_session->shapes[i] && pen)
            m_session->shapes[i]->drawGdiplus(gr, thumb, *pen);
    }
    gr.drawRoundRect(present ? currentPen : otherPen,
        QRectF(thumb.left, thumb.top, thumb.right - thumb.left, thumb.bottom - thumb.top), 0);
    // The icon is shown on the one selected row because clickRow accepts a delete only there.
    if (m_selectedShapes.empty() && index == m_selectedIndex)
        drawElementIcon(kDeleteElement, gr, "ICON_TRASHCAN", RES->color("SUBDLG_TABLE_CELL_TEXT_SUB"));
}

void ExportVideoEditShapeList::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element)
{
    UIWidgetTableStyleSubDlg::drawHoverOverlay(gr, cell, index, element);
    // The same conditions as in renderItem, so the highlight cannot appear where no icon was
    // painted. The origin is passed because this drawing goes to the table and not to the row's
    // own bitmap.
    if (m_selectedShapes.empty() && shapeIndexOfRow(index) == m_selectedIndex && element == kDeleteElement) {
        const QPoint origin(cell.left, cell.top);
        drawElementIcon(kDeleteElement, gr, "ICON_TRASHCAN", 0xFFFF0000u, &origin);
    }
}

// ---- clicks

void ExportVideoEditShapeList::onItemClicked(int index, QPoint pointInCell)
{
    clickRow(index, pointInCell, QApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
}

void ExportVideoEditShapeList::clickRow(int row, QPoint pointInCell, bool ctrl)
{
    const int i = shapeIndexOfRow(row);
    if (i < 0 || i >= shapeCount())
        return;
    const int s = m_selectedIndex;
    // A plain click, or any click outside a video session. The first click on a row selects it; a
    // click on the row already selected does something only inside the delete icon's rectangle.
    if (!ctrl || !isVideo()) {
        if (i != s) {
            m_selectedIndex = i;
            if (m_delegate)
                m_delegate->onShapeSelected(i);
        } else if (cellElements[kDeleteElement].computed.contains(pointInCell)) {
            // The message box runs its own event loop. Without this, a click on the list meanwhile
            // could start a second action on the same shape.
            inputEnabled = false;
            const int answer = showMessageBoxStyled(kMessageBoxOkCancel, std::wstring(L"Really Delete?"));
            inputEnabled = true;
            if (answer == kMessageBoxIdOk) {
                if (m_delegate)
                    m_delegate->onShapeDeleted(s);
                // Counted after the delegate removed the shape. Deleting index 3 of 4 leaves 3
                // shapes and moves the selection to 2; deleting index 1 keeps 1, now the shape
                // that followed. Deleting the last remaining shape gives -1.
                const int count = shapeCount();
                if (m_selectedIndex >= count)
                    m_selectedIndex = count - 1;
                reloadRows();
                if (m_delegate)
                    m_delegate->onShapeSelected(m_selectedIndex < 0 ? -1 : m_selectedIndex);
            }
        }
        m_selectedShapes.clear();
        panel.visible = false;
    } else if (s == -1) {
        // A Ctrl-click with nothing selected acts as a plain selection, since a set needs a first
        // shape to grow from.
        m_selectedIndex = i;
        if (m_delegate)
            m_delegate->onShapeSelected(i);
    } else if (!m_selectedShapes.empty()) {
        // Toggles: erase returns 0 when the index was not in the set, and then it is inserted.
        if (!m_selectedShapes.erase(i))
            m_selectedShapes.insert(i);
        if (m_selectedShapes.size() >= 2) {
            if (m_delegate)
                m_delegate->onShapesChanged();
        } else {
            // Switching off one of two leaves a single index, which becomes the ordinary selection
            // again. The set is emptied so that m_selectedIndex counts.
            m_selectedIndex = *m_selectedShapes.begin();
            m_selectedShapes.clear();
            panel.visible = false;
            if (m_delegate)
                m_delegate->onShapeSelected(m_selectedIndex);
        }
    } else if (i != s) {
        // The second shape turns the single selection into a set of both. A Ctrl-click on the
        // selected row itself changes nothing.
        m_selectedShapes = { s, i };
        panel.visible = true;
        if (m_delegate)
            m_delegate->onShapesChanged();
    }
    reloadRows();
}

// The selection follows its shape through the move. Moving 1 to 3 turns a selection of 2 into 1
// and of 3 into 2, while 4 stays; moving 3 to 1 turns 1 into 2. This assumes that the delegate
// takes the shape out and puts it in at exactly the given index.
void ExportVideoEditShapeList::moveItem(int fromRow, int toRow)
{
    const int from = shapeIndexOfRow(fromRow);
    const int to = shapeIndexOfRow(toRow);
    if (from < 0 || to < 0 || from >= shapeCount() || to >= shapeCount())
        return;
    if (m_delegate)
        m_delegate->onShapeMoved(from, to);
    int& sel = m_selectedIndex;
    if (sel == from)
        sel = to;
    else if (from < to && from < sel && sel <= to)
        --sel;
    else if (to < from && to <= sel && sel < from)
        ++sel;
    reloadRows();
    if (m_delegate)
        m_delegate->onShapeSelected(sel);
}

// ---- merging

void ExportVideoEditShapeList::onPanelButtonClicked(const UIWidgetTableButton::Item& item)
{
    if (item.key == "MERGE")
        mergeSelection();
}

// Repeatedly takes the shape with the earliest start out of the set, so starts of 7.5 for index 2
// and 1.0 for index 4 give the order 4, 2. Equal starts keep the lower index first. As the order
// is by time, comparing each shape with its predecessor is enough. On an error the returned order
// is partial and the rest of the set remains, so callers have to look at the error first.
std::vector<int> ExportVideoEditShapeList::checkMerge(std::wstring& error)
{
    error.clear();
    std::vector<int> order;
    const CFLanguage& language = CFLanguage::instance();
    const int count = shapeCount();
    while (!m_selectedShapes.empty()) {
        int best = -1;
        double bestStart = 0;
        for (int index : m_selectedShapes) {
            // An index past the list or an empty entry counts as start 0 here and is rejected once
            // it is picked. With no session count is 0, so the session pointer is not followed.
            const double start = index < count && m_session->shapes[index] ? shapeStart(*m_session->shapes[index]) : 0;
            if (best < 0 || start < bestStart) {
                best = index;
                bestStart = start;
            }
        }
        m_selectedShapes.erase(best);
        if (best >= count || !m_session->shapes[best]) {
            error = language.textByKey("VE_MergeFail");
            break;
        }
        if (!order.empty()) {
            const UIShapeDrawer& previous = *m_session->shapes[order.back()];
            const UIShapeDrawer& current = *m_session->shapes[best];
            // The tests build on one another: keyframe times are read only after both shapes are
            // known to have keyframes, and the polygon casts rely on equal types. For the overlap,
            // a last keyframe at 4000 ms meets a shape based 3 seconds later with its first at 500
            // ms, that is 3500, and fails. Equal times fail as well, so no two keyframes share an
            // instant.
            const char* failed = nullptr;
            if (previous.type != current.type)
                failed = "VE_MergeErrTypeMismatch";
            else if (!previous.timed || !current.timed || previous.keyframeCount() == 0 || current.keyframeCount() == 0)
                failed = "VE_MergeErrNotMovable";
            else if (static_cast<double>(previous.lastKeyframeTime())
                >= current.firstKeyframeTime()
                    + (static_cast<double>(current.baseTime) - static_cast<double>(previous.baseTime)) * 1000.0)
                failed = "VE_MergeErrOverlapping";
            else if (previous.type == UIShapeDrawer::kTypePoly
                && static_cast<const UIShapeDrawerPolygon&>(previous).vertices.size()
                    != static_cast<const UIShapeDrawerPolygon&>(current).vertices.size())
                failed = "VE_MergeErrPolygonVertexCount";
            if (failed) {
                error = language.textByKey(failed);
                break;
            }
        }
        order.push_back(best);
    }
    return order;
}

void ExportVideoEditShapeList::mergeSelection()
{
    const CFLanguage& language = CFLanguage::instance();
    std::wstring error;
    // This empties the set even if the user then cancels, so after the question the list is back
    // to the single selection in m_selectedIndex.
    const std::vector<int> order = checkMerge(error);
    if (!error.empty()) {
        showMessageBox(formatString(L"%s\n%s", language.textByKey("VE_MergeFail").c_str(), error.c_str()));
        // checkMerge stops at the first failing pair and may leave indices behind, which would
        // otherwise still count as a selection.
        m_selectedShapes.clear();
    } else if (showMessageBoxStyled(kMessageBoxOkCancel, language.textByKey("VE_MergeConfirmMsg"))
        == kMessageBoxIdOk) {
        if (!mergeShapes(order))
            showMessageBox(language.textByKey("VE_MergeFail"));
    }
    panel.visible = false;
    reloadRows();
}

bool ExportVideoEditShapeList::mergeShapes(const std::vector<int>& order)
{
    // With fewer than two shapes there is nothing to do, and that counts as success, so no failure
    // message appears.
    if (order.size() < 2 || !m_session)
        return true;
    // All indices are checked before the first change, so a bad one leaves the shapes untouched.
    for (int index : order)
        if (index < 0 || index >= shapeCount() || !m_session->shapes[index])
            return false;
    std::shared_ptr<UIShapeDrawer> merged = m_session->shapes[order[0]];
    auto* polygon = dynamic_cast<UIShapeDrawerPolygon*>(merged.get());
    // Holds the absorbed shapes by pointer, because their indices shift as soon as the delegate
    // starts deleting.
    std::vector<std::shared_ptr<UIShapeDrawer>> held;
    {
        // The canvas's draw pass reads these keyframes on its render thread under the lock.
        std::unique_lock<platform::CriticalSection> guard;
        if (m_shapesLock)
            guard = std::unique_lock<platform::CriticalSection>(*m_shapesLock);
        // Kept to put back when a later append is refused (offsets that do not fit).
        const std::vector<ShapeKeyframe> savedKeyframes = merged->keyframes;
        const std::vector<PolygonKeyframe> savedPolygonKeyframes
            = polygon ? polygon->polygonKeyframes : std::vector<PolygonKeyframe>();
        const std::vector<ShapeVertex> savedVertices = polygon ? polygon->vertices : std::vector<ShapeVertex>();
        for (std::size_t k = 1; k < order.size(); ++k) {
            std::shared_ptr<UIShapeDrawer> other = m_session->shapes[order[k]];
            // A refused append is recognised by its count: 3 keyframes plus 2 must give 5. Any
            // other result restores the saved vectors, which also takes back appends that had
            // succeeded earlier in the loop.
            const std::int64_t before = merged->keyframeCount();
            merged->appendKeyframesOf(other);
            if (merged->keyframeCount() != before + other->keyframeCount()) {
                merged->keyframes = savedKeyframes;
                if (polygon) {
                    polygon->polygonKeyframes = savedPolygonKeyframes;
                    polygon->vertices = savedVertices;
                }
                return false;
            }
            held.push_back(std::move(other));
        }
        merged->markStale();
    }
    // The lock ended with the block above, so the delegate is not called while it is held. The
    // index is set before the deletions to show afterwards whether the owner changed the
    // selection.
    m_selectedIndex = order[0];
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        // Looked up anew each time, since every deletion may shift the others. A shape that has
        // already gone gives -1 and is skipped.
        const int index = indexOf(*it);
        if (index >= 0 && m_delegate)
            m_delegate->onShapeDeleted(index);
    }
    // Deleting earlier shapes moves the merged one up: unless the owner chose anew, the
    // selection follows it rather than keep an index that may lie past the list.
    if (m_selectedIndex == order[0])
        m_selectedIndex = indexOf(merged);
    reloadRows();
    if (m_delegate)
        m_delegate->onShapeSelected(m_selectedIndex);
    return true;
}
