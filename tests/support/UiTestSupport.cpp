#include "support/UiTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace zyntest {

void UserFolderTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_hadOld = qEnvironmentVariableIsSet("ZYNCLIENT_HOME");
    m_old = qgetenv("ZYNCLIENT_HOME");
    qputenv("ZYNCLIENT_HOME", m_dir.path().toLocal8Bit());
}

void UserFolderTest::TearDown()
{
    m_profile.reset();
    if (m_hadOld)
        qputenv("ZYNCLIENT_HOME", m_old);
    else
        qunsetenv("ZYNCLIENT_HOME");
}

QSettings& UserFolderTest::profile()
{
    if (!m_profile)
        m_profile = std::make_unique<QSettings>(m_dir.path() + "/profile.ini", QSettings::IniFormat);
    return *m_profile;
}

void pumpEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

} // namespace zyntest
