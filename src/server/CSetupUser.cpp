/*
 * Builds a user from one colon-separated line: the first two fields are taken by position, the
 * later ones as KEY=value pairs in whatever order they come. What a line does not name keeps the
 * default of the class, so a right has to be granted explicitly. Problems are reported to the
 * messages object, and only a line that is too short yields no user.
 */
#include "server/CSetupUser.h"

#include "core/CFStringUtil.h"
#include "server/CSetupMessages.h"

#include <vector>

namespace
{

// Index of the cipher text among the fields, passed to quote() with a reported line.
constexpr int kPasswordField = 1;

} // namespace

std::unique_ptr<CSetupUser> CSetupUser::parse(const std::wstring& value, CSetupMessages& messages)
{
    std::vector<std::wstring> fields;
    splitString(value, L":", fields);
    if (fields.size() < 2) {
        messages.add(formatString(L"User Setup Format err : Info Not enough\n(%s)",
            CSetupMessages::quote(value, kPasswordField).c_str()));
        return nullptr;
    }
    auto user = std::make_unique<CSetupUser>();
    user->userId = trimString(fields[0]);
    user->passwordCipher = trimString(fields[1]);
    for (std::size_t i = 2; i < fields.size(); ++i) {
        std::vector<std::wstring> pieces;
        splitString(trimString(fields[i]), L"=", pieces);
        if (pieces.size() < 2)
            continue;
        const std::wstring key = trimString(pieces[0]);
        // Key names are matched exactly, case included; an unknown one is ignored, and of a
        // repeated one the last counts.
        if (key == L"SHUTDOWN") {
            user->rightShutdown = parseBool(pieces[1]);
        } else if (key == L"REMOTE") {
            user->rightRemote = parseBool(pieces[1]);
        } else if (key == L"DISCONNECT") {
            user->rightDisconnect = parseBool(pieces[1]);
        } else if (key == L"MAX_CONCURRENT_REMOTE_ACCESS_COUNT") {
            user->maxConcurrentRemoteAccess = parseInt(pieces[1]);
            // A count of 0 or below is reported and raised to 1; the user is kept.
            if (user->maxConcurrentRemoteAccess < 1) {
                messages.add(
                    formatString(L"Max Concurrent User Access must be above zero(0).\nSet to one(1).\n(%s)",
                        CSetupMessages::quote(value, kPasswordField).c_str()));
                user->maxConcurrentRemoteAccess = 1;
            }
        }
    }
    return user;
}
