// Start-up and exit: in-process in their order, and as real processes for the single instance.
#include "ShellWindowsSupport.h"

#include "app/shell/CzynClientApp.h"
#include "core/CFLog.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <tuple>

using zyntest::ShellWindowTest;

namespace
{

QString resourcesFolder()
{
    return QString::fromLocal8Bit(qgetenv("ZYN_SOURCE_DIR")) + "/resources/";
}

QString readLogText(const QString& folder)
{
    QString text;
    QDirIterator it(folder, { QStringLiteral("*.log") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            text
                += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        }
    }
    return text;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ConnectPlayRecord, CommandLineBecomesTheCopyDataRecord)
{
    EXPECT_FALSE(CzynClientApp::handOverRequest({ L"zynclient", L"10.0.0.9", L"3300", L"admin" }));
    const auto request = CzynClientApp::handOverRequest(
        { L"zynclient", L"10.0.0.9", L"3301", L"admin", L"pw", L"4", L"1.5", L"North", L"gate" });
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, 0u);
    ASSERT_GE(request->record.size(), 776);
    const auto record = decodeConnectPlayRecord(request->record);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->channel, 4);
    EXPECT_EQ(record->port, 3301);
    EXPECT_EQ(record->host, L"10.0.0.9");
    EXPECT_EQ(record->userId, L"admin");
    EXPECT_EQ(record->password, L"pw");
    EXPECT_EQ(record->title, L"North gate");
    // Short or unterminated records read only what they hold.
    EXPECT_FALSE(decodeConnectPlayRecord(QByteArray(7, 'x')));
    const auto cut = decodeConnectPlayRecord(request->record.left(8 + 6));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->host, L"10.");
    EXPECT_EQ(cut->userId, L"");
}

TEST(StartupScale, ArgumentSixThenSettingThenScreen)
{
    const std::vector<std::wstring> withScale { L"zynclient", L"h", L"1", L"u", L"p", L"0", L"1.5" };
    EXPECT_FLOAT_EQ(CzynClientApp::uiScaleFor(withScale, 125, 144), 1.5f);
    EXPECT_FLOAT_EQ(CzynClientApp::uiScaleFor({ L"zynclient" }, 125, 144), 1.25f);
    EXPECT_FLOAT_EQ(CzynClientApp::uiScaleFor({ L"zynclient" }, 0, 144), 1.5f);
}

// A later start's request reaches the running window's handler byte for byte.
TEST_F(ShellWindowTest, RunningWindowTakesTheHandedOverRecord)
{
    zyntest::RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    QByteArray received;
    live.connectAndPlayHandler = [&](const QByteArray& record) { received = record; };
    const auto request = CzynClientApp::handOverRequest({ L"zynclient", L"h", L"1", L"u", L"p", L"2" });
    live.onInstanceRequest(request);
    EXPECT_EQ(received, request->record);
    received.clear();
    live.onInstanceRequest(std::nullopt); // nothing handed over: only the window comes forward
    EXPECT_TRUE(received.isEmpty());
    live.closeMainWindow();
}

// Start and exit in order: the start lines, the window, then the theme emptied, the export
// step once, the search engine stopped, and the end lines after the start lines.
TEST_F(ShellWindowTest, StartAndExitRunInOrder)
{
    QTemporaryDir runtime;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    clientProfile().programFolder = resourcesFolder().toStdWString();
    int exports = 0;
    zyntest::FakeSearchEngine::shutdowns = 0;
    shellHooks().exportExitStep = [&] { ++exports; };
    shellHooks().searchEngineFactory = [] { return std::make_unique<zyntest::FakeSearchEngine>(); };

    CzynClientApp app({ L"zynclient" });
    bool ran = false;
    app.makeMainWindow = [] { return std::make_unique<zyntest::RecordingLiveWindow>(); };
    app.onMainWindowRunning = [&](CDlgMainLive& live) {
        ran = true;
        EXPECT_NE(RES->defaultFont(), nullptr);
        EXPECT_EQ(CDlgMain::liveMainWindow, &live);
        CAppContext::instance(); // the search engine exists while the program runs
        live.closeMainWindow();
    };
    EXPECT_EQ(app.run(), 0);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(app.secondInstance);
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(zyntest::FakeSearchEngine::shutdowns, 1);
    EXPECT_EQ(RES->defaultFont(), nullptr); // the theme was emptied
    CFLog::instance().writer().setFolder(L""); // lets the queued lines reach the file

    const QString log = readLogText(folder() + "Log");
    const qsizetype start = log.indexOf(QStringLiteral("ZYN Client Start (Version="));
    const qsizetype end = log.indexOf(QStringLiteral("ZYN Client End"));
    EXPECT_GE(start, 0) << log.toStdString();
    EXPECT_GT(end, start);
    if (oldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

// The program itself: a second start ends at once and touches neither the log nor the profile.
TEST(SingleInstanceProgram, SecondStartEndsAtOnceAndTouchesNothing)
{
    const QString program = QString::fromLocal8Bit(qgetenv("ZYN_BINARY_DIR")) + "/src/app/zynclient";
    if (!QFile::exists(program))
        GTEST_SKIP() << "zynclient not built";
    QTemporaryDir home, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZYNCLIENT_HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("ZYNCLIENT_DATA", resourcesFolder());
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString profilePath = home.path() + "/profile.ini";
    auto homeState = [&] {
        return std::make_tuple(readLogText(home.path() + "/Log").toUtf8(), fileBytes(profilePath),
            QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot));
    };
    // Running once its log has the start line and its start has settled: the log, the profile and
    // the folder stay the same for a second (a loaded machine may take long to get there).
    QElapsedTimer clock, stable;
    clock.start();
    stable.start();
    auto settled = homeState();
    while (clock.elapsed() < 60000) {
        QThread::msleep(100);
        const auto now = homeState();
        if (now != settled) {
            settled = now;
            stable.restart();
        } else if (stable.elapsed() >= 1000 && std::get<0>(now).contains("ZYN Client Start")) {
            break;
        }
    }
    ASSERT_EQ(first.state(), QProcess::Running);
    const auto [logBefore, profileBefore, entriesBefore] = settled;
    ASSERT_TRUE(logBefore.contains("ZYN Client Start"));

    // The second start ends by itself (a second full instance would run until killed).
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, { "10.0.0.9", "3300", "admin", "pw", "1", "1.0", "Gate" });
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    QThread::msleep(300);
    EXPECT_EQ(first.state(), QProcess::Running);
    const auto [logAfter, profileAfter, entriesAfter] = homeState();
    EXPECT_EQ(logAfter, logBefore);
    EXPECT_EQ(profileAfter, profileBefore);
    EXPECT_EQ(entriesAfter, entriesBefore);
    first.kill();
    first.waitForFinished(3000);
}
