#pragma once
// The small modal dialog shown while one video export runs: it logs the export, fetches the
// session's recorded marks and spans, starts the engine, and shows a spinner, the percentage and
// a pulsing "exporting..." until the engine is idle again; then it closes itself. Its Cancel
// button asks the engine to stop.
#include "ui/UIDialog.h"
#include "ui/draw/UIGrDrawerSpinner.h"

#include <memory>
#include <string>

class ExportVideoEngine;
class ExportVideoSession;
class UIWidgetButton;

class ExportVideoSaveDlg : public UIDialog
{
public:
    static constexpr std::uint32_t kTimerProgress = 1;
    static constexpr int kProgressPeriodMs = 16;

    ExportVideoSaveDlg(QWidget* parent, ExportVideoEngine& engine);

    int OnCreate() override;
    void onDraw(UIGr& gr) override;
    void onTimer(std::uint32_t id) override;
    void onWidgetClicked(UIWidget* widget) override;

    // "%d%%" of a progress value, at most 100.
    static std::wstring percentText(int progress);
    // The opacity of the "exporting..." line at a spinner angle.
    static int pulseAlpha(double angle);

    std::shared_ptr<ExportVideoSession> session;
    std::wstring targetPath;
    int presetIndex = 5;
    bool includeSubtitle = true;
    bool finished = false;
    // The engine's progress at the last tick.
    int shownProgress = 0;
    UIGrDrawerSpinner spinner;
    std::shared_ptr<UIWidgetButton> cancelButton;

private:
    // Closes the dialog once the engine is idle (the timer and the engine's posted end both ask).
    void closeWhenIdle();
    void writeLog() const;

    ExportVideoEngine& m_engine;
    const QFont* m_percentFont = nullptr;
    const QFont* m_labelFont = nullptr;
    std::uint32_t m_textColour = 0xFF000000;
};
