/*
 * Checks password encryption to hexadecimal text and back, and the loading of the key it uses.
 * Encryption is compared with fixed results and through round trips, while malformed input must
 * raise one message box and give an empty text. Key loading is tried from the environment
 * variable, from a key file and from neither. Those tests read the process log back to see what
 * was reported and that keys stay out of it.
 */
#include "core/CFCrypt.h"
#include "TestEnvironment.h"
#include "core/CFEncoding.h"
#include "core/CFLog.h"
#include "core/CFMessageBox.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Takes the place of the real message box: it keeps the text and style and answers OK at once, so
// no test waits for a person.
class BoxRecorder : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t style) override
    {
        texts.push_back(text);
        styles.push_back(style);
        return kMessageBoxIdOk;
    }
    std::vector<std::wstring> texts;
    std::vector<std::uint32_t> styles;
};

class CFCryptAlerts : public testing::Test
{
protected:
    void SetUp() override { setMessageBoxSink(m_boxes); }
    // The sink is shared by the whole process, so it is taken out again before other tests run.
    void TearDown() override { setMessageBoxSink(nullptr); }
    std::shared_ptr<BoxRecorder> m_boxes = std::make_shared<BoxRecorder>();
};

} // namespace

TEST(CFCrypt, MatchesAnIndependentBlowfishOnSeveralKeys)
{
    // Produced with OpenSSL's Blowfish ECB over the space-padded, zero-terminated buffers.
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        { "ABCDEFGHIJKL", "", "6307B3752DBF9784" },
        { "ABCDEFGHIJKL", "secret7", "2347591D242ED9A5" },
        { "ABCDEFGHIJKL", "password", "E2090E65AF147114A44997694AA6B96C" },
        { "qZmTxWpRvLbN", "Pass word 123!", "E4AC0AB63A6A34CCF9EB5EE79B0F2C50" },
        { "qZmTxWpRvLbN", "admin", "B96CD1E369E1E502" },
        { "k3y-W1th-D1g", "a longer password, spanning blocks",
            "9B9DD86854AC0A7D1FF9E6E52DB2F6836977316734E9DD87B0655440317043902D8B9595DCDD5BDD" },
    };
    for (const auto& c : cases) {
        CFCrypt crypt(c.key);
        EXPECT_EQ(crypt.encrypt(c.plain), c.cipher) << c.plain;
        EXPECT_EQ(crypt.decrypt(c.cipher), c.plain) << c.cipher;
    }
}

TEST(CFCrypt, PaddingGivesWholeBlocksCountingTheTerminator)
{
    CFCrypt crypt("ABCDEFGHIJKL");
    EXPECT_EQ(crypt.encrypt("").size(), 16u);
    // 7 characters and the terminator fill one 8-byte block, written as 16 digits. 8 characters
    // need 9 bytes and so two blocks, 32 digits; 16 characters need 17 bytes and so three blocks,
    // 48 digits.
    EXPECT_EQ(crypt.encrypt("1234567").size(), 16u);
    EXPECT_EQ(crypt.encrypt("12345678").size(), 32u);
    EXPECT_EQ(crypt.encrypt(std::string(15, 'x')).size(), 32u);
    EXPECT_EQ(crypt.encrypt(std::string(16, 'x')).size(), 48u);
    // Only the first 8 bytes of the key take part.
    EXPECT_EQ(CFCrypt("ABCDEFGHzzzz").encrypt("same"), crypt.encrypt("same"));
    // These keys differ in their eighth byte, the last one that counts.
    EXPECT_NE(CFCrypt("ABCDEFGzzzzz").encrypt("same"), crypt.encrypt("same"));
}

TEST(CFCrypt, RoundTripsAndTrimsWhiteSpace)
{
    CFCrypt crypt("ABCDEFGHIJKL");
    for (const char* text : { "a", "admin", "1234567", "12345678", "p@ss w0rd", "\xC3\xA9t\xC3\xA9 (UTF-8)" })
        EXPECT_EQ(crypt.decrypt(crypt.encrypt(text)), text);
    // Padding is made of spaces, so spaces at the end of the text cannot be told from it after
    // decryption. Leading ones are trimmed as well.
    EXPECT_EQ(crypt.decrypt(crypt.encrypt("trailing   ")), "trailing");
    EXPECT_EQ(crypt.decrypt(crypt.encrypt("  leading")), "leading");
    EXPECT_EQ(crypt.decrypt(crypt.encrypt("")), "");
    // Lower-case digits are read the same.
    EXPECT_EQ(crypt.decrypt("e26326cd8599726c3fb75228e3fc3dce"), "password");
}

TEST_F(CFCryptAlerts, MalformedCipherTextIsReportedAndGivesNothing)
{
    CFCrypt crypt("ABCDEFGHIJKL");
    const std::string valid = crypt.encrypt("password");
    // The last case swaps one digit for a space and keeps the length at 32, so only a check of the
    // digits themselves can catch it.
    const std::string cases[] = {
        "", // missing stored value
        valid.substr(0, 24), // 12 bytes: not whole blocks
        valid.substr(0, 31), // odd number of digits
        "G" + valid.substr(1), // not a hexadecimal digit
        valid.substr(0, 15) + " " + valid.substr(16),
    };
    for (const auto& text : cases) {
        // Cleared for each input, so the count below shows exactly one box per failed call.
        m_boxes->texts.clear();
        EXPECT_EQ(crypt.decrypt(text), "") << '"' << text << '"';
        ASSERT_EQ(m_boxes->texts.size(), 1u) << '"' << text << '"';
        EXPECT_EQ(m_boxes->texts[0], L"Incorrect buffer length");
        // A box with the OK button only.
        EXPECT_EQ(m_boxes->styles[0] & 0xF, kMessageBoxOk);
    }
    // A valid text still decrypts after all the failures and raises no box.
    m_boxes->texts.clear();
    EXPECT_EQ(crypt.decrypt(valid), "password");
    EXPECT_TRUE(m_boxes->texts.empty());
}

// Gives each test a user folder of its own and starts with the key's environment variable unset,
// so a value set on the machine has no influence. The folder itself is not made here: either
// writeKeyFile or loadKey creates it.
class CFCryptKey : public testing::Test
{
protected:
    CFCryptKey()
        : m_environment(CFCrypt::kKeyEnvironmentVariable, nullptr)
    {
        // The process log, written under the test output so that the lines can be read back.
        CFLog::instance().writer().setFolder((zyntest::outputFolder() + "/core-log").toStdWString());
        // Called for its side effect: it moves the sequence mark past lines that earlier tests
        // logged.
        newLogLines();
    }
    ~CFCryptKey() override { CFLog::instance().writer().setFolder(L""); }

    std::string folder() const { return m_user.path() + "user"; }
    std::string keyFile() const { return folder() + "/cipher.key"; }
    std::wstring wideFolder() const { return m_user.wpath() + L"user"; }
    // The mode is set by a separate chmod because the umask could strip bits when the file is
    // created, and the cases with group or other access depend on them.
    void writeKeyFile(const std::string& content, mode_t mode)
    {
        ::mkdir(folder().c_str(), 0700);
        writeBytes(keyFile(), content);
        ::chmod(keyFile().c_str(), mode);
    }
    std::size_t filesInFolder() const
    {
        // The empty braces make the end iterator. The folder must exist, or the iterator throws.
        return std::size_t(std::distance(std::filesystem::directory_iterator(folder()), {}));
    }
    // The log lines written since the last call, one per line.
    std::string newLogLines()
    {
        std::wstring lines;
        const CFLog& log = CFLog::instance();
        for (int i = 0; i < log.recentCount(); ++i) {
            auto entry = log.recentEntry(i);
            // Skips entries returned by an earlier call, then moves the mark past each one taken.
            // This relies on recentEntry giving the older entries at the lower indexes; in the
            // reverse order the first entry taken would hide the rest.
            if (entry && entry->sequence >= m_nextSequence) {
                lines += entry->text + L"\n";
                m_nextSequence = entry->sequence + 1;
            }
        }
        return wideToUtf8(lines);
    }

    ScopedEnv m_environment;
    TempFolder m_user;
    std::uint32_t m_nextSequence = 0;
};

TEST_F(CFCryptKey, FirstStartMakesAnOwnerOnlyKeyAndLogsWithoutIt)
{
    auto key = CFCrypt::loadKey(wideFolder());
    const std::string log = newLogLines();
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 12u);
    for (char c : *key)
        EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << c;

    struct stat info {
    };
    ASSERT_EQ(::stat(keyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(log.find("cannot be read until the server's key is configured"), std::string::npos) << log;
    // The new key must not appear anywhere in the log.
    EXPECT_EQ(log.find(*key), std::string::npos);
    // No temporary file is left beside the key.
    EXPECT_EQ(filesInFolder(), 1u);

    // Later starts read the same key and say nothing.
    EXPECT_EQ(CFCrypt::loadKey(wideFolder()), key);
    EXPECT_EQ(newLogLines(), "");
}

TEST_F(CFCryptKey, EnvironmentWinsOverTheFile)
{
    // The file ends in a newline, which is not part of the key: the value expected below has only
    // the 12 characters.
    writeKeyFile("FileKeyFileK\n", 0600);
    {
        ScopedEnv environment(CFCrypt::kKeyEnvironmentVariable, "EnvKeyEnvKey");
        EXPECT_EQ(CFCrypt::loadKey(wideFolder()), "EnvKeyEnvKey");
        // With the variable set, the folder is not touched, so a missing one is not created
        // either.
        EXPECT_EQ(CFCrypt::loadKey(m_user.wpath() + L"elsewhere"), "EnvKeyEnvKey");
        EXPECT_FALSE(std::filesystem::exists(m_user.path() + "elsewhere"));
    }
    EXPECT_EQ(CFCrypt::loadKey(wideFolder()), "FileKeyFileK");
    EXPECT_EQ(newLogLines(), "");
}

TEST_F(CFCryptKey, UnusableSettingsAreRefusedAndNothingIsOverwritten)
{
    struct Case {
        const char* what;
        const char* environment;
        const char* fileContent;
        mode_t mode;
    };
    // Each case breaks one rule. "twelve chars" has the right length of 12 and fails only for its
    // space, the files with mode 0640 and 0604 hold a usable key, and "FileKeyFileKey" is 14
    // characters long.
    const Case cases[] = {
        { "variable too short", "short", nullptr, 0600 },
        { "variable with a space", "twelve chars", nullptr, 0600 },
        { "file readable by the group", nullptr, "FileKeyFileK", 0640 },
        { "file readable by others", nullptr, "FileKeyFileK", 0604 },
        { "file too long", nullptr, "FileKeyFileKey", 0600 },
        { "file empty", nullptr, "", 0600 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the key file of the previous case. For the variable cases the folder then stays
        // absent, so a key file found afterwards could only come from loadKey.
        std::filesystem::remove_all(folder());
        if (c.fileContent)
            writeKeyFile(c.fileContent, c.mode);
        ScopedEnv environment(CFCrypt::kKeyEnvironmentVariable, c.environment);

        EXPECT_FALSE(CFCrypt::loadKey(wideFolder()));
        const std::string log = newLogLines();
        EXPECT_NE(log, "");
        if (c.environment) {
            // A refused value may be a mistyped key, so the log has to report the problem without
            // quoting it.
            EXPECT_EQ(log.find(c.environment), std::string::npos) << log;
            EXPECT_FALSE(std::filesystem::exists(keyFile()));
        } else {
            // A refused file keeps its content. Replacing it with a new key would make passwords
            // stored under the old one unreadable.
            EXPECT_EQ(fileBytes(keyFile()), c.fileContent);
        }
    }
}
