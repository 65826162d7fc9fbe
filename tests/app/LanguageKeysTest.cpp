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
#include <utility>
#include <vector>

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
    // The tool-tip key of a title-bar button: an empty one (no key at all) is looked up too.
    static const QRegularExpression factory(R"x(makeUtilityButton\(\s*"([^"]*)")x");
    std::set<std::string> keys;
    QDirIterator files(sourceDir() + "/src", { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const bool wraps = text.contains("textByKey(key)");
        for (const QRegularExpression* pattern : { &lookUp, &helper, &named, &factory }) {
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
        EXPECT_FALSE(english.textByKey(key).empty()) << "no English text for \"" << key << '"';
}

// Wide literals handed to what puts text on the screen: a label's or a switch's text, a tool tip,
// a drawn string, a form row's caption, a window's or list's title. One with a word in it (printf
// conversions aside) is a text that bypasses the language table. Each with its line.
std::vector<std::pair<int, QString>> rawTextsIn(const QString& text)
{
    static const QString literal = QStringLiteral(R"x(L"(?:[^"\\]|\\.)*")x");
    static const QRegularExpression sinks[] = {
        QRegularExpression(R"x(\b(?:setText|setToolTip|drawText|drawTextAt|drawString|setLabel)\s*\(([^;]*))x"),
        QRegularExpression(
            R"x(\badd(?:Text|Int|YesNo|Float|Switch|Radio|Button)?Item\s*\(\s*[^,;]+,\s*()x" + literal + ")"),
        QRegularExpression(R"x(\badd(?:Row|Grid)Button\s*\(\s*()x" + literal + ")"),
        QRegularExpression(R"x((?<!\w)(?:caption|title|m_title|label)\s*=\s*((?:)x" + literal
            + R"x()|[^;?]*\?\s*)x" + literal + R"x(\s*:\s*)x" + literal + ")"),
    };
    static const QRegularExpression wide(R"x(L"((?:[^"\\]|\\.)*)")x");
    static const QRegularExpression conversion(R"x(%[-+ #0-9.*]*(?:l|ll|h)?[a-zA-Z])x");
    static const QRegularExpression word(R"x([A-Za-z]{2})x");
    std::vector<std::pair<int, QString>> found;
    for (const QRegularExpression& sink : sinks)
        for (auto call = sink.globalMatch(text); call.hasNext();) {
            const QRegularExpressionMatch m = call.next();
            for (auto lit = wide.globalMatch(m.captured(1)); lit.hasNext();) {
                const QString shown = lit.next().captured(1);
                if (QString(shown).remove(conversion).contains(word))
                    found.emplace_back(int(text.left(m.capturedStart()).count('\n')) + 1, shown);
            }
        }
    return found;
}

TEST(LanguageKeys, ScanFindsRawTextsWhereverTheyAreShown)
{
    struct Case {
        const char* code;
        const char* raw; // the literal the scan must report, or none
    };
    const Case cases[] = {
        { R"x(label->setText(shaped ? L"Transcoding(Slow)" : std::wstring());)x", "Transcoding(Slow)" },
        { R"x(gr.drawTextAt(formatString(L"Threshold: %d", n), x, 5, font, brush);)x", "Threshold: %d" },
        { R"x(form.addIntItem(L"PORT", L"Port", fields.port);)x", "Port" },
        { R"x(form.addYesNoItem(L"IFRAME", L"iFrameOnly", on);)x", "iFrameOnly" },
        { R"x(password.caption = L"Password";)x", "Password" },
        { R"x(title = L"Thermal Settings";)x", "Thermal Settings" },
        { R"x(slider->setLabel(L"White LED", 100, font);)x", "White LED" },
        { R"x(menu.addRowButton(L"Close", "MenuClose", 99);)x", "Close" },
        // Not shown, or nothing but numbers and conversions: left alone.
        { R"x(label->setText(formatString(L"%dx%d", c, r));)x", nullptr },
        { R"x(label->setText(CFLanguage::instance().textByKey("SearchResult"));)x", nullptr },
        { R"x(bar->addItem(L"RECT", L"", "SHAPE_RECTANGLE");)x", nullptr },
        { R"x(form.textValue(L"TITLE");)x", nullptr },
        { R"x(CFLog::instance().write(kLogCategoryMemory, L"%s: consumer too slow", s);)x", nullptr },
    };
    for (const Case& c : cases) {
        const auto found = rawTextsIn(QString::fromUtf8(c.code));
        if (c.raw) {
            ASSERT_EQ(found.size(), 1u) << c.code;
            EXPECT_EQ(found[0].second.toStdString(), c.raw) << c.code;
        } else {
            EXPECT_TRUE(found.empty()) << c.code << " -> " << found.front().second.toStdString();
        }
    }
}

TEST(LanguageKeys, EveryTextTheProgramShowsComesFromTheTable)
{
    ASSERT_FALSE(sourceDir().isEmpty()) << "ZYN_SOURCE_DIR names the source tree";
    QDirIterator files(sourceDir() + "/src", { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const auto& [line, raw] : rawTextsIn(QString::fromUtf8(file.readAll())))
            ADD_FAILURE() << QDir(sourceDir()).relativeFilePath(path).toStdString() << ":" << line
                          << ": a text on screen that is not from the language table: L\"" << raw.toStdString()
                          << '"';
    }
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
