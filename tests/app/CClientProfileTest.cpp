/*
 * Checks how the client's profile reads and writes its list of server accounts, and how it reads
 * the client settings. Account tests put bytes in the file at accountsFilePath() or fill the list
 * in memory, call loadAccounts or saveAccounts, and compare the fields or the raw bytes. Loading
 * replaces the list in memory and turns to the older "Accounts" store only while the file is
 * missing. The fixture gives each test its own user folder, a fixed cipher key and recorded
 * message boxes, so the cipher texts can be compared and no dialog opens.
 */
#include "AppTestSupport.h"

#include "app/shell/CClientProfile.h"
#include "core/CFCrypt.h"
#include "platform/Profile.h"
#include "support/FailingWrites.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using zyntest::ShellTest;
using zyntest::utf16Lines;

namespace
{

// One account as it should read, with the password in plain text. Its pointers may stay null only
// in rows that are never passed to expectAccount.
struct Expected {
    const wchar_t* title;
    const wchar_t* host;
    int port;
    bool iFrameOnly;
    const wchar_t* userId;
    const wchar_t* password;
};

// Uses EXPECT throughout, so one run reports every field that differs. The texts are compared by
// content and must not be null.
void expectAccount(const CRemoteAccount& account, const Expected& expected)
{
    EXPECT_EQ(account.title, expected.title);
    EXPECT_EQ(account.host, expected.host);
    EXPECT_EQ(account.port, expected.port);
    EXPECT_EQ(account.iFrameOnlyLive, expected.iFrameOnly);
    EXPECT_EQ(account.userId, expected.userId);
    EXPECT_EQ(account.password, expected.password);
}

// In the order of the lines in the golden file. The second row leaves title, user and password
// empty; the third has the highest port, 65535, and long texts.
const Expected kGolden[] = {
    { L"Head office", L"192.168.10.20", 3300, true, L"admin", L"secret" },
    { L"", L"cam.example.net", 3301, false, L"", L"" },
    { L"A title longer than twenty", L"10.0.0.1", 65535, false, L"operator-with-long-id", L"longpassword1" },
    { L"Gate", L"172.16.0.9", 80, true, L"pw-user", L"pw" },
};

} // namespace

// The golden file was written by hand (the cipher texts checked with openssl's Blowfish): reading it gives
// its accounts, and writing them back gives the same bytes, widths, upper-case hex, CR LF and
// the one cipher block of the empty password included.
TEST_F(ShellTest, GoldenFileReadsAndWritesBackByteForByte)
{
    const QByteArray golden = readBytes(fixture("configClient-golden.ini"));
    // readBytes gives an empty array for a file it cannot open; unchecked, a missing fixture and a
    // missing saved file would compare as equal.
    ASSERT_FALSE(golden.isEmpty());
    const QString path = QString::fromStdWString(clientProfile().accountsFilePath());
    writeBytes(path, golden);

    clientProfile().loadAccounts();
    // Stops here on a wrong count, because the loop indexes the list by the size of kGolden.
    ASSERT_EQ(clientProfile().accounts.size(), std::size(kGolden));
    for (std::size_t i = 0; i < std::size(kGolden); ++i) {
        SCOPED_TRACE(i);
        expectAccount(*clientProfile().accounts[i], kGolden[i]);
    }

    // With the old file gone, the bytes read below can only come from saveAccounts.
    QFile::remove(path);
    ASSERT_TRUE(clientProfile().saveAccounts());
    const QByteArray saved = readBytes(path);
    // Equal bytes also need encryption to give the same text for the same password and key each
    // time; a random salt would break this.
    EXPECT_EQ(saved, golden);
    if (saved != golden)
        writeBytes(zyntest::outputFolder() + "/configClient-saved.ini", saved);
}

TEST_F(ShellTest, EmptyListWritesOnlyTheByteOrderMark)
{
    // Nothing has been loaded or added yet, so the list of the new profile is empty.
    ASSERT_TRUE(clientProfile().saveAccounts());
    const QString path = QString::fromStdWString(clientProfile().accountsFilePath());
    EXPECT_EQ(readBytes(path), readBytes(fixture("configClient-empty.ini")));
    struct stat info {
    };
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    // The mask drops the file type bits; 0600 lets only the owner read or write the file, which
    // holds the account passwords in encrypted form.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Hand-edited lines: how each reads, with the key and the separators as they stand.
TEST_F(ShellTest, LinesOfAHandEditedFile)
{
    const CFCrypt cipher(zyntest::kTestCipherKey);
    // Encrypted here with the fixture's own key, so that loading the line can turn it back into
    // "secret".
    const QString secret = QString::fromStdString(cipher.encrypt("secret"));
    struct Case {
        QString line;
        bool account;
        Expected expected;
    } cases[] = {
        // eleven fields, whatever the blanks around them
        { "ADD_ZYN_SERVER =   Lab:10.1.1.1:  3310  :YES:-:-:-:-:-:  bob  :" + secret, true,
            { L"Lab", L"10.1.1.1", 3310, true, L"bob", L"secret" } },
        // no ":": the whole value is the title
        { "ADD_ZYN_SERVER = Only a title", true, { L"Only a title", L"", 0, false, L"", L"" } },
        // two separators in a row: every later field moves down by one
        { "ADD_ZYN_SERVER = T::h:3300:YES", true, { L"T", L"h", 3300, true, L"", L"" } },
        // the flag is read case-sensitively, a bad port as 0
        { "ADD_ZYN_SERVER = T : h : port : yes", true, { L"T", L"h", 0, false, L"", L"" } },
        // a key in other letter case is not an account
        { "add_zyn_server = T : h : 3300", false, {} },
        { "ADD_ZYN_SERVERS = T : h : 3300", false, {} },
    };
    QStringList lines;
    for (const Case& c : cases)
        lines << c.line;
    writeBytes(QString::fromStdWString(clientProfile().accountsFilePath()), utf16Lines(lines));

    clientProfile().loadAccounts();
    // Counts loaded accounts apart from the cases, since a refused line leaves no entry: of the
    // six lines four are accounts, so next ends at 4.
    std::size_t next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        if (!c.account)
            continue;
        ASSERT_LT(next, clientProfile().accounts.size());
        expectAccount(*clientProfile().accounts[next++], c.expected);
    }
    // Catches an account made from one of the refused lines, which the loop skips.
    EXPECT_EQ(clientProfile().accounts.size(), next);
}

// A file without account lines still wins over the older store, which is then not read.
TEST_F(ShellTest, FileOfCommentsOnlyHasNoAccountsAndHidesTheOlderStore)
{
    // One account waits in the older store, so reading it by mistake would leave the list with one
    // entry instead of none.
    platform::Profile::writeInt(L"Accounts", L"count", 1);
    platform::Profile::writeString(L"Accounts", L"title000", L"Old");
    writeBytes(QString::fromStdWString(clientProfile().accountsFilePath()),
        utf16Lines(
            { "# saved servers", "/* ADD_ZYN_SERVER = A : b : 1", "*/", "[Section]", "OTHER_KEY = 1" }));
    clientProfile().loadAccounts();
    EXPECT_TRUE(clientProfile().accounts.empty());
}

TEST_F(ShellTest, OlderStoreIsReadWithItsDefaultsWhileTheFileIsMissing)
{
    const CFCrypt cipher(zyntest::kTestCipherKey);
    // The older store numbers its keys with three digits from 000. The first account has no port
    // or live flag stored, so it shows the defaults 3300 and true; the second stores 4000 and 0.
    platform::Profile::writeInt(L"Accounts", L"count", 2);
    platform::Profile::writeString(L"Accounts", L"title000", L"First");
    platform::Profile::writeString(L"Accounts", L"remoteIP000", L"10.0.0.5");
    platform::Profile::writeString(L"Accounts", L"userID000", L"ann");
    platform::Profile::writeString(
        L"Accounts", L"userPW000", QString::fromStdString(cipher.encrypt("pw")).toStdWString());
    // What the file cannot hold is dropped: separators and line breaks.
    platform::Profile::writeString(L"Accounts", L"title001", L"Second: floor\nB");
    platform::Profile::writeInt(L"Accounts", L"remotePort001", 4000);
    platform::Profile::writeInt(L"Accounts", L"iFrameOnlyLive001", 0);

    clientProfile().loadAccounts();
    ASSERT_EQ(clientProfile().accounts.size(), 2u);
    expectAccount(*clientProfile().accounts[0], { L"First", L"10.0.0.5", 3300, true, L"ann", L"pw" });
    // The colon and the line break are taken out and nothing is put in their place, so "floor" and
    // "B" run together.
    EXPECT_EQ(clientProfile().accounts[1]->title, L"Second floorB");
    EXPECT_EQ(clientProfile().accounts[1]->port, 4000);
    EXPECT_FALSE(clientProfile().accounts[1]->iFrameOnlyLive);

    // The first save moves them into the file, which reads back the same.
    ASSERT_TRUE(clientProfile().saveAccounts());
    // Empties the older store, so the two accounts loaded next can only come from the file.
    platform::Profile::writeInt(L"Accounts", L"count", 0);
    // Copies the shared pointers, which keeps the accounts alive for comparison after loading
    // replaces the list.
    const auto before = clientProfile().accounts;
    clientProfile().loadAccounts();
    ASSERT_EQ(clientProfile().accounts.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(clientProfile().accounts[i]->sameFields(*before[i])) << i;
}

TEST_F(ShellTest, SaveThenLoadGivesBackEveryAccountInOrder)
{
    const wchar_t* titles[] = { L"", L"x", L"Title with spaces", L"Ünïcödé 東京" };
    // Password lengths 0, 5, 10 and 15 fall on both sides of the cipher's eight-byte block. The
    // last round gives port 3000, no user, 15 letters and the flag off.
    for (int i = 0; i < 4; ++i) {
        auto account = std::make_shared<CRemoteAccount>();
        account->title = titles[i];
        account->host = L"host" + std::to_wstring(i);
        account->port = i * 1000;
        account->userId = i % 2 ? L"" : L"user";
        account->password = std::wstring(static_cast<std::size_t>(i * 5), L'p');
        account->iFrameOnlyLive = i % 2 == 0;
        clientProfile().accounts.push_back(account);
    }
    const auto before = clientProfile().accounts;
    ASSERT_TRUE(clientProfile().saveAccounts());
    clientProfile().loadAccounts();
    ASSERT_EQ(clientProfile().accounts.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(clientProfile().accounts[i]->sameFields(*before[i])) << i;
}

// Whatever a field held, the saved line reads back to the account it was written from, and its
// neighbours stay whole: texts lose only what the line cannot hold, the password nothing.
TEST_F(ShellTest, EveryFieldReadsBackWhateverItHeld)
{
    const wchar_t* texts[] = { L"Site ### 2", L"Gate\\\\2", L"ends\\", L"a:b", L"#:##", L"two\nlines", L"##",
        L"Ünïcödé 東京 😀" };
    enum Field { Title, Host, UserId, Password };
    // Four fields times eight texts: each round puts one awkward text into one field of the middle
    // account, then saves and loads all three.
    for (const Field field : { Title, Host, UserId, Password }) {
        for (const wchar_t* text : texts) {
            SCOPED_TRACE(testing::Message() << field << " " << QString::fromWCharArray(text).toStdString());
            clientProfile().accounts.clear();
            for (int i = 0; i < 3; ++i) {
                auto account = std::make_shared<CRemoteAccount>();
                account->title = L"Title " + std::to_wstring(i);
                account->host = L"10.0.0." + std::to_wstring(i);
                account->port = 3300 + i;
                account->userId = L"user" + std::to_wstring(i);
                account->password = L"pw" + std::to_wstring(i);
                account->iFrameOnlyLive = i == 1;
                clientProfile().accounts.push_back(account);
            }
            CRemoteAccount& middle = *clientProfile().accounts[1];
            std::wstring& target = field == Title ? middle.title
                : field == Host                   ? middle.host
                : field == UserId                 ? middle.userId
                                                  : middle.password;
            target = text;
            // A copy by value, because loading replaces the list and middle must not be used after
            // that.
            CRemoteAccount expected = middle;
            // The password is saved as hex digits, so it needs no trimming: "a:b" comes back as
            // "ab" from a title but as "a:b" from a password.
            if (field != Password)
                (field == Title         ? expected.title
                        : field == Host ? expected.host
                                        : expected.userId)
                    = storableAccountText(text);
            ASSERT_TRUE(clientProfile().saveAccounts());
            clientProfile().loadAccounts();
            ASSERT_EQ(clientProfile().accounts.size(), 3u);
            EXPECT_TRUE(clientProfile().accounts[1]->sameFields(expected));
            // The accounts before and after are checked too, since a text that broke or joined
            // lines would damage them.
            expectAccount(
                *clientProfile().accounts[0], { L"Title 0", L"10.0.0.0", 3300, false, L"user0", L"pw0" });
            expectAccount(
                *clientProfile().accounts[2], { L"Title 2", L"10.0.0.2", 3302, false, L"user2", L"pw2" });
        }
    }
}

// A hand-edited file may continue a line and so bring "###" into a field: the account is read
// without it, and is written back as it was read.
TEST_F(ShellTest, ContinuedLineReadsAsAStorableAccount)
{
    const CFCrypt cipher(zyntest::kTestCipherKey);
    const QString pw = QString::fromStdString(cipher.encrypt("pw"));
    const QString path = QString::fromStdWString(clientProfile().accountsFilePath());
    writeBytes(path,
        utf16Lines(
            { "ADD_ZYN_SERVER = Site\\\\", "### 2 : 10.0.0.1 : 3300 : NO : - : - : - : - : - : ann : " + pw,
                "ADD_ZYN_SERVER = Next : 10.0.0.2 : 3301 : YES : - : - : - : - : - : bo : " + pw }));
    clientProfile().loadAccounts();
    ASSERT_EQ(clientProfile().accounts.size(), 2u);
    // The backslashes join the two lines: "Site" and "### 2" become "Site### 2", and taking out
    // "###" leaves "Site 2".
    expectAccount(*clientProfile().accounts[0], { L"Site 2", L"10.0.0.1", 3300, false, L"ann", L"pw" });
    // The join must stop after one line, or this account would be swallowed by the one before it.
    expectAccount(*clientProfile().accounts[1], { L"Next", L"10.0.0.2", 3301, true, L"bo", L"pw" });
    const auto before = clientProfile().accounts;
    ASSERT_TRUE(clientProfile().saveAccounts());
    clientProfile().loadAccounts();
    ASSERT_EQ(clientProfile().accounts.size(), 2u);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(clientProfile().accounts[i]->sameFields(*before[i])) << i;
}

// A save that cannot write keeps the old file and says so.
TEST_F(ShellTest, FailedSaveKeepsTheOldFileAndReports)
{
    const QString path = QString::fromStdWString(clientProfile().accountsFilePath());
    const QByteArray golden = readBytes(fixture("configClient-golden.ini"));
    writeBytes(path, golden);
    clientProfile().loadAccounts();
    // Makes the list differ from the file, so a save that did get through would change the bytes
    // compared below.
    clientProfile().accounts.pop_back();

    // Starts as true, so the false expected below has to come from saveAccounts.
    bool saved = true;
    zyntest::withFailingWrites(folder(), [&] { saved = clientProfile().saveAccounts(); });

    EXPECT_FALSE(saved);
    EXPECT_EQ(readBytes(path), golden);
    // Exactly one box is expected, and its text has to name the file that could not be written.
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_NE(boxes->texts[0].find(path.toStdWString()), std::wstring::npos);
}

TEST_F(ShellTest, ClientSettingsDefaultsAndStoredValues)
{
    // Nothing is stored yet, so this load shows the defaults, and it also creates the log folder
    // under the user folder.
    clientProfile().loadClientSettings();
    EXPECT_TRUE(clientProfile().useLogBasic);
    EXPECT_EQ(clientProfile().keepDaysLogBasic, 30);
    EXPECT_EQ(clientProfile().UIScale, 0);
    EXPECT_EQ(clientProfile().LangCode, L"__");
    EXPECT_EQ(clientProfile().logFolder, folder().toStdWString() + L"Log/");
    EXPECT_TRUE(QFileInfo(folder() + "Log").isDir());

    platform::Profile::writeInt(L"ClientLogs", L"useLogBasic", 0);
    platform::Profile::writeInt(L"ClientLogs", L"keepDaysLogBasic", 7);
    platform::Profile::writeInt(L"Env", L"UIScale", 125);
    platform::Profile::writeString(L"Env", L"LangCode", L"de");
    clientProfile().loadClientSettings();
    EXPECT_FALSE(clientProfile().useLogBasic);
    // Switching the log off has to clear the folder set by the first load, while the number of
    // days is still read.
    EXPECT_TRUE(clientProfile().logFolder.empty());
    EXPECT_EQ(clientProfile().keepDaysLogBasic, 7);
    EXPECT_EQ(clientProfile().UIScale, 125);
    EXPECT_EQ(clientProfile().LangCode, L"de");
}

TEST(RemoteAccountText, WhatTheLineCannotHold)
{
    // In each row kept equals text exactly when storable is true, so the two functions have to
    // agree.
    struct Case {
        const wchar_t* text;
        bool storable;
        const wchar_t* kept;
    } cases[] = {
        { L"Plain title", true, L"Plain title" },
        { L"a:b", false, L"ab" },
        { L"two\nlines", false, L"twolines" },
        { L"cr\r", false, L"cr" },
        { L" padded ", false, L"padded" },
        { L"^", false, L"" },
        { L"", true, L"" },
        // The file's reader ends a value at "###" and joins lines at a backslash.
        { L"Site ### 2", false, L"Site  2" },
        { L"Gate\\\\2", false, L"Gate2" },
        { L"ends\\", false, L"ends" },
        { L"##", true, L"##" },
        { L"####", false, L"#" },
        // A removal that brings "#"s together leaves no "###" behind.
        { L"#:##", false, L"" },
        { L"#\\##x", false, L"x" },
    };
    // The removal of "###" has to look at the text left by the other removals: "#:##" loses its
    // colon, becomes "###" and ends empty, while "####" loses three and keeps "#".
    for (const Case& c : cases) {
        EXPECT_EQ(isStorableAccountText(c.text), c.storable) << c.text;
        EXPECT_EQ(storableAccountText(c.text), c.kept) << c.text;
    }
    // A zero would end the text where the line is formatted.
    const std::wstring withZero(L"10\0.0.0.5", 9);
    // The length 9 is given because a plain literal would end at the zero; without that zero,
    // eight characters remain.
    EXPECT_FALSE(isStorableAccountText(withZero));
    EXPECT_EQ(storableAccountText(withZero), L"10.0.0.5");
}
