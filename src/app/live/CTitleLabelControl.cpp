/*
 * Draws a clock face with the date and time, either as a small strip or, when mode is 1, as a
 * large face with text lines below it. The face and font are made on the first paint through
 * updateLayout, and the time is read anew at each paint, so a timer only has to ask for a repaint.
 * A left click on the strip runs the popover modally. The popover holds a second control of the
 * same class in mode 1 and repaints it once a second until it is destroyed.
 */
#include "app/live/CTitleLabelControl.h"

#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "core/CFTimeZone.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/draw/UIGrDrawerClock.h"
#include "ui/theme/UIResourceManager.h"

#include <QMouseEvent>
#include <QPen>

#include <ctime>

namespace live
{

// All sizes grow linearly from a label 24 high: a height of 36 gives a heightScale of 1.5, a font
// size of 15 and boxes of 97.5 by 18. Two boxes stacked fill the label's height exactly.
TitleLabelMetrics titleLabelMetrics(int labelHeight)
{
    TitleLabelMetrics m;
    m.heightScale = float(labelHeight) / 24.0f;
    m.fontSize = m.heightScale * 10.0f;
    m.boxWidth = 65.0f * m.heightScale;
    m.boxHeight = 12.0f * m.heightScale;
    return m;
}

// Follows the lines drawInfo writes: at width 205 they start at 210, so two lines of 20 end at 250
// and the five of server mode at 310. A change to the lines there needs a change here.
int titlePopoverHeight(bool sameZone)
{
    return (sameZone ? 250 : 310) + 10;
}

// Only hour and minute are compared: 14:30 against 13:30 yields daylightName, two equal times
// yield standardName.
std::wstring zoneNameFor(const CFSystemTime& withDaylight, const CFSystemTime& standard,
    const std::wstring& standardName, const std::wstring& daylightName)
{
    const bool same = withDaylight.hour == standard.hour && withDaylight.minute == standard.minute;
    return same ? standardName : daylightName;
}

} // namespace live

namespace
{

std::tm localTm(std::time_t t)
{
    std::tm tm {};
    localtime_r(&t, &tm);
    return tm;
}

// The buffer and the byte-by-byte widening suit the formats used here, which give at most 19
// characters, all digits and separators.
std::wstring localText(const std::tm& tm, const char* format)
{
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &tm);
    return std::wstring(buffer, buffer + std::strlen(buffer));
}

} // namespace

CTitleLabelControl::CTitleLabelControl()
{
    titleText = CFLanguage::instance().textByKey("MainTitleString");
}

CTitleLabelControl::~CTitleLabelControl() = default;

// Font and heightScale are set anew at each call, but an existing clock is kept with the size and
// colours it was built with. Below a height of 1 no clock is made.
void CTitleLabelControl::updateLayout()
{
    const live::TitleLabelMetrics m = live::titleLabelMetrics(nodeHeight);
    heightScale = m.heightScale;
    // In mode 0 the size already follows the label's real height, so it must not be scaled a
    // second time.
    font = mode == 0 ? RES->fontUnscaled(kFontAlphabet, m.fontSize, 0) : RES->font(kFontAlphabet, 12, 0);
    if (clock || nodeHeight < 1)
        return;
    if (mode == 0) {
        clock = std::make_unique<UIGrDrawerClock>(0.0f, 0.0f, float(nodeHeight), float(nodeHeight));
        clock->faceColor = clock->handColor = RES->color("MAIN_DLG_TITLE_TEXT");
        clock->showSeconds = false;
    } else {
        // Leaves the margin of 5 on each side that drawInfo uses when it places the clock.
        const float side = float(nodeWidth) - 10 * scale;
        clock = std::make_unique<UIGrDrawerClock>(0.0f, 0.0f, side, side);
        clock->faceColor = RES->color("SUBDLG_BODY_TEXT");
        clock->handColor = RES->color("SUBDLG_BODY_TEXT_SUB");
        clock->showSeconds = true;
    }
    clock->renderFace();
}

void CTitleLabelControl::drawClock(UIGr& gr, float x, float y)
{
    // Must come before the clock is used, since updateLayout makes none at this height.
    if (nodeHeight < 1)
        return;
    if (!clock || !font)
        updateLayout();
    const std::time_t now = std::time(nullptr);
    const std::tm tm = localTm(now);
    clock->x = x;
    clock->y = y - 1;
    clock->draw(gr, tm.tm_hour, tm.tm_min, tm.tm_sec);
    const float tx = x + float(nodeHeight) + 3, ty = y + 1;
    const float w = 65 * heightScale, h = 12 * heightScale;
    const QBrush* brush = RES->brush("MAIN_DLG_TITLE_TEXT");
    gr.drawText(localText(tm, "%Y/%m/%d"), tx, ty, w, h, kAlignEnd, kAlignCenter, font, brush);
    gr.drawText(localText(tm, "%H:%M:%S"), tx, ty + h, w, h, kAlignEnd, kAlignCenter, font, brush);
}

void CTitleLabelControl::drawInfo(UIGr& gr)
{
    if (!clock || !font)
        updateLayout();
    const float s = scale;
    const std::time_t now = std::time(nullptr);
    const std::tm local = localTm(now);
    // Decided at each paint, so the drawn lines follow the zone settings in force at that moment.
    serverMode = !CFTimeZone::instance().isSameZone();
    int hour = local.tm_hour, minute = local.tm_min, second = local.tm_sec;
    if (serverMode) {
        // The instant has to be set before update(), and serverTime and the standard times are
        // read only after it.
        zonedTime.utcSeconds = std::uint64_t(now);
        zonedTime.update();
        hour = zonedTime.serverTime.hour;
        minute = zonedTime.serverTime.minute;
        second = zonedTime.serverTime.second;
    }
    clock->x = 5 * s;
    clock->y = 5 * s;
    clock->draw(gr, hour, minute, second);
    const QBrush* text = RES->brush("SUBDLG_BODY_TEXT");
    const QBrush* sub = RES->brush("SUBDLG_BODY_TEXT_SUB");
    // The face ends 5 units above the widget's width, which leaves a gap of 10 before the first
    // line. Each call of line() then moves y down by 20.
    float y = float(nodeWidth) + 5 * s;
    auto line = [&](const std::wstring& value, const QBrush* brush) {
        gr.drawText(
            value, 5 * s, y, float(nodeWidth) - 10 * s, 20 * s, kAlignCenter, kAlignCenter, font, brush);
        y += 20 * s;
    };
    const std::wstring localLine = localText(local, "%Y/%m/%d %H:%M:%S");
    if (serverMode) {
        const auto tables = CFTimeZone::instance().tables();
        line(zonedTime.formatDateTime(), text);
        line(L"(Server : "
                + live::zoneNameFor(zonedTime.serverTime, zonedTime.serverStandardTime,
                    tables->server->standardName, tables->server->daylightName)
                + L")",
            sub);
        line(localLine, text);
        // Hour and minute are enough, as zoneNameFor looks at nothing else.
        CFSystemTime runtime;
        runtime.hour = std::uint16_t(local.tm_hour);
        runtime.minute = std::uint16_t(local.tm_min);
        line(L"(Local : "
                + live::zoneNameFor(runtime, zonedTime.clientStandardTime, tables->client->standardName,
                    tables->client->daylightName)
                + L")",
            sub);
    } else {
        line(localLine, text);
    }
    std::wstring version;
    readProductVersion(version);
    line(formatString(L"%s Client (V%s)", titleText.c_str(), version.c_str()), text);
}

void CTitleLabelControl::draw(UIGr& gr, const UIRect& client)
{
    (void)client;
    if (!isVisible())
        return;
    // Painted first so that the clock and text lie on top of it.
    if (backdrop)
        backdrop->fillPart(gr, rootRect, nodeRect);
    if (mode == 0) {
        drawClock(gr, 4, 0);
        if (hovered) {
            // Keeps the title colour's red, green and blue and sets alpha to 0x64, about 39 %, for
            // a translucent outline.
            QPen pen(QColor::fromRgba((RES->color("MAIN_DLG_TITLE_TEXT") & 0x00FFFFFF) | 0x64000000), 1.0);
            gr.drawRoundRect(&pen, QRectF(0, 0, nodeWidth - 1, nodeHeight - 1), 5);
        }
    } else {
        drawInfo(gr);
    }
}

// Here the origin is the dialog's, so the node's position is added to the offset of 4 that draw
// uses alone.
void CTitleLabelControl::drawIntoDialog(UIGr& gr)
{
    if (isVisible() && mode == 0)
        drawClock(gr, float(nodeRect.left) + 4, float(nodeRect.top));
}

void CTitleLabelControl::onTimer(std::uint32_t id)
{
    if (id == kTimerRepaint) {
        update();
        return;
    }
    UIWidget::onTimer(id);
}

void CTitleLabelControl::mouseMoveEvent(QMouseEvent* event)
{
    if (rect().contains(event->position().toPoint())) {
        // With the mouse captured, moves outside the label still arrive, and the else branch can
        // then end the hover and give the capture back.
        setCapture();
        if (mode == 0 && !hovered) {
            hovered = true;
            update();
        }
    } else {
        hovered = false;
        releaseCapture();
        update();
    }
}

void CTitleLabelControl::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void CTitleLabelControl::mouseReleaseEvent(QMouseEvent* event)
{
    // The popover's own content has mode 1 and so cannot open another popover.
    if (mode != 0 || event->button() != Qt::LeftButton)
        return;
    // The capture ends before the modal loop starts, so that the popover can receive the mouse.
    // The inner block destroys the popover before the hover outline is cleared.
    releaseCapture();
    {
        TitleLabelDlg popover(this);
        popover.setAnchor(UIPopoverDialog::kSideBelow, UIRect { 0, 0, nodeWidth, nodeHeight }, false);
        popover.DoModal();
    }
    hovered = false;
    update();
}

TitleLabelDlg::TitleLabelDlg(QWidget* anchor)
    : UIPopoverDialog(anchor)
{
}

void TitleLabelDlg::setAnchor(int anchorSide, const UIRect& rect, bool noArrow)
{
    UIPopoverDialog::setAnchor(anchorSide, rect, noArrow);
    const float s = RES->scale();
    // The width is the label's 205 plus 5 on each side.
    popoverSize = QSize(static_cast<int>(215 * s),
        static_cast<int>(live::titlePopoverHeight(CFTimeZone::instance().isSameZone()) * s));
}

int TitleLabelDlg::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    applyLook(kLookSubDialog);
    const float s = scale;
    // Takes off the 10 that titlePopoverHeight adds around the content, leaving 250 or 310 for the
    // label.
    const int h = live::titlePopoverHeight(CFTimeZone::instance().isSameZone()) - 10;
    // The callback sets mode while the label is being made, because the first updateLayout fixes
    // the kind of clock for good.
    label = makeWidgetAt<CTitleLabelControl>(this, 0, UIConstraint::fixed(contentArrowLeft + 5 * s),
        UIConstraint::fixed(contentArrowTop + 5 * s), UIConstraint::fixed(205 * s),
        UIConstraint::fixed(h * s), [](const std::shared_ptr<CTitleLabelControl>& l) { l->mode = 1; });
    addChild(label);
    label->setTimer(CTitleLabelControl::kTimerRepaint, 1000);
    return 0;
}

void TitleLabelDlg::OnDestroy()
{
    // The label is null when OnCreate gave up before making it.
    if (label)
        label->killTimer(CTitleLabelControl::kTimerRepaint);
    UIPopoverDialog::OnDestroy();
}
