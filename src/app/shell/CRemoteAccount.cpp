#include "app/shell/CRemoteAccount.h"

#include "core/CFCrypt.h"
#include "core/CFEncoding.h"
#include "core/CFStringUtil.h"

namespace
{

// The file's flag is read case-sensitively, unlike the setting texts of other files.
bool readFlag(const std::wstring& text)
{
    return text == L"YES" || text == L"TRUE" || text == L"Y" || text == L"T";
}

bool isBreakOrSeparator(wchar_t c)
{
    return c == L':' || c == L'\r' || c == L'\n';
}

} // namespace

std::wstring CRemoteAccount::toConfigLine(const CFCrypt& cipher) const
{
    const std::wstring cipherText = ansiToWide(cipher.encrypt(wideToAnsi(password)));
    return formatString(L"%s = %20s : %20s : %5d : %4s : - : - : - : - : - : %10s : %10s", kConfigKey,
        title.c_str(), host.c_str(), port, iFrameOnlyLive ? L"YES" : L"NO", userId.c_str(),
        cipherText.c_str());
}

void CRemoteAccount::setConfigField(int index, const std::wstring& text, const CFCrypt& cipher)
{
    switch (index) {
    case 0:
        title = text;
        break;
    case 1:
        host = text;
        break;
    case 2:
        port = parseInt(text);
        break;
    case 3:
        iFrameOnlyLive = readFlag(text);
        break;
    case 9:
        userId = text;
        break;
    case 10:
        password = ansiToWide(cipher.decrypt(wideToAnsi(text)));
        break;
    default:
        break;
    }
}

void CRemoteAccount::readConfigValue(const std::wstring& value, const CFCrypt& cipher)
{
    // An empty title is written as blanks, so the trimmed value starts with the separator; read
    // it as an empty first field instead of taking the whole line for the title.
    const std::wstring text = trimString(value);
    const std::wstring fields = !text.empty() && text.front() == L':' ? L"^" + text : text;
    forEachIndexedToken(
        fields, L":", [&](int index, const std::wstring& piece) { setConfigField(index, piece, cipher); });
}

bool CRemoteAccount::sameFields(const CRemoteAccount& other) const
{
    return title == other.title && host == other.host && port == other.port && userId == other.userId
        && password == other.password && iFrameOnlyLive == other.iFrameOnlyLive;
}

bool isStorableAccountText(const std::wstring& text)
{
    for (wchar_t c : text) {
        if (isBreakOrSeparator(c))
            return false;
    }
    return trimString(text) == text && text != L"^";
}

std::wstring storableAccountText(const std::wstring& text)
{
    std::wstring kept;
    for (wchar_t c : text) {
        if (!isBreakOrSeparator(c))
            kept += c;
    }
    kept = trimString(kept);
    return kept == L"^" ? std::wstring() : kept;
}
