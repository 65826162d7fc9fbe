/*
 * Turns one account into a configuration line with an enciphered password and writes it as the
 * sole line of a file in the given folder.
 */
#include "SimClientConfig.h"

#include "SimCipher.h"

#include "core/CFEncoding.h"
#include "core/CFStdioFile.h"

#include <filesystem>

namespace sim
{

std::wstring clientAccountLine(const ClientAccount& account)
{
    const std::string cipherText = clientEncipher()(account.password);
    return L"ADD_ZYN_SERVER = " + utf8ToWide(account.title) + L" : " + utf8ToWide(account.host) + L" : "
        + std::to_wstring(account.port) + L" : NO : - : - : - : - : - : " + utf8ToWide(account.userId)
        + L" : " + utf8ToWide(cipherText);
}

bool writeClientConfig(const std::string& folder, const ClientAccount& account, std::string* error)
{
    // Taking the error code keeps create_directories from throwing; a folder that already exists
    // is no error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::wstring path = utf8ToWide((std::filesystem::path(folder) / "configClient.ini").string());
    const std::wstring line = clientAccountLine(account);
    // The mode 0600 matters because the line carries a password that the client can decipher.
    if (writeUnicodeTextFile(
            path, [&](CFStdioFile& file) { file.writeString(line + L"\n"); }, 0600))
        return true;
    if (error)
        *error = "cannot write " + wideToUtf8(path);
    return false;
}

} // namespace sim
