/*
 * Drives the alarm button as a small state machine of idle, playing and muted. A new alarm starts
 * the looped sound unless a mute runs; a click stops the sound and starts or lengthens the mute.
 * Two timers poll the replaceable clock, one to end the mute and one to end the sound at stopTime.
 * The sound object exists only after onWindowCreated(), so soundAvailable guards its use. Drawing
 * derives the picture from playing and muteSeconds, which is why state changes end in update().
 */
#include "events/MTEventAlarmButton.h"

#include "app/live/LiveHooks.h"
#include "core/CFAppFolders.h"
#include "core/CFLog.h"
#include "server/CSetupData.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QFileInfo>
#include <QMouseEvent>

#include <chrono>

namespace
{

constexpr int kLogSystem = 0;

} // namespace

std::shared_ptr<MTAlarmSound> makeSdlAlarmSound();

// Returns a reference to the stored function, so assigning to it replaces the factory. A button
// asks it once, on window creation; a later replacement does not reach that button.
std::function<std::shared_ptr<MTAlarmSound>()>& MTEventAlarmButton::soundFactory()
{
    static std::function<std::shared_ptr<MTAlarmSound>()> factory = [] { return makeSdlAlarmSound(); };
    return factory;
}

std::function<std::int64_t()>& MTEventAlarmButton::now()
{
    static std::function<std::int64_t()> clock = [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    };
    return clock;
}

MTEventAlarmButton::MTEventAlarmButton() = default;

MTEventAlarmButton::~MTEventAlarmButton()
{
    stopSound();
}

void MTEventAlarmButton::onWindowCreated()
{
    m_sound = soundFactory()();
    soundPath = programFolder() + L"alarm.wav";
    // The file is looked for only here. When it is missing, onNewAlarm() returns at once for as
    // long as this window lives.
    soundAvailable = m_sound && m_sound->exists(soundPath);
}

// An alarm during playback does not restart the sound, it only moves the end: with a duration of
// 10 s, alarms at 100 and 106 set stopTime to 110 and then 116. A duration of 0 starts no timer,
// so the sound loops until stopSound().
void MTEventAlarmButton::onNewAlarm()
{
    if (muteSeconds >= 1 || !soundAvailable)
        return;
    const auto settings = CSetupData::current()->settings;
    if (!playing) {
        // The live switch, not the setup's flag: the thermal setup dialogs may clear it.
        if (LiveAlarmSwitches::playAlarmSound.load()) {
            if (m_sound->playLooped(soundPath)) {
                playing = true;
                if (settings.alarmPlayDurationSeconds > 0)
                    setTimer(kTimerStopSound, 200);
            } else if (!m_failureLogged) {
                // Shown idle: a red icon without a sound would tell the operator it plays.
                m_failureLogged = true;
                CFLog::instance().write(kLogSystem, L"The alarm sound cannot play: %s", soundPath.c_str());
            }
        }
        update();
    }
    if (settings.alarmPlayDurationSeconds > 0)
        stopTime = now()() + settings.alarmPlayDurationSeconds;
}

// Leaves kTimerStopSound running; that timer ends itself in onTimer() once stopTime is reached.
void MTEventAlarmButton::stopSound()
{
    if (soundAvailable && playing && m_sound) {
        m_sound->stop();
        playing = false;
    }
}

// muteSeconds is the full length counted from muteStart, not the time left. Clicks at 100 and 110
// give start 100 and length 60, so the countdown reaches zero at 160.
void MTEventAlarmButton::click()
{
    stopSound();
    if (muteSeconds != 0) {
        muteSeconds += kMuteStepSeconds;
    } else {
        muteSeconds = kMuteStepSeconds;
        muteStart = now()();
        setTimer(kTimerCountdown, 200);
    }
    pressed = false;
    update();
}

void MTEventAlarmButton::onTimer(std::uint32_t id)
{
    if (id == kTimerCountdown) {
        // The comparison is strict: a mute of 30 s begun at 100 shows "0 s" at 130 and is cleared
        // at 131.
        if (muteSeconds < now()() - muteStart) {
            muteSeconds = 0;
            killTimer(kTimerCountdown);
        }
        update();
    } else if (id == kTimerStopSound) {
        if (now()() >= stopTime) {
            stopSound();
            update();
            killTimer(kTimerStopSound);
        }
    } else {
        UIWidget::onTimer(id);
    }
}

std::wstring MTEventAlarmButton::countdownText() const
{
    if (playing || muteSeconds <= 0)
        return {};
    return std::to_wstring(muteStart + muteSeconds - now()()) + L" s";
}

void MTEventAlarmButton::draw(UIGr& gr, const UIRect& client)
{
    const int w = client.width(), h = client.height();
    if (h <= 0 || w <= 0)
        return;
    // The three state pictures are kept between draws and fetched again only when the size changes
    // or a picture is missing.
    for (int state = 0; state < 3; ++state)
        if (m_backgrounds[state].isNull() || m_backgrounds[state].height() != h
            || m_backgrounds[state].width() != w + 2) {
            const QImage* box = RES->flexBoxImage("FBOX_BAR_CENTER", state, w + 2, h);
            m_backgrounds[state] = box ? *box : QImage();
        }
    const int state = pressed ? 2 : hovered ? 1 : 0;
    gr.fillRect(0xFFFFFFFF, QRectF(0, 0, w, h));
    if (!m_backgrounds[state].isNull())
        gr.drawImageRect(
            &m_backgrounds[state], QRectF(0, 0, m_backgrounds[state].width(), m_backgrounds[state].height()));
    if (playing) {
        gr.drawImageCentered(RES->tintedScaledImage("IMG_VIDEO_AUDIO_ON", 0xFFFF0000), w / 2.0f, h / 2.0f);
    } else if (muteSeconds > 0) {
        const std::wstring text = countdownText();
        const QFont* font = RES->font(0, 32, 1);
        const QImage* icon = RES->tintedScaledImage("IMG_VIDEO_AUDIO_MUTE_ON", 0xFF000000);
        const float iconWidth = icon ? static_cast<float>(icon->width()) : 0.0f;
        // Centres icon and text as one group: width 100, text 40 and icon 20 put the icon at 20
        // and the text at 40.
        const float x
            = (static_cast<float>(w) - static_cast<float>(gr.measureText(text, font).width()) - iconWidth)
            / 2;
        if (icon)
            gr.drawImageRect(icon, QRectF(x, 0, icon->width(), icon->height()));
        gr.drawTextAt(text, x + iconWidth, 5.0f, font, RES->brushForArgb(0xFF000000));
    } else {
        gr.drawImageCentered(RES->tintedScaledImage("IMG_VIDEO_AUDIO_ON", 0xFF000000), w / 2.0f, h / 2.0f);
    }
}

void MTEventAlarmButton::mouseMoveEvent(QMouseEvent* event)
{
    // Repaints only when the pointer crosses the edge, not on each move.
    const bool inside = rect().contains(event->position().toPoint());
    if (inside && !hovered) {
        hovered = true;
        update();
    } else if (!inside && hovered) {
        hovered = false;
        update();
    }
}

void MTEventAlarmButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed = true;
    update();
}

void MTEventAlarmButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed)
        return;
    click();
}
