/*
 * Runs the modal editor for the shapes of one exported clip or still picture. List, canvas, time
 * belt and property table report to the dialog through delegate calls, and it carries each
 * selection, time or geometry change to the others. The session's shapes and the canvas's shapes
 * are two lists of the same objects that must keep the same order, with the canvas's shapesLock
 * guarding what drawing and tracking share. A tracking run reports from the engine's side; its
 * play time and its end are posted to the UI thread with a run number, so jobs of an abandoned run
 * are dropped. setSession belongs before DoModal.
 */
#include "videoedit/ExportVideoEditDlg.h"

#include "videoedit/EditDialogTheme.h"
#include "videoedit/ExportVideoEditHelpDlg.h"

#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "core/CFSharedThread.h"
#include "core/CFStringUtil.h"
#include "core/CFZonedTime.h"
#include "platform/Clock.h"
#include "export/ExportBaseMainDlg.h"
#include "export/ExportSession.h"
#include "playback/CExportImageCtrl.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetFactory.h"
#include "ui/controls/UIWidgetLabel.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace
{

// Sizes before scaling: the code multiplies them by the theme's scale where it uses them.
constexpr int kTitleHeight = 30;
constexpr int kWidth = 840;
constexpr int kHeight = 535;
constexpr int kLeftWidth = 80;
constexpr int kRightWidth = 200;
constexpr int kLabelHeight = 15;
constexpr int kToolBarHeight = 25;
constexpr int kBeltStripHeight = 122;
constexpr int kBeltHeight = 120;
constexpr int kGap = 5;
// The kind that makes the casts to ExportVideoSession valid; every other kind is treated as an
// ExportImageSession.
constexpr int kVideoKind = 0;

// The table is read both ways: onItemClicked goes from the key to the canvas tool, onToolChanged
// from the canvas tool back to the key. An entry with -1 asks for a picture file instead of
// setting a tool, and 0 is the selection pointer.
struct Tool {
    const wchar_t* key;
    const char* icon;
    std::int32_t canvasTool; // -1: not a drawing tool
};
// In the tool bar's order.
constexpr Tool kTools[] = {
    { L"IMAGE", "SHAPE_CLIPART", -1 },
    { L"TEXT", "SHAPE_TEXTBOX", UIShapeDrawer::kTypeText },
    { L"ARROW", "SHAPE_ARROW", UIShapeDrawer::kTypeArrow },
    { L"RECT", "SHAPE_RECTANGLE", UIShapeDrawer::kTypeRect },
    { L"OVAL", "SHAPE_OVAL", UIShapeDrawer::kTypeOval },
    { L"POLY", "SHAPE_POLYGON", UIShapeDrawer::kTypePoly },
    { L"SELECT", "ICON_MOUSE_POINTER", 0 },
};

std::wstring localTimeText(std::int64_t seconds)
{
    CFZonedTime t;
    t.utcSeconds = static_cast<std::uint64_t>(seconds);
    t.update();
    return t.formatDateTime();
}

} // namespace

// Shared by all editors, so that one help window at a time is open whichever dialog asked for it.
bool ExportVideoEditDlg::helpDialogOpen = false;
const wchar_t* const ExportVideoEditDlg::kTrackingFailedText
    = L"Tracking failed: the shape must cover an area of the picture.";
const wchar_t* const ExportVideoEditDlg::kTrackingNotStoppedText
    = L"Tracking did not stop in time; it is left to end on its own.";

namespace
{

// Passes each call on to the one ExportVideoEngine instance. The dialog itself talks only to the
// EditTrackingEngine interface, so a trackingEngine set on it takes the place of this adapter.
class VideoExportTrackingEngine : public EditTrackingEngine
{
public:
    void startTracking(std::shared_ptr<ExportVideoClip> clip, std::shared_ptr<UIShapeDrawer> shape,
        std::int64_t startTime, std::uint16_t startMillisecond, int trackerType, float shrinkFactor, int failThreshold,
        ExportVideoEngineAnalyzeDelegate* delegate) override
    {
        ExportVideoEngine::instance().startTracking(std::move(clip), std::move(shape), startTime, startMillisecond,
            trackerType, shrinkFactor, failThreshold, delegate);
    }
    bool isBusy() const override { return ExportVideoEngine::instance().isBusy(); }
    void cancel() override { ExportVideoEngine::instance().cancel(); }
    void detach(ExportVideoEngineAnalyzeDelegate* delegate) override
    {
        ExportVideoEngine::instance().detachAnalyzeDelegate(delegate);
    }
};

constexpr int kStopPollMs = 10;

} // namespace

EditTrackingEngine& videoExportTrackingEngine()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for every dialog.
    static VideoExportTrackingEngine engine;
    return engine;
}

// The default helpRunner returns only when the help window has closed, which lets onWidgetClicked
// hold helpDialogOpen for exactly that time.
ExportVideoEditDlg::ExportVideoEditDlg(QWidget* parent)
    : UIDialog(102, parent)
    , helpRunner([](ExportVideoEditDlg* editor, int limit) {
        ExportVideoEditHelpDlg help(editor);
        help.sectionLimit = limit;
        help.DoModal();
    })
{
}

ExportVideoEditDlg::~ExportVideoEditDlg()
{
    // The engine must not call into a dialog that is gone.
    stopRun(false);
    // A window still up when the dialog goes is destroyed by the base, past this class's
    // OnDestroy: save here (a second save of an unmodified session writes nothing).
    if (isCreated() && session)
        saveSession();
    // Before the canvas goes: the views hold no delegate pointer into a half-destroyed dialog.
    if (preview)
        preview->setDelegate(nullptr);
    // The belt was given pointers to the canvas's lock and to the list's selection, so its
    // reference is dropped before theirs.
    timeBelt.reset();
    preview.reset();
    shapeList.reset();
    propertyTable.reset();
    toolBar.reset();
    closeButton.reset();
    helpButton.reset();
    session.reset();
}

bool ExportVideoEditDlg::isVideo() const
{
    return session && session->kind == kVideoKind;
}

// Null without a session and for a still picture, so callers use the result as their test for
// video-only work.
ExportVideoSession* ExportVideoEditDlg::video() const
{
    return isVideo() ? static_cast<ExportVideoSession*>(session.get()) : nullptr;
}

EditTrackingEngine& ExportVideoEditDlg::engine()
{
    return trackingEngine ? *trackingEngine : videoExportTrackingEngine();
}

// OnCreate hands the session to the controls and builds the belt only if the session is a video by
// then, which is why this has to come before the window is created. A null session is stored and
// nothing else happens.
void ExportVideoEditDlg::setSession(std::shared_ptr<ExportBaseSession> newSession)
{
    session = std::move(newSession);
    if (!session)
        return;
    if (!session->shapesLoaded)
        session->load(true);
    if (isVideo()) {
        auto& video = static_cast<ExportVideoSession&>(*session);
        video.fetchRecordingInfo();
        // Without marks the editor stays at the clip's start.
        const std::uint32_t offsetMs = video.timeMarks.empty() ? 0 : video.timeMarks.front().offsetMs;
        // A first mark at 12345 ms puts the position 12 s after the clip's start, with 345 in the
        // millisecond part.
        video.previewTime = video.startTime + offsetMs / 1000;
        video.previewMillisecond = static_cast<std::int32_t>(offsetMs % 1000);
    }
    if (timeBelt)
        timeBelt->setSession(std::static_pointer_cast<ExportVideoSession>(session));
}

void ExportVideoEditDlg::addLabel(const char* key, const UIConstraint& left, const UIConstraint& width)
{
    const float s = RES->scale();
    auto label = makeWidgetAt<UIWidgetLabel>(this, 0, left, UIConstraint::fixed((kTitleHeight + kGap) * s), width,
        UIConstraint::fixed(kLabelHeight * s));
    label->setText(CFLanguage::instance().textByKey(key));
    addChild(label);
}

// Creates the controls in the order of their needs: the canvas owns the shapes lock and the list
// owns the selection, so the belt and the property table, which get pointers to these, come after
// them. A failing base class ends the creation with -1 before any child exists.
int ExportVideoEditDlg::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    titleFont = RES->font(kFontTitle, 14, kStyleBold);
    applyEditDialogTheme(*this, static_cast<int>(kTitleHeight * s));
    bodyTextColour = RES->color("SUBDLG_BODY_TEXT");
    dialogWidth = static_cast<int>(kWidth * s);
    dialogHeight = static_cast<int>(kHeight * s);
    // The height is held to nine tenths of the screen: at scale 1.5 the dialog wants 802, but a
    // screen 768 high allows 691. The width has no such limit.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialogHeight = std::min(dialogHeight, screen->geometry().height() * 9 / 10);

    // Has to come before the first addLabel, which sets only the text and leaves font, colour and
    // alignment to this default.
    UIWidgetLabel::setDefaultStyle(RES->font(kFontTitle, 12, kStyleBold), bodyTextColour, UIWidgetLabel::kNone,
        UIWidgetLabel::kNone, kAlignStart, kAlignCenter, UIWidgetLabel::kMarkerTriangle, 0);

    auto titleButton = [&](double right, const char* icon) {
        auto button = makeWidgetAt<UIWidgetButton>(this, 0, UIConstraint(1.0, -right * s), UIConstraint::fixed(3 * s),
            UIConstraint::fixed(25 * s), UIConstraint::fixed(25 * s));
        button->setIconStyle("FBOX_SUBDLG_BTN", icon, 1.0f);
        addChild(button);
        return button;
    };
    helpButton = titleButton(55, "ICON_HELP");
    closeButton = titleButton(30, "ICON_WIN_CLOSE");

    // Three columns under the title: the list, the picture (with the belt's strip below it in a
    // video session), the properties with the tools.
    const double top = kTitleHeight + kGap;
    // At scale 1 the columns start 30 + 5 + 15 + 5 = 55 below the top edge, leaving room for the
    // title and the row of labels.
    const double contentTop = (top + kLabelHeight + kGap) * s;
    const double middleLeft = (kGap + kLeftWidth + kGap) * s;
    const double rightLeft = -(kRightWidth + kGap) * s;
    // Both side columns and the gaps take 5 + 80 + 5 + 5 + 200 + 5 = 300, so a dialog 840 wide
    // leaves 540 for the picture. The middle column is the only one that grows with the window.
    const double middleWidth = -(kGap + kLeftWidth + kGap + kGap + kRightWidth + kGap) * s;
    const double bottomGap = kGap * s;

    addLabel("VideoEditShapes", UIConstraint::fixed(kGap * s), UIConstraint::fixed(kLeftWidth * s));
    shapeList = makeWidgetAt<ExportVideoEditShapeList>(this, 0, UIConstraint::fixed(kGap * s),
        UIConstraint::fixed(contentTop), UIConstraint::fixed(kLeftWidth * s), UIConstraint(1.0, -contentTop - bottomGap));
    shapeList->setSession(session);
    shapeList->setDelegate(this);
    addChild(shapeList);

    addLabel("VideoEditPreview", UIConstraint::fixed(middleLeft), UIConstraint(1.0, middleWidth));
    const double belt = isVideo() ? (kBeltStripHeight + kGap) * s : 0.0;
    preview = makeWidgetAt<CExportImageCtrl>(this, 0, UIConstraint::fixed(middleLeft), UIConstraint::fixed(contentTop),
        UIConstraint(1.0, middleWidth), UIConstraint(1.0, -contentTop - bottomGap - belt));
    preview->setDelegate(this);
    preview->enableShapeEditing();
    preview->enablePanning();
    preview->keepFrameCopy = true;
    preview->startOwnWorker();
    addChild(preview);
    // The list was made before the canvas, so it can get the lock only now.
    shapeList->setShapesLock(&preview->shapesLock);

    if (isVideo()) {
        // At scale 1 the belt starts 5 + 122 = 127 above the bottom edge. The canvas ends at 5 +
        // 127 = 132, which leaves the usual gap of 5 between the two.
        const double stripTop = bottomGap + kBeltStripHeight * s;
        timeBelt = makeWidgetAt<ExportVideoEditTimebelt>(this, 0, UIConstraint::fixed(middleLeft),
            UIConstraint(1.0, -stripTop), UIConstraint(1.0, middleWidth), UIConstraint::fixed(kBeltHeight * s));
        timeBelt->setDelegate(this);
        timeBelt->setPreview(preview);
        timeBelt->setShapesLock(&preview->shapesLock);
        // The belt gets the address of the list's own selection and not a copy, so the list has to
        // exist for as long as the belt uses it.
        timeBelt->setMultiSelection(&shapeList->selectedShapes());
        timeBelt->setSession(std::static_pointer_cast<ExportVideoSession>(session));
        addChild(timeBelt);
    }

    addLabel("VideoEditProperties", UIConstraint(1.0, rightLeft), UIConstraint::fixed(kRightWidth * s));
    const double toolBarTop = (kToolBarHeight + kGap) * s;
    propertyTable = makeWidgetAt<ExportVideoEditShapePropertyTable>(this, 0, UIConstraint(1.0, rightLeft),
        UIConstraint::fixed(contentTop), UIConstraint::fixed(kRightWidth * s),
        UIConstraint(1.0, -contentTop - bottomGap - toolBarTop));
    propertyTable->setDelegate(this);
    propertyTable->setSession(session);
    propertyTable->setShapesLock(&preview->shapesLock);
    addChild(propertyTable);

    toolBar = makeWidgetAt<UIWidgetMultiButton>(this, 0, UIConstraint(1.0, rightLeft),
        UIConstraint(1.0, -toolBarTop), UIConstraint::fixed(kRightWidth * s), UIConstraint::fixed(kToolBarHeight * s));
    for (const Tool& tool : kTools)
        toolBar->addItem(tool.key, L"", tool.icon);
    toolBar->setDelegate(this);
    addChild(toolBar);
    return 0;
}

bool ExportVideoEditDlg::OnInitDialog()
{
    UIDialog::OnInitDialog();
    // Added in the session's order, because onShapeDeleted and onShapeMoved use one index for both
    // the session's list and the canvas's list.
    if (session)
        for (const auto& shape : session->shapes)
            preview->addShape(shape);
    toolBar->hoverIndex = -1;
    toolBar->selectItem(L"SELECT");
    // Tool 0 is the SELECT entry of kTools, so canvas and tool bar start in agreement.
    preview->setTool(0);
    showCurrentFrame(false);
    return true;
}

void ExportVideoEditDlg::OnDestroy()
{
    // A run still going is stopped before the file is written: its keyframes are complete.
    stopRun(true);
    if (session)
        saveSession();
    UIDialog::OnDestroy();
}

// The caller has already checked that there is a session. The canvas may be missing when the
// dialog is torn down before OnCreate built it; then there is no drawing to lock out.
void ExportVideoEditDlg::saveSession()
{
    // Writing a record touches the shapes' colours, which the canvas may be drawing.
    if (preview) {
        platform::ScopedLock guard(preview->shapesLock);
        session->save();
    } else {
        session->save();
    }
}

bool ExportVideoEditDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    // Without a selected shape the key is not taken here and goes on to the base class, so Delete
    // still works for a child that edits text.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && shapeList
        && shapeList->selectedIndex() >= 0) {
        if (showMessageBoxStyled(kMessageBoxOkCancel, std::wstring(L"Really Delete?")) == kMessageBoxIdOk)
            preview->deleteSelectedShape();
        // Handled: a key the child leaves would reach the dialog again and ask twice.
        return true;
    }
    if (event->type() == QEvent::KeyPress && timeBelt) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The step stays within the marks: with 3 marks and the current one at 2, Right gives 3
        // and nothing moves. video() is used unchecked because OnCreate makes a belt only for a
        // video session. The key is not consumed and still reaches the base class below.
        if (key == Qt::Key_Right || key == Qt::Key_Left) {
            const auto marks = static_cast<std::int32_t>(video()->timeMarks.size());
            const std::int32_t next = timeBelt->currentMark + (key == Qt::Key_Right ? 1 : -1);
            // Without marks there is no current mark and nothing to step to.
            if (timeBelt->currentMark >= 0 && next >= 0 && next < marks) {
                timeBelt->currentMark = next;
                timeBelt->commitCurrentMark();
            }
            timeBelt->wake();
        }
    }
    return UIDialog::PreTranslateMessage(target, event);
}

void ExportVideoEditDlg::onWidgetClicked(UIWidget* widget)
{
    if (!widget)
        return;
    if (auto* button = dynamic_cast<UIWidgetButton*>(widget))
        button->resetMouseState();
    widget->update();
    if (widget == helpButton.get()) {
        if (helpDialogOpen)
            return;
        // The help window runs its own event loop inside this call, so another click can arrive
        // before it returns; the flag makes that click do nothing.
        helpDialogOpen = true;
        helpRunner(this, isVideo() ? -1 : 0);
        helpDialogOpen = false;
    } else if (widget == closeButton.get()) {
        OnOK();
    }
}

void ExportVideoEditDlg::onMaximizedChanged(bool)
{
    if (preview)
        preview->setZoom(savedZoom);
}

// The zoom is read when a layout begins so that onMaximizedChanged can put it back after the
// window has changed its size.
void ExportVideoEditDlg::onBeginLayout()
{
    UIDialog::onBeginLayout();
    if (preview)
        savedZoom = preview->zoom();
}

std::wstring ExportVideoEditDlg::titleText() const
{
    if (!session)
        return {};
    std::wstring timeText;
    if (isVideo()) {
        const auto& video = static_cast<const ExportVideoSession&>(*session);
        // A clip from second 1000 to second 1060 is shown with its start time and "(60sec)".
        timeText = localTimeText(video.startTime) + L" (" + std::to_wstring(video.endTime - video.startTime) + L"sec)";
    } else {
        timeText = localTimeText(static_cast<const ExportImageSession&>(*session).time);
    }
    std::wstring channel = L"-";
    // The local keeps hold of the setup while device, which points into it, is in use. Without a
    // setup or a device for the channel the title shows "-".
    const auto setup = CSetupData::current();
    if (const CSetupDevice* device = setup ? setup->channel(session->channel) : nullptr)
        channel = std::to_wstring(device->channelId) + L")" + device->title;
    return CFLanguage::instance().textByKey("VideoEditTitle") + L": " + channel + L", " + timeText;
}

void ExportVideoEditDlg::onDraw(UIGr& gr)
{
    UIDialog::onDraw(gr);
    gr.drawText(titleText(), 0, 0, static_cast<float>(clientWidth), kTitleHeight * RES->scale(), kAlignCenter,
        kAlignCenter, titleFont, RES->brush("SUBDLG_TITLE_TEXT"));
}

// The common way to change the selection in all four controls; null clears it. The list has to
// come first, because the belt's index is read back from it.
void ExportVideoEditDlg::selectShape(const std::shared_ptr<UIShapeDrawer>& shape)
{
    shapeList->setSelectedShape(shape);
    propertyTable->setShape(shape);
    preview->setSelectedShape(shape);
    if (timeBelt)
        timeBelt->setSelectedShape(shapeList->selectedIndex());
}

// For a video, force repeats the request even if the canvas already asked for this very frame. A
// still picture is loaded from its file and ignores force.
void ExportVideoEditDlg::showCurrentFrame(bool force)
{
    if (!session || !preview)
        return;
    if (isVideo()) {
        const auto& video = static_cast<const ExportVideoSession&>(*session);
        preview->showExactFrameAt(video.extraId1, video.extraId2, video.channel, video.previewTime,
            static_cast<std::uint16_t>(video.previewMillisecond), force);
    } else {
        preview->setPlaceholderTime(static_cast<const ExportImageSession&>(*session).time);
        preview->showImageFile(session->filePath(L"png"));
    }
}

// The caller holds the shapes lock, since the canvas may already be drawing the shape. The type
// must be set before the call: the cast to a text box relies on it. A bitmap gets the common
// values first and then loses fill and outline, so that neither covers the picture.
void ExportVideoEditDlg::applyNewShapeDefaults(UIShapeDrawer& shape)
{
    shape.strokeType = UIShapeDrawer::kStrokeLine;
    shape.strokeWidth = 2.0f;
    shape.strokeColor.setFromHex(L"ffffffff");
    shape.fillType = UIShapeDrawer::kFillColor;
    shape.fillColor.setFromHex(L"80ffffff");
    if (shape.type == UIShapeDrawer::kTypeText) {
        auto& text = static_cast<UIShapeDrawerTextBox&>(shape);
        text.setText(CFLanguage::instance().textByKey("VEP_NewTextBoxText"));
        text.fontSize = 24.0f;
        text.setFontFamily(CFLanguage::instance().textByKey("FontBody"));
    } else if (shape.type == UIShapeDrawer::kTypeBitmap) {
        shape.fillType = UIShapeDrawer::kFillNone;
        shape.strokeWidth = 0.0f;
    }
}

void ExportVideoEditDlg::onItemClicked(UIWidgetMultiButton*, const UIWidgetMultiButton::Item* item, int)
{
    if (!item)
        return;
    for (const Tool& tool : kTools) {
        if (item->key != tool.key)
            continue;
        if (tool.canvasTool < 0) {
            preview->addBitmapShapeFromFile();
        } else {
            preview->setTool(tool.canvasTool);
            preview->update();
        }
        return;
    }
}

void ExportVideoEditDlg::onToolChanged(UIWidgetImage*, std::int32_t tool)
{
    // Follows a tool change made by the canvas itself. The arrow is left out, so a change to it
    // leaves the tool bar's selection as it was.
    for (const Tool& entry : kTools)
        if (entry.canvasTool == tool && tool != UIShapeDrawer::kTypeArrow)
            toolBar->selectItem(entry.key);
}

void ExportVideoEditDlg::onShapeSelected(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape)
{
    selectShape(shape);
}

// Called by the canvas. A new shape is added to the session's list only, while onShapeDeleted with
// an index, called by the shape list, has to change both lists.
void ExportVideoEditDlg::onShapeEdited(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape, bool created)
{
    if (!shape || !session)
        return;
    if (created) {
        {
            // The lock covers only the defaults and is free again before selectShape calls into
            // the other controls.
            platform::ScopedLock guard(preview->shapesLock);
            applyNewShapeDefaults(*shape);
        }
        session->shapes.push_back(shape);
        if (timeBelt)
            timeBelt->wake();
    }
    selectShape(shape);
    session->modified = true;
}

void ExportVideoEditDlg::onShapeDeleted(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape)
{
    if (!session)
        return;
    auto& shapes = session->shapes;
    // Only the session's list is changed here. A shape that is not in it removes nothing, yet the
    // selection is still cleared and the session still counts as modified.
    shapes.erase(std::remove(shapes.begin(), shapes.end(), shape), shapes.end());
    selectShape(nullptr);
    if (timeBelt)
        timeBelt->clearSelectedShape(true);
    session->modified = true;
}

void ExportVideoEditDlg::onZoomChanged(UIWidgetImage* canvas, int pictureWidth, int pictureHeight, float zoom)
{
    // A new picture's size arrives on the fetch thread; the table is the UI thread's.
    if (QThread::currentThread() != thread()) {
        // The job makes the same call again on the UI thread, where the thread test above lets it
        // through.
        CFSharedThread::instance().postToUiThread(handle(), [this, canvas, pictureWidth, pictureHeight, zoom] {
            onZoomChanged(canvas, pictureWidth, pictureHeight, zoom);
        });
        return;
    }
    // An unchanged report stops here, so the table is not given the same geometry twice.
    if (pictureWidth == propertyTable->videoWidth && pictureHeight == propertyTable->videoHeight
        && zoom == propertyTable->zoom)
        return;
    propertyTable->setVideoGeometry(pictureWidth, pictureHeight, zoom);
}

void ExportVideoEditDlg::onZoomValue(UIWidgetImage*, float zoom)
{
    propertyTable->setFitZoom(zoom);
}

// A choice in the list also moves a video to the first keyframe of a timed shape, so that the
// shape can be seen. A choice on the canvas goes through the other overload and leaves the time
// alone. An index outside the list, such as -1, clears the selection.
void ExportVideoEditDlg::onShapeSelected(int index)
{
    if (session && index >= 0 && index < static_cast<int>(session->shapes.size())) {
        const auto shape = session->shapes[static_cast<std::size_t>(index)];
        selectShape(shape);
        if (shape->timed)
            goToShapeStart(shape);
    } else {
        selectShape(nullptr);
    }
}

void ExportVideoEditDlg::onShapesChanged()
{
    if (timeBelt)
        timeBelt->setSelectedShape(-1);
}

void ExportVideoEditDlg::onShapeDeleted(int index)
{
    if (!session)
        return;
    auto& shapes = session->shapes;
    if (index >= 0 && index < static_cast<int>(shapes.size())) {
        shapes.erase(shapes.begin() + index);
        {
            // The canvas draws from this list, so it is changed under its lock; the session's list
            // above is changed without it. The index is tested again because the two lists are
            // separate vectors.
            platform::ScopedLock guard(preview->shapesLock);
            auto& drawn = preview->shapes;
            if (index < static_cast<int>(drawn.size()))
                drawn.erase(drawn.begin() + index);
        }
        preview->update();
    }
    selectShape(nullptr);
    if (timeBelt)
        timeBelt->clearSelectedShape(true);
    session->modified = true;
}

void ExportVideoEditDlg::onShapeMoved(int from, int to)
{
    if (!session)
        return;
    auto& shapes = session->shapes;
    const int count = static_cast<int>(shapes.size());
    if (from >= 0 && from < count && to >= 0 && to < count) {
        auto shape = shapes[static_cast<std::size_t>(from)];
        // The target index counts in the list after the removal: moving 0 to 2 in A B C D gives B
        // C D and then B C A D. The canvas gets the same pair of indexes to stay in step.
        shapes.erase(shapes.begin() + from);
        shapes.insert(shapes.begin() + to, std::move(shape));
        preview->moveShape(from, to);
    }
    if (timeBelt)
        timeBelt->clearSelectedShape(true);
    session->modified = true;
}

void ExportVideoEditDlg::onShapePropertiesChanged(const std::shared_ptr<UIShapeDrawer>& shape)
{
    // The property table reports this change, so only the canvas and the list are told about the
    // shape. The belt is left as it is.
    preview->setSelectedShape(shape);
    shapeList->setSelectedShape(shape);
    if (session)
        session->modified = true;
}

void ExportVideoEditDlg::onZoomChanged(float zoom)
{
    preview->setZoom(zoom);
}

void ExportVideoEditDlg::goToShapeStart(const std::shared_ptr<UIShapeDrawer>& shape)
{
    ExportVideoSession* v = video();
    if (!v || !shape)
        return;
    std::int64_t ms = 0;
    std::int64_t base = 0;
    {
        // The lock ends with this block, before onTimeChanged, which takes it again itself and
        // calls into the other controls.
        platform::ScopedLock guard(preview->shapesLock);
        if (!shape->timed || shape->keyframeCount() == 0)
            return;
        ms = static_cast<std::int64_t>(shape->baseTime) * 1000 + shape->firstKeyframeTime();
        // Rounds down, where plain division rounds towards zero: -250 ms gives second -1, and the
        // millisecond part below becomes -250 + 1000 = 750. It therefore stays within 0 to 999 for
        // negative times too.
        base = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    }
    v->previewTime = base;
    v->previewMillisecond = static_cast<std::int32_t>(ms - base * 1000);
    // Forced: the canvas may still hold this request from before the shape moved.
    onTimeChanged(true, true);
    if (timeBelt) {
        // snapMark takes the offset from the clip's start in milliseconds: position 103 s 500 ms
        // in a clip starting at 100 s is 3500.
        timeBelt->currentMark = ExportVideoEditTimebelt::snapMark(
            v->timeMarks, (v->previewTime - v->startTime) * 1000 + v->previewMillisecond);
        timeBelt->wake();
    }
}

// Called with true once a run has started and with false by both ways a run can end here,
// finishTracking and the timeout in stopRun. A new way of ending a run has to call it too, or the
// controls stay disabled. A still picture has no belt, hence the null test.
void ExportVideoEditDlg::setBusy(bool busy)
{
    for (UIWidget* widget : std::initializer_list<UIWidget*> { shapeList.get(), propertyTable.get(), closeButton.get(),
             helpButton.get(), preview.get(), timeBelt.get() })
        if (widget) {
            widget->setDisabled(busy);
            widget->update();
        }
    if (!busy && timeBelt)
        timeBelt->leaveTrackingMode();
}

// The session's previewTime and previewMillisecond must already hold the new position; this brings
// the controls in line with it. Without seek the picture is not fetched, but shapes, table, list
// and selection still follow the time.
void ExportVideoEditDlg::onTimeChanged(bool seek, bool force)
{
    ExportVideoSession* v = video();
    if (!v)
        return;
    // The shapes stand where the play position puts them now, not once its picture arrives:
    // the property table shows the values of this time, and the canvas edits its keyframe.
    {
        platform::ScopedLock guard(preview->shapesLock);
        for (const auto& shape : preview->shapes)
            shape->setTime(v->previewTime, static_cast<std::uint16_t>(v->previewMillisecond));
    }
    propertyTable->reloadData();
    if (seek)
        showCurrentFrame(force);
    shapeList->setCurrentTime(v->previewTime, static_cast<std::uint16_t>(v->previewMillisecond));
    if (!timeBelt)
        return;
    // Tells whether the shape exists at the play position. With a base time of 100 s and a
    // position of 105 s 200 ms, t is 5200. The range test comes before the cast because 32 bits of
    // milliseconds hold only about 24 days. A shape that is not timed covers every position.
    auto covers = [&](const UIShapeDrawer& shape) {
        platform::ScopedLock guard(preview->shapesLock);
        const std::int64_t t = (v->previewTime - static_cast<std::int64_t>(shape.baseTime)) * 1000 + v->previewMillisecond;
        if (!shape.timed)
            return true;
        return t >= INT32_MIN && t <= INT32_MAX && shape.coversTime(static_cast<std::int32_t>(t));
    };
    const int selected = shapeList->selectedIndex();
    const int last = timeBelt->lastSelectedIndex();
    const int count = static_cast<int>(session->shapes.size());
    // The selection follows the time: a selected shape is dropped when the position leaves its
    // span, and the shape the belt last had selected is taken up again when the position is inside
    // its span and nothing else is selected.
    if (selected < 0 && last >= 0 && last < count) {
        const auto shape = session->shapes[static_cast<std::size_t>(last)];
        if (covers(*shape)) {
            shapeList->setSelectedShape(shape);
            preview->setSelectedShape(shape);
            propertyTable->setShape(shape);
            timeBelt->setSelectedShape(last);
        }
    } else if (selected >= 0 && selected < count) {
        if (!covers(*session->shapes[static_cast<std::size_t>(selected)])) {
            shapeList->setSelectedShape(nullptr);
            preview->setSelectedShape(nullptr);
            propertyTable->setShape(nullptr);
            timeBelt->setSelectedShape(-1);
        }
    }
}

// Does nothing for a still picture, without a selected shape, or while a run is going. The engine
// is asked as well as m_tracking, because a run given up by stopRun can still keep it busy.
void ExportVideoEditDlg::startObjectTracking(std::int32_t tracker, float shrink, std::int32_t failThreshold)
{
    ExportVideoSession* v = video();
    if (!v || m_tracking || engine().isBusy())
        return;
    std::shared_ptr<UIShapeDrawer> shape;
    {
        platform::ScopedLock guard(preview->shapesLock);
        shape = preview->selectedShape;
    }
    if (!shape)
        return;
    auto clip = v->exportClip();
    // The run's keyframe inserts take the lock the canvas draws under.
    clip->shapesLock = std::shared_ptr<platform::CriticalSection>(preview, &preview->shapesLock);
    {
        std::lock_guard<std::mutex> guard(m_trackedLock);
        // A job of an earlier run is dropped by its number without clearing this flag. Left set,
        // it would make onAnalyzeFrame believe a job is on its way and post none for the new run.
        m_trackedPending = false;
    }
    // Raised before the engine starts: onAnalyzeFrame reads the number from the engine's side, and
    // a job with the old number would be dropped.
    ++m_run;
    m_tracking = true;
    // Not under the shapes lock: the engine takes it for what it writes into the shape, and its
    // frames reach this dialog under the engine's delegate lock, which must never wait for it.
    engine().startTracking(clip, shape, v->previewTime, static_cast<std::uint16_t>(v->previewMillisecond), tracker,
        shrink, failThreshold, this);
    setBusy(true);
}

void ExportVideoEditDlg::stopObjectTracking()
{
    stopRun(true);
}

// Asks a run to end and waits for it, at most kStopWaitMs. If the engine ends in time, m_tracking
// stays set and the posted finishTracking does the rest. Only after a timeout is the run given up
// here: the delegate is detached, the number raised and the controls are enabled again. The
// destructor passes false for tell, so no message box opens while the dialog is going away.
void ExportVideoEditDlg::stopRun(bool tell)
{
    if (!m_tracking)
        return;
    EditTrackingEngine& e = engine();
    // An idle engine with m_tracking still set means the run is over and only its posted end has
    // not been handled yet.
    if (!e.isBusy())
        return;
    e.cancel();
    // The engine never waits for this thread and notices a cancel between frames; a run that
    // still does not end (a stuck receive) must not freeze the window.
    const std::int64_t deadline = platform::Clock::nowMs() + kStopWaitMs;
    while (e.isBusy() && platform::Clock::nowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
    if (!e.isBusy())
        return;
    e.detach(this);
    // Jobs the run posted before the detach belong to a run that is over here.
    ++m_run;
    m_tracking = false;
    setBusy(false);
    if (tell)
        showMessageBox(std::wstring(kTrackingNotStoppedText));
}

// Runs on the engine's side and not on the UI thread. It gives the picture straight to the canvas,
// but the time goes to the belt and the list through a posted job.
void ExportVideoEditDlg::onAnalyzeFrame(std::uint8_t* pixels, int width, int height, std::int64_t time,
    std::uint16_t millisecond)
{
    // The last argument is the length of a row, four bytes a pixel without padding: 2560 for a
    // picture 640 wide.
    preview->setImage(pixels, width, height, width * 4);
    const int run = m_run.load();
    {
        std::lock_guard<std::mutex> guard(m_trackedLock);
        m_trackedTime = time;
        m_trackedMillisecond = millisecond;
        // One job carries the newest time however many frames arrive before it runs.
        if (m_trackedPending)
            return;
        m_trackedPending = true;
    }
    CFSharedThread::instance().postToUiThread(handle(), [this, run] { applyTrackedTime(run); });
}

void ExportVideoEditDlg::onAnalyzeFinished(ExportTrackingEnd end)
{
    // The number is read now and not when the job runs, so that finishTracking can tell an end
    // that belongs to a run already given up.
    const int run = m_run.load();
    CFSharedThread::instance().postToUiThread(handle(), [this, run, end] { finishTracking(run, end); });
}

// Runs as a posted job and is also called directly by finishTracking, so that the last position is
// not lost. Whichever comes first takes the pending time; the other finds nothing to do.
void ExportVideoEditDlg::applyTrackedTime(int run)
{
    if (run != m_run.load() || !m_tracking)
        return;
    std::int64_t time = 0;
    std::uint16_t millisecond = 0;
    {
        // The values are copied out so that the lock is free during the calls below;
        // onAnalyzeFrame waits for the same lock.
        std::lock_guard<std::mutex> guard(m_trackedLock);
        if (!m_trackedPending)
            return;
        m_trackedPending = false;
        time = m_trackedTime;
        millisecond = m_trackedMillisecond;
    }
    if (timeBelt)
        timeBelt->setPlayTime(time, millisecond, false);
    if (ExportVideoSession* v = video())
        shapeList->setCurrentTime(v->previewTime, static_cast<std::uint16_t>(v->previewMillisecond));
}

void ExportVideoEditDlg::finishTracking(int run, ExportTrackingEnd end)
{
    if (run != m_run.load() || !m_tracking)
        return;
    // Has to come before m_tracking is cleared, because applyTrackedTime does nothing once it is
    // false.
    applyTrackedTime(run);
    m_tracking = false;
    // The run's frames replaced the fetched picture: a request for the frame fetched before it
    // must go out again.
    preview->forgetLastRequest();
    setBusy(false);
    preview->updateShapesGeometry();
    preview->update();
    std::shared_ptr<UIShapeDrawer> shape;
    bool timed = false;
    {
        // The shape is copied under the lock and used after it, since goToShapeStart takes the
        // lock itself.
        platform::ScopedLock guard(preview->shapesLock);
        shape = preview->selectedShape;
        timed = shape && shape->timed;
    }
    // The run gave the shape keyframes: the session must be written on close.
    if (timed && session)
        session->modified = true;
    if (timeBelt)
        timeBelt->wake();
    // Only a completed run jumps back to the shape's first keyframe; a cancelled or failed one
    // stays at the last tracked position. The shape is selected in the list again afterwards,
    // because the time change may have altered the selection.
    if (end == ExportTrackingEnd::Finished && timed) {
        goToShapeStart(shape);
        shapeList->setSelectedShape(shape);
    }
    // The message box comes last because it holds up this function until it is closed; by then the
    // controls are enabled and the session is marked.
    if (end == ExportTrackingEnd::Failed)
        showMessageBox(std::wstring(kTrackingFailedText));
}

// Stores the function that opens this editor in the slot exportSessionEditor returns, so code that
// uses the slot does not need to know this dialog. The dialog lives for one call: the session is
// set before DoModal, which OnCreate depends on, and shape changes are saved by the time the call
// returns.
void installVideoEdit()
{
    exportSessionEditor() = [](UIDialog* parent, const std::shared_ptr<ExportBaseSession>& session) {
        ExportVideoEditDlg editor(parent);
        editor.setSession(session);
        editor.DoModal();
    };
}
