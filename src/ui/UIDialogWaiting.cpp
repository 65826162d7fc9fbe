#include "ui/UIDialogWaiting.h"

#include "core/CFSharedThread.h"
#include "ui/UIDialogGeometry.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

UIDialogWaiting::UIDialogWaiting(QWidget* parentWindow)
    : UIDialog(kTemplateId, parentWindow)
{
    setOwnedWindowStyle();
}

int UIDialogWaiting::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    setFrameStyle(UIDialogGeometry::kFrameSecondary, 0);
    setCornerRadius(RES->scaled(10));
    resizable = false;
    dialogWidth = dialogHeight = RES->scaled(100);
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");

    percentFont = RES->font(kFontNumber, 16.0f, kStyleBold);
    messageFont = RES->font(kFontAlphabet, 9.0f, kStyleRegular);
    const float s = RES->scale();
    spinner.radius = 30 * s;
    spinner.largestDot = 12 * s;
    spinner.smallestDot = 6 * s;
    spinner.centerX = static_cast<int>(50 * s);
    spinner.centerY = static_cast<int>(45 * s);
    // The dots and the message take the body's text colour: black, as first drawn, vanishes on
    // the program's dark body.
    const std::uint32_t ink = RES->color("SUBDLG_BODY_TEXT");
    spinner.red = static_cast<std::uint8_t>(ink >> 16);
    spinner.green = static_cast<std::uint8_t>(ink >> 8);
    spinner.blue = static_cast<std::uint8_t>(ink);
    spinner.mode = 1;
    spinner.restart();

    closable = false;
    progress->messageIndex = 0;
    progress->percent = 0;
    if (m_job) {
        progress->running = true;
        CFSharedThread::instance().postJob([state = progress, job = m_job] {
            // The wait ends however the job ends: a job that throws must not leave the dialog
            // open for good (the shared worker reports the exception).
            struct EndWait {
                Progress& state;
                ~EndWait() { state.running = false; }
            } endWait { *state };
            job(&state->messageIndex, &state->percent);
        });
    } else {
        // Nothing to wait for: the first tick closes the dialog instead of waiting forever.
        progress->running = false;
    }
    setTimer(kTimerAnimation, kAnimationPeriodMs);
    return 0;
}

void UIDialogWaiting::onTimer(std::uint32_t id)
{
    if (id == kTimerAnimation) {
        if (progress->running) {
            update();
        } else {
            killTimer(kTimerAnimation);
            closable = true;
            OnOK();
        }
    }
    UIDialog::onTimer(id);
}

std::wstring UIDialogWaiting::percentText(std::atomic<int>& value)
{
    // One atomic update: a value the worker writes meanwhile is kept, not overwritten by 100.
    int shown = value.load();
    while (shown > 100 && !value.compare_exchange_weak(shown, 100)) { }
    return std::to_wstring(std::min(shown, 100)) + L"%";
}

void UIDialogWaiting::onDraw(UIGr& gr)
{
    const float w = static_cast<float>(clientWidth);
    const float h = static_cast<float>(clientHeight);
    const QBrush* textBrush = RES->brush("SUBDLG_BODY_TEXT");
    if (progress->percent >= 0) {
        const std::wstring text = percentText(progress->percent);
        const QSizeF size = gr.measureText(text, percentFont);
        gr.drawTextAt(text, (w - size.width()) * 0.5f, (h - size.height()) * 0.5f, percentFont, textBrush);
    }
    spinner.draw(gr);
    const int index = progress->messageIndex;
    if (index >= 0 && index < static_cast<int>(messages.size())) {
        const float s = RES->scale();
        const QSizeF size = gr.measureText(messages[index], messageFont);
        // Pulses with the spinner: the alpha follows the spinner's last angle.
        const auto alpha = static_cast<std::uint32_t>((std::sin(spinner.lastAngle) + 1.0) * 0.5 * 255.0);
        const std::uint32_t ink = RES->color("SUBDLG_BODY_TEXT") & 0x00FFFFFFu;
        gr.drawTextAt(messages[index], (w - size.width()) * 0.5f, (20 * s - size.height()) * 0.5f + 80 * s,
            messageFont, RES->brushForArgb((alpha << 24) | ink));
    }
}
