#pragma once
// The start-up splash: the intro picture with a busy spinner and a line of stage text, run
// modally while a start-up worker reports its stages; it closes itself once the worker ended.
#include "ui/UIDialog.h"
#include "ui/UIDialogGeometry.h"
#include "ui/draw/UIGrDrawerSpinner.h"

#include <QImage>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QFont;

class CDlgIntro : public UIDialog
{
public:
    static constexpr std::uint32_t kTimerTick = 1;
    // The worker's period would be 1 ms; timers here run no faster than a frame.
    static constexpr int kTickMs = 16;
    using Worker = std::function<void(platform::WindowHandle splash)>;

    // worker runs on its own thread; by default it reports stage 8, then stage 0.
    explicit CDlgIntro(std::wstring programFolder, Worker worker = {});
    ~CDlgIntro() override;

    int OnCreate() override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    void onTimer(std::uint32_t id) override;
    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;
    void onDraw(UIGr& gr) override;

    // The text of a stage code; empty for codes without one.
    static std::wstring stageText(int stage);
    QPointF stageTextOrigin() const;
    bool isWorkerRunning() const { return workerRunning.load(); }

    int stage = 0;
    int stageValue = 0;
    UIGrDrawerSpinner spinner;
    const QFont* stageFont = nullptr;
    QImage introImage;
    std::atomic<bool> workerRunning { false };

private:
    std::wstring m_programFolder;
    Worker m_worker;
    std::thread m_thread;
};
