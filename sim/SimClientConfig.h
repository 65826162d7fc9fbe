#pragma once
// The client's "configClient.ini" with one saved account for this simulator, so that a client
// started on the same user folder logs in with one click (the demo uses it).
#include <string>

namespace sim
{

struct ClientAccount {
    std::string title = "zynsim";
    std::string host = "127.0.0.1";
    int port = 0;
    std::string userId;
    std::string password;
};

// The account's line as the client writes it; the password enciphered with the client's cipher.
std::wstring clientAccountLine(const ClientAccount& account);
// Writes "configClient.ini" into folder (owner-only); false with a reason on failure.
bool writeClientConfig(const std::string& folder, const ClientAccount& account, std::string* error);

} // namespace sim
