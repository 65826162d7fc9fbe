#pragma once
// Fixtures and input helpers for the toolkit's tests: a private user folder (profile.ini lives
// there), and synthetic mouse input delivered the way the window system would.
#include <gtest/gtest.h>

#include <QPoint>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

class QWidget;

namespace zyntest {

// Points ZYNCLIENT_HOME at a fresh folder for the test and restores it afterwards.
class UserFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The profile file the program reads and writes.
    QSettings& profile();

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld = false;
    std::unique_ptr<QSettings> m_profile;
};

// Runs the event loop for about ms milliseconds.
void pumpEvents(int ms = 0);

} // namespace zyntest
