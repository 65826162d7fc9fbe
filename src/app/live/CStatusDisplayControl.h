#pragma once
// The status line of the live page: the three newest log entries, each with a dot, its time and
// its text (alert entries in the alert colour), and a badge with the motion search's progress
// while one runs. A click opens the system information dialog with every recent entry.
#include "ui/UIDialog.h"
#include "ui/UIDialogGeometry.h"
#include "ui/UIWidget.h"

#include <QSize>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CFLogEntry;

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
// 800 x 600 times the scale, the height held to 90 % of the screen's.
QSize systemInfoDialogSize(float scale, int screenHeight);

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

// The system information dialog: every recent log entry with its date and time.
class CStatusDisplayDlg : public UIDialog
{
public:
    explicit CStatusDisplayDlg(QWidget* parentWindow);
    int OnCreate() override;
    void onDraw(UIGr& gr) override;
    void onWidgetClicked(UIWidget* widget) override;

    std::shared_ptr<UIWidget> closeButton;
    std::shared_ptr<UIWidget> openFolderButton;
    std::vector<CFLogEntry> entries; // a snapshot taken at opening
};
