/*
 * Checks that profile values survive a write and a read through the ini file, and that missing or
 * non-numeric values fall back to the caller's default. The fixture redirects ZYNCLIENT_HOME
 * before each test body and restores it afterwards, so each test starts without a profile and the
 * real one is left alone.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace
{

// Points the user folder at a fresh folder (one level down, so the profile must create it).
class ProfileTest : public ::testing::Test
{
protected:
    ProfileTest()
    {
        // The value is copied because setenv may invalidate the pointer from getenv. m_had tells
        // an unset variable from an empty one.
        if (const char* old = std::getenv("ZYNCLIENT_HOME"))
            m_old = old, m_had = true;
        setenv("ZYNCLIENT_HOME", (m_dir.path() + "/home").toLocal8Bit().constData(), 1);
    }
    ~ProfileTest() override
    {
        if (m_had)
            setenv("ZYNCLIENT_HOME", m_old.c_str(), 1);
        else
            unsetenv("ZYNCLIENT_HOME");
    }
    QTemporaryDir m_dir;
    std::string m_old;
    bool m_had = false;
};

} // namespace

TEST_F(ProfileTest, ValuesComeBackBySectionAndKey)
{
    // No profile exists yet, so both reads must return their defaults.
    EXPECT_EQ(platform::Profile::readInt(L"General", L"AudioVolume", 50), 50);
    EXPECT_EQ(platform::Profile::readString(L"Env", L"LangCode", L"en"), L"en");

    ASSERT_TRUE(platform::Profile::writeInt(L"General", L"AudioVolume", 73));
    // The same key goes into two sections with different values, 73 and -4, to show that neither
    // overwrites the other.
    ASSERT_TRUE(platform::Profile::writeInt(L"Env", L"AudioVolume", -4));
    // The equals sign, semicolon, quotes and non-ASCII letter could each be mangled by ini syntax
    // or encoding.
    ASSERT_TRUE(platform::Profile::writeString(L"Env", L"LangCode", L"ko = \u00e9; \"x\""));

    EXPECT_EQ(platform::Profile::filePath(), m_dir.path().toStdWString() + L"/home/profile.ini");
    EXPECT_TRUE(QFile::exists(QString::fromStdWString(platform::Profile::filePath())));
    EXPECT_EQ(platform::Profile::readInt(L"General", L"AudioVolume", 50), 73);
    EXPECT_EQ(platform::Profile::readInt(L"Env", L"AudioVolume", 50), -4);
    EXPECT_EQ(platform::Profile::readString(L"Env", L"LangCode", L"en"), L"ko = \u00e9; \"x\"");
}

TEST_F(ProfileTest, AnIntThatIsNotANumberReadsAsTheDefault)
{
    ASSERT_TRUE(platform::Profile::writeString(L"Env", L"UIScale", L"large"));
    EXPECT_EQ(platform::Profile::readInt(L"Env", L"UIScale", 100), 100);
    ASSERT_TRUE(platform::Profile::writeString(L"Env", L"UIScale", L"125"));
    EXPECT_EQ(platform::Profile::readInt(L"Env", L"UIScale", 100), 125);
}
