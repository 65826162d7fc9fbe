#include "ui/UIDialogWaiting.h"

#include "ui/UIDialogGeometry.h"

#include <cmath>

UIDialogWaiting::UIDialogWaiting(QWidget* parentWindow) : UIDialog(kTemplateId, parentWindow) {}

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
    spinner.red = spinner.green = spinner.blue = 0;
    spinner.mode = 1;
    spinner.restart();

    closable = false;
    messageIndex = 0;
    percent = 0;
    if (m_job) {
        running = true;
        CFSharedThread::instance()->postJob([this, job = m_job] {
            job(&messageIndex, &percent);
            running = false;
        });
    } else {
        // Nothing to wait for: the first tick closes the dialog instead of waiting forever.
        running = false;
    }
    setTimer(kTimerAnimation, kAnimationPeriodMs);
    return 0;
}

void UIDialogWaiting::onTimer(std::uint32_t id)
{
    if (id == kTimerAnimation) {
        if (running) {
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
    if (value > 100)
        value = 100;
    return std::to_wstring(value.load()) + L"%";
}

void UIDialogWaiting::onDraw(UIGr& gr)
{
    const float w = static_cast<float>(clientWidth);
    const float h = static_cast<float>(clientHeight);
    const QBrush* textBrush = RES->brush("SUBDLG_BODY_TEXT");
    if (percent >= 0) {
        const std::wstring text = percentText(percent);
        const QSizeF size = gr.measureText(text, percentFont);
        gr.drawTextAt(text, (w - size.width()) * 0.5f, (h - size.height()) * 0.5f, percentFont, textBrush);
    }
    spinner.draw(gr);
    const int index = messageIndex;
    if (index >= 0 && index < static_cast<int>(messages.size())) {
        const float s = RES->scale();
        const QSizeF size = gr.measureText(messages[index], messageFont);
        // Pulses with the spinner: black whose alpha follows the spinner's last angle.
        const auto alpha = static_cast<std::uint32_t>((std::sin(spinner.lastAngle) + 1.0) * 0.5 * 255.0);
        gr.drawTextAt(messages[index], (w - size.width()) * 0.5f, (20 * s - size.height()) * 0.5f + 80 * s,
                      messageFont, RES->brushForArgb(alpha << 24));
    }
}
