#pragma once
// The live event window's alarm button: shows whether the alarm sound plays, silences it, and
// after a click counts down a mute of 30 s per click during which new alarms stay silent.
#include "ui/UIWidget.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The looped alarm sound; replaced in tests.
class MTAlarmSound
{
public:
    virtual ~MTAlarmSound() = default;
    virtual bool exists(const std::wstring& path) = 0;
    // False when the sound could not be started (unreadable file, no audio device).
    virtual bool playLooped(const std::wstring& path) = 0;
    virtual void stop() = 0;
};

class MTEventAlarmButton : public UIWidget
{
public:
    static constexpr std::uint32_t kTimerCountdown = 1;
    static constexpr std::uint32_t kTimerStopSound = 2;
    static constexpr int kMuteStepSeconds = 30;

    // The process's sound (SDL2 through the platform) and clock; tests replace both.
    static std::function<std::shared_ptr<MTAlarmSound>()>& soundFactory();
    static std::function<std::int64_t()>& now();

    MTEventAlarmButton();
    ~MTEventAlarmButton() override;

    void onNewAlarm();
    void stopSound();
    void click();
    void draw(UIGr& gr, const UIRect& client) override;
    void onTimer(std::uint32_t id) override;
    // The countdown text while muted ("%d s"), else empty.
    std::wstring countdownText() const;

    bool hovered = false;
    bool pressed = false;
    bool soundAvailable = false;
    std::wstring soundPath;
    bool playing = false;
    std::int64_t muteStart = 0;
    std::int32_t muteSeconds = 0;
    std::int64_t stopTime = 0;

protected:
    void onWindowCreated() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<MTAlarmSound> m_sound;
    bool m_failureLogged = false;
    QImage m_backgrounds[3];
};
