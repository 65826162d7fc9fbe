#pragma once
// Users and data drives of the server's setup text.
#include <cstdint>
#include <memory>
#include <string>

class CSetupMessages;

// One ADD_USER line: "id : cipher text : REMOTE=YES : MAX_CONCURRENT_REMOTE_ACCESS_COUNT=2".
// A user's position in the setup's user list is the session index the server gives that user.
class CSetupUser
{
public:
    // Null for a line with fewer than two fields (reported): it adds no user, so the users after
    // it move up one position, as they do in the server's own list.
    static std::unique_ptr<CSetupUser> parse(const std::wstring& value, CSetupMessages& messages);

    std::wstring userId;
    // The password as the server wrote it. Nothing in the client needs another user's password,
    // so it is never deciphered.
    std::wstring passwordCipher;
    bool rightShutdown = false;
    bool rightRemote = false;
    bool rightDisconnect = false;
    std::int32_t maxConcurrentRemoteAccess = 1; // at least 1
};

// A recording drive of the server. The setup text's drive lines are skipped, so the client
// never makes one; the list exists for the channel lists that title drive sections.
class CSetupDataDrive
{
public:
    std::wstring name;
};
