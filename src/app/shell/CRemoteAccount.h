#pragma once
// One saved recording-server account and its line in "configClient.ini":
//   ADD_ZYN_SERVER = title : host : port : YES|NO : - : - : - : - : - : user id : cipher text
// The password is clear text in memory only; on disk it is the cipher's upper-case hex.
#include <cstdint>
#include <string>
#include <vector>

class CFCrypt;

class CRemoteAccount
{
public:
    static constexpr int kDefaultPort = 3300;
    static constexpr const wchar_t* kConfigKey = L"ADD_ZYN_SERVER";

    std::wstring title;
    std::wstring host;
    std::int32_t port = 0;
    std::wstring userId;
    std::wstring password;
    bool iFrameOnlyLive = false;

    // The account's line without its line end.
    std::wstring toConfigLine(const CFCrypt& cipher) const;
    // One field of a line, numbered as written (4 to 8 and above 10 are ignored).
    void setConfigField(int index, const std::wstring& text, const CFCrypt& cipher);
    // Reads the value of an ADD_ZYN_SERVER line (all fields).
    void readConfigValue(const std::wstring& value, const CFCrypt& cipher);

    bool sameFields(const CRemoteAccount& other) const;
};

// The line has no escape: ":" separates fields, a line break or a zero ends the line, the file's
// reader ends a value at "###" (a comment) and joins lines at a backslash. Titles, hosts and user ids
// hold none of these (a text that trims to "^" would also read back empty). The edit form and
// the older store remove them in this order: "###" last, as a removal may bring "#"s together.
const std::vector<std::wstring>& unstorableAccountTexts();
bool isStorableAccountText(const std::wstring& text);
std::wstring storableAccountText(const std::wstring& text);
