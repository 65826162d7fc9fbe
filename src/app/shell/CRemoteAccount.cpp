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

} // namespace

std::wstring CRemoteAccount::toConfigLine(const CFCrypt& cipher) const
{
    const std::wstring cipherText = ansiToWide(cipher.encrypt(wideToAnsi(password)));
    // Whatever put a text here, the line never holds what would break it or its neighbours.
    return formatString(L"%s = %20s : %20s : %5d : %4s : - : - : - : - : - : %10s : %10s", kConfigKey,
        storableAccountText(title).c_str(), storableAccountText(host).c_str(), port,
        iFrameOnlyLive ? L"YES" : L"NO", storableAccountText(userId).c_str(), cipherText.c_str());
}

void CRemoteAccount::setConfigField(int index, const std::wstring& text, const CFCrypt& cipher)
{
    // A hand-edited line may bring what a written one never holds (a backslash, "###" on a
    // continued line): kept out, so the account is written back as it was read.
    switch (index) {
    case 0:
        title = storableAccountText(text);
        break;
    case 1:
        host = storableAccountText(text);
        break;
    case 2:
        port = parseInt(text);
        break;
    case 3:
        iFrameOnlyLive = readFlag(text);
        break;
    case 9:
        userId = storableAccountText(text);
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

const std::vector<std::wstring>& unstorableAccountTexts()
{
    // A zero would end the text where the line is formatted.
    static const std::vector<std::wstring> texts { L":", L"\r", L"\n", std::wstring(1, L'\0'), L"\\", L"###" };
    return texts;
}

bool isStorableAccountText(const std::wstring& text)
{
    for (const std::wstring& refused : unstorableAccountTexts()) {
        if (text.find(refused) != std::wstring::npos)
            return false;
    }
    return trimString(text) == text && text != L"^";
}

std::wstring storableAccountText(const std::wstring& text)
{
    std::wstring kept = text;
    for (const std::wstring& refused : unstorableAccountTexts()) {
        for (auto at = kept.find(refused); at != std::wstring::npos; at = kept.find(refused, at))
            kept.erase(at, refused.size());
    }
    kept = trimString(kept);
    return kept == L"^" ? std::wstring() : kept;
}
