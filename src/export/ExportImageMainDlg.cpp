#include "export/ExportImageMainDlg.h"

#include "export/ExportCenter.h"

#include "core/CFAppFolders.h"
#include "core/CFImageFile.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"
#include "core/CFZonedTime.h"
#include "playback/CExportImageCtrl.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "ui/UIWidgetButton.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"
#include "ui/theme/UIResourceManager.h"
#include "video/display/CVideoDisplayCtrl.h"

#include <QImageReader>

#include <filesystem>
#include <system_error>

namespace
{

constexpr int kPictureAllocationLimitMb = 256;
constexpr int kLogExportImage = 4;

} // namespace

bool renderImageSession(const ExportImageSession& session, const std::wstring& targetPath)
{
    QImageReader reader(QString::fromStdString(nativePath(session.filePath(L"png"))));
    reader.setAllocationLimit(kPictureAllocationLimitMb);
    QImage picture = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull())
        return false;
    const int w = picture.width(), h = picture.height();
    UID2D renderer;
    if (!renderer.create(w, h) || !renderer.beginDraw())
        return false;
    renderer.drawBitmapAt(picture, 0, 0, 1.0f);
    for (const auto& shape : session.shapes) {
        shape->setCanvasGeometry(0, 0, w, h, 1.0f);
        shape->prepareMosaic(picture.constBits(), w, h, static_cast<int>(picture.bytesPerLine()));
        shape->setFrameSource(picture.constBits(), &picture, w, h, static_cast<int>(picture.bytesPerLine()));
        if (shape->type == UIShapeDrawer::kTypeText)
            static_cast<UIShapeDrawerTextBox&>(*shape).applyTimePlaceholders(session.time);
        shape->drawD2D(renderer, false, false);
    }
    renderer.endDraw();
    QImage out = renderer.pixels().convertToFormat(QImage::Format_RGB32);
    for (const auto& shape : session.shapes) {
        shape->setFrameSource(nullptr, nullptr, 0, 0);
        shape->releaseDeviceResources();
    }
    return saveImageFile(targetPath, out.constBits(), out.width(), out.height(), 0, 100);
}

ExportImageMainDlg::ExportImageMainDlg(QWidget* parent)
    : ExportBaseMainDlg(parent)
{
    title = CFLanguage::instance().textByKey("ExportImageDialogTitle");
    profileSection = L"ExportImage";
    formats = {L"jpg", L"png", L"gif"};
    loadSettings();
    previewWidth = 485;
    previewHeight = 323;
    auto& center = ExportImageCenter::instance();
    if (center.needsReload)
        center.reload();
}

ExportImageMainDlg::~ExportImageMainDlg()
{
    finish();
}

bool ExportImageMainDlg::newestIs(int channel, std::int64_t time, int millisecond) const
{
    const auto& sessions = ExportImageCenter::instance().sessions;
    if (sessions.empty())
        return false;
    const auto& s = *sessions.back();
    return s.extraId1 == -1 && s.extraId2 == -1 && s.channel == channel && s.time == time
        && s.millisecond == millisecond;
}

void ExportImageMainDlg::makeNewestCurrent()
{
    auto& center = ExportImageCenter::instance();
    currentSession = center.sessions.empty() ? nullptr : center.sessions.back();
    center.currentIndex = static_cast<std::int32_t>(center.sessions.size()) - 1;
}

void ExportImageMainDlg::addSessionFromTile(CVideoDisplayCtrl* display, int channel)
{
    auto& center = ExportImageCenter::instance();
    std::int64_t time = 0;
    int millisecond = 0;
    // The time is read first: the centre decides on it before the picture is written.
    if (!display || channel == -1 || !display->saveSingleTileImage(L"", &time, &millisecond)) {
        center.currentIndex = -1;
        return;
    }
    if (!newestIs(channel, time, millisecond)) {
        auto session = center.addSession(channel, time, static_cast<std::uint16_t>(millisecond));
        if (!display->saveSingleTileImage(session->filePath(L"png"), nullptr, nullptr))
            dropSessionWithoutPicture();
    }
    makeNewestCurrent();
}

void ExportImageMainDlg::addSessionFromPixels(const std::uint8_t* pixels, int width, int height, int rotation,
    int channel, std::int64_t time, int millisecond)
{
    auto& center = ExportImageCenter::instance();
    if (channel == -1) {
        center.currentIndex = -1;
        return;
    }
    if (!newestIs(channel, time, millisecond)) {
        auto session = center.addSession(channel, time, static_cast<std::uint16_t>(millisecond));
        if (!saveImageFile(session->filePath(L"png"), pixels, width, height, (rotation & 3) * 90, -1))
            dropSessionWithoutPicture();
    }
    makeNewestCurrent();
}

void ExportImageMainDlg::dropSessionWithoutPicture()
{
    // A session without its picture could never be exported: it goes with its files, and the
    // sessions before it (with their pictures) stay as they were.
    auto& center = ExportImageCenter::instance();
    const std::wstring path = center.sessions.back()->filePath(L"png");
    center.currentIndex = static_cast<std::int32_t>(center.sessions.size()) - 1;
    center.removeCurrentSession();
    CFLog::instance().writeFileOnly(kLogExportImage, L"Export image session picture not saved: %s", path.c_str());
    showMessageBox(L"File open error\n" + path);
}

int ExportImageMainDlg::OnCreate()
{
    if (ExportBaseMainDlg::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    preview = std::make_shared<CExportImageCtrl>();
    const int margin = static_cast<int>(5 * s);
    preview->createAt(this, 0, UIConstraint::fixed(previewArea.left), UIConstraint::fixed(previewArea.top),
        UIConstraint::fixed(previewArea.width() - margin), UIConstraint::fixed(previewArea.height() - margin));
    addChild(preview);
    sessionTable->cellHeight = sessionTable->cellBitmapHeight = sessionTable->rowHeight = static_cast<int>(45 * s);
    formatList = makeListButton(L"FORMAT", 80, formatIndex, 100, 100);
    return 0;
}

bool ExportImageMainDlg::OnInitDialog()
{
    ExportBaseMainDlg::OnInitDialog();
    if (currentSession) {
        makeDefaultFileName();
        preview->showImageFile(currentSession->filePath(L"png"));
        lockControls(false);
    }
    scrollSessionListToEnd();
    return true;
}

void ExportImageMainDlg::onDraw(UIGr& gr)
{
    ExportBaseMainDlg::onDraw(gr);
    drawSectionCaption(gr, UIRect::fromXYWH(previewArea.left, previewArea.top - static_cast<int>(kCaptionHeight * RES->scale()),
        previewArea.width(), static_cast<int>(kCaptionHeight * RES->scale())), "ExportImagePreview");
}

void ExportImageMainDlg::onWidgetClicked(UIWidget* widget)
{
    ExportBaseMainDlg::onWidgetClicked(widget);
    if (widget == exportButton.get()) {
        exportCurrent();
    } else if (widget == editButton.get() && currentSession && exportSessionEditor()) {
        exportSessionEditor()(this, currentSession);
        preview->showImageFile(currentSession->filePath(L"png"));
    }
}

void ExportImageMainDlg::makeDefaultFileName()
{
    setDefaultFileName(currentSession.get(), currentSession ? currentSession->time : 0);
}

std::wstring ExportImageMainDlg::exportCurrent()
{
    if (!currentSession || !currentSession->isValid())
        return {};
    const std::wstring target = checkedTargetPath();
    if (target.empty())
        return {};
    currentSession->ensureShapesLoaded();
    // An unreadable picture or a failed write is no export: the old file stays whole.
    if (!renderImageSession(*currentSession, target)) {
        showMessageBox(std::wstring(L"File open error"));
        return {};
    }
    const auto setup = CSetupData::current();
    const CSetupDevice* device = setup->channel(currentSession->channel);
    auto& log = CFLog::instance();
    log.writeUser(std::wstring(L"Image Export"));
    log.writeUser(L"- Time    : " + zonedAt(currentSession->time).formatDateTime());
    log.writeUser(formatString(L"- Channel : %d (%s)", device ? device->channelId : currentSession->channel + 1,
        device ? device->title.c_str() : L""));
    showMessageBox(CFLanguage::instance().textByKey("ExportImageCompleteMessage") + L"\n" + target);
    return target;
}

void ExportImageMainDlg::followCurrentIndex()
{
    auto& center = ExportImageCenter::instance();
    const int index = center.currentIndex;
    currentSession = index >= 0 && index < static_cast<int>(center.sessions.size())
        ? center.sessions[static_cast<std::size_t>(index)]
        : nullptr;
    if (currentSession) {
        lockControls(false);
        makeDefaultFileName();
        preview->showImageFile(currentSession->filePath(L"png"));
    } else {
        lockControls(true);
        preview->clearImage();
        setFileNameText(L"");
    }
    sessionTable->setDelegate(this);
}

ExportBaseMainDlg::SessionList ExportImageMainDlg::sessionList()
{
    auto& center = ExportImageCenter::instance();
    return { static_cast<int>(center.sessions.size()), &center.currentIndex, currentSession.get(),
        [&center] { return center.removeCurrentSession(); } };
}

void ExportImageMainDlg::drawSessionRow(UIGr& gr, int index, float width, float height)
{
    const auto& session = *ExportImageCenter::instance().sessions[static_cast<std::size_t>(index)];
    drawSessionRowLine(gr, "ICON_CALENDAR", zonedAt(session.time).formatDateTime(), 0, height / 2, width);
    drawSessionRowLine(gr, "ICON_VIDEO", sessionChannelLabel(session), height / 2, height / 2, width);
}
