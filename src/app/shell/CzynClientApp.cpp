#include "app/shell/CzynClientApp.h"

#include "app/shell/CAppContext.h"
#include "app/shell/CClientProfile.h"
#include "app/shell/CDlgIntro.h"
#include "app/shell/ShellHooks.h"
#include "core/CFEncoding.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStringUtil.h"
#include "core/CFTimeZone.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

#include <QtEndian>

#include <ctime>

extern "C" {
#include <libavformat/avformat.h>
}

namespace
{

constexpr int kLogSystem = 0;
constexpr int kTextFieldChars = 128;
constexpr int kRecordHeadBytes = 8 + 3 * kTextFieldChars * 2;

void putText(QByteArray& bytes, const std::wstring& text, int chars)
{
    std::string utf16 = wideToUtf16Le(text.substr(0, static_cast<std::size_t>(chars - 1)));
    utf16.resize(static_cast<std::size_t>(chars) * 2, '\0');
    bytes.append(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

std::wstring getText(const QByteArray& bytes, qsizetype offset, qsizetype maxBytes)
{
    const QByteArray field = bytes.mid(offset, maxBytes);
    qsizetype end = 0;
    while (end + 1 < field.size() && (field[end] != 0 || field[end + 1] != 0))
        end += 2;
    return utf16LeToWide(std::string_view(field.constData(), static_cast<std::size_t>(end)));
}

int currentLocalYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    return localtime_r(&now, &local) ? local.tm_year + 1900 : 0;
}

} // namespace

QByteArray encodeConnectPlayRecord(const ConnectPlayRecord& record)
{
    QByteArray bytes;
    char le[4];
    qToLittleEndian(record.channel, le);
    bytes.append(le, 4);
    qToLittleEndian(record.port, le);
    bytes.append(le, 4);
    putText(bytes, record.host, kTextFieldChars);
    putText(bytes, record.userId, kTextFieldChars);
    putText(bytes, record.password, kTextFieldChars);
    const std::string title = wideToUtf16Le(record.title);
    bytes.append(title.data(), static_cast<qsizetype>(title.size()));
    bytes.append("\0\0", 2);
    return bytes;
}

std::optional<ConnectPlayRecord> decodeConnectPlayRecord(const QByteArray& bytes)
{
    if (bytes.size() < 8)
        return std::nullopt;
    ConnectPlayRecord record;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    record.channel = qFromLittleEndian<std::int32_t>(data);
    record.port = qFromLittleEndian<std::int32_t>(data + 4);
    const qsizetype field = kTextFieldChars * 2;
    record.host = getText(bytes, 8, field);
    record.userId = getText(bytes, 8 + field, field);
    record.password = getText(bytes, 8 + 2 * field, field);
    if (bytes.size() > kRecordHeadBytes)
        record.title = getText(bytes, kRecordHeadBytes, bytes.size() - kRecordHeadBytes);
    return record;
}

CzynClientApp::CzynClientApp(std::vector<std::wstring> args)
    : m_args(std::move(args))
{
}

CzynClientApp::~CzynClientApp() = default;

float CzynClientApp::uiScaleFor(const std::vector<std::wstring>& args, int settingPercent, double screenDpiX)
{
    return chooseUiScale(args, settingPercent, screenDpiX);
}

std::optional<platform::SingleInstance::Request> CzynClientApp::handOverRequest(
    const std::vector<std::wstring>& args)
{
    // Positions after the program argument: host, port, user id, password, channel, scale, title.
    // As the running window reads its own command line: a request needs more than four arguments.
    if (args.size() <= 4)
        return std::nullopt;
    auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::wstring(); };
    ConnectPlayRecord record;
    record.host = arg(1);
    record.port = parseInt(arg(2));
    record.userId = arg(3);
    record.password = arg(4);
    record.channel = parseInt(arg(5));
    for (std::size_t i = 7; i < args.size(); ++i)
        record.title += (i > 7 ? L" " : L"") + args[i];
    return platform::SingleInstance::Request { 0, encodeConnectPlayRecord(record) };
}

bool CzynClientApp::InitInstance()
{
    CClientProfile& profile = CClientProfile::instance();
    // Found by a socket named after the program and the user folder, not by a window title.
    m_instance = std::make_unique<platform::SingleInstance>(kAppName, profile.dataFolder);
    if (m_instance->claim(handOverRequest(m_args)) == platform::SingleInstance::Result::HandedOver) {
        secondInstance = true;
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

    {
        CDlgIntro splash(profile.programFolder);
        splash.DoModal();
    }

    const int year = currentLocalYear();
    CFTimeZone::instance().buildLocalTable(year - 5, year + 6);
    CFTimeZone::instance().useClientZoneForServer();

    profile.loadAccounts();

    std::unique_ptr<CDlgMainLive> window
        = makeMainWindow ? makeMainWindow() : std::make_unique<CDlgMainLive>();
    m_mainWindow = window.get();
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
    m_instance->setHandler({});
    window.reset();
    return false;
}

int CzynClientApp::ExitInstance()
{
    if (secondInstance)
        return 0;
    RES->clear();
    if (shellHooks().exportExitStep)
        shellHooks().exportExitStep();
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
