/*
 * Runs a modal slider whose track maps a vertical position to 0..100 and stores it straight into a
 * shared atomic. Opening sets the anchor and size first, then creation derives the track geometry
 * that both drawing and mouse handling use. A press inside the window starts a drag, moves and the
 * release update the value, and each change asks for a repaint. Closing writes the final value to
 * the profile.
 */
#include "video/audio/CVolumeControlDlg.h"

#include "core/CFSharedValues.h"
#include "core/CFStringUtil.h"
#include "platform/Profile.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>

namespace {
std::atomic<bool> g_open { false };
} // namespace

CVolumeControlDlg::CVolumeControlDlg(QWidget* anchor, std::atomic<int>* volume)
    : UIPopoverDialog(anchor)
    , m_volume(volume ? volume : audioVolume())
{
}

bool CVolumeControlDlg::isOpen()
{
    return g_open.load();
}

int CVolumeControlDlg::showFor(QWidget* button)
{
    // The exchange tests and claims the flag in one step, so two callers cannot both open a
    // balloon. A null button is tested first and leaves the flag alone.
    if (!button || g_open.exchange(true))
        return -1;
    int result = -1;
    {
        CVolumeControlDlg dialog(button);
        dialog.setAnchor(kSideBelow, { 0, 0, button->width(), button->height() }, false);
        result = dialog.DoModal();
    }
    // Cleared after the inner scope, when the dialog is already destroyed.
    g_open = false;
    return result;
}

void CVolumeControlDlg::setAnchor(int newSide, const UIRect& rect, bool withoutArrow)
{
    UIPopoverDialog::setAnchor(newSide, rect, withoutArrow);
    const float s = RES->scale();
    popoverSize = QSize(int(kContentWidth * s), int(kContentHeight * s));
}

int CVolumeControlDlg::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("CHOICEDLG_BG");
    setFrameColors(RES->color("CHOICEDLG_BORDER_MAIN"), RES->color("CHOICEDLG_BORDER_SECONDARY"));
    m_valueFont = RES->font(kFontAlphabetBold, 10, kStyleBold);
    trackTop = float(contentArrowTop) + 13.0f * s;
    // A content height of 138 at scale 1 gives a track of 100, one pixel per volume step; the rest
    // holds the knob's overhang and the number.
    trackLength = float(contentSize.height()) - 38.0f * s;
    return 0;
}

void CVolumeControlDlg::OnDestroy()
{
    platform::Profile::writeInt(L"General", L"AudioVolume", value());
    UIPopoverDialog::OnDestroy();
}

int CVolumeControlDlg::value() const
{
    return std::clamp(m_volume->load(), 0, 100);
}

int CVolumeControlDlg::valueAt(float y, float top, float length)
{
    // A track without length, as before OnCreate, would divide by zero.
    if (length <= 0.0f)
        return 0;
    // With top 20 and length 100, y = 45 gives 75. Fractions are truncated, and points beyond
    // either end of the track clamp to 100 or 0.
    const int v = int(100.0f - (y - top) * 100.0f / length);
    return std::clamp(v, 0, 100);
}

void CVolumeControlDlg::setValueFromPoint(QPoint p)
{
    m_volume->store(valueAt(float(p.y()), trackTop, trackLength));
    update();
}

bool CVolumeControlDlg::insideWindow(QPoint clientPoint) const
{
    return rect().contains(clientPoint);
}

void CVolumeControlDlg::onLButtonDown(QPoint p)
{
    if (insideWindow(p)) {
        dragging = true;
        setValueFromPoint(p);
    }
    UIPopoverDialog::onLButtonDown(p);
}

void CVolumeControlDlg::onMouseMove(QPoint p, bool leftDown)
{
    // Leaving the window keeps the last value without ending the drag, so coming back in resumes
    // it.
    if (dragging && insideWindow(p))
        setValueFromPoint(p);
    UIPopoverDialog::onMouseMove(p, leftDown);
}

void CVolumeControlDlg::onLButtonUp(QPoint p, QPoint global)
{
    if (dragging && insideWindow(p))
        setValueFromPoint(p);
    dragging = false;
    UIPopoverDialog::onLButtonUp(p, global);
}

void CVolumeControlDlg::onDraw(UIGr& gr)
{
    const float s = RES->scale();
    const float left = float(contentArrowLeft);
    const int v = value();
    gr.fillRect(RES->brush("CHOICEDLG_TEXT_SUB"), QRectF(left + 12 * s, trackTop, 4 * s, trackLength));
    // The inverse of valueAt, less half the knob's height so that its centre marks the value: 75
    // on a track of 100 puts the centre 25 below the top.
    const float knobY = float(100 - v) * trackLength / 100.0f + trackTop - 10 * s;
    gr.fillRoundRectBrushXYWH(RES->brush("CHOICEDLG_TEXT"), left + 4 * s, knobY, 20 * s, 20 * s, 10 * s);
    gr.drawText(formatString(L"%d", v), left, trackTop + trackLength + 7 * s, float(contentSize.width()), 20 * s, kAlignCenter,
                kAlignCenter, m_valueFont, RES->brush("CHOICEDLG_TEXT"));
}
