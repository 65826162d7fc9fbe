#include "platform/SingleInstance.h"
#include "support/InstanceTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace
{

// Run as a child process of this very test executable: claims the instance, says which it is
// and, as the first, prints every request it is handed until it has seen as many as asked.
// ZYN_PROBE_BUSY_MS holds its thread that long after it claimed (a long connect); with
// ZYN_PROBE_HANDLER_FILE it sets its handler only once that file exists (a splash).
TEST(SingleInstanceProbe, Run)
{
    const QByteArray role = qgetenv("ZYN_PROBE");
    if (role.isEmpty())
        GTEST_SKIP() << "run by SingleInstance tests as a child process";
    platform::SingleInstance instance(L"ZYN Client", qEnvironmentVariable("ZYN_PROBE_FOLDER").toStdWString());
    if (qEnvironmentVariableIsSet("ZYN_PROBE_WAIT_MS"))
        instance.setBusyWaitMs(qEnvironmentVariableIntValue("ZYN_PROBE_WAIT_MS"));
    std::optional<platform::SingleInstance::Request> request;
    if (role == "record")
        request = platform::SingleInstance::Request { 0, QByteArray::fromHex(qgetenv("ZYN_PROBE_RECORD")) };
    const auto result = instance.claim(request);
    if (result != platform::SingleInstance::Result::First) {
        std::printf(result == platform::SingleInstance::Result::HandedOver ? "second\n" : "unanswered\n");
        std::fflush(stdout);
        return;
    }
    std::printf("first\n");
    std::fflush(stdout);
    QThread::msleep(static_cast<unsigned long>(qEnvironmentVariableIntValue("ZYN_PROBE_BUSY_MS")));
    int expected = qEnvironmentVariableIntValue("ZYN_PROBE_EXPECT");
    QEventLoop loop;
    const auto handler = [&](const std::optional<platform::SingleInstance::Request>& received) {
        if (received)
            std::printf("record %u %s\n", received->kind, received->record.toHex().constData());
        else
            std::printf("raise\n");
        std::fflush(stdout);
        if (--expected <= 0)
            loop.quit();
    };
    const QString handlerFile = qEnvironmentVariable("ZYN_PROBE_HANDLER_FILE");
    QTimer poll;
    if (handlerFile.isEmpty()) {
        instance.setHandler(handler);
    } else {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QFile::exists(handlerFile)) {
                poll.stop();
                instance.setHandler(handler);
            }
        });
        poll.start(20);
    }
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        ASSERT_TRUE(m_user.isValid());
    }

    QProcess* startProbe(const QByteArray& role, int expect = 1, const QByteArray& recordHex = {},
        const std::map<QString, QString>& extra = {})
    {
        QProcess* process = m_processes.add();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : extra)
            env.insert(name, value);
        env.insert("ZYN_PROBE", QString::fromLatin1(role));
        env.insert("ZYN_PROBE_FOLDER", m_user.path());
        env.insert("ZYN_PROBE_EXPECT", QString::number(expect));
        env.insert("ZYN_PROBE_RECORD", QString::fromLatin1(recordHex));
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        process->setProcessEnvironment(env);
        process->start(QCoreApplication::applicationFilePath(),
            { "--gtest_filter=SingleInstanceProbe.Run", "--gtest_brief=1" });
        return process;
    }
    // The probe's first line ("first" or "second").
    static QString firstLine(QProcess* process)
    {
        QDeadlineTimer deadline(30000);
        while (!process->canReadLine() && !deadline.hasExpired())
            process->waitForReadyRead(100);
        return QString::fromLatin1(process->readLine()).trimmed();
    }
    static QStringList restOfOutput(QProcess* process)
    {
        process->waitForFinished(10000);
        QStringList lines;
        for (const QByteArray& line : process->readAllStandardOutput().split('\n')) {
            if (line == "first" || line == "second" || line == "unanswered" || line == "raise"
                || line.startsWith("record"))
                lines << QString::fromLatin1(line);
        }
        return lines;
    }

    QString socketPath() const
    {
        return platform::SingleInstance(L"ZYN Client", m_user.path().toStdWString()).socketPath();
    }

    zyntest::RuntimeFolder m_runtime;
    QTemporaryDir m_user;
    zyntest::OwnedProcesses m_processes;
};

} // namespace

// The second start ends at once and the first is told to come forward, in its own process.
TEST_F(SingleInstanceTest, SecondStartHandsOverAndEnds)
{
    QProcess* first = startProbe("plain", 1);
    ASSERT_EQ(firstLine(first), "first");

    QElapsedTimer clock;
    clock.start();
    QProcess* second = startProbe("plain");
    ASSERT_EQ(firstLine(second), "second");
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_LT(clock.elapsed(), 30000); // a ceiling: the second start does not wait on the first

    EXPECT_EQ(restOfOutput(first), QStringList { "raise" });
}

// The record reaches the first process byte for byte.
TEST_F(SingleInstanceTest, RecordIsHandedOverIntact)
{
    QByteArray record;
    for (int i = 0; i < 1000; ++i)
        record.append(static_cast<char>(i * 7 + 3));
    QProcess* first = startProbe("plain", 1);
    ASSERT_EQ(firstLine(first), "first");
    QProcess* second = startProbe("record", 1, record.toHex());
    ASSERT_EQ(firstLine(second), "second");
    EXPECT_EQ(restOfOutput(first), QStringList { "record 0 " + QString::fromLatin1(record.toHex()) });
}

// A socket file left by a crashed instance: the next start takes it over.
TEST_F(SingleInstanceTest, StaleSocketIsTakenOver)
{
    const int fd = zyntest::bindLocalSocket(socketPath().toLocal8Bit(), false);
    ASSERT_GE(fd, 0);
    ::close(fd); // bound, never listened: what a crash leaves
    ASSERT_TRUE(QFile::exists(socketPath()));

    QProcess* first = startProbe("plain", 1);
    EXPECT_EQ(firstLine(first), "first");
    QProcess* second = startProbe("plain");
    EXPECT_EQ(firstLine(second), "second");
}

// The first holds its thread past the old three-second give-up (a connect to a slow server):
// the second waits, hands over and ends; the first runs the request once it is free.
TEST_F(SingleInstanceTest, BusyFirstIsWaitedForAndNeverTakenOver)
{
    const QByteArray record("busy-first");
    QProcess* first = startProbe("plain", 1, {}, { { "ZYN_PROBE_BUSY_MS", "4500" } });
    ASSERT_EQ(firstLine(first), "first");
    QProcess* second = startProbe("record", 1, record.toHex());
    EXPECT_EQ(firstLine(second), "second");
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(restOfOutput(first), QStringList { "record 0 " + QString::fromLatin1(record.toHex()) });
}

// Something listens but never answers: the later start gives up after its wait and leaves the
// socket to whoever listens on it.
TEST_F(SingleInstanceTest, UnansweredStartEndsWithoutTakingOver)
{
    const QByteArray path = socketPath().toLocal8Bit();
    const int listener = zyntest::bindLocalSocket(path, true); // never accepts
    ASSERT_GE(listener, 0);

    QProcess* second = startProbe("record", 1, "00", { { "ZYN_PROBE_WAIT_MS", "1500" } });
    EXPECT_EQ(firstLine(second), "unanswered");
    ASSERT_TRUE(second->waitForFinished(15000));
    // Still the same listener's socket: a connection reaches it.
    EXPECT_TRUE(zyntest::localSocketAccepts(path));
    ::close(listener);
}

// A request that comes before the handler is set (the splash) is taken, kept and run once the
// handler is there.
TEST_F(SingleInstanceTest, RequestBeforeTheHandlerIsKeptAndRunOnceItIsSet)
{
    const QString handlerFile = m_user.path() + "/handler-now";
    QProcess* first = startProbe("plain", 2, {}, { { "ZYN_PROBE_HANDLER_FILE", handlerFile } });
    ASSERT_EQ(firstLine(first), "first");
    QProcess* second = startProbe("record", 1, "0102");
    EXPECT_EQ(firstLine(second), "second");
    ASSERT_TRUE(second->waitForFinished(10000));
    QProcess* third = startProbe("plain");
    EXPECT_EQ(firstLine(third), "second");
    ASSERT_TRUE(third->waitForFinished(10000));

    QFile(handlerFile).open(QIODevice::WriteOnly);
    EXPECT_EQ(restOfOutput(first), (QStringList { "record 0 0102", "raise" }));
}

// Two starts at the same moment: exactly one goes on.
TEST_F(SingleInstanceTest, TwoStartsAtOnceLeaveOne)
{
    for (int round = 0; round < 3; ++round) {
        QProcess* a = startProbe("plain", 1);
        QProcess* b = startProbe("plain", 1);
        QStringList roles { firstLine(a), firstLine(b) };
        roles.sort();
        EXPECT_EQ(roles, (QStringList { "first", "second" })) << round;
        for (QProcess* p : { a, b })
            p->kill();
        for (QProcess* p : { a, b })
            p->waitForFinished(3000);
    }
}

TEST(SingleInstanceMessage, DecodingIsBounded)
{
    std::optional<platform::SingleInstance::Request> request;
    const QByteArray whole = platform::encodeInstanceMessage(platform::SingleInstance::Request { 0, "abc" });
    EXPECT_EQ(platform::decodeInstanceMessage(whole.left(10), request), 0);
    EXPECT_EQ(platform::decodeInstanceMessage(whole.left(whole.size() - 1), request), 0);
    ASSERT_EQ(platform::decodeInstanceMessage(whole, request), 1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->record, QByteArray("abc"));
    EXPECT_EQ(platform::decodeInstanceMessage(whole + "x", request), -1);
    EXPECT_EQ(platform::decodeInstanceMessage("HTTP", request), -1);

    ASSERT_EQ(platform::decodeInstanceMessage(platform::encodeInstanceMessage(std::nullopt), request), 1);
    EXPECT_FALSE(request);

    // A message without a request carries no kind either.
    QByteArray kindWithoutRequest = platform::encodeInstanceMessage(std::nullopt);
    kindWithoutRequest[8] = 5;
    EXPECT_EQ(platform::decodeInstanceMessage(kindWithoutRequest, request), -1);

    // A length over the bound is refused from the header on; a record over it is never sent.
    QByteArray tooLong = platform::encodeInstanceMessage(platform::SingleInstance::Request { 0, "abc" });
    tooLong[12] = 1;
    tooLong[13] = 0;
    tooLong[14] = 1; // 65537
    EXPECT_EQ(platform::decodeInstanceMessage(tooLong.left(16), request), -1);
    const QByteArray oversized = platform::encodeInstanceMessage(platform::SingleInstance::Request {
        0, QByteArray(platform::SingleInstance::kMaxRecordBytes + 1, 'x') });
    ASSERT_EQ(platform::decodeInstanceMessage(oversized, request), 1);
    EXPECT_FALSE(request);
    const QByteArray largest = platform::encodeInstanceMessage(
        platform::SingleInstance::Request { 7, QByteArray(platform::SingleInstance::kMaxRecordBytes, 'y') });
    ASSERT_EQ(platform::decodeInstanceMessage(largest, request), 1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, 7u);
    EXPECT_EQ(request->record.size(), platform::SingleInstance::kMaxRecordBytes);
}
