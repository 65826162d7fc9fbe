#include "videoedit/ExportVideoEditDlg.h"

#include "videoedit/EditDialogTheme.h"
#include "videoedit/ExportVideoEditHelpDlg.h"

#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "core/CFSharedThread.h"
#include "core/CFStringUtil.h"
#include "core/CFZonedTime.h"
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

namespace
{

constexpr int kTitleHeight = 30;
constexpr int kWidth = 840;
constexpr int kHeight = 535;
constexpr int kLeftWidth = 80;
constexpr int kRightWidth = 200;
constexpr int kLabelHeight = 15;
constexpr int kToolBarHeight = 25;
constexpr int kBeltStripHeight = 122;
constexpr int kGap = 5;
constexpr int kVideoKind = 0;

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

bool ExportVideoEditDlg::helpDialogOpen = false;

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
    // A window still up when the dialog goes is destroyed by the base, past this class's
    // OnDestroy: save here (a second save of an unmodified session writes nothing).
    if (isCreated() && session)
        session->save();
    // Before the canvas goes: the views hold no delegate pointer into a half-destroyed dialog.
    if (preview)
        preview->setDelegate(nullptr);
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
        video.previewTime = video.startTime + offsetMs / 1000;
        video.previewMillisecond = static_cast<std::int32_t>(offsetMs % 1000);
    }
}

void ExportVideoEditDlg::addLabel(const char* key, const UIConstraint& left, const UIConstraint& width)
{
    const float s = RES->scale();
    auto label = makeWidgetAt<UIWidgetLabel>(this, 0, left, UIConstraint::fixed((kTitleHeight + kGap) * s), width,
        UIConstraint::fixed(kLabelHeight * s));
    label->setText(CFLanguage::instance().textByKey(key));
    addChild(label);
}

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
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialogHeight = std::min(dialogHeight, screen->geometry().height() * 9 / 10);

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
    const double contentTop = (top + kLabelHeight + kGap) * s;
    const double middleLeft = (kGap + kLeftWidth + kGap) * s;
    const double rightLeft = -(kRightWidth + kGap) * s;
    const double middleWidth = -(kGap + kLeftWidth + kGap + kGap + kRightWidth + kGap) * s;
    const double bottomGap = kGap * s;

    addLabel("VideoEditShapes", UIConstraint::fixed(kGap * s), UIConstraint::fixed(kLeftWidth * s));
    shapeList = makeWidgetAt<ExportVideoEditShapeList>(this, 0, UIConstraint::fixed(kGap * s),
        UIConstraint::fixed(contentTop), UIConstraint::fixed(kLeftWidth * s), UIConstraint(1.0, -contentTop - bottomGap));
    shapeList->setSession(session);
    shapeList->setDelegate(this);
    addChild(shapeList);

    addLabel("VideoEditPreview", UIConstraint::fixed(middleLeft), UIConstraint(1.0, middleWidth));
    // The edit time belt's strip stays empty: the belt is not part of this editor yet.
    const double belt = isVideo() ? (kBeltStripHeight + kGap) * s : 0.0;
    preview = makeWidgetAt<CExportImageCtrl>(this, 0, UIConstraint::fixed(middleLeft), UIConstraint::fixed(contentTop),
        UIConstraint(1.0, middleWidth), UIConstraint(1.0, -contentTop - bottomGap - belt));
    preview->setDelegate(this);
    preview->enableShapeEditing();
    preview->enablePanning();
    preview->keepFrameCopy = true;
    preview->startOwnWorker();
    addChild(preview);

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
    if (session)
        for (const auto& shape : session->shapes)
            preview->addShape(shape);
    toolBar->hoverIndex = -1;
    toolBar->selectItem(L"SELECT");
    preview->setTool(0);
    showCurrentFrame(false);
    return true;
}

void ExportVideoEditDlg::OnDestroy()
{
    if (session)
        session->save();
    UIDialog::OnDestroy();
}

bool ExportVideoEditDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && shapeList
        && shapeList->selectedIndex() >= 0) {
        if (showMessageBoxStyled(kMessageBoxOkCancel, std::wstring(L"Really Delete?")) == kMessageBoxIdOk)
            preview->deleteSelectedShape();
        // Handled: a key the child leaves would reach the dialog again and ask twice.
        return true;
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
        timeText = localTimeText(video.startTime) + L" (" + std::to_wstring(video.endTime - video.startTime) + L"sec)";
    } else {
        timeText = localTimeText(static_cast<const ExportImageSession&>(*session).time);
    }
    std::wstring channel = L"-";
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

void ExportVideoEditDlg::selectShape(const std::shared_ptr<UIShapeDrawer>& shape)
{
    shapeList->setSelectedShape(shape);
    propertyTable->setShape(shape);
    preview->setSelectedShape(shape);
}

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

void ExportVideoEditDlg::applyNewShapeDefaults(UIShapeDrawer& shape)
{
    shape.strokeType = UIShapeDrawer::kStrokeLine;
    shape.strokeWidth = 2.0f;
    shape.strokeColor.setFromHex(L"ffffffff");
    shape.fillType = UIShapeDrawer::kFillColor;
    shape.fillColor.setFromHex(L"80ffffff");
    if (shape.type == UIShapeDrawer::kTypeText) {
        auto& text = static_cast<UIShapeDrawerTextBox&>(shape);
        text.setText(L"Text");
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
    for (const Tool& entry : kTools)
        if (entry.canvasTool == tool && tool != UIShapeDrawer::kTypeArrow)
            toolBar->selectItem(entry.key);
}

void ExportVideoEditDlg::onShapeSelected(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape)
{
    selectShape(shape);
}

void ExportVideoEditDlg::onShapeEdited(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape, bool created)
{
    if (!shape || !session)
        return;
    if (created) {
        {
            platform::ScopedLock guard(preview->shapesLock);
            applyNewShapeDefaults(*shape);
        }
        session->shapes.push_back(shape);
    }
    selectShape(shape);
    session->modified = true;
}

void ExportVideoEditDlg::onShapeDeleted(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape)
{
    if (!session)
        return;
    auto& shapes = session->shapes;
    shapes.erase(std::remove(shapes.begin(), shapes.end(), shape), shapes.end());
    selectShape(nullptr);
    session->modified = true;
}

void ExportVideoEditDlg::onZoomChanged(UIWidgetImage* canvas, int pictureWidth, int pictureHeight, float zoom)
{
    // A new picture's size arrives on the fetch thread; the table is the UI thread's.
    if (QThread::currentThread() != thread()) {
        CFSharedThread::instance().postToUiThread(handle(), [this, canvas, pictureWidth, pictureHeight, zoom] {
            onZoomChanged(canvas, pictureWidth, pictureHeight, zoom);
        });
        return;
    }
    if (pictureWidth == propertyTable->videoWidth && pictureHeight == propertyTable->videoHeight
        && zoom == propertyTable->zoom)
        return;
    propertyTable->setVideoGeometry(pictureWidth, pictureHeight, zoom);
}

void ExportVideoEditDlg::onZoomValue(UIWidgetImage*, float zoom)
{
    propertyTable->setFitZoom(zoom);
}

void ExportVideoEditDlg::onShapeSelected(int index)
{
    if (session && index >= 0 && index < static_cast<int>(session->shapes.size()))
        selectShape(session->shapes[static_cast<std::size_t>(index)]);
    else
        selectShape(nullptr);
}

void ExportVideoEditDlg::onShapeDeleted(int index)
{
    if (!session)
        return;
    auto& shapes = session->shapes;
    if (index >= 0 && index < static_cast<int>(shapes.size())) {
        shapes.erase(shapes.begin() + index);
        {
            platform::ScopedLock guard(preview->shapesLock);
            auto& drawn = preview->shapes;
            if (index < static_cast<int>(drawn.size()))
                drawn.erase(drawn.begin() + index);
        }
        preview->update();
    }
    selectShape(nullptr);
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
        shapes.erase(shapes.begin() + from);
        shapes.insert(shapes.begin() + to, std::move(shape));
        preview->moveShape(from, to);
    }
    session->modified = true;
}

void ExportVideoEditDlg::onShapePropertiesChanged(const std::shared_ptr<UIShapeDrawer>& shape)
{
    preview->setSelectedShape(shape);
    shapeList->setSelectedShape(shape);
    if (session)
        session->modified = true;
}

void ExportVideoEditDlg::onZoomChanged(float zoom)
{
    preview->setZoom(zoom);
}

void installVideoEdit()
{
    exportSessionEditor() = [](UIDialog* parent, const std::shared_ptr<ExportBaseSession>& session) {
        ExportVideoEditDlg editor(parent);
        editor.setSession(session);
        editor.DoModal();
    };
}
