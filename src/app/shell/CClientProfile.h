#pragma once
// The client's own settings and its saved server accounts, one object for the process.
// Settings come from the profile ("ClientLogs", "Env"); the accounts from "configClient.ini" in
// the user folder, or, while that file does not exist, from the older profile section "Accounts",
// which is only read. Accounts are shared: a dialog, the live page or a pending request that
// holds one keeps it valid after it left the list.
#include "app/shell/CRemoteAccount.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CFCrypt;

class CClientProfile
{
public:
    static constexpr const wchar_t* kAccountsFileName = L"configClient.ini";
    static constexpr const wchar_t* kAppFolderName = L"ZYNClient";
    static constexpr unsigned kAccountsFileMode = 0600; // the cipher texts are the user's alone

    // The process's profile (program folder, user folder, version texts), made at first use,
    // unless another was installed (tests give the windows a profile of their own).
    static CClientProfile& instance();
    static void setInstance(CClientProfile* profile);
    // A profile over given folders (tests); both end with "/".
    CClientProfile(std::wstring programFolder, std::wstring dataFolder);
    ~CClientProfile();
    CClientProfile(const CClientProfile&) = delete;
    CClientProfile& operator=(const CClientProfile&) = delete;

    // "ClientLogs" and "Env" of the profile; with logging on, the log folder is made.
    void loadClientSettings();
    // Writes the four client settings back (the settings popover).
    void saveClientSettings() const;
    // Replaces the list by the file's accounts, else the older store's. The current account
    // stays as it is.
    void loadAccounts();
    // Rewrites the file from the list. A failed write keeps the old file, is logged and shown,
    // and gives false.
    bool saveAccounts();
    void clearAccounts();

    std::wstring accountsFilePath() const { return dataFolder + kAccountsFileName; }
    // The password cipher: the process's key unless a test gave its own.
    const CFCrypt& cipher();
    void setCipherKey(const std::string& key);

    std::shared_ptr<CRemoteAccount> accountAt(int index) const;
    int indexOf(const CRemoteAccount* account) const;

    std::wstring programFolder;
    std::wstring dataFolder;
    bool useLogBasic = true;
    std::wstring logFolder;
    int keepDaysLogBasic = 30;
    std::wstring productVersion;
    std::wstring privateBuild;
    int UIScale = 0;
    std::wstring LangCode = L"__";
    std::shared_ptr<CRemoteAccount> currentAccount;
    std::vector<std::shared_ptr<CRemoteAccount>> accounts;

private:
    void readAccountEntry(const std::wstring& value);
    void readOlderStore();

    std::unique_ptr<CFCrypt> m_cipher;
};
