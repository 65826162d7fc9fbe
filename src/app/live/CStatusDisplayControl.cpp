#include "app/live/CStatusDisplayControl.h"

#include "app/shell/CAppContext.h"
#include "app/shell/CClientProfile.h"
#include "app/shell/ShellHooks.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStringUtil.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <ctime>

bool CStatusDisplayControl::systemInfoOpen = false;

namespace live
{

std::vector<StatusLineStyle> statusLineStyles(const std::vector<CFLogEntry>& entries)
{
    std::vector<StatusLineStyle> styles;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        StatusLineStyle style;
        if (entries[i].category == kLogAlert) {
            style.dotAndText = style.time = StatusTone::Alert;
        } else if (i > 0 && entries[i].time == entries[i - 1].time) {
            style.time = StatusTone::Dim;
        }
        styles.push_back(style);
    }
    return styles;
}

std::vector<CFLogEntry> newestLogEntries(int count)
{
    const CFLog& log = CFLog::instance();
    const int n = log.recentCount();
    std::vector<CFLogEntry> out;
    for (int i = std::max(0, n - count); i < n; ++i)
        if (auto entry = log.recentEntry(i))
            out.push_back(*entry);
    return out;
}

std::wstring searchBadgeText(float percent)
{
    return formatString(L"Search(%.0f%%)", double(percent));
}

QSize systemInfoDialogSize(float scale, int screenHeight)
{
    const int height = std::min(static_cast<int>(600 * scale), static_cast<int>(screenHeight * 0.9));
    return { static_cast<int>(800 * scale), height };
}

} // namespace live

namespace
{

std::wstring localTimeText(std::int64_t seconds, const char* format)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    localtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &tm);
    return std::wstring(buffer, buffer + std::strlen(buffer));
}

const QBrush* toneBrush(live::StatusTone tone)
{
    switch (tone) {
    case live::StatusTone::Alert:
        return RES->brush("MAIN_DLG_STATUS_TEXT_ALERT");
    case live::StatusTone::Dim:
        return RES->brush("MAIN_DLG_STATUS_TEXT_DIM");
    default:
        return RES->brush("MAIN_DLG_STATUS_TEXT");
    }
}

std::optional<float> engineProgress()
{
    if (!CAppContext::instance().isSearchBusy())
        return std::nullopt;
    return float(CAppContext::instance().searchEngine()->progressPercent());
}

} // namespace

void CStatusDisplayControl::onWindowCreated()
{
    UIWidget::onWindowCreated();
    borderColor = RES->color("MAIN_DLG_STATUS_BORDER");
    messageX = 160 * scale;
    lineHeight = 16 * scale;
    if (!searchProgress)
        searchProgress = engineProgress;
    setMouseTracking(true);
    setTimer(kTimerRefresh, 1000);
}

void CStatusDisplayControl::onTimer(std::uint32_t id)
{
    if (id == kTimerRefresh) {
        const bool changed = CFLog::instance().takeChanged();
        if (changed || (searchProgress && searchProgress()))
            update();
        return;
    }
    UIWidget::onTimer(id);
}

void CStatusDisplayControl::drawIntoDialog(UIGr& gr)
{
    gr.fillRect(
        RES->brush("MAIN_DLG_STATUS_BG"), QRectF(nodeRect.left, nodeRect.top, nodeWidth - 1, nodeHeight - 1));
    if (borderColor != 0) {
        QPen pen(QColor::fromRgba(borderColor), scale);
        gr.drawRoundRect(&pen, QRectF(nodeRect.left, nodeRect.top, nodeWidth - 1, nodeHeight - 1), 0);
    }
}

void CStatusDisplayControl::draw(UIGr& gr, const UIRect& client)
{
    const float s = scale;
    if (backdrop)
        backdrop->fillPart(gr, rootRect, nodeRect);
    gr.fillRect(RES->brush("MAIN_DLG_STATUS_BG"), QRectF(0, 0, client.width(), client.height()));
    const QFont* font = RES->font(kFontAlphabet, 12, 0);
    const std::vector<CFLogEntry> entries = live::newestLogEntries(3);
    const std::vector<live::StatusLineStyle> styles = live::statusLineStyles(entries);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const float y = float(k) * lineHeight;
        const QBrush* main = toneBrush(styles[k].dotAndText);
        const float d = hovered ? 4 * s : 2 * s;
        const float shift = hovered ? s : 0;
        QPainter* p = gr.graphics();
        if (p) {
            p->setPen(Qt::NoPen);
            p->setBrush(*main);
            p->drawEllipse(QRectF(5 * s - shift, 7 * s + y - shift, d, d));
        }
        gr.drawText(localTimeText(entries[k].time, "%Y/%m/%d %H:%M:%S"), 10 * s, y, messageX - 10 * s,
            lineHeight, kAlignStart, kAlignCenter, font, toneBrush(styles[k].time));
        gr.drawText(entries[k].text, messageX, y, client.width() - messageX, lineHeight, kAlignStart,
            kAlignCenter, font, main);
    }
    if (searchProgress) {
        if (const auto percent = searchProgress()) {
            const QFont* badgeFont = RES->font(kFontTitle, 12, 1);
            const std::wstring badge = live::searchBadgeText(*percent);
            const QSizeF size = gr.measureText(badge, badgeFont);
            const float x = client.width() - float(size.width()) - 22 * s;
            gr.fillRoundRect(
                0xC8009600, QRectF(x, 5 * s, size.width() + 20 * s, size.height() + 4 * s), 5 * s);
            if (const QImage* icon = RES->tintedImage("ICON_MAGNIFIER", 0xFFFFFFFF))
                gr.drawImageRect(icon, QRectF(x, 3 * s, icon->width(), icon->height()));
            gr.drawTextAt(badge, x + 20 * s, 7 * s, badgeFont, RES->brushForArgb(0xFFFFFFFF));
        }
    }
    if (borderColor != 0) {
        QPen pen(QColor::fromRgba(borderColor), s);
        gr.drawRoundRect(&pen, QRectF(-0.5, -0.5, client.width(), client.height()), 0);
    }
    if (hovered) {
        if (const QImage* arrow = RES->tintedImage("ICON_ARROW_UP", 0x64FF9600))
            gr.drawImageCentered(arrow, client.width() / 2.0f, client.height() - 10 * s);
    }
}

void CStatusDisplayControl::mouseMoveEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != hovered) {
        hovered = inside;
        update();
    }
}

void CStatusDisplayControl::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void CStatusDisplayControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    update();
    if (systemInfoOpen)
        return;
    systemInfoOpen = true;
    {
        CStatusDisplayDlg dialog(window());
        dialog.DoModal();
    }
    hovered = false;
    update();
    systemInfoOpen = false;
}

CStatusDisplayDlg::CStatusDisplayDlg(QWidget* parentWindow)
    : UIDialog(kTemplateId, parentWindow)
{
}

int CStatusDisplayDlg::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    scale = s;
    titleFill.kind = UIFillStyle::kSolid;
    titleFill.brush = RES->brush("SUBDLG_TITLE_BG");
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    setFrameStyle(UIDialogGeometry::kFrameSecondary, static_cast<int>(30 * s));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = live::systemInfoDialogSize(s, screen ? screen->geometry().height() : 1080);
    dialogWidth = size.width();
    dialogHeight = size.height();
    setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));
    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");
    auto close = makeWidgetAt<UIWidgetButton>(this, 0, { 1.0, -32 * s }, UIConstraint::fixed(4 * s),
        UIConstraint::fixed(22 * s), UIConstraint::fixed(22 * s));
    close->setIconStyle("FBOX_SUBDLG_BTN", "ICON_WIN_CLOSE", 1.0f);
    close->setToolTip(CFLanguage::instance().textByKey("MainMenuCloseTooltip"));
    addChild(close, true);
    closeButton = close;
    auto folder = makeWidgetAt<UIWidgetButton>(this, 0, { 1.0, -40 * s }, { 1.0, -34 * s },
        UIConstraint::fixed(30 * s), UIConstraint::fixed(26 * s));
    folder->setIconStyle("FBOX_SUBDLG_BTN", "ICON_FOLDER_OPEN", 1.0f);
    addChild(folder);
    openFolderButton = folder;
    entries = live::newestLogEntries(CFLog::kRingSlots);
    return 0;
}

void CStatusDisplayDlg::onDraw(UIGr& gr)
{
    const float s = scale;
    gr.drawText(CFLanguage::instance().textByKey("SystemInfoDialogTitle"), 0, 0, float(clientWidth), 30 * s,
        kAlignCenter, kAlignCenter, RES->font(kFontBody, 14, 1), RES->brush("SUBDLG_TITLE_TEXT"));
    const float top = 32 * s, header = 20 * s, cell = 22 * s;
    const QFont* headerFont = RES->font(kFontNumber, 11, 0);
    const QBrush* headerText = RES->brush("SUBDLG_TABLE_TITLE_TEXT");
    gr.fillRect(RES->brush("SUBDLG_TABLE_SUBTITLE_BG"), QRectF(2 * s, top, clientWidth - 5 * s, header));
    gr.drawText(L"Date", 30 * s, top, 70 * s, header, kAlignStart, kAlignCenter, headerFont, headerText);
    gr.drawText(L"Time", 105 * s, top, 70 * s, header, kAlignStart, kAlignCenter, headerFont, headerText);
    gr.drawText(L"Log", 230 * s, top, 70 * s, header, kAlignStart, kAlignCenter, headerFont, headerText);
    const QFont* font = RES->font(kFontBody, 14, 0);
    const QBrush* textBrush = RES->brush("SUBDLG_TABLE_CELL_TEXT");
    const QBrush* subBrush = RES->brush("SUBDLG_TABLE_CELL_TEXT_SUB");
    const float bottom = clientHeight - 40 * s;
    const int rows = std::max(0, int((bottom - top - header) / (cell + 1)));
    // The newest entries fill the table with the newest at the bottom.
    const int first = std::max(0, int(entries.size()) - rows);
    for (int r = first; r < int(entries.size()); ++r) {
        const float y = top + header + 1 + float(r - first) * (cell + 1);
        gr.fillRect(RES->brush("SUBDLG_TABLE_CELL_BG"), QRectF(2 * s, y, clientWidth - 5 * s, cell));
        const CFLogEntry& e = entries[std::size_t(r)];
        const bool sameDay
            = r > 0 && localTimeText(e.time, "%d") == localTimeText(entries[std::size_t(r - 1)].time, "%d");
        const bool sameSecond = r > 0 && e.time == entries[std::size_t(r - 1)].time;
        if (e.category == live::kLogAlert)
            if (const QImage* alert = RES->tintedImage("ICON_ALERT", 0xFFFF0000))
                gr.drawImageRect(alert, QRectF(180 * s - 25, y - 2, alert->width(), alert->height()));
        gr.drawText(localTimeText(e.time, "%Y/%m/%d"), 5 * s, y, 85 * s, cell, kAlignStart, kAlignCenter,
            font, sameDay ? subBrush : textBrush);
        gr.drawText(localTimeText(e.time, "%H:%M:%S"), 90 * s, y, 90 * s, cell, kAlignStart, kAlignCenter,
            font, sameSecond ? subBrush : textBrush);
        gr.drawText(
            e.text, 180 * s, y, clientWidth - 185 * s, cell, kAlignStart, kAlignCenter, font, textBrush);
    }
}

void CStatusDisplayDlg::onWidgetClicked(UIWidget* widget)
{
    if (widget == closeButton.get()) {
        OnOK();
    } else if (widget == openFolderButton.get()) {
        std::time_t t = std::time(nullptr);
        std::tm tm {};
        localtime_r(&t, &tm);
        const std::wstring folder
            = CClientProfile::instance().logFolder + std::to_wstring(tm.tm_year + 1900) + L"/";
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdWString(folder)));
    }
}
