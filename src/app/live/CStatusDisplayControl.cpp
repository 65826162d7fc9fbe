/*
 * Shows the newest client log entries as three status lines with a search badge, and opens a modal
 * dialog with the longer log list on a left click. The functions in namespace live work out
 * entries, tones, texts and sizes without a window, and the drawing code follows their results.
 * Both views work on copies taken from the CFLog ring: the status line takes new ones at each
 * paint, and a one-second timer asks for that paint when the log has changed or a search runs. The
 * dialog's list takes its copy when its mode is set and keeps the mode in the profile between
 * openings.
 */
#include "app/live/CStatusDisplayControl.h"

#include "app/shell/CAppContext.h"
#include "app/shell/CClientProfile.h"
#include "app/shell/CDlgMain.h"
#include "app/shell/ShellHooks.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStringUtil.h"
#include "platform/Profile.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <ctime>
#include <strings.h>

// Shared by all status controls, so only one log dialog can be open in the process.
bool CStatusDisplayControl::systemInfoOpen = false;

namespace live
{

// Gives 1 to 31 in the local time zone, without month or year.
int localDayOfMonth(std::int64_t seconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    localtime_r(&t, &tm);
    return tm.tm_mday;
}

// An alert colours its dot, text and time, even when its time repeats. Otherwise a time equal to
// the one above is dimmed: three entries at second 100, the last an alert, give normal, dim and
// alert times.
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

// The result is oldest first. With 10 entries and a count of 3 it reads indexes 7, 8 and 9; with
// only 2 entries it starts at 0. An index that yields no entry is skipped, so the result can be
// shorter than count.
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

// Rounded to a whole percent: 41.6 gives Search(42%).
std::wstring searchBadgeText(float percent)
{
    return formatString(L"Search(%.0f%%)", double(percent));
}

// The height is held to nine tenths of the screen, the width is not limited. At scale 2 on a
// screen 1080 high, 1200 is cut to 972, with a width of 1600.
QSize systemInfoDialogSize(float scale, int screenHeight)
{
    const int height = std::min(static_cast<int>(600 * scale), static_cast<int>(screenHeight * 0.9));
    return { static_cast<int>(800 * scale), height };
}

// Compares a row with the one above it, so the first row is never dimmed. After 10:00:00, a row at
// 10:00:05 of the same day dims only its date, and one at 10:00:00 dims both. A row outside the
// list gets the default tones.
LogRowTones logRowTones(const std::vector<CFLogEntry>& entries, int row)
{
    LogRowTones tones;
    if (row < 0 || row >= int(entries.size()))
        return tones;
    const CFLogEntry& e = entries[std::size_t(row)];
    tones.alertIcon = e.category == kLogAlert;
    if (row > 0) {
        const CFLogEntry& before = entries[std::size_t(row - 1)];
        tones.dateSub = localDayOfMonth(e.time) == localDayOfMonth(before.time);
        tones.timeSub = e.time == before.time;
    }
    return tones;
}

} // namespace live

namespace
{

// The characters are widened one by one, so the format must yield plain ASCII, as the numeric ones
// used here do. The longest of them needs 19 characters of the 64.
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

// An empty result means no search is running, which differs from a search at 0 percent. The engine
// is asked only while the search is busy.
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
    // A progress source set before the window is created is kept.
    if (!searchProgress)
        searchProgress = engineProgress;
    // Without tracking, Qt reports moves only while a button is held, and the hover would not be
    // noticed.
    setMouseTracking(true);
    setTimer(kTimerRefresh, 1000);
}

void CStatusDisplayControl::onTimer(std::uint32_t id)
{
    if (id == kTimerRefresh) {
        // Taken on every tick before the test, so the log's change mark is consumed even while a
        // search alone would call for the repaint.
        const bool changed = CFLog::instance().takeChanged();
        if (changed || (searchProgress && searchProgress()))
            update();
        return;
    }
    UIWidget::onTimer(id);
}

// Paints background and border in the dialog's coordinates, at nodeRect, whereas draw() works from
// the control's own origin.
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
    // Three lines inside the border (at most lineHeight each), and a text longer than its room
    // ends in an ellipsis rather than a cut letter.
    const float pitch = std::min(lineHeight, (float(client.height()) - 2 * s) / 3);
    // The room for the text, from messageX to a small right margin: at scale 1 and a width of 600
    // it is 436. In a very narrow window it turns negative, so the ellipsis call below limits it
    // to 0.
    const float room = float(client.width()) - messageX - 4 * s;
    const QFontMetricsF metrics(font ? *font : QFont());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // At scale 1 and a height of 44, the pitch is the smaller of 16 and 14, so the lines begin
        // at 1, 15 and 29 and the last ends at 43, inside the border.
        const float y = s + float(k) * pitch;
        const QBrush* main = toneBrush(styles[k].dotAndText);
        const float d = hovered ? 4 * s : 2 * s;
        // The dot grows from 2 to 4 units when hovered; moving it back by one keeps its centre,
        // from 5 to 7 before and from 4 to 8 after.
        const float shift = hovered ? s : 0;
        QPainter* p = gr.graphics();
        if (p) {
            p->setPen(Qt::NoPen);
            p->setBrush(*main);
            p->drawEllipse(QRectF(5 * s - shift, 7 * s + y - shift, d, d));
        }
        gr.drawText(localTimeText(entries[k].time, "%Y/%m/%d %H:%M:%S"), 10 * s, y, messageX - 10 * s, pitch,
            kAlignStart, kAlignCenter, font, toneBrush(styles[k].time));
        const QString text = QString::fromStdWString(entries[k].text);
        gr.drawText(metrics.elidedText(text, Qt::ElideRight, std::max(0.0f, room)).toStdWString(), messageX, y,
            room, pitch, kAlignStart, kAlignCenter, font, main);
    }
    if (searchProgress) {
        if (const auto percent = searchProgress()) {
            const QFont* badgeFont = RES->font(kFontTitle, 12, 1);
            const std::wstring badge = live::searchBadgeText(*percent);
            const QSizeF size = gr.measureText(badge, badgeFont);
            // Places the badge from the right: a text 80 wide at scale 1 gives a box of 100 that
            // ends 2 before the edge. The first 20 units inside the box are for the icon.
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
    // While a button is held, Qt keeps sending moves from outside the widget, so the position is
    // tested. The repaint follows only a change, not each move.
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
    // The dialog runs its own event loop, in which a further click could arrive here; the flag
    // turns it away.
    if (systemInfoOpen)
        return;
    systemInfoOpen = true;
    {
        // The inner block destroys the dialog, and with it the list that stores its mode, before
        // the flag is released.
        CStatusDisplayDlg dialog(window());
        dialog.DoModal();
    }
    // The pointer may have left while the dialog was open. If it is still inside, the next move
    // sets the hover again.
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
    // A failed creation is passed on before any widget is added.
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    scale = s;
    titleFill.kind = UIFillStyle::kSolid;
    titleFill.brush = RES->brush("SUBDLG_TITLE_BG");
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    setFrameStyle(UIDialogGeometry::kFrameSecondary, static_cast<int>(30 * s));
    const QSize size = live::systemInfoDialogSize(s, currentScreenInfo().size.height());
    dialogWidth = size.width();
    dialogHeight = size.height();
    setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));
    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");

    titleRow = makeWidgetAt<UIWidgetHStack>(this, 0, UIConstraint::fixed(10 * s), UIConstraint::fixed(5 * s),
        { 1.0, -20 * s }, UIConstraint::fixed(22 * s));
    titleRow->setSpacing(5);
    addChild(titleRow, true);
    // An empty container that takes the row's space beside the close button; onDraw uses its
    // rectangle to centre the title.
    titleArea = makeWidget<UIWidgetContainer>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    titleRow->addChild(titleArea);
    auto close = makeWidget<UIWidgetButton>(this, 0, UIConstraint::fixed(22 * s), { 1.0, 0 });
    close->setIconStyle("FBOX_SUBDLG_BTN", "ICON_WIN_CLOSE", 1.0f);
    close->setToolTip(CFLanguage::instance().textByKey("MainMenuCloseTooltip"));
    titleRow->addChild(close);
    // Stored so that onWidgetClicked can recognise the click by its pointer.
    closeButton = close;

    // The list begins at the same 30 * s that is given to setFrameStyle above, so the two values
    // must change together.
    list = makeWidgetAt<CStatusDisplayDlgList>(this, 0, UIConstraint::fixed(2 * s), UIConstraint::fixed(30 * s),
        { 1.0, -5 * s }, { 1.0, -33 * s });
    addChild(list);
    return 0;
}

void CStatusDisplayDlg::onDraw(UIGr& gr)
{
    if (!titleArea)
        return;
    const UIRect& area = titleArea->nodeRect;
    gr.drawText(CFLanguage::instance().textByKey("SystemInfoDialogTitle"), float(area.left), float(area.top),
        float(titleArea->nodeWidth), float(titleArea->nodeHeight), kAlignCenter, kAlignCenter,
        RES->font(kFontBody, 14, 1), RES->brush("SUBDLG_TITLE_TEXT"));
}

void CStatusDisplayDlg::onWidgetClicked(UIWidget* widget)
{
    // The null test matters: without it, a null widget would equal a close button that is not
    // created yet and end the dialog.
    if (widget && widget == closeButton.get())
        OnOK();
}

CStatusDisplayDlgList::CStatusDisplayDlgList()
{
    const float s = RES->scale();
    headerHeight = static_cast<int>(20 * s);
    cellHeight = cellBitmapHeight = static_cast<int>(22 * s);
    rowGap = 1;
    // The row includes the gap: 22 plus 1 gives 23 pixels at scale 1. The gap itself does not
    // scale.
    rowHeight = cellHeight + rowGap;
    cornerRadius = 0;
    dateX = 5 * s;
    timeX = 90 * s;
    textX = 180 * s;
    panel.kind = UIWidgetTableButtonPanel::kRowRight;
    panel.addItem("OPEN_LOG_FOLDER", L"", "ICON_FOLDER_OPEN");
    panel.visible = true;
}

// The mode is saved when the list goes away and read again in afterCreate.
CStatusDisplayDlgList::~CStatusDisplayDlgList()
{
    platform::Profile::writeInt(L"General", L"StatusMode", mode);
}

void CStatusDisplayDlgList::afterCreate()
{
    UIWidgetTableStyleSubDlg::afterCreate();
    // Read here and not in the constructor, because setMode lays out the table and refreshes its
    // rows, which needs a created table. The mode is 0 when nothing is stored.
    setMode(platform::Profile::readInt(L"General", L"StatusMode", 0));
}

// Only mode 0 has content; another mode leaves an empty table without the folder button. The
// entries and their count must be in place before the layout and the rows are renewed, since both
// depend on them.
void CStatusDisplayDlgList::setMode(int newMode)
{
    mode = newMode;
    panel.visible = false;
    entries.clear();
    itemCount = 0;
    if (mode == 0) {
        entries = live::newestLogEntries(CFLog::kRingSlots);
        itemCount = static_cast<int>(entries.size());
        panel.visible = true;
    }
    panel.layoutDirty = true;
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
    // The newest entry at the bottom, once the table has its size.
    scrollToEnd = mode == 0;
    // Has no effect while the table has no height; applyRect then calls it again once there is
    // one.
    showEnd();
    update();
}

void CStatusDisplayDlgList::applyRect()
{
    // The base class goes first, because showEnd reads the body rectangle and the scroll range for
    // the new size.
    UIWidgetTableStyleSubDlg::applyRect();
    showEnd();
}

void CStatusDisplayDlgList::showEnd()
{
    if (!scrollToEnd || bodyRect.height() <= 0)
        return;
    // Done once for each setMode, so a later resize leaves the user's scroll position alone.
    scrollToEnd = false;
    scrollOffset = maxScrollOffset;
    refreshRows();
}

void CStatusDisplayDlgList::drawHeader(UIGr& gr, const UIRect& header)
{
    fillRoundedRect(gr, QRectF(header.left, header.top, header.width(), header.height()), 0, titleBackColor);
    if (mode != 0)
        return;
    const float s = RES->scale();
    const QFont* font = RES->font(kFontNumber, 11, 0);
    // The label area is one pixel larger than the header at the top and at the bottom.
    const float top = float(header.top) - 1, height = float(header.height()) + 2;
    const std::pair<const wchar_t*, float> columns[] = { { L"Date", 30 }, { L"Time", 105 }, { L"Log", 230 } };
    for (const auto& [label, x] : columns)
        gr.drawText(label, float(header.left) + x * s, top, float(header.width()) - x * s, height, kAlignStart,
            kAlignCenter, font, titleTextBrush);
}

void CStatusDisplayDlgList::renderItem(Row& row)
{
    // Leaves the row untouched when it has no bitmap or its index lies outside the present
    // entries, as may happen after the list has shrunk.
    if (row.bitmap.isNull() || mode != 0 || row.index < 0 || row.index >= int(entries.size()))
        return;
    const float w = float(row.bitmap.width()), h = float(cellHeight);
    UIGr gr(&row.bitmap);
    gr.fillRect(cellBackBrush, QRectF(0, 0, w, row.bitmap.height()));
    const CFLogEntry& e = entries[std::size_t(row.index)];
    // Worked out from the whole list, since the tones depend on the entry above, which may be
    // scrolled out of view.
    const live::LogRowTones tones = live::logRowTones(entries, row.index);
    // The icon stands in the gap just before the text column.
    if (tones.alertIcon)
        if (const QImage* alert = RES->tintedImage("ICON_ALERT", 0xFFFF0000))
            gr.drawImageRect(alert, QRectF(textX - 25, -2, alert->width(), alert->height()));
    gr.drawText(localTimeText(e.time, "%Y/%m/%d"), dateX, 0, timeX - dateX, h, kAlignStart, kAlignCenter, cellFont,
        tones.dateSub ? cellTextSubBrush : cellTextBrush);
    gr.drawText(localTimeText(e.time, "%H:%M:%S"), timeX, 0, textX - timeX, h, kAlignStart, kAlignCenter, cellFont,
        tones.timeSub ? cellTextSubBrush : cellTextBrush);
    gr.drawText(e.text, textX, 0, w - textX, h, kAlignStart, kAlignCenter, cellFont, cellTextBrush);
}

void CStatusDisplayDlgList::onPanelButtonClicked(const UIWidgetTableButton::Item& item)
{
    // The key is compared without regard to case, and other buttons are ignored.
    if (strcasecmp(item.key.c_str(), "OPEN_LOG_FOLDER") != 0)
        return;
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    // Opens the folder of the current year: tm_year counts from 1900, so 125 gives 2025. The year
    // is appended directly, so logFolder has to end with a separator.
    const std::wstring folder = CClientProfile::instance().logFolder + std::to_wstring(tm.tm_year + 1900) + L"/";
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdWString(folder)));
}
