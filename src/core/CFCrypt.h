#pragma once
// The string cipher of stored passwords: Blowfish in ECB mode keyed with the first 8 bytes of the
// 12-character cipher key, plain text padded with spaces, cipher text as upper-case hex digits.
// Client and recording servers must share the key, or stored passwords read back as garbage.
#include "core/CFBlowfish.h"

#include <optional>
#include <string>
#include <string_view>

class CFCrypt
{
public:
    static constexpr std::size_t kKeyChars = 12;
    static constexpr std::size_t kBlowfishKeyBytes = 8;
    static constexpr const char* kKeyEnvironmentVariable = "ZYNCLIENT_CIPHER_KEY";
    static constexpr const wchar_t* kKeyFileName = L"cipher.key";
    static constexpr const wchar_t* kIncorrectLengthText = L"Incorrect buffer length";

    // Keyed with cipherKey().
    CFCrypt();
    // Keyed with the first 8 bytes of key (a shorter key is used as it is).
    explicit CFCrypt(std::string_view key);

    // Narrow text in the ANSI code page; stops at an embedded zero byte.
    std::string encrypt(std::string_view text) const;
    // A cipher text that is empty, not a whole number of blocks or not hexadecimal is reported
    // in a message box ("Incorrect buffer length") and gives an empty text, so garbage never
    // becomes a password.
    std::string decrypt(std::string_view cipherText) const;

    // The cipher key: $ZYNCLIENT_CIPHER_KEY, else the owner-only key file in folder, else a new
    // random key of 12 letters stored there (and logged as new, never its value). Empty when the
    // variable or the file holds no usable key or the new key cannot be stored; the reason is
    // logged. The simulated server calls this too, so both ends find the same key.
    static std::optional<std::string> loadKey(const std::wstring& folder);
    // The process's key, loaded once from the user folder. When nothing usable can be loaded the
    // process runs with a random key of its own for this session (logged).
    static const std::string& cipherKey();

private:
    CFBlowfish m_blowfish;
};
