#pragma once
// The clock of the title bar: a small analog clock with the local date and time beside it. A
// click opens the title information popover: a larger clock with a second hand, the server's
// date and time with its zone name when the server lies in another zone, the local ones and the
// product line. One class serves both places (mode 0 title bar, mode 1 popover content).
#include "core/CFZonedTime.h"
#include "ui/UIPopoverDialog.h"
#include "ui/UIWidget.h"

#include <memory>
#include <string>

class UIGrDrawerClock;

namespace live
{

struct TitleLabelMetrics {
    float heightScale = 0; // label height / 24
    float fontSize = 0; // unscaled font units
    float boxWidth = 0, boxHeight = 0; // each of the two text boxes
};
TitleLabelMetrics titleLabelMetrics(int labelHeight);
// The popover's content height (unscaled): 250 + 10 in the same zone, 310 + 10 otherwise.
int titlePopoverHeight(bool sameZone);
// The zone name for a rendering: the standard name when the time with and without daylight
// saving agree in hour and minute, else the daylight name.
std::wstring zoneNameFor(const CFSystemTime& withDaylight, const CFSystemTime& standard,
    const std::wstring& standardName, const std::wstring& daylightName);

} // namespace live

class CTitleLabelControl : public UIWidget
{
public:
    static constexpr std::uint32_t kTimerRepaint = 1;

    CTitleLabelControl();
    ~CTitleLabelControl() override;

    void updateLayout();
    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;

    int mode = 0;
    std::wstring titleText;
    std::unique_ptr<UIGrDrawerClock> clock;
    bool hovered = false;
    float heightScale = 1.0f;
    const QFont* font = nullptr;
    CFZonedTime zonedTime;
    bool serverMode = false;

protected:
    void onTimer(std::uint32_t id) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drawClock(UIGr& gr, float x, float y);
    void drawInfo(UIGr& gr);
};

class TitleLabelDlg : public UIPopoverDialog
{
public:
    explicit TitleLabelDlg(QWidget* anchor);
    void setAnchor(int side, const UIRect& rect, bool noArrow) override;
    int OnCreate() override;
    void OnDestroy() override;

    std::shared_ptr<CTitleLabelControl> label;
};
