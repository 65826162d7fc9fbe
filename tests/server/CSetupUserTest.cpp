/*
 * Parses user lines of the form "name : password : option=value" and checks the resulting user, or
 * the message left when something is wrong. CSetupUser::parse hands back a user or null and
 * reports through the CSetupMessages passed in, so both are examined for each line. A fresh
 * message list per case keeps the counts independent.
 */
#include "server/CSetupUser.h"

#include "server/CSetupMessages.h"

#include <gtest/gtest.h>

namespace
{

TEST(CSetupUser, Lines)
{
    struct Case {
        const wchar_t* value;
        bool complete;
        const wchar_t* userId;
        bool remote;
        bool shutdown;
        bool disconnect;
        int maxAccess;
        const wchar_t* message;
    };
    // Options left out give no rights and an access count of 1. In "REMOTE=YES : REMOTE=NO :
    // remote=YES" the right ends up off: NO replaces the earlier YES, and the lower-case name does
    // not turn it on again. A count of 0 or -2 is raised to 1 with a message, in which the
    // password appears as "****".
    const Case cases[] = {
        { L"admin : 00112233445566778899AABBCCDDEEFF : REMOTE=YES : SHUTDOWN=t : DISCONNECT=no", true,
            L"admin", true, true, false, 1, nullptr },
        { L"op : AA : REMOTE = YES", true, L"op", true, false, false, 1, nullptr },
        { L"op : AA : REMOTE : SHUTDOWN=1", true, L"op", false, false, false, 1, nullptr },
        { L"op : AA : MAX_CONCURRENT_REMOTE_ACCESS_COUNT=5", true, L"op", false, false, false, 5, nullptr },
        { L"op : AA : MAX_CONCURRENT_REMOTE_ACCESS_COUNT=0", true, L"op", false, false, false, 1,
            L"Max Concurrent User Access must be above zero(0).\nSet to one(1).\n(op : **** : "
            L"MAX_CONCURRENT_REMOTE_ACCESS_COUNT=0)" },
        { L"op : AA : MAX_CONCURRENT_REMOTE_ACCESS_COUNT=-2", true, L"op", false, false, false, 1,
            L"Max Concurrent User Access must be above zero(0).\nSet to one(1).\n(op : **** : "
            L"MAX_CONCURRENT_REMOTE_ACCESS_COUNT=-2)" },
        { L"op : AA : REMOTE=YES : REMOTE=NO : remote=YES", true, L"op", false, false, false, 1, nullptr },
        { L"viewer", false, L"viewer", false, false, false, 1,
            L"User Setup Format err : Info Not enough\n(viewer)" },
        { L"", false, L"", false, false, false, 1, L"User Setup Format err : Info Not enough\n()" },
    };
    for (const Case& c : cases) {
        CSetupMessages messages;
        auto user = CSetupUser::parse(c.value, messages);
        // Two kinds of case expect a message. An incomplete line gives null and ends here; a
        // corrected access count still gives a user, so it goes on to the field checks and has its
        // message compared at the end.
        if (c.message && !c.complete) {
            // A line without a password adds no user: the users after it move up.
            EXPECT_EQ(user, nullptr) << c.value;
            ASSERT_EQ(messages.count(), 1u) << c.value;
            EXPECT_EQ(messages.kept()[0], c.message);
            continue;
        }
        ASSERT_NE(user, nullptr) << c.value;
        EXPECT_EQ(user->userId, c.userId) << c.value;
        EXPECT_EQ(user->rightRemote, c.remote) << c.value;
        EXPECT_EQ(user->rightShutdown, c.shutdown) << c.value;
        EXPECT_EQ(user->rightDisconnect, c.disconnect) << c.value;
        EXPECT_EQ(user->maxConcurrentRemoteAccess, c.maxAccess) << c.value;
        if (c.message) {
            ASSERT_EQ(messages.count(), 1u) << c.value;
            EXPECT_EQ(messages.kept()[0], c.message);
        } else {
            EXPECT_EQ(messages.count(), 0u) << c.value;
        }
    }
}

TEST(CSetupUser, PasswordStaysEnciphered)
{
    CSetupMessages messages;
    // The blanks around both parts are trimmed, but the password text itself must come through
    // unchanged, as parse does not decipher it.
    auto user = CSetupUser::parse(L" admin : 00112233445566778899AABBCCDDEEFF ", messages);
    EXPECT_EQ(user->userId, L"admin");
    EXPECT_EQ(user->passwordCipher, L"00112233445566778899AABBCCDDEEFF");
}

} // namespace
