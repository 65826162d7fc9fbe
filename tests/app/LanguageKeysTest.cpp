// Every language key the program looks up has an English text in the shipped files: a key with
// none would show the user nothing, or the raw key.
#include "core/CFLanguage.h"

#include "../ui/ThemeTestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("ZYN_SOURCE_DIR"));
}

// Keys named in the sources: arguments of the look-up and of the helpers that wrap it, the
// message-key constants, and the tool-tip and title keys handed to the button factories.
std::set<std::string> keysInSources()
{
    static const QRegularExpression lookUp(R"(textByKey\(\s*"([^"]+)\")");
    static const QRegularExpression helper(R"((?<![A-Za-z0-9_])(?:text|languageText)\(\s*"([^"]+)\")");
    static const QRegularExpression named(R"re("((?:Msg[A-Z]|[A-Z][A-Za-z0-9_]*(?:Tooltip|Title)\b)[A-Za-z0-9_]*)")re");
    std::set<std::string> keys;
    QDirIterator files(sourceDir() + "/src", { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const bool wraps = text.contains("textByKey(key)");
        for (const QRegularExpression* pattern : { &lookUp, &helper, &named }) {
            if (pattern == &helper && !wraps)
                continue;
            for (auto it = pattern->globalMatch(text); it.hasNext();)
                keys.insert(it.next().captured(1).toStdString());
        }
    }
    return keys;
}

TEST(LanguageKeys, EveryKeyTheProgramLooksUpHasAnEnglishText)
{
    ASSERT_FALSE(sourceDir().isEmpty()) << "ZYN_SOURCE_DIR names the source tree";
    const std::set<std::string> keys = keysInSources();
    // The connect sequence's three failures are among them; the scan reaches every subsystem.
    for (const char* known : { "MsgMainConnectionFailed", "MsgMainConnectionIdPwNotMatch",
             "MsgMainConnectionAleradyConnected", "MsgMainDisconnected", "MainMenuConfigTooltip" })
        EXPECT_EQ(keys.count(known), 1u) << known;

    CFLanguage english;
    {
        zyntest::ProgramFolderGuard folder(sourceDir() + "/resources");
        english.load("zyn", L"en");
    }
    for (const std::string& key : keys)
        EXPECT_FALSE(english.textByKey(key).empty()) << "no English text for " << key;
}

TEST(LanguageKeys, ConnectFailuresReadAsSentences)
{
    CFLanguage english;
    {
        zyntest::ProgramFolderGuard folder(sourceDir() + "/resources");
        english.load("zyn", L"en");
    }
    EXPECT_EQ(english.textByKey("MsgMainConnectionFailed"), L"Could not connect to the server.");
    EXPECT_EQ(english.textByKey("MsgMainConnectionIdPwNotMatch"), L"The user ID or password is not correct.");
    EXPECT_EQ(english.textByKey("MsgMainConnectionAleradyConnected"),
        L"This user is already connected to the server.");
}

} // namespace
