/*
 * Takes one export from the dialog's creation to its own closing. OnCreate() builds the window,
 * then logs, loads what the clip needs, hands the clip to the engine and starts the progress
 * timer, so the public session, target, preset and subtitle fields must be set before it runs.
 * From then on the engine holds the state: ticks copy its progress for onDraw(), and Cancel only
 * passes a request to it. Both the timer and the engine's end callback lead to closeWhenIdle(),
 * where the first to find the engine idle closes the dialog.
 */
#include "export/ExportVideoSaveDlg.h"

#include "core/CFLanguage.h"
#include "export/ExportBaseMainDlg.h"
#include "export/ExportSession.h"
#include "export/ExportVideoEngine.h"

#include "core/CFLog.h"
#include "core/CFStringUtil.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "ui/UIDialogGeometry.h"
#include "ui/UIWidgetButton.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

ExportVideoSaveDlg::ExportVideoSaveDlg(QWidget* parent, ExportVideoEngine& engine)
    : UIDialog(kTemplateId, parent)
    , m_engine(engine)
{
    setOwnedWindowStyle();
}

std::wstring ExportVideoSaveDlg::percentText(int progress)
{
    // Only the upper end is limited: 104 shows as "100%".
    return std::to_wstring(std::min(progress, 100)) + L"%";
}

int ExportVideoSaveDlg::pulseAlpha(double angle)
{
    // Maps the sine's -1..1 onto 0..255: angle 0 gives 127 (127.5 cut off), a quarter turn gives
    // 255.
    return static_cast<int>((std::sin(angle) + 1.0) * 0.5 * 255.0);
}

void ExportVideoSaveDlg::writeLog() const
{
    auto& log = CFLog::instance();
    log.writeUser(std::wstring(L"Video Export"));
    const CFZonedTime start = ExportBaseMainDlg::zonedAt(session->startTime);
    const CFZonedTime end = ExportBaseMainDlg::zonedAt(session->endTime);
    const CFSystemTime& s = start.serverTime;
    // The date comes from the start alone, so a session running past midnight logs only its first
    // day.
    log.writeUser(formatString(L"- Time    : %04d/%02d/%02d / %s - %s", s.year, s.month, s.day,
        start.formatTime().c_str(), end.formatTime().c_str()));
    const auto setup = CSetupData::current();
    const CSetupDevice* device = setup->channel(session->channel);
    // Without a device the zero-based channel is logged counted from one, with an empty title:
    // channel 0 becomes "1 ()".
    log.writeUser(formatString(L"- Channel : %d (%s)", device ? device->channelId : session->channel + 1,
        device ? device->title.c_str() : L""));
}

int ExportVideoSaveDlg::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    setFrameStyle(UIDialogGeometry::kFrameSecondary, 0);
    setCornerRadius(RES->scaled(10));
    resizable = false;
    // Stays false until closeWhenIdle() finds the engine idle.
    closable = false;
    dialogWidth = RES->scaled(120);
    dialogHeight = RES->scaled(140);
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));
    m_percentFont = RES->font(kFontNumber, 16.0f, kStyleBold);
    m_labelFont = RES->font(kFontAlphabet, 9.0f, kStyleRegular);
    m_textColour = RES->color("SUBDLG_BODY_TEXT");
    spinner.radius = 30 * s;
    spinner.largestDot = 12 * s;
    spinner.smallestDot = 6 * s;
    spinner.centerX = dialogWidth / 2;
    spinner.centerY = static_cast<int>(50 * s);
    spinner.red = static_cast<std::uint8_t>(m_textColour >> 16);
    spinner.green = static_cast<std::uint8_t>(m_textColour >> 8);
    spinner.blue = static_cast<std::uint8_t>(m_textColour);
    spinner.mode = 1;
    spinner.restart();

    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");
    cancelButton = std::make_shared<UIWidgetButton>();
    cancelButton->setIconTextStyle("FBOX_SUBDLG_BTN", "ICON_WIN_CLOSE", L"Cancel", "", RES->font(1, 12, 0));
    const int buttonWidth = RES->scaled(90), buttonHeight = RES->scaled(25);
    cancelButton->createAt(this, 0, UIConstraint::fixed((dialogWidth - buttonWidth) / 2),
        UIConstraint::fixed(dialogHeight - buttonHeight - RES->scaled(8)), UIConstraint::fixed(buttonWidth),
        UIConstraint::fixed(buttonHeight));
    addChild(cancelButton);
    resize(dialogWidth, dialogHeight);

    // Logged before anything can fail: the user log shows every attempt.
    if (session) {
        writeLog();
        // Shapes and recording info are loaded before exportClip() is called below, since the
        // engine works from that clip.
        session->ensureShapesLoaded();
        session->fetchRecordingInfo();
        // Becomes null when the dialog is destroyed, so an end callback that arrives late does
        // nothing.
        const QPointer<ExportVideoSaveDlg> self(this);
        m_engine.startExport(session->exportClip(), targetPath, includeSubtitle, presetIndex, handle(), [self] {
            if (self)
                self->closeWhenIdle();
        });
    }
    // Started without a session too: the first tick that finds the engine idle then closes the
    // dialog.
    setTimer(kTimerProgress, kProgressPeriodMs);
    return 0;
}

void ExportVideoSaveDlg::closeWhenIdle()
{
    // The timer and the callback can both get here; the flag keeps OnOK() from running twice.
    if (finished || m_engine.isBusy())
        return;
    killTimer(kTimerProgress);
    finished = true;
    closable = true;
    OnOK();
}

void ExportVideoSaveDlg::onTimer(std::uint32_t id)
{
    if (id == kTimerProgress) {
        if (m_engine.isBusy()) {
            shownProgress = m_engine.progress();
            update();
        }
        else
            closeWhenIdle();
    }
    UIDialog::onTimer(id);
}

void ExportVideoSaveDlg::onWidgetClicked(UIWidget* widget)
{
    // The dialog stays open after this until the engine has really stopped.
    if (widget && widget == cancelButton.get())
        m_engine.cancel();
}

void ExportVideoSaveDlg::onDraw(UIGr& gr)
{
    const float w = static_cast<float>(clientWidth);
    const float s = RES->scale();
    const std::wstring percent = percentText(shownProgress);
    const QSizeF size = gr.measureText(percent, m_percentFont);
    gr.drawTextAt(percent, (w - size.width()) * 0.5f, spinner.centerY - size.height() * 0.5f, m_percentFont,
        RES->brushForArgb(m_textColour));
    spinner.draw(gr);
    const std::wstring label = CFLanguage::instance().textByKey("ExportVideoExporting");
    const QSizeF labelSize = gr.measureText(label, m_labelFont);
    // The text colour's red byte serves for all three channels, so 0xFF203040 gives a grey of
    // 0x20.
    const std::uint32_t grey = (m_textColour >> 16) & 0xFF;
    const auto alpha = static_cast<std::uint32_t>(pulseAlpha(spinner.lastAngle));
    // Centred in a 20-unit band that starts at 85: at scale 1 the middle is y = 95, above the
    // button at 107.
    gr.drawTextAt(label, (w - labelSize.width()) * 0.5f, (20 * s - labelSize.height()) * 0.5f + 85 * s, m_labelFont,
        RES->brushForArgb((alpha << 24) | (grey << 16) | (grey << 8) | grey));
}
