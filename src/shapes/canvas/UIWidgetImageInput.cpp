// The canvas's mouse and keyboard editing, picture drops and the picture file dialog. All of it
// runs on the UI thread; every change to a shape or the selection is made under shapesLock, and
// the delegate is told between the locked steps.
#include "shapes/canvas/UIWidgetImage.h"

#include "platform/Profile.h"
#include "shapes/UIShapeDrawerBitmap.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cwctype>

namespace
{

// Parts 0 to 3 count as corners here. The press and Shift code calls dragTo at once for these,
// because a changed constraint can alter their result without the pointer having moved.
bool isCornerPart(std::int32_t part)
{
    return part >= 0 && part <= 3;
}

// The extension from the last "." on, lower-cased.
std::wstring lowerExtension(const std::wstring& path)
{
    // A dot in a folder name counts too: "a.b/photo" gives ".b/photo", which matches no accepted
    // kind, so such a file is refused. A path without a dot gives an empty extension.
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return {};
    std::wstring ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return ext;
}

bool isDropPicture(const std::wstring& ext)
{
    return ext == L".jpg" || ext == L".jpeg" || ext == L".png" || ext == L".gif";
}

} // namespace

bool UIWidgetImage::isClick(QPoint point) const
{
    // Both comparisons are strict. With a slop of 2, a press at x = 100 and a release at 101 is a
    // click, while a release at 102 is a drag, whatever the other axis did.
    return std::abs(point.x() - pressPoint.x()) < kClickSlopPixels
        && std::abs(point.y() - pressPoint.y()) < kClickSlopPixels;
}

// The selection is stored before the owner hears of it, and the lock ends with the inner block, so
// the owner can read or change the canvas from inside the call.
void UIWidgetImage::selectAndAnnounce(const std::shared_ptr<UIShapeDrawer>& shape)
{
    {
        platform::ScopedLock guard(shapesLock);
        selectedShape = shape;
    }
    if (delegate())
        delegate()->onShapeSelected(this, shape);
}

void UIWidgetImage::onMouseMove(QPoint point)
{
    // Outside the widget neither the shape nor lastPointer follows. A drag therefore stops at the
    // last inside point, and the next move inside measures from there.
    if (!rect().contains(point)) {
        releaseCapture();
        requestRepaint();
        return;
    }
    setCapture();
    bool repaint = false;
    QPoint previous;
    {
        platform::ScopedLock guard(shapesLock);
        // The old position is saved before lastPointer is overwritten, because the panning step
        // further down needs the difference between the two.
        previous = lastPointer;
        if (editingAllowed() && selectedShape) {
            if (leftDown) {
                selectedShape->dragTo(point);
            } else {
                // The hover edge follows a pointer off the shape too, or its preview stays behind.
                bool changed = false;
                const bool hit = selectedShape->hitTest(point, true, &changed);
                repaint = hit || changed;
                if (!hit && selectedShape->updateHoverEdge(point))
                    repaint = true;
            }
        }
        lastPointer = point;
    }
    // Panning adds the pointer's step to the offset: from (100, 80) to (107, 78) the shown area
    // moves by (7, -2). The drawing lock is taken only after shapesLock has been released, since
    // taking it inside would reverse the lock order and could deadlock with the render thread.
    if (middleDown) {
        {
            platform::ScopedLock drawing(drawingLock());
            m_view.panOffset += point - previous;
        }
        updateShapesGeometry();
    } else if (repaint) {
        requestRepaint();
    }
}

// Decides what the press means in a fixed order: an edge of the selected shape, an existing shape
// under the pointer, then a new shape if a tool is set. The drag itself starts in a second locked
// step, so that the owner can be told of a selection in between.
void UIWidgetImage::onLButtonDown(QPoint point)
{
    if (!editingAllowed() || leftDown)
        return;
    std::shared_ptr<UIShapeDrawer> found;
    {
        platform::ScopedLock guard(shapesLock);
        edgePress = false;
        creating = false;
        // The edge is tried only when the press misses the selected shape itself. An edge press
        // rules out selecting or creating anything; the vertex is inserted at the release.
        if (selectedShape && !selectedShape->hitTest(point, true, nullptr))
            edgePress = selectedShape->updateHoverEdge(point);
        if (currentTool != 0 && !edgePress) {
            found = shapeAt(point);
            // With a tool set, the old selection is dropped even if nothing is found, and only
            // then is a new shape made. A press on an existing shape selects it and creates
            // nothing.
            selectedShape = found;
            if (!found) {
                selectedShape = createShapeForTool();
                if (selectedShape) {
                    creating = true;
                    selectedShape->beginCreate(point);
                }
            }
        } else if (currentTool == 0 && !selectedShape) {
            found = shapeAt(point);
            selectedShape = found;
        }
    }
    // A press on a shape selects it (with any tool); the owner hears it before the drag begins.
    if (found && delegate())
        delegate()->onShapeSelected(this, found);
    {
        platform::ScopedLock guard(shapesLock);
        // selectedShape is read again, not taken from found, because the owner may have changed it
        // during the call above and because a new or previously selected shape is not in found.
        if (selectedShape) {
            selectedShape->beginDrag(point);
            if (!creating) {
                selectedShape->constrain = shiftDown;
                // A corner is dragged to the press point at once, so that the Shift state just
                // copied into constrain takes effect before the first move.
                if (isCornerPart(selectedShape->hoveredPart))
                    selectedShape->dragTo(point);
            }
        }
        // Set even when no shape is selected, because the selection rectangle is drawn from this
        // flag and pressPoint.
        leftDown = true;
        pressPoint = point;
    }
    setTimer(kTimerButtonHeld, kButtonHeldPeriodMs);
}

// Finishes the press in order: complete the edited shape, choose the selection if the tool is 0,
// clear leftDown, and reset the tool last. An earlier reset would send a shape just drawn through
// the selection step meant for tool 0.
void UIWidgetImage::onLButtonUp(QPoint point)
{
    if (editingAllowed()) {
        const bool wasDown = leftDown;
        // This copy keeps the shape alive and the same through the owner's calls, even if one of
        // them changes or clears the selection.
        std::shared_ptr<UIShapeDrawer> shape = selectedShape;
        if (wasDown && shape) {
            if (edgePress) {
                {
                    platform::ScopedLock guard(shapesLock);
                    shape->insertVertexAt(point);
                }
                if (delegate())
                    delegate()->onShapeEdited(this, shape, false);
            } else {
                if (creating) {
                    // Both locks are needed, in this order: the frame copy and the picture belong
                    // to the drawing lock, the shape to shapesLock. Without a frame copy or a
                    // picture the shape gets null for that source.
                    platform::ScopedLock drawing(drawingLock());
                    platform::ScopedLock guard(shapesLock);
                    if (m_frameCopy.length() > 0)
                        shape->prepareMosaic(m_frameCopy.data(), m_frameCopyWidth, m_frameCopyHeight, m_frameCopyStride);
                    shape->setFrameSource(m_frameCopy.length() > 0 ? m_frameCopy.data() : nullptr,
                        m_picture.isNull() ? nullptr : &m_picture, m_frameCopyWidth, m_frameCopyHeight,
                        m_frameCopyStride);
                }
                if (creating && isClick(point) && shape->type != UIShapeDrawer::kTypePoint) {
                    // A click draws nothing: the shape made at the press goes again.
                    deleteSelectedShape();
                } else {
                    {
                        platform::ScopedLock guard(shapesLock);
                        // The release point is applied as a last drag step, as it may differ from
                        // the last move. Only then is the owner told, so it sees the final shape.
                        shape->dragTo(point);
                    }
                    if (delegate())
                        delegate()->onShapeEdited(this, shape, creating);
                }
            }
            platform::ScopedLock guard(shapesLock);
            // Tested afresh, since deleting a clicked-away shape or an owner's call may have left
            // no selection or another one.
            if (selectedShape) {
                selectedShape->endDrag(point);
                selectedShape->normalizeBounds();
            }
        }

        if (currentTool == 0) {
            std::shared_ptr<UIShapeDrawer> pick;
            bool changed = false;
            {
                platform::ScopedLock guard(shapesLock);
                const bool click = isClick(point);
                // Sorting the two corners lets the rectangle be drawn in any direction. Its far
                // corner is lastPointer, the last position inside the widget, and not the release
                // point.
                const int left = std::min(pressPoint.x(), lastPointer.x());
                const int right = std::max(pressPoint.x(), lastPointer.x());
                const int top = std::min(pressPoint.y(), lastPointer.y());
                const int bottom = std::max(pressPoint.y(), lastPointer.y());
                const ShapeCanvas& image = m_shapeGeometry;
                // The search runs from the end of the list and stops at the first match, so of two
                // overlapping shapes the later one in the list wins.
                for (auto it = shapes.rbegin(); it != shapes.rend() && !pick; ++it) {
                    UIShapeDrawer& s = **it;
                    if (click && s.hitTest(point, false, nullptr)) {
                        pick = *it;
                    } else if (!s.hidden && image.width > 0 && image.height > 0) {
                        // The rectangle is turned into fractions of the image, the unit of the
                        // shape bounds. With the image at x = 100 and 400 wide, 200 to 300 becomes
                        // 0.25 to 0.5. A shape at 0.3 with width 0.1 ends at 0.4 and is picked;
                        // one reaching 0.6 is not, as it must lie inside completely. The size
                        // check above prevents a division by zero.
                        const float l = static_cast<float>(left - image.x) / image.width;
                        const float r = static_cast<float>(right - image.x) / image.width;
                        const float t = static_cast<float>(top - image.y) / image.height;
                        const float b = static_cast<float>(bottom - image.y) / image.height;
                        if (s.x >= l && s.x + s.w <= r && s.y >= t && s.y + s.h <= b)
                            pick = *it;
                    }
                }
                // A release that ends a drag or a vertex insertion keeps that shape.
                if (!pick && selectedShape && (selectedShape->hoveredPart != UIShapeDrawer::kPartNone || edgePress))
                    pick = selectedShape;
                changed = pick != selectedShape;
            }
            if (changed)
                selectAndAnnounce(pick);
        }
    }
    {
        platform::ScopedLock guard(shapesLock);
        // Cleared outside the editing check, so a press does not stay held if editing was switched
        // off before the release.
        leftDown = false;
    }
    requestRepaint();
    resetToolAfterRelease();
}

void UIWidgetImage::resetToolAfterRelease()
{
    // Every creation tool is good for one press.
    if (currentTool == 0)
        return;
    // Stored before the call, so an owner that reads currentTool in onToolChanged already finds 0.
    currentTool = 0;
    if (delegate())
        delegate()->onToolChanged(this, 0);
}

void UIWidgetImage::onRButtonDown(QPoint point)
{
    if (!editingAllowed())
        return;
    {
        platform::ScopedLock guard(shapesLock);
        // onRButtonUp measures its click against this point. The left button shares the field.
        pressPoint = point;
    }
    rightDown = true;
    setTimer(kTimerButtonHeld, kButtonHeldPeriodMs);
}

void UIWidgetImage::onRButtonUp(QPoint point)
{
    // Only a click removes a vertex; a right drag of 2 pixels or more on either axis leaves the
    // shape alone.
    if (editingAllowed() && selectedShape && isClick(point)) {
        {
            platform::ScopedLock guard(shapesLock);
            selectedShape->removeVertexAt(point);
        }
        requestRepaint();
    }
    rightDown = false;
}

void UIWidgetImage::onMButtonDown(QPoint point)
{
    if (!panningEnabled)
        return;
    {
        platform::ScopedLock guard(shapesLock);
        // Panning starts from the press. Without this the first move would add the distance from
        // an older pointer position and the picture would jump.
        lastPointer = point;
    }
    middleDown = true;
    setTimer(kTimerButtonHeld, kButtonHeldPeriodMs);
}

void UIWidgetImage::onMButtonUp(QPoint)
{
    middleDown = false;
}

void UIWidgetImage::onShiftKey(bool down)
{
    // Recorded even with no drag running, because the next left press copies it into constrain.
    // During a corner drag the shape is dragged again to the last pointer position, so it changes
    // without waiting for a mouse move.
    shiftDown = down;
    if (!selectedShape || !leftDown)
        return;
    {
        platform::ScopedLock guard(shapesLock);
        selectedShape->constrain = down;
        if (isCornerPart(selectedShape->hoveredPart))
            selectedShape->dragTo(lastPointer);
    }
    wakeRenderer();
}

void UIWidgetImage::onTimer(std::uint32_t id)
{
    if (id == kTimerButtonHeld) {
        // Each tick ends the timer and starts it again only while a button is down. After the last
        // release one more tick repaints and the timer stops by itself.
        killTimer(kTimerButtonHeld);
        if (leftDown || middleDown || rightDown)
            setTimer(kTimerButtonHeld, kButtonHeldPeriodMs);
        requestRepaint();
        return;
    }
    if (id == kTimerFileAdded) {
        // Fires once for each added picture. It reports whatever shape is selected at this moment,
        // and the tool is 0 before the owner hears of the change.
        killTimer(kTimerFileAdded);
        if (!delegate())
            return;
        delegate()->onShapeEdited(this, selectedShape, true);
        currentTool = 0;
        delegate()->onToolChanged(this, 0);
        return;
    }
    UID2DWidget::onTimer(id);
}

// --- Picture files ---

void UIWidgetImage::addPictureShape(const std::wstring& path, QPoint point)
{
    // The tool is set before createShapeForTool, which takes no type of its own. It stays set
    // until timer 2 puts it back to 0.
    currentTool = UIShapeDrawer::kTypeBitmap;
    const std::shared_ptr<UIShapeDrawer> shape = createShapeForTool();
    {
        platform::ScopedLock guard(shapesLock);
        selectedShape = shape;
        if (auto* picture = dynamic_cast<UIShapeDrawerBitmap*>(shape.get())) {
            picture->setPath(path);
            picture->setPlacement(point);
            picture->setBounds(-1.0f, -1.0f, -1.0f, -1.0f);
        }
    }
    requestRepaint();
    setTimer(kTimerFileAdded, kFileAddedDelayMs);
}

void UIWidgetImage::dropFiles(const std::vector<std::wstring>& paths, QPoint point)
{
    if (paths.size() != 1)
        return;
    // A longer path is refused, not cut: a cut one names another file.
    if (paths.front().size() > kMaxFileNameChars)
        return;
    const std::wstring& path = paths.front();
    if (!isDropPicture(lowerExtension(path)))
        return;
    addPictureShape(path, point);
}

void UIWidgetImage::addBitmapShapeFromFile()
{
    const std::wstring last = platform::Profile::readString(L"General", L"OPEN_FILE_CLIPART", L"");
    // With no dialog function set, the result is the same as a cancelled dialog: nothing is added
    // and the remembered path stays.
    const std::wstring chosen = openFileDialog ? openFileDialog(this, last) : std::wstring();
    if (chosen.empty())
        return;
    // Remembered before the kind is checked, so even a refused file becomes the dialog's initial
    // file next time.
    platform::Profile::writeString(L"General", L"OPEN_FILE_CLIPART", chosen);
    // The same four kinds as a drop; a BMP the dialog offers is ignored.
    if (!isDropPicture(lowerExtension(chosen)))
        return;
    setFocus();
    addPictureShape(chosen, QPoint(width() / 2, height() / 2));
}

// --- Window events ---

void UIWidgetImage::mouseMoveEvent(QMouseEvent* event)
{
    onMouseMove(event->position().toPoint());
}

void UIWidgetImage::mousePressEvent(QMouseEvent* event)
{
    // Taken from the event because Shift may have been pressed while another widget had the focus.
    // It must come before onLButtonDown, which reads it.
    shiftDown = event->modifiers().testFlag(Qt::ShiftModifier);
    const QPoint point = event->position().toPoint();
    switch (event->button()) {
    case Qt::LeftButton:
        onLButtonDown(point);
        break;
    case Qt::RightButton:
        onRButtonDown(point);
        break;
    case Qt::MiddleButton:
        onMButtonDown(point);
        break;
    default:
        break;
    }
}

void UIWidgetImage::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    switch (event->button()) {
    case Qt::LeftButton:
        onLButtonUp(point);
        break;
    case Qt::RightButton:
        onRButtonUp(point);
        break;
    case Qt::MiddleButton:
        onMButtonUp(point);
        break;
    default:
        break;
    }
}

void UIWidgetImage::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is skipped so that a held Shift does not redo the drag over and over. The base
    // class still gets the event either way.
    if (event->key() == Qt::Key_Shift && !event->isAutoRepeat())
        onShiftKey(true);
    UID2DWidget::keyPressEvent(event);
}

void UIWidgetImage::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift && !event->isAutoRepeat())
        onShiftKey(false);
    UID2DWidget::keyReleaseEvent(event);
}

void UIWidgetImage::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers no drop unless the enter event is accepted. The number and kind of files are
    // checked only at the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void UIWidgetImage::dropEvent(QDropEvent* event)
{
    std::vector<std::wstring> paths;
    // A URL that is not a local file gives an empty path. It still counts towards the limit of one
    // file, and alone it fails the extension check.
    for (const QUrl& url : event->mimeData()->urls())
        paths.push_back(url.toLocalFile().toStdWString());
    dropFiles(paths, event->position().toPoint());
    // The drop is finished with the sender whatever came of it.
    event->acceptProposedAction();
}
