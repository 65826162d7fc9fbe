#pragma once
// The application: builds the process-wide services in their fixed order, shows the splash,
// then runs the live main window modally as the program's one loop; the exit step releases what
// start-up acquired. A later start of the same user and user folder hands its command line to
// the running instance and ends without touching the profile, the log or the theme.
#include "app/live/CDlgMainLive.h"
#include "app/shell/CDlgIntro.h"
#include "platform/SingleInstance.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CzynClientApp
{
public:
    static constexpr const wchar_t* kAppName = L"ZYN Client";

    // modules: what plugs in above the application; the main window gets them too.
    explicit CzynClientApp(std::vector<std::wstring> args, AppModules modules = {});
    ~CzynClientApp();

    // Start-up and the main window's loop; false in every case (no loop follows).
    bool InitInstance();
    // The exit step; 0, or 1 when the running instance never answered.
    int ExitInstance();
    // InitInstance, then ExitInstance.
    int run();

    // The UI scale: the command line's scale argument, else the setting, else the screen.
    static float uiScaleFor(const std::vector<std::wstring>& args, int settingPercent, double screenDpiX);
    // The connect-and-play record of a command line that carries a request (data kind 0), or none.
    static std::optional<platform::SingleInstance::Request> handOverRequest(
        const std::vector<std::wstring>& args);

    bool secondInstance = false;
    // The running instance stayed busy past the wait: this start ended with a message.
    bool handOverUnanswered = false;
    // How long a later start waits for a running instance that is busy.
    int handOverWaitMs = platform::SingleInstance::kBusyWaitMs;
    // Tests: the splash's start-up worker.
    CDlgIntro::Worker splashWorker;
    // Tests: called with the live window once it runs its loop.
    std::function<void(CDlgMainLive&)> onMainWindowRunning;
    // Tests and other front ends: the live window class.
    std::function<std::unique_ptr<CDlgMainLive>()> makeMainWindow;

private:
    std::vector<std::wstring> m_args;
    AppModules m_modules;
    std::unique_ptr<platform::SingleInstance> m_instance;
    CDlgMainLive* m_mainWindow = nullptr;
};
