/*
 * Encrypts short texts such as stored passwords into hexadecimal Blowfish text and back, and finds
 * the key for doing so. A default-constructed CFCrypt takes its key from cipherKey(), which runs
 * loadKey() on first use: the environment variable is tried first, then the key file, then a new
 * random key is written to that file. If none of this works, a random key held in memory takes its
 * place. The chosen key is shared by the whole process, while encrypt() and decrypt() keep nothing
 * between calls.
 */
#include "core/CFCrypt.h"

#include "core/CFEncoding.h"
#include "core/CFLog.h"
#include "core/CFStringUtil.h"
#include "platform/KnownFolders.h"
#include "platform/SecureRandom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace
{

constexpr int kLogSystem = 0;
constexpr int kLogError = 9;

void logCipherLine(bool isError, const std::wstring& line)
{
    CFLog::instance().write(isError ? kLogError : kLogSystem, line);
}

// Accepts exactly twelve printable ASCII characters without spaces. A byte of 0x80 or more fails
// either way: it is negative where char is signed and above 0x7E where it is not.
bool isUsableKey(std::string_view key)
{
    if (key.size() != CFCrypt::kKeyChars)
        return false;
    for (char c : key) {
        if (c < 0x21 || c > 0x7E)
            return false;
    }
    return true;
}

// Letters only, drawn without bias from the cryptographic source.
std::optional<std::string> randomLetters(std::size_t count)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr unsigned kLetterCount = sizeof kLetters - 1;
    // 256 / 52 * 52 = 208, so bytes 208 to 255 are thrown away and each letter stands for exactly
    // four byte values. A plain b % 52 over all 256 values would favour the first 48 letters.
    constexpr unsigned kUnbiasedLimit = 256 / kLetterCount * kLetterCount;
    std::string out;
    // Rejected bytes can leave a pool short of letters, so new pools are drawn until count is
    // reached.
    while (out.size() < count) {
        unsigned char pool[32];
        if (!platform::secureRandomBytes(pool, sizeof pool))
            return std::nullopt;
        for (unsigned char b : pool) {
            if (b < kUnbiasedLimit && out.size() < count)
                out += kLetters[b % kLetterCount];
        }
    }
    return out;
}

std::wstring errnoText(int error)
{
    return utf8ToWide(std::strerror(error));
}

// Closes its descriptor when the scope ends, so the early returns below need no close of their
// own.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Missing is kept apart from Unusable because loadKey() makes a new key only for Missing; a file
// that exists but fails a check is left alone.
enum class KeyFileState { Missing, Loaded, Unusable };

KeyFileState readKeyFile(const std::string& path, const std::wstring& shownPath, std::string& key)
{
    FileDescriptor file;
    // With O_NOFOLLOW a symbolic link at path makes open fail with an error other than ENOENT, so
    // it counts as Unusable and not as Missing.
    file.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0) {
        if (errno == ENOENT)
            return KeyFileState::Missing;
        logCipherLine(true, L"cipher key file " + shownPath + L" cannot be read: " + errnoText(errno));
        return KeyFileState::Unusable;
    }
    struct stat info {
    };
    // The checks use the open descriptor, so the file examined is the very file read below. The
    // mask 077 covers all group and other bits: mode 640 leaves 040 and is refused, mode 600
    // leaves 0.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 077) != 0) {
        logCipherLine(true,
            L"cipher key file " + shownPath
                + L" is not used: it must be a file of this user readable by its owner only (mode 600)");
        return KeyFileState::Unusable;
    }
    char buffer[64];
    ssize_t got;
    do {
        got = ::read(file.fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    // A failed read becomes an empty text, which isUsableKey() then refuses.
    std::string content(buffer, got > 0 ? std::size_t(got) : 0);
    std::memset(buffer, 0, sizeof buffer);
    // storeNewKey() ends the file with a newline, and an editor may add one too; 13 bytes read
    // thus become the 12 that isUsableKey() demands.
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
        content.pop_back();
    if (!isUsableKey(content)) {
        logCipherLine(
            true, L"cipher key file " + shownPath + L" is not used: it must hold 12 ASCII characters");
        return KeyFileState::Unusable;
    }
    key = std::move(content);
    return KeyFileState::Loaded;
}

// Writes the key to a private temporary file and links it into place, so that a concurrent
// start never sees half a key and never overwrites a key that appeared meanwhile.
bool storeNewKey(const std::string& folder, const std::string& path, const std::string& key)
{
    // A failure here is not examined, since without the folder mkostemp fails and reports it.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string temp = folder + "/.cipher.key.XXXXXX";
    FileDescriptor file;
    // mkostemp writes the real name over the X characters in temp, which link and unlink then use.
    // The file sits in the target folder because a hard link cannot cross file systems.
    file.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (file.fd < 0)
        return false;
    std::string content = key + "\n";
    // The steps stop at the first failure, and a short write counts as one. The fsync comes before
    // the link so that the final name is given only to contents already flushed.
    bool written = ::fchmod(file.fd, 0600) == 0
        && ::write(file.fd, content.data(), content.size()) == ssize_t(content.size())
        && ::fsync(file.fd) == 0;
    // Unlike rename, link fails with EEXIST when path already exists, which keeps the other
    // process's key.
    int linkResult = written ? ::link(temp.c_str(), path.c_str()) : -1;
    int linkError = errno;
    ::unlink(temp.c_str());
    // loadKey() decides by errno after a failure, so the value from link is put back over whatever
    // unlink left.
    errno = linkError;
    return linkResult == 0;
}

} // namespace

CFCrypt::CFCrypt()
    : CFCrypt(cipherKey())
{
}

CFCrypt::CFCrypt(std::string_view key)
    : m_blowfish(reinterpret_cast<const uint8_t*>(key.data()), std::min(key.size(), kBlowfishKeyBytes))
{
}

std::string CFCrypt::encrypt(std::string_view text) const
{
    // decrypt() ends its text at the first zero byte, so anything after one could not be read back
    // anyway.
    text = text.substr(0, text.find('\0'));
    std::string buffer(text);
    // Spaces fill the text so that it ends with its zero byte on a block boundary. With 8-byte
    // blocks "secret" needs 6 + 1 = 7 bytes, gets one space and gives 16 digits; a text of 8 needs
    // 9 and grows to 16 bytes. An empty text still fills one block.
    const std::size_t withTerminator = buffer.size() + 1;
    if (withTerminator % CFBlowfish::kBlockBytes != 0)
        buffer.append(CFBlowfish::kBlockBytes - withTerminator % CFBlowfish::kBlockBytes, ' ');
    buffer.push_back('\0');

    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(buffer.size() * 2);
    for (std::size_t at = 0; at < buffer.size(); at += CFBlowfish::kBlockBytes) {
        auto* block = reinterpret_cast<uint8_t*>(buffer.data() + at);
        m_blowfish.encryptBlock(block);
        for (std::size_t i = 0; i < CFBlowfish::kBlockBytes; ++i) {
            hex += kDigits[block[i] >> 4];
            hex += kDigits[block[i] & 0x0F];
        }
    }
    return hex;
}

std::string CFCrypt::decrypt(std::string_view cipherText) const
{
    auto digitValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    // Two digits make a byte, so a whole block is 16 digits; the loop below stops at the first
    // character that is no hex digit.
    bool wellFormed = !cipherText.empty() && cipherText.size() % (2 * CFBlowfish::kBlockBytes) == 0;
    std::string bytes(cipherText.size() / 2, '\0');
    for (std::size_t i = 0; wellFormed && i < bytes.size(); ++i) {
        int high = digitValue(cipherText[2 * i]);
        int low = digitValue(cipherText[2 * i + 1]);
        wellFormed = high >= 0 && low >= 0;
        bytes[i] = char(high * 16 + low);
    }
    if (!wellFormed) {
        showMessageBox(kIncorrectLengthText);
        return {};
    }

    for (std::size_t at = 0; at < bytes.size(); at += CFBlowfish::kBlockBytes)
        m_blowfish.decryptBlock(reinterpret_cast<uint8_t*>(bytes.data() + at));
    // Without a zero byte find() gives npos, and the minimum then keeps the full length.
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));

    static constexpr const char* kWhiteSpace = " \t\n\v\f\r";
    // Removes the padding of encrypt(), and with it any white space the original text had at
    // either end: " ab " comes back as "ab".
    const std::size_t first = bytes.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return {};
    return bytes.substr(first, bytes.find_last_not_of(kWhiteSpace) - first + 1);
}

std::optional<std::string> CFCrypt::loadKey(const std::wstring& folder)
{
    // A variable that is set but empty counts as not set. One with an unusable value ends the
    // search instead of falling through to the file, so a mistyped key is not silently replaced by
    // another.
    if (const char* fromEnvironment = std::getenv(kKeyEnvironmentVariable);
        fromEnvironment && *fromEnvironment) {
        if (isUsableKey(fromEnvironment))
            return std::string(fromEnvironment);
        logCipherLine(true, L"ZYNCLIENT_CIPHER_KEY is not used: it must hold 12 ASCII characters");
        return std::nullopt;
    }

    const std::wstring shownPath = platform::joinPath(folder, kKeyFileName);
    const std::string path = wideToUtf8(shownPath);
    std::string key;
    switch (readKeyFile(path, shownPath, key)) {
    case KeyFileState::Loaded:
        return key;
    case KeyFileState::Unusable:
        return std::nullopt;
    case KeyFileState::Missing:
        break;
    }

    auto fresh = randomLetters(kKeyChars);
    if (!fresh) {
        logCipherLine(true, L"no cipher key could be made: the random source failed");
        return std::nullopt;
    }
    if (!storeNewKey(wideToUtf8(folder), path, *fresh)) {
        // EEXIST means another process stored its key between the read above and the link. That
        // key is adopted, so both processes work with the same one.
        if (errno == EEXIST && readKeyFile(path, shownPath, key) == KeyFileState::Loaded)
            return key;
        logCipherLine(true, L"cipher key file " + shownPath + L" cannot be written: " + errnoText(errno));
        return std::nullopt;
    }
    logCipherLine(false,
        L"no cipher key was configured; a new one is kept in " + shownPath
            + L". Passwords in a server's setup file cannot be read until the server's key is"
              L" configured (ZYNCLIENT_CIPHER_KEY or that file).");
    return fresh;
}

const std::string& CFCrypt::cipherKey()
{
    // The initialiser of a local static runs once even when several threads arrive together; a key
    // file changed later takes effect at the next start.
    static const std::string key = [] {
        if (auto loaded = loadKey(platform::userFolder()))
            return *loaded;
        logCipherLine(true,
            L"running with a cipher key for this session only: stored passwords cannot be read"
            L" and passwords saved now will not be readable after a restart");
        if (auto session = randomLetters(kKeyChars))
            return *session;
        // Last resort when the secure source fails as well: twelve capital letters, so the
        // constructor still gets a key of full length.
        std::random_device device;
        std::string session;
        while (session.size() < kKeyChars)
            session += char('A' + device() % 26);
        return session;
    }();
    return key;
}
