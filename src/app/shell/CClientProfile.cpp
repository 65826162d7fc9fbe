/*
 * Keeps the client's settings and its list of server accounts in memory and moves both to and from
 * storage. Settings are read and written through the platform profile, while accounts go through
 * an ini file whose passwords are encrypted with the cipher this object makes on demand.
 * loadAccounts() prefers that file and falls back to the older profile section, so the first
 * successful saveAccounts() moves the accounts over for good. Both ways of loading append to the
 * same list, which is emptied first.
 */
#include "app/shell/CClientProfile.h"

#include "core/CFAppFolders.h"
#include "core/CFCrypt.h"
#include "core/CFIniReader.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStdioFile.h"
#include "core/CFStringUtil.h"
#include "platform/Profile.h"

#include <sys/stat.h>

namespace
{

constexpr int kLogSystem = 0;

// The number is padded to three digits: index 7 of "title" gives "title007", and index 1000 simply
// grows to "title1000".
std::wstring indexedKey(const wchar_t* name, int index)
{
    return formatString(L"%s%03d", name, index);
}

} // namespace

namespace
{
CClientProfile* installedProfile = nullptr;
}

CClientProfile& CClientProfile::instance()
{
    // The installed profile is checked first, so while one is set the real folders are not looked
    // up on its account. The pointer is not owned: whoever installed it must pass null before
    // destroying it.
    if (installedProfile)
        return *installedProfile;
    static CClientProfile profile = [] {
        std::wstring program, data;
        appFolders(program, data, kAppFolderName);
        return CClientProfile(program, data);
    }();
    return profile;
}

void CClientProfile::setInstance(CClientProfile* profile)
{
    installedProfile = profile;
}

CClientProfile::CClientProfile(std::wstring programFolder_, std::wstring dataFolder_)
    : programFolder(std::move(programFolder_))
    , dataFolder(std::move(dataFolder_))
{
    readProductVersion(productVersion, privateBuild);
}

// Defined here because the header only declares CFCrypt, and the unique_ptr needs the complete
// type to delete it.
CClientProfile::~CClientProfile() = default;

void CClientProfile::loadClientSettings()
{
    useLogBasic = platform::Profile::readInt(L"ClientLogs", L"useLogBasic", 1) != 0;
    keepDaysLogBasic = platform::Profile::readInt(L"ClientLogs", L"keepDaysLogBasic", 30);
    UIScale = platform::Profile::readInt(L"Env", L"UIScale", 0);
    LangCode = platform::Profile::readString(L"Env", L"LangCode", L"__");
    // Cleared first, so a reload with logging switched off does not keep the folder of an earlier
    // load.
    logFolder.clear();
    if (useLogBasic) {
        logFolder = dataFolder + L"Log/";
        createFolders(logFolder);
    }
}

void CClientProfile::saveClientSettings() const
{
    platform::Profile::writeInt(L"ClientLogs", L"useLogBasic", useLogBasic ? 1 : 0);
    platform::Profile::writeInt(L"ClientLogs", L"keepDaysLogBasic", keepDaysLogBasic);
    platform::Profile::writeInt(L"Env", L"UIScale", UIScale);
    platform::Profile::writeString(L"Env", L"LangCode", LangCode);
}

const CFCrypt& CClientProfile::cipher()
{
    if (!m_cipher)
        m_cipher = std::make_unique<CFCrypt>();
    return *m_cipher;
}

// Replaces the cipher object, so a reference obtained earlier from cipher() dangles afterwards.
void CClientProfile::setCipherKey(const std::string& key)
{
    m_cipher = std::make_unique<CFCrypt>(key);
}

void CClientProfile::clearAccounts()
{
    accounts.clear();
}

void CClientProfile::readAccountEntry(const std::wstring& value)
{
    auto account = std::make_shared<CRemoteAccount>();
    account->readConfigValue(value, cipher());
    accounts.push_back(std::move(account));
}

void CClientProfile::readOlderStore()
{
    const int count = platform::Profile::readInt(L"Accounts", L"count", 0);
    for (int i = 0; i < count; ++i) {
        auto account = std::make_shared<CRemoteAccount>();
        // This store had no line format; what the file cannot hold is dropped on the way in.
        account->title
            = storableAccountText(platform::Profile::readString(L"Accounts", indexedKey(L"title", i), L""));
        account->host = storableAccountText(
            platform::Profile::readString(L"Accounts", indexedKey(L"remoteIP", i), L""));
        account->port = platform::Profile::readInt(
            L"Accounts", indexedKey(L"remotePort", i), CRemoteAccount::kDefaultPort);
        account->userId
            = storableAccountText(platform::Profile::readString(L"Accounts", indexedKey(L"userID", i), L""));
        const std::wstring cipherText
            = platform::Profile::readString(L"Accounts", indexedKey(L"userPW", i), L"");
        // The stored text is still encrypted, so it goes in together with the cipher instead of
        // being assigned like the other fields.
        account->setConfigField(10, cipherText, cipher());
        account->iFrameOnlyLive
            = platform::Profile::readInt(L"Accounts", indexedKey(L"iFrameOnlyLive", i), 1) != 0;
        accounts.push_back(std::move(account));
    }
}

void CClientProfile::loadAccounts()
{
    clearAccounts();
    const std::wstring path = accountsFilePath();
    struct stat info {
    };
    // The file's existence decides, not its content: an empty file gives an empty list and the
    // older store stays unread. Otherwise accounts deleted by the user would come back from there.
    if (::stat(nativePath(path).c_str(), &info) == 0) {
        CFIniReader::read(
            path,
            [this](const std::wstring& key, const std::wstring& value) {
                // The key repeats, one line for each account, and the order of the lines becomes
                // the order of the list. Other keys are skipped.
                if (key == CRemoteAccount::kConfigKey)
                    readAccountEntry(value);
            },
            true);
        return;
    }
    readOlderStore();
}

bool CClientProfile::saveAccounts()
{
    const std::wstring path = accountsFilePath();
    const bool saved = writeUnicodeTextFile(
        path,
        [this](CFStdioFile& file) {
            for (const auto& account : accounts)
                file.writeString(account->toConfigLine(cipher()) + L"\n");
        },
        kAccountsFileMode);
    if (!saved) {
        CFLog::instance().write(kLogSystem, L"Saving the server list failed: %s", path.c_str());
        showMessageBox(CFLanguage::instance().textByKey("MsgAccountSaveFailed") + L"\n" + path);
    }
    return saved;
}

// Any index outside the list, such as the -1 of indexOf(), gives null instead of reading past the
// end.
std::shared_ptr<CRemoteAccount> CClientProfile::accountAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(accounts.size()))
        return nullptr;
    return accounts[static_cast<std::size_t>(index)];
}

// Compares object identity, not content: a copy with equal fields is not found.
int CClientProfile::indexOf(const CRemoteAccount* account) const
{
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i].get() == account)
            return static_cast<int>(i);
    }
    return -1;
}
