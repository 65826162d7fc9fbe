#pragma once
// A small modal dialog that runs a job on the shared worker while it shows a spinner, a
// percentage and a pulsing message, and closes itself when the job returns. The user cannot
// close it meanwhile.
#include "ui/UIDialog.h"
#include "ui/draw/UIGrDrawerSpinner.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIDialogWaiting : public UIDialog {
public:
    static constexpr std::uint32_t kTimerAnimation = 1;
    static constexpr int kAnimationPeriodMs = 16; // about the display's rate

    // The job runs on the "Shared Thread" and reports through the two values while the dialog
    // shows them: the index of the message to show and the percentage (negative: none).
    using Job = std::function<void(std::atomic<int>* messageIndex, std::atomic<int>* percent)>;

    explicit UIDialogWaiting(QWidget* parentWindow);

    void setJob(Job job) { m_job = std::move(job); }

    int OnCreate() override;
    void onDraw(UIGr& gr) override;
    void onTimer(std::uint32_t id) override;

    // The text of the percentage as shown ("42%"); a value above 100 is shown, and stored, as 100.
    static std::wstring percentText(std::atomic<int>& percent);

    // What the worker writes and the UI thread reads; shared, so that a job that outlives its
    // dialog still writes into live memory.
    struct Progress {
        std::atomic<int> messageIndex { 0 };
        std::atomic<int> percent { 0 };
        std::atomic<bool> running { false };
    };

    const QFont* percentFont = nullptr;
    const QFont* messageFont = nullptr;
    UIGrDrawerSpinner spinner;
    std::shared_ptr<Progress> progress = std::make_shared<Progress>();
    std::vector<std::wstring> messages;

private:
    Job m_job;
};
