#include "TestEnvironment.h"

#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "core/CFLanguage.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <utility>
#include <vector>

namespace
{

// A program folder of its own holding the language files of each test.
class CFLanguageTest : public ::testing::Test
{
protected:
    CFLanguageTest()
        : m_data("ZYNCLIENT_DATA", m_temp.path().c_str())
    {
    }

    void put(const std::string& name, const std::vector<std::wstring>& lines)
    {
        std::wstring text;
        for (const std::wstring& line : lines)
            text += line + L"\r\n";
        writeBytes(m_temp.path() + name, std::string("\xFF\xFE", 2) + wideToUtf16Le(text));
    }
    std::wstring folder() const { return m_temp.wpath(); }

private:
    TempFolder m_temp;
    ScopedEnv m_data;
};

} // namespace

TEST_F(CFLanguageTest, GrammarOfLanguageFiles)
{
    put("lang-common-en.ini",
        {
            L"Title = Main # header",
            L"Hash = a\\#b \\# c # not cut",
            L"Lines = one\\ntwo",
            L"-Dash = skipped",
            L"#Comment = skipped",
            L"   # Indented = cut to nothing",
            L"+Plus = plus",
            L" + Spaced = spaced",
            L"title = lower case is another key",
            L"Empty =",
            L"NoEquals",
            L"Percent = %s %n %d",
            L"Spaces in key = yes",
        });
    CFLanguage table;
    table.load("zyn", L"en");

    struct Case {
        const char* key;
        std::wstring text;
    };
    const Case cases[] = {
        { "Title", L"Main" },
        { "Hash", L"a#b # c # not cut" },
        { "Lines", L"one\ntwo" },
        { "-Dash", L"" },
        { "Dash", L"" },
        { "#Comment", L"" },
        { "# Indented", L"" },
        { "Plus", L"plus" },
        { "Spaced", L"spaced" },
        { "title", L"lower case is another key" },
        { "Empty", L"" },
        { "Percent", L"%s %n %d" }, // stored as written; shown as text, never as a format
        { "Spaces in key", L"yes" },
        { "Unknown", L"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.textByKey(c.key), c.text) << c.key;
}

TEST_F(CFLanguageTest, EnglishFallbacksOverrideFileAndLists)
{
    put("lang-common-en.ini",
        { L"Common = common en", L"Shared = from common", L"@Days = Mon", L"@Days = Tue" });
    put("lang-zyn-en.ini", { L"Own = own en", L"Shared = from zyn en" });
    put("lang-zyn-ko.ini", { L"Own = own ko", L"Shared = from zyn ko", L"@Days = Wed" });
    put("odm-lang-zyn-ko.ini", { L"Shared = from override", L"@Days = Thu" });
    put("odm-lang-zyn-en.ini", { L"Own = override en" });

    // No common file for ko: the English one; the own file and the override for ko.
    CFLanguage korean;
    korean.load("zyn", L"ko");
    EXPECT_EQ(korean.textByKey("Common"), L"common en");
    EXPECT_EQ(korean.textByKey("Own"), L"own ko");
    EXPECT_EQ(korean.textByKey("Shared"), L"from override");
    EXPECT_EQ(korean.textListByKey("Days"), (std::vector<std::wstring> { L"Mon", L"Tue", L"Wed", L"Thu" }));
    EXPECT_TRUE(korean.textListByKey("@Days").empty());
    EXPECT_TRUE(korean.textListByKey("Nothing").empty());
    // Loading again (a language change) reads the lists afresh rather than adding to them.
    korean.load("zyn", L"ko");
    EXPECT_EQ(korean.textListByKey("Days"), (std::vector<std::wstring> { L"Mon", L"Tue", L"Wed", L"Thu" }));
    korean.load("zyn", L"en");
    EXPECT_EQ(korean.textListByKey("Days"), (std::vector<std::wstring> { L"Mon", L"Tue" }));

    // No files at all for fr: both English files, and no override.
    CFLanguage french;
    french.load("zyn", L"fr");
    EXPECT_EQ(french.textByKey("Own"), L"own en");
    EXPECT_EQ(french.textByKey("Shared"), L"from zyn en");

    // Without a prefix the language file is "lang-<code>.ini".
    put("lang-ko.ini", { L"Own = plain ko" });
    CFLanguage plain;
    plain.load("", L"ko");
    EXPECT_EQ(plain.textByKey("Own"), L"plain ko");

    // A code that is not a plain name never reaches outside the folder: English is read.
    CFLanguage odd;
    odd.load("zyn", L"../ko");
    EXPECT_EQ(odd.textByKey("Own"), L"override en");
}

TEST_F(CFLanguageTest, SystemDefaultCodeTakesTheUsersLanguage)
{
    put("lang-zyn-de.ini", { L"Own = eigen" });
    put("lang-zyn-en.ini", { L"Own = own" });
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CFLanguage fromDefault;
    fromDefault.load("zyn", L"__");
    CFLanguage fromEmpty;
    fromEmpty.load("zyn", L"");
    QLocale::setDefault(previous);
    EXPECT_EQ(fromDefault.textByKey("Own"), L"eigen");
    EXPECT_EQ(fromEmpty.textByKey("Own"), L"eigen");
}

TEST_F(CFLanguageTest, ListsLanguagesThatHaveFilesAndACatalogueEntry)
{
    put("lang-common-en.ini", {});
    put("lang-zyn-en.ini", {});
    put("lang-zyn-ko.ini", {});
    put("lang-zyn-fr.ini", {}); // no catalogue entry
    put("lang-en.ini", {}); // names "lang-en", which no entry has
    put("langcode.ini",
        { L"# code\tname\tname in English", L"de\tDeutsch\tGerman", L"en\tEnglish\tEnglish", L"ko\tOld\tOld",
            L"ko\t\ud55c\uad6d\uc5b4\tKorean", L"xx\tone tab only" });

    std::vector<std::pair<std::wstring, std::wstring>> listed;
    CFLanguage table;
    table.listLanguages(folder(),
        [&](const std::wstring& code, const std::wstring& name) { listed.emplace_back(code, name); });
    EXPECT_EQ(listed,
        (std::vector<std::pair<std::wstring, std::wstring>> {
            { L"en", L"English(English)" }, { L"ko", L"\ud55c\uad6d\uc5b4(Korean)" } }));

    // The catalogue is read once; a later change of the file does not show.
    put("langcode.ini", { L"fr\tFran\u00e7ais\tFrench" });
    listed.clear();
    table.listLanguages(
        folder(), [&](const std::wstring& code, const std::wstring&) { listed.emplace_back(code, L""); });
    EXPECT_EQ(listed.size(), 2u);
}
