#pragma once
// The status line of the live page: the three newest log entries, each with a dot, its time and
// its text (alert entries in the alert colour), and a badge with the motion search's progress
// while one runs. A click opens the system information dialog with every recent entry.
#include "core/CFLog.h"
#include "ui/UIDialog.h"
#include "ui/UIDialogGeometry.h"
#include "ui/UIWidget.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <QSize>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class UIWidgetContainer;
class UIWidgetHStack;

namespace live
{

constexpr int kLogAlert = 8;

// How one line of the strip is coloured.
enum class StatusTone { Normal, Dim, Alert };
struct StatusLineStyle {
    StatusTone dotAndText = StatusTone::Normal;
    StatusTone time = StatusTone::Normal;
};
// The styles of the given entries (oldest first): alert entries all alert; a time equal to the
// entry before it is dim.
std::vector<StatusLineStyle> statusLineStyles(const std::vector<CFLogEntry>& entries);
// The newest min(count, 3) entries of the log's ring, oldest first.
std::vector<CFLogEntry> newestLogEntries(int count);
std::wstring searchBadgeText(float percent);
// The day of the month of a time in the viewing machine's zone.
int localDayOfMonth(std::int64_t seconds);
// 800 x 600 times the scale, the height held to 90 % of the screen's.
QSize systemInfoDialogSize(float scale, int screenHeight);
// How row r of the log table draws its date, time and icon: the date in the sub colour on the
// same local day of the month as the row before, the time on the same second; alerts get the icon.
struct LogRowTones {
    bool dateSub = false;
    bool timeSub = false;
    bool alertIcon = false;
};
LogRowTones logRowTones(const std::vector<CFLogEntry>& entries, int row);

} // namespace live

class CStatusDisplayControl : public UIWidget
{
public:
    static constexpr std::uint32_t kTimerRefresh = 1;
    static bool systemInfoOpen;

    void onWindowCreated() override;
    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;

    bool hovered = false;
    std::uint32_t borderColor = 0xFF000000;
    float messageX = 160, lineHeight = 16;
    // A search's progress in percent while one runs; tests and the search engine hook set it.
    std::optional<float> (*searchProgress)() = nullptr;

protected:
    void onTimer(std::uint32_t id) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class CStatusDisplayDlgList;

// The system information dialog: a title row with the close button over the log table.
class CStatusDisplayDlg : public UIDialog
{
public:
    explicit CStatusDisplayDlg(QWidget* parentWindow);
    int OnCreate() override;
    void onDraw(UIGr& gr) override;
    void onWidgetClicked(UIWidget* widget) override;

    std::shared_ptr<UIWidgetHStack> titleRow;
    std::shared_ptr<UIWidgetContainer> titleArea;
    std::shared_ptr<UIWidget> closeButton;
    std::shared_ptr<CStatusDisplayDlgList> list;
};

// The dialog's table. Only view 0, the log, has content: every entry of the log's ring when the
// dialog opened, the newest at the bottom, and a button that opens the year's log folder. The
// view is kept in the profile ("General", "StatusMode").
class CStatusDisplayDlgList : public UIWidgetTableStyleSubDlg
{
public:
    CStatusDisplayDlgList();
    ~CStatusDisplayDlgList() override;

    void setMode(int newMode);
    void drawHeader(UIGr& gr, const UIRect& header) override;
    void renderItem(Row& row) override;
    void onPanelButtonClicked(const UIWidgetTableButton::Item& item) override;
    void applyRect() override;

    int mode = 0;
    float dateX, timeX, textX;
    std::vector<CFLogEntry> entries; // the ring as it was when the view was set

protected:
    void afterCreate() override;

private:
    // Scrolls to the end when asked and the table has a body.
    void showEnd();
    bool scrollToEnd = false;
};
