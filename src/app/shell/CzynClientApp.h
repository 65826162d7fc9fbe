#pragma once
// The application: builds the process-wide services in their fixed order, shows the splash,
// then runs the live main window modally as the program's one loop; the exit step releases what
// start-up acquired. A later start of the same user and user folder hands its command line to
// the running instance and ends without touching the profile, the log or the theme.
#include "app/live/CDlgMainLive.h"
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

    explicit CzynClientApp(std::vector<std::wstring> args);
    ~CzynClientApp();

    // Start-up and the main window's loop; false in every case (no loop follows).
    bool InitInstance();
    // The exit step; 0.
    int ExitInstance();
    // InitInstance, then ExitInstance.
    int run();

    // The program argument is args[0]; the UI scale is args[6].
    static float uiScaleFor(const std::vector<std::wstring>& args, int settingPercent, double screenDpiX);
    // The connect-and-play record of a command line with at least a host (data kind 0), or none.
    static std::optional<platform::SingleInstance::Request> handOverRequest(
        const std::vector<std::wstring>& args);

    bool secondInstance = false;
    // Tests: called with the live window once it runs its loop.
    std::function<void(CDlgMainLive&)> onMainWindowRunning;
    // Tests and other front ends: the live window class.
    std::function<std::unique_ptr<CDlgMainLive>()> makeMainWindow;

private:
    std::vector<std::wstring> m_args;
    std::unique_ptr<platform::SingleInstance> m_instance;
    CDlgMainLive* m_mainWindow = nullptr;
};

// The record of a connect-and-play request (data kind 0): channel and port (signed 32-bit), then
// host, user id and password in 128 UTF-16 characters each, then the title, zero-terminated.
struct ConnectPlayRecord {
    std::int32_t channel = 0;
    std::int32_t port = 0;
    std::wstring host, userId, password, title;
};
QByteArray encodeConnectPlayRecord(const ConnectPlayRecord& record);
// Every field read within the record's length; a text without its zero ends at its field's end.
std::optional<ConnectPlayRecord> decodeConnectPlayRecord(const QByteArray& bytes);
