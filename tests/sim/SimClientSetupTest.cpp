// The simulator's additions for the demo: global setup lines given on the command line replace
// the generated line of their key or are added; the client's account line for itself.
#include "SimClientConfig.h"
#include "SimOptions.h"
#include "SimSetupText.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(SimSetupKeys, ReplaceTheGeneratedLineOfTheirKeyOrAreAdded)
{
    sim::SimOptions o = sim::SimOptions::defaults();
    o.setupKeys = { "screensplit_on_start = 2", "SHOW_GROUPED_CHANNEL_LIST_FIRST = YES" };
    const auto lines = sim::setupLines(o, 3300, [](const std::string& s) { return s; });
    auto count = [&](const std::string& prefix) {
        return std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("SCREENSPLIT_ON_START"), 0); // the generated line is gone
    EXPECT_EQ(count("screensplit_on_start = 2"), 1);
    EXPECT_EQ(count("SHOW_GROUPED_CHANNEL_LIST_FIRST = YES"), 1);
    EXPECT_EQ(count("ZYN_SERVER_PORT = 3300"), 1);
}

TEST(SimClientConfig, AccountLineCarriesTheLoginPortAndTheEncipheredPassword)
{
    setenv("ZYNCLIENT_CIPHER_KEY", "simTestKeyAb", 1);
    sim::ClientAccount account;
    account.port = 41234;
    account.userId = "admin";
    account.password = "1234";
    const std::wstring line = sim::clientAccountLine(account);
    EXPECT_EQ(line.rfind(L"ADD_ZYN_SERVER = zynsim : 127.0.0.1 : 41234 : NO : ", 0), 0u) << line.c_str();
    EXPECT_NE(line.find(L": admin : "), std::wstring::npos);
    const std::wstring cipherText = line.substr(line.rfind(L" : ") + 3);
    EXPECT_EQ(cipherText.size() % 16, 0u) << "hex blocks of 8 bytes";
    EXPECT_NE(cipherText, L"1234") << "the password is not in clear";
}
