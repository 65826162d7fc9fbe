// Every theme name and language key that the sources look up must be in the shipped files. The
// sources under src/ are scanned for:
//   - string literals passed as names to the registry (RES->color("X"), RES->tintedImage("X", ...),
//     RES->drawFlexBox(gr, "X", ...); the argument positions are in kThemeCalls below);
//   - string literals of the theme's naming forms FBOX_*, ICON_*, IMG_* and TC_* anywhere (names
//     handed through widgets, such as setDefaultButtonTextColors("TC_X", ...));
//   - literals in arrays whose name ends in ThemeKeys or LanguageKeys;
//   - language keys passed to textByKey("X") and textListByKey("X") (the files then need "@X").
// A code that builds a name at run time lists the names it can build in such an array. New lookup
// functions that take names are added to kThemeCalls or kLanguageCalls.
#include "core/CFIniReader.h"
#include "ui/theme/UIThemeStartup.h"
#include "ui/theme/UIThemeText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <map>
#include <set>

namespace {

// One use of a name: the key as it is looked up in the shipped sets, and "path:line" for the
// failure message.
struct Found {
    std::string key;
    QString where;
};

// Registry functions and the argument positions that hold theme names.
const std::map<std::string, std::vector<int>> kThemeCalls = {
    {"color", {0}},
    {"brush", {0}},
    {"penByName", {0}},
    {"image", {0}},
    {"scaledImage", {0}},
    {"stretchedImage", {0}},
    {"tintedImage", {0}},
    {"tintedScaledImage", {0}},
    {"flexBoxImage", {0}},
    {"flexBoxTextImage", {0}},
    {"flexBoxIconImage", {0, 3}},
    {"colorBoxIconImage", {4}},
    {"buttonTextImage", {0}},
    {"flexBoxStateIconImage", {0, 4}},
    {"flexBoxIconTextImage", {0, 4}},
    {"flexBoxCustomImage", {0}},
    {"drawFlexBox", {1}},
    {"drawFlexBoxStateIcon", {1, 5}},
    {"drawFlexBoxIconText", {1, 5}},
    {"drawStateIcon", {4}},
    {"drawIconText", {4}},
    {"flexBox", {0}},
    {"paintBox", {0}},
    {"textColor", {0}},
    {"buttonTextColor", {0}},
    {"setBuildingButtonTextColor", {0, 1}},
    {"intValue", {0}},
    {"floatValue", {0}},
    {"createBalloon", {1}},
};

// Language-table functions and the argument positions that hold keys ("@" marks a list key).
const std::map<std::string, std::pair<int, const char*>> kLanguageCalls = {
    {"textByKey", {0, ""}},
    {"textListByKey", {0, "@"}},
};

// The root that holds src/ and resources/. Without ZYN_SOURCE_DIR it is the current directory, so
// the test must then be started from the root.
QString sourceDir()
{
    const char* dir = std::getenv("ZYN_SOURCE_DIR");
    return QString::fromLocal8Bit(dir ? dir : ".");
}

// Comments become blanks (line breaks kept); string and character literals stay.
QString withoutComments(const QString& text)
{
    // Works on a copy of the same length: blanks replace characters one for one, so an offset in
    // the result is also the offset in the file and lineOf stays right.
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        QChar c = out[i];
        // Literals are stepped over whole, so the slashes in "a//b" start no comment and the quote
        // in '"' opens no string. A backslash skips the next character, which keeps \" from ending
        // the literal.
        if (c == '"' || c == '\'') {
            for (++i; i < out.size() && out[i] != c; ++i)
                if (out[i] == '\\')
                    ++i;
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            // Stops at the line break without blanking it, so the line count holds.
            for (; i < out.size() && out[i] != '\n'; ++i)
                out[i] = ' ';
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            for (; i + 1 < out.size() && !(out[i] == '*' && out[i + 1] == '/'); ++i)
                if (out[i] != '\n')
                    out[i] = ' ';
            // The loop stops on the closing star; both closing characters are blanked here, so the
            // slash cannot be taken for the start of another comment.
            if (i + 1 < out.size())
                out[i] = out[i + 1] = ' ';
        }
    }
    return out;
}

// The arguments of the call whose "(" is at open, split at top-level commas, trimmed.
QStringList callArguments(const QString& text, qsizetype open)
{
    // For (gr, "X", f(1, 2)) the result is gr, "X" and f(1, 2): the inner comma is met at depth 1
    // and stays in the text. An empty pair of brackets gives one empty argument.
    QStringList args;
    QString current;
    int depth = 0;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        QChar c = text[i];
        // A string is copied in one piece with its quotes, so commas and brackets inside it
        // neither split nor nest, and literal() can still recognise it.
        if (c == '"') {
            qsizetype start = i;
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            current += text.mid(start, i - start + 1);
            continue;
        }
        if (c == '(' || c == '{' || c == '[')
            ++depth;
        if (c == ')' || c == '}' || c == ']') {
            // A closing bracket at depth 0 is the call's own, so the last argument is complete.
            if (depth == 0) {
                args << current.trimmed();
                return args;
            }
            --depth;
        }
        if (c == ',' && depth == 0) {
            args << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    // Reached only when the text ends before the call closes; the unfinished last argument is left
    // out.
    return args;
}

// The text of an argument that is one plain string literal, else empty.
std::string literal(const QString& argument)
{
    // Anchored at both ends and without inner quotes or backslashes, so "A" + x, two literals side
    // by side and L"A" do not match. An empty literal gives the same result as no literal, and
    // callers drop both.
    static const QRegularExpression plain(QStringLiteral("^(?:u8)?\"([^\"\\\\]*)\"$"));
    auto m = plain.match(argument);
    return m.hasMatch() ? m.captured(1).toStdString() : std::string();
}

int lineOf(const QString& text, qsizetype at)
{
    return static_cast<int>(text.left(at).count('\n')) + 1;
}

// The lists keep duplicates on purpose: a missing name is reported at each place that uses it. A
// name such as "ICON_PLAY" passed to a registry call is even entered twice, by the call pass and
// by the naming-form pass.
struct Collected {
    std::vector<Found> themeKeys;
    std::vector<Found> preColors;
    std::vector<Found> languageKeys;
};

void addThemeKey(Collected& out, const std::string& key, const QString& where)
{
    // Drops arguments that were no plain literal (empty), names that start with # and names that
    // contain %; none of these is checked against the files.
    if (key.empty() || key[0] == '#' || key.find('%') != std::string::npos)
        return;
    // A leading $ marks a pre-colour and is cut off, since the PRE_COLOR lines are stored without
    // it: "$ACCENT" is checked as "ACCENT".
    if (key[0] == '$')
        out.preColors.push_back({key.substr(1), where});
    else
        out.themeKeys.push_back({key, where});
}

Collected collectKeys()
{
    Collected out;
    // Matches a word before any opening bracket, declarations too; those do no harm because their
    // arguments are not literals. A match ends at the bracket, so calls nested in the arguments
    // are found in their turn.
    static const QRegularExpression call(QStringLiteral("\\b(\\w+)\\s*\\("));
    // The whole literal must be in capitals, digits and underscores. Names outside the four forms,
    // such as DLG_DRAG_HANDLE, are found only through a listed call or a key array.
    static const QRegularExpression conventional(QStringLiteral("\"((?:FBOX|ICON|IMG|TC)_[A-Z0-9_]+)\""));
    // The body ends at the first closing brace, so a key array must be a flat list of strings. The
    // size in the brackets may be left out or be a number.
    static const QRegularExpression keyArray(QStringLiteral("\\b\\w*(Theme|Language)Keys\\s*\\[\\s*\\d*\\s*\\]\\s*=\\s*\\{([^}]*)\\}"));
    static const QRegularExpression anyLiteral(QStringLiteral("\"([^\"\\\\]*)\""));

    QDirIterator files(sourceDir() + "/src", {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QString path = files.next();
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        QString text = withoutComments(QString::fromUtf8(in.readAll()));
        QString relative = QDir(sourceDir()).relativeFilePath(path);
        // Holds text by reference and turns a match position into "path:line"; this relies on
        // withoutComments keeping lengths and line breaks.
        auto where = [&](qsizetype at) { return relative + ":" + QString::number(lineOf(text, at)); };

        for (auto it = call.globalMatch(text); it.hasNext();) {
            auto m = it.next();
            std::string name = m.captured(1).toStdString();
            // The pattern ends with the bracket, so the last matched character is where
            // callArguments has to start.
            qsizetype open = m.capturedEnd(0) - 1;
            if (auto theme = kThemeCalls.find(name); theme != kThemeCalls.end()) {
                QStringList args = callArguments(text, open);
                // One call may carry several names: flexBoxIconImage is checked at arguments 0 and
                // 3. A call with fewer arguments just skips the later position.
                for (int position : theme->second)
                    if (position < args.size())
                        addThemeKey(out, literal(args[position]), where(m.capturedStart(0)));
            }
            if (auto language = kLanguageCalls.find(name); language != kLanguageCalls.end()) {
                QStringList args = callArguments(text, open);
                if (language->second.first < args.size()) {
                    std::string key = literal(args[language->second.first]);
                    // The prefix makes the key look as it does in the file: textListByKey("Days")
                    // is checked as "@Days".
                    if (!key.empty())
                        out.languageKeys.push_back({language->second.second + key, where(m.capturedStart(0))});
                }
            }
        }
        for (auto it = conventional.globalMatch(text); it.hasNext();) {
            auto m = it.next();
            addThemeKey(out, m.captured(1).toStdString(), where(m.capturedStart(0)));
        }
        for (auto it = keyArray.globalMatch(text); it.hasNext();) {
            auto m = it.next();
            // Language keys from an array are taken as written, so a list key needs its @ in the
            // array itself. The place reported is the start of the array, not the line of the
            // single string.
            bool theme = m.captured(1) == QStringLiteral("Theme");
            for (auto lit = anyLiteral.globalMatch(m.captured(2)); lit.hasNext();) {
                std::string key = lit.next().captured(1).toStdString();
                if (theme)
                    addThemeKey(out, key, where(m.capturedStart(0)));
                else
                    out.languageKeys.push_back({key, where(m.capturedStart(0))});
            }
        }
    }
    return out;
}

struct Shipped {
    std::set<std::string> themeNames;
    std::set<std::string> preColors;
    std::set<std::string> languageKeys;
};

std::string narrow(const std::wstring& text)
{
    // Cuts each wide character to one char, so only ASCII text keeps its value; enough for
    // comparing keys.
    return std::string(text.begin(), text.end());
}

Shipped shippedKeys()
{
    Shipped out;
    const std::wstring folder = (sourceDir() + "/resources/").toStdWString();
    for (const wchar_t* file : kThemeFileNames) {
        std::vector<std::wstring> lines;
        // Only odm-resources.ini may be absent. Any other unreadable file fails the test, but the
        // loop goes on, so the remaining files are still read.
        EXPECT_TRUE(readTextFileLines(folder + file, lines) || std::wstring(file) == L"odm-resources.ini");
        for (std::wstring& line : lines) {
            std::vector<std::wstring> f;
            if (!splitThemeLine(line, f) || f.size() < 2)
                continue;
            if (f[0] == L"ADD_IMAGE" || f[0] == L"ADD_FBOX") {
                // The name is the fifth field of these two commands; a shorter line adds none.
                if (f.size() > 4)
                    out.themeNames.insert(narrow(f[4]));
            } else if (f[0] == L"PRE_COLOR") {
                out.preColors.insert(narrow(f[1]));
            } else if (f[0] != L"SECTION" && f[0] != L"IMAGE_FILE" && f[0] != L"ADD_LOGO") {
                // Any other command counts as naming something in its second field. A new command
                // that names nothing must join the exclusions above, or its second field would
                // pass as a shipped name.
                out.themeNames.insert(narrow(f[1]));
            }
        }
    }
    // English is the fallback of every language: its files must hold every key.
    for (const wchar_t* file : {L"lang-common-en.ini", L"lang-zyn-en.ini"}) {
        // Both files feed one set, so a key may stand in either of them.
        std::vector<std::wstring> lines;
        EXPECT_TRUE(readTextFileLines(folder + file, lines)) << narrow(file);
        for (const std::wstring& line : lines) {
            if (line.empty() || line[0] == L'#' || line[0] == L'-')
                continue;
            auto eq = line.find(L'=');
            if (eq == std::wstring::npos)
                continue;
            // Only the first equals sign splits the line, so the text may contain more of them.
            // The key then loses blanks at both ends and any leading plus signs: "+ Ok = Fine"
            // gives "Ok".
            std::wstring key = line.substr(0, eq);
            while (!key.empty() && iswspace(key.back()))
                key.pop_back();
            std::size_t first = key.find_first_not_of(L" \t+");
            // The test for npos is needed because substr throws when its start lies beyond the
            // end, as it would for a key of nothing but blanks.
            out.languageKeys.insert(narrow(first == std::wstring::npos ? L"" : key.substr(first)));
        }
    }
    return out;
}

TEST(ThemeKeys, EveryKeyTheSourcesLookUpIsShipped)
{
    Collected used = collectKeys();
    Shipped shipped = shippedKeys();

    // The scanner itself must see what it is known to find.
    auto has = [](const std::vector<Found>& list, const char* key) {
        return std::any_of(list.begin(), list.end(), [&](const Found& f) { return f.key == key; });
    };
    // Guards against a pass by finding nothing: with empty lists the loops below would check
    // nothing and succeed. The three keys must stay in use in the sources, or be replaced here.
    ASSERT_TRUE(has(used.themeKeys, "IMG_CLOCK_HAND_HOUR"));
    ASSERT_TRUE(has(used.themeKeys, "DLG_DRAG_HANDLE"));
    ASSERT_TRUE(has(used.languageKeys, "FontButtonTitle"));

    // EXPECT rather than ASSERT, so one run lists all missing names with their places.
    for (const Found& f : used.themeKeys)
        EXPECT_TRUE(shipped.themeNames.count(f.key)) << "theme name " << f.key << " (" << f.where.toStdString()
                                                     << ") is not in the shipped theme files";
    for (const Found& f : used.preColors)
        EXPECT_TRUE(shipped.preColors.count(f.key)) << "pre-colour $" << f.key << " (" << f.where.toStdString()
                                                    << ") has no PRE_COLOR line";
    for (const Found& f : used.languageKeys)
        EXPECT_TRUE(shipped.languageKeys.count(f.key)) << "language key " << f.key << " (" << f.where.toStdString()
                                                       << ") is not in the English language files";
}

// Feeds the helpers a small text of their own, so a scanner fault shows apart from missing keys.
TEST(ThemeKeys, TheScannerReadsCallsThroughCommentsAndNesting)
{
    QString code = QStringLiteral("// RES->color(\"IN_A_COMMENT\")\n"
                                  "x = RES->drawFlexBox(gr, \"BOX_NAME\", f(1, 2), \"NOT_A_KEY\");\n"
                                  "/* RES->brush(\"ALSO_COMMENT\") */ y = CFLanguage::instance().textByKey(\"Ok\");\n");
    QString stripped = withoutComments(code);
    EXPECT_FALSE(stripped.contains(QStringLiteral("IN_A_COMMENT")));
    EXPECT_FALSE(stripped.contains(QStringLiteral("ALSO_COMMENT")));
    // The bracket is character 11 of "drawFlexBox(", counted from 0, and callArguments wants
    // exactly that position.
    qsizetype open = stripped.indexOf(QStringLiteral("drawFlexBox(")) + 11;
    QStringList args = callArguments(stripped, open);
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(literal(args[1]), "BOX_NAME");
    // The third argument is a call, not a literal, so it yields no key, while its text comes
    // through whole with the inner comma.
    EXPECT_EQ(literal(args[2]), "");
    EXPECT_EQ(args[2], QStringLiteral("f(1, 2)"));
}

} // namespace
