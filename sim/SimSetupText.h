#pragma once
// The simulator's own setup text: generated from its options (devices, groups with e-maps, users
// with enciphered passwords, the server port) or read from a file, and served to every login as
// UTF-16LE bytes. The simulator also reads back from it the users, channels and groups it answers for.
#include "SimOptions.h"

#include <functional>
#include <string>
#include <vector>

namespace sim {

using Cipher = std::function<std::string(const std::string&)>;

struct SetupContent {
    std::vector<std::uint8_t> bytes; // the file as served (UTF-16LE with byte-order mark)
    std::vector<ChannelSpec> channels;
    std::vector<UserSpec> users; // in the text's order: a user's position is its session index
    std::vector<GroupSpec> groups;
    int serverPort = 3300;
};

// Lines of the generated text (without line ends), for tests and for --print-setup.
std::vector<std::string> setupLines(const SimOptions& options, int serverPort, const Cipher& encipher);
SetupContent buildSetup(const SimOptions& options, int serverPort, const Cipher& encipher);

// Reads a setup text (UTF-16LE or UTF-8, with or without byte-order mark): users with their
// passwords deciphered, devices, groups, ZYN_SERVER_PORT.
bool readSetup(const std::vector<std::uint8_t>& bytes, const Cipher& decipher, SetupContent& out,
               std::string* error);

std::vector<std::uint8_t> utf16leWithBom(const std::string& utf8);
std::string textFromFileBytes(const std::vector<std::uint8_t>& bytes);

} // namespace sim
