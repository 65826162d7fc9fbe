// The saved accounts: "configClient.ini" (first byte even) or, while that file is missing, the
// older store in the profile's "Accounts" section (first byte odd); the rest is the file. What is
// read is saved to "configClient.ini", which must read back to the same accounts.
#include "FuzzSupport.h"

#include "app/shell/CClientProfile.h"
#include "core/CFEncoding.h"
#include "platform/Profile.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>

namespace
{

void writeFile(const std::wstring& path, const std::uint8_t* data, std::size_t size)
{
    if (std::FILE* file = std::fopen(wideToUtf8(path).c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::scratchFolder();
    static QCoreApplication app(*argc, *argv);
    fuzz::silenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool olderStore = data[0] % 2 == 1;
    ++data;
    --size;
    CClientProfile profile(L"/nonexistent/", utf8ToWide(fuzz::scratchFolder() + "home/"));
    profile.setCipherKey("fuzzKeyLetts");
    std::error_code ignored;
    std::filesystem::remove(wideToUtf8(profile.accountsFilePath()), ignored);
    std::filesystem::remove(wideToUtf8(platform::Profile::filePath()), ignored);
    writeFile(olderStore ? platform::Profile::filePath() : profile.accountsFilePath(), data, size);

    profile.loadAccounts();
    const auto read = profile.accounts;
    for (const auto& account : read)
        fuzz::require(isStorableAccountText(account->title) && isStorableAccountText(account->host)
                && isStorableAccountText(account->userId),
            "accounts read hold only what the line can");
    fuzz::require(profile.saveAccounts(), "accounts saved");
    profile.loadAccounts();
    fuzz::require(profile.accounts.size() == read.size(), "as many accounts read back");
    for (std::size_t i = 0; i < read.size() && i < profile.accounts.size(); ++i)
        fuzz::require(profile.accounts[i]->sameFields(*read[i]), "every account reads back the same");
    return 0;
}
