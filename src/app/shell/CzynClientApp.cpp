#include "app/shell/CzynClientApp.h"

#include "app/live/ConnectAndPlay.h"
#include "app/shell/CAppContext.h"
#include "app/shell/CClientProfile.h"
#include "app/shell/CDlgIntro.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStringUtil.h"
#include "core/CFTimeZone.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

#include <ctime>

extern "C" {
#include <libavformat/avformat.h>
}

namespace
{

constexpr int kLogSystem = 0;
// Shown before the language table is read, so in English.
constexpr const wchar_t* kBusyInstanceText
    = L"ZYN Client is already running but does not answer. Try again when it is free.";

int currentLocalYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    return localtime_r(&now, &local) ? local.tm_year + 1900 : 0;
}

} // namespace

CzynClientApp::CzynClientApp(std::vector<std::wstring> args, AppModules modules)
    : m_args(std::move(args))
    , m_modules(std::move(modules))
{
}

CzynClientApp::~CzynClientApp() = default;

float CzynClientApp::uiScaleFor(const std::vector<std::wstring>& args, int settingPercent, double screenDpiX)
{
    return chooseUiScale(live::scaleArgument(args), settingPercent, screenDpiX);
}

std::optional<platform::SingleInstance::Request> CzynClientApp::handOverRequest(
    const std::vector<std::wstring>& args)
{
    if (!live::hasCommandLineRequest(args))
        return std::nullopt;
    return platform::SingleInstance::Request { live::kPlayRecordKind,
        live::encodePlayRecord(live::requestFromArguments(args)) };
}

bool CzynClientApp::InitInstance()
{
    CClientProfile& profile = CClientProfile::instance();
    // Found by a socket named after the program and the user folder, not by a window title.
    m_instance = std::make_unique<platform::SingleInstance>(kAppName, profile.dataFolder);
    m_instance->setBusyWaitMs(handOverWaitMs);
    const platform::SingleInstance::Result claimed = m_instance->claim(handOverRequest(m_args));
    if (claimed != platform::SingleInstance::Result::First) {
        secondInstance = true;
        // A running instance that stays busy is never taken over: two would run, and the first
        // could no longer be reached.
        handOverUnanswered = claimed == platform::SingleInstance::Result::Unanswered;
        if (handOverUnanswered)
            showMessageBox(std::wstring(kBusyInstanceText));
        return false;
    }
    secondInstance = false;
    avformat_network_init();

    profile.loadClientSettings();
    CFLanguage::instance().load("zyn", profile.LangCode);
    const ScreenInfo screen = currentScreenInfo();
    const float scale = uiScaleFor(m_args, profile.UIScale, screen.dpiX);
    RES->clear();
    startTheme(scale, profile.programFolder);

    CFLog& log = CFLog::instance();
    if (!profile.logFolder.empty())
        log.writer().setFolder(profile.logFolder);
    log.setUserText(L"zynClient");
    log.writeFileOnly(kLogSystem, L"");
    log.writeFileOnly(kLogSystem, L". . . . . . . . . . . . . . . . . . . .");
    log.write(kLogSystem, L"ZYN Client Start (Version=%s)", profile.productVersion.c_str());
    // For whoever reads the log file; the status line stays for the operator's own events.
    for (const std::wstring& name : m_modules.absentModules())
        log.writeFileOnly(kLogSystem, L"Module not present: %s", name.c_str());
    CAppContext::start(m_modules);

    {
        CDlgIntro splash(profile.programFolder, splashWorker);
        splash.DoModal();
    }

    const int year = currentLocalYear();
    CFTimeZone::instance().buildLocalTable(year - 5, year + 6);
    CFTimeZone::instance().useClientZoneForServer();

    profile.loadAccounts();

    std::unique_ptr<CDlgMainLive> window
        = makeMainWindow ? makeMainWindow() : std::make_unique<CDlgMainLive>();
    m_mainWindow = window.get();
    window->modules = m_modules;
    window->arguments = m_args;
    // Requests handed over during the splash run now, from the window's loop.
    m_instance->setHandler([this](const std::optional<platform::SingleInstance::Request>& request) {
        if (m_mainWindow)
            m_mainWindow->onInstanceRequest(request);
    });
    if (onMainWindowRunning) {
        CDlgMainLive* live = window.get();
        QMetaObject::invokeMethod(
            live, [this, live] { onMainWindowRunning(*live); }, Qt::QueuedConnection);
    }
    window->DoModal();
    m_mainWindow = nullptr;
    // Nothing runs a request from now on: a later start finds nobody listening and runs itself
    // rather than handing over to a program on its way out.
    m_instance.reset();
    window.reset();
    return false;
}

int CzynClientApp::ExitInstance()
{
    if (secondInstance)
        return handOverUnanswered ? 1 : 0;
    RES->clear();
    if (m_modules.exportExitStep)
        m_modules.exportExitStep();
    // The search workers stop while everything they read still exists.
    CAppContext::teardown();
    CFLog& log = CFLog::instance();
    log.writeFileOnly(kLogSystem, L"ZYN Client End");
    log.writeFileOnly(kLogSystem, L". . . . . . . . . . . . . . . . . . . .");
    log.writeFileOnly(kLogSystem, L"\n");
    return 0;
}

int CzynClientApp::run()
{
    InitInstance();
    return ExitInstance();
}
