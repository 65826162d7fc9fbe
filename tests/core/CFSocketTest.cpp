/*
 * Drives a real client socket against small loopback servers whose handlers play the peer: they
 * read what was sent, reply in pieces, stay silent or close early. The tests pin down the bytes on
 * the wire, the error texts, the time limits and the state left after a failure. Connected and
 * having a handle are separate states: a failed transfer ends the connection, but the handle
 * remains until close(). File transfers add a length, a bound and a trailer, and the folder is
 * inspected afterwards for leftovers.
 */
#include "core/CFSocket.h"

#include "LoopbackServer.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

namespace
{

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot distort the limits checked below.
long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// What the server received from one connection, up to the client's close.
std::string bytesSentBy(const std::function<void(CFSocket&)>& act)
{
    // The handler hands its bytes over through the promise. The inner scope matters: leaving it
    // destroys the socket, and that close is what lets readAll() finish. Asking for the future
    // while the socket was still open would wait on a peer that is itself waiting.
    std::promise<std::string> received;
    loopback::Server server([&](int fd) { received.set_value(loopback::readAll(fd)); });
    {
        CFSocket socket;
        EXPECT_TRUE(socket.connect("127.0.0.1", server.port()));
        act(socket);
    }
    return received.get_future().get();
}

} // namespace

TEST(CFSocket, SendsTheWireForms)
{
    struct Case {
        const char* what;
        std::function<bool(CFSocket&)> act;
        std::string expected;
    };
    const std::string longText(200, 'x');
    // A string goes out as a four-byte little-endian count of bytes, not characters, followed by
    // UTF-16LE: "ab" gives 4, then 61 00 62 00. U+1F600 becomes the surrogates D83D DE00, so one
    // character also counts 4. A field has no count and fills exactly 128 bytes: "admin" is 5 plus
    // 123 zeros. The s suffix keeps the embedded zeros in the expected text.
    const Case cases[] = {
        { "two-letter string", [](CFSocket& s) { return s.sendString(L"ab"); }, "\x04\0\0\0a\0b\0"s },
        { "empty string", [](CFSocket& s) { return s.sendString(L""); }, "\0\0\0\0"s },
        { "string outside the basic plane", [](CFSocket& s) { return s.sendString(L"\U0001F600"); },
            "\x04\0\0\0\x3D\xD8\x00\xDE"s },
        { "short field", [](CFSocket& s) { return s.sendField128("admin"); },
            "admin"s + std::string(123, '\0') },
        { "long field is cut", [&](CFSocket& s) { return s.sendField128(longText); }, std::string(128, 'x') },
        { "empty buffer", [](CFSocket& s) { return s.sendBuffer("", 0); }, "" },
    };
    for (const auto& c : cases) {
        bool result = false;
        EXPECT_EQ(bytesSentBy([&](CFSocket& s) { result = c.act(s); }), c.expected) << c.what;
        EXPECT_TRUE(result) << c.what;
    }
}

TEST(CFSocket, OperationsOnAnUnconnectedSocketFailWithTheirTexts)
{
    CFSocket socket;
    // A failed connect reports only through its result and leaves the error text empty, unlike the
    // sends and receives below.
    EXPECT_FALSE(socket.connect("", 80));
    EXPECT_FALSE(socket.hasHandle());
    EXPECT_EQ(socket.lastError(), L"");

    char buffer[4];
    EXPECT_FALSE(socket.sendBuffer("abc", 3));
    EXPECT_EQ(socket.lastError(), L"sendBuffer : socket already disconnected");
    EXPECT_FALSE(socket.receiveBuffer(buffer, sizeof buffer));
    EXPECT_EQ(socket.lastError(), L"Socket disconnected");
    // A string sent without a connection fails with the text of sendBuffer; there is none of its
    // own.
    EXPECT_FALSE(socket.sendString(L"ab"));
    EXPECT_EQ(socket.lastError(), L"sendBuffer : socket already disconnected");

    // A host that is neither an address nor a known name fails without a socket.
    EXPECT_FALSE(socket.connect("no-such-host.invalid", 80));
    EXPECT_FALSE(socket.hasHandle());
}

TEST(CFSocket, ResolvesAddressesAndNames)
{
    EXPECT_EQ(resolveHostAddress("127.0.0.1"), htonl(0x7F000001));
    EXPECT_EQ(resolveHostAddress("localhost"), htonl(0x7F000001));
    EXPECT_EQ(resolveHostAddress("10.1.2.3"), htonl(0x0A010203));
    // Starts with a digit but is no address: looked up as a name, which does not exist here.
    EXPECT_EQ(resolveHostAddress("300.1.1.1"), INADDR_NONE);
    EXPECT_EQ(resolveHostAddress("3com-cam.invalid"), INADDR_NONE);
    EXPECT_EQ(resolveHostAddress("not an address"), INADDR_NONE);
}

// A name look-up that hangs counts against the connect's time-out; a slow one that answers in
// time leaves the rest of it to the TCP connect.
TEST(CFSocket, ConnectBoundsTheNameLookUpToo)
{
    loopback::Server server([](int) {});
    // Replaces the look-up for all sockets, not just this one, so it has to be reset with nullptr
    // before ordinary names are resolved again.
    setHostResolver([](const std::string& host) {
        loopback::pauseMs(host == "hangs.example" ? 6000 : 500);
        return htonl(0x7F000001);
    });
    CFSocket socket;
    auto start = Clock::now();
    EXPECT_FALSE(socket.connect("hangs.example", server.port()));
    EXPECT_LT(millisecondsSince(start), CFSocket::kConnectTimeoutMs + 3000); // the look-up: 6 s
    // The lower bound shows that the connect used up its time-out and did not simply fail early;
    // 100 ms is allowed for timer tolerance.
    EXPECT_GE(millisecondsSince(start), CFSocket::kConnectTimeoutMs - 100);
    start = Clock::now();
    EXPECT_TRUE(socket.connect("slow.example", server.port()));
    // 500 ms go to the look-up, which leaves about a second for a loopback connect that needs next
    // to nothing.
    EXPECT_LT(millisecondsSince(start), 1500);
    setHostResolver(nullptr);
    EXPECT_TRUE(socket.connect("localhost", server.port()));
}

TEST(CFSocket, ReceivesExactCountsAndZeroLengthWithoutReading)
{
    // The pause splits the reply into 5 and 6 bytes, so one receive of 11 must carry on after a
    // short read. The closing readAll() keeps the connection open until the client leaves.
    loopback::Server server([](int fd) {
        loopback::writeAll(fd, "hello");
        loopback::pauseMs(100);
        loopback::writeAll(fd, " world");
        loopback::readAll(fd);
    });
    CFSocket socket;
    ASSERT_TRUE(socket.connect("localhost", server.port()));
    // The marker would change if a receive of length zero wrote anything.
    char nothing = '?';
    EXPECT_TRUE(socket.receiveBuffer(&nothing, 0));
    EXPECT_EQ(nothing, '?');
    char text[11];
    ASSERT_TRUE(socket.receiveBuffer(text, sizeof text));
    EXPECT_EQ(std::string(text, sizeof text), "hello world");
}

TEST(CFSocket, ShutdownFromAnotherThreadWakesABlockedReceive)
{
    loopback::Server server([](int fd) { loopback::readAll(fd, 5000); });
    CFSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    const auto start = std::chrono::steady_clock::now();
    // The 200 ms give the main thread time to block in receiveBuffer() first, so that the shutdown
    // has to wake it.
    std::thread waker([&] {
        loopback::pauseMs(200);
        socket.shutdown();
    });
    char byte;
    EXPECT_FALSE(socket.receiveBuffer(&byte, 1));
    waker.join();
    // Woken by the shutdown: the receive began after start, so its time-out cannot have ended it.
    EXPECT_LT(std::chrono::steady_clock::now(), start + std::chrono::milliseconds(CFSocket::kReceiveTimeoutMs));
    // shutdown() ends the traffic but keeps the handle, so the thread still inside the receive
    // does not lose it; only close() gives it up.
    EXPECT_TRUE(socket.hasHandle());
    socket.close();
    EXPECT_FALSE(socket.hasHandle());
}

TEST(CFSocket, PeerPausingPastTheReceiveTimeOutFailsTheReceive)
{
    loopback::Server server([](int fd) {
        loopback::writeAll(fd, "abc");
        loopback::readAll(fd, 20000); // keeps the connection open and silent until the client leaves
    });
    CFSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    char buffer[10];
    const auto start = Clock::now();
    EXPECT_FALSE(socket.receiveBuffer(buffer, sizeof buffer));
    const auto waited = millisecondsSince(start);
    EXPECT_GE(waited, CFSocket::kReceiveTimeoutMs - 100);
    EXPECT_LT(waited, CFSocket::kReceiveTimeoutMs + 10000);
    // The text gives received against requested bytes, 3 of 10. The three that arrived are already
    // in the buffer although the call failed.
    EXPECT_EQ(socket.lastError(), L"nTotalByteReceived == nLen : 3 != 10");
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_FALSE(socket.isConnected());
    EXPECT_TRUE(socket.hasHandle());
    // The failed receive has marked the socket as disconnected, so this one is refused with
    // another text even though the handle is still there.
    EXPECT_FALSE(socket.receiveBuffer(buffer, 1));
    EXPECT_EQ(socket.lastError(), L"Socket disconnected");
    socket.close();
    EXPECT_FALSE(socket.hasHandle());
}

// A peer that sends each byte just inside the receive time-out cannot stretch a reply: the reply
// as a whole, or every receive under a ReplyDeadline, ends at its budget.
TEST(CFSocket, TricklingPeerFailsAtTheWholeReplyDeadline)
{
    struct Case {
        const char* name;
        int pieces; // receives of 2 bytes each, all under one deadline when more than one
    };
    for (const Case c : { Case { "one reply", 1 }, Case { "a list record by record", 3 } }) {
        // One byte goes out every 1.5 s, so the sixth leaves after five pauses, at 7.5 s. No
        // single gap is long enough to fail; only a limit on the whole reply can stop it sooner.
        // The loop ends early once the client has gone and a write fails.
        loopback::Server server([](int fd) {
            for (int i = 0; i < 8 && loopback::writeAll(fd, "x"); ++i)
                loopback::pauseMs(1500);
        });
        CFSocket socket;
        ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
        char buffer[8];
        const auto start = Clock::now();
        bool ok = true;
        if (c.pieces == 1) {
            ok = socket.receiveBuffer(buffer, 6);
        } else {
            // Covers the three receives of 2 bytes with one budget for 6. It must stay in scope
            // around the loop, or the receives would be timed one by one.
            const CFSocket::ReplyDeadline whole(socket, 6);
            for (int i = 0; i < c.pieces && ok; ++i)
                ok = socket.receiveBuffer(buffer + 2 * i, 2);
        }
        EXPECT_FALSE(ok) << c.name;
        EXPECT_LT(millisecondsSince(start), CFSocket::kReceiveTimeoutMs + 3000) << c.name; // all: 7.5 s
        EXPECT_FALSE(socket.isConnected()) << c.name;
    }
    // 100 bytes are too few to raise the budget above the plain receive time-out. 16 MiB in 32,000
    // ms comes to 524,288 bytes a second.
    EXPECT_EQ(CFSocket::replyBudget(100).count(), CFSocket::kReceiveTimeoutMs);
    EXPECT_EQ(CFSocket::replyBudget(16u << 20).count(), 32000); // at the floor rate
}

TEST(CFSocket, PortsPastSixteenBitsAreRefusedNotWrapped)
{
    loopback::Server server([](int) {});
    CFSocket socket;
    // Cut to 16 bits, port + 65536 is the server's own port again, so wrapping would connect. The
    // last connect shows that the server is reachable and the refusals are due to the numbers.
    EXPECT_FALSE(socket.connect("127.0.0.1", server.port() + 65536));
    EXPECT_FALSE(socket.connect("127.0.0.1", 0));
    EXPECT_FALSE(socket.connect("127.0.0.1", -server.port()));
    EXPECT_TRUE(socket.connect("127.0.0.1", server.port()));
}

TEST(CFSocket, RefusedPortFailsAtOnce)
{
    CFSocket socket;
    const auto start = Clock::now();
    // A closed port answers with a refusal, so the connect has no reason to wait for its time-out.
    EXPECT_FALSE(socket.connect("127.0.0.1", loopback::closedPort()));
    EXPECT_LT(millisecondsSince(start), CFSocket::kConnectTimeoutMs);
    EXPECT_FALSE(socket.hasHandle());
    EXPECT_FALSE(socket.isConnected());
    EXPECT_EQ(socket.lastError(), L"");
}

TEST(CFSocket, SilentPeerFailsAfterTheConnectTimeOut)
{
    // A listener that never accepts and whose queue is full leaves further handshakes unanswered.
    loopback::Server server(nullptr, -1);
    // Connects that succeed use up the listen queue and stay open in the array while the next one
    // tries. The first to fail is the one measured, and it ends the test.
    CFSocket sockets[4];
    for (auto& socket : sockets) {
        const auto start = Clock::now();
        if (socket.connect("127.0.0.1", server.port()))
            continue;
        const auto waited = millisecondsSince(start);
        EXPECT_GE(waited, CFSocket::kConnectTimeoutMs - 100);
        EXPECT_LT(waited, CFSocket::kConnectTimeoutMs + 10000);
        EXPECT_FALSE(socket.hasHandle());
        EXPECT_EQ(socket.lastError(), L"");
        return;
    }
    FAIL() << "the listen queue never filled";
}

TEST(CFSocket, PeerClosingMidSendFailsTheSendWithoutKillingTheProcess)
{
    // The peer closes at once; once its close has arrived, the kernel answers further data with
    // a reset and the send after that fails with EPIPE, which raises SIGPIPE unless suppressed.
    loopback::Server server([](int) {});
    CFSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    loopback::pauseMs(200);
    // Early sends can still succeed, because the kernel takes the data into its buffer before the
    // reset is known. The loop therefore repeats, up to 200 chunks of 256 KiB or 50 MiB, until one
    // fails.
    const std::string chunk(256 * 1024, 'z');
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i)
        failed = !socket.sendBuffer(chunk.data(), chunk.size());
    ASSERT_TRUE(failed);
    EXPECT_EQ(socket.lastError(), L"sendBuffer : send byte not enough");
    EXPECT_FALSE(socket.isConnected());
    EXPECT_FALSE(socket.sendBuffer("x", 1));
    EXPECT_EQ(socket.lastError(), L"sendBuffer : socket already disconnected");
}

class CFSocketFile : public testing::Test
{
protected:
    // Lowest byte first: 12000 is 0x2EE0 and gives E0 2E 00 00.
    static std::string lengthPrefix(uint32_t length)
    {
        return std::string { char(length), char(length >> 8), char(length >> 16), char(length >> 24) };
    }
    // Byte i is added to sum i % 4, modulo 256, and the sums are inverted at the end. For 01 02 03
    // 04 05 the first is 255 + 1 + 5 = 261, which wraps to 5 and inverts to FA; the others give
    // FE, FD and FC. With no data each stays 255 and inverts to 0.
    static std::string trailerFor(const std::string& data)
    {
        uint8_t sums[4] = { 255, 255, 255, 255 };
        for (std::size_t i = 0; i < data.size(); ++i)
            sums[i % 4] += uint8_t(data[i]);
        return std::string { char(~sums[0]), char(~sums[1]), char(~sums[2]), char(~sums[3]) };
    }
    // Counts whatever the folder holds, so a partial file left under another name would show too.
    std::size_t filesInFolder() const
    {
        return std::size_t(std::distance(std::filesystem::directory_iterator(m_folder), {}));
    }

    // Declared before m_folder, which is initialised from its path; members are built in the order
    // of declaration.
    TempFolder m_temp;
    const std::filesystem::path m_folder { m_temp.path() };
};

TEST_F(CFSocketFile, ChecksTheTrailerAndLeavesNothingBehindOnFailure)
{
    const std::string data = "\x01\x02\x03\x04\x05";
    std::string big(12000, '\0');
    // The values repeat only after 256 bytes, so most pieces lost or out of place would change the
    // content.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + 3);
    struct Case {
        const char* what;
        std::string wire;
        uint64_t maxBytes;
        bool ok;
        const wchar_t* error;
        std::string content = {};
        bool keepsOlderFile = false;
    };
    // The number in the text tells the stage that failed: 0 for the length, 1 for the data, 2 for
    // the trailer. "data ends short" announces 10 bytes and delivers 5, so it never gets as far as
    // the trailer.
    const Case cases[] = {
        { "matching trailer", lengthPrefix(5) + data + "\xFA\xFE\xFD\xFC", 1024, true, L"", data },
        { "other trailer", lengthPrefix(5) + data + "\xFA\xFE\xFD\xFD", 1024, false,
            L"File Receive Error(2) : %s" },
        { "empty file", lengthPrefix(0) + "\0\0\0\0"s, 1024, true, L"" },
        { "empty file, bad trailer", lengthPrefix(0) + "\0\0\0\x01"s, 1024, false,
            L"File Receive Error(2) : %s" },
        { "several pieces", lengthPrefix(12000) + big + trailerFor(big), 1 << 20, true, L"", big },
        { "data ends short", lengthPrefix(10) + data, 1024, false, L"File Receive Error(1) : %s" },
        { "trailer ends short", lengthPrefix(5) + data + "\xFA\xFE", 1024, false,
            L"File Receive Error(2) : %s" },
        // Failures before the length is accepted touch no file at all.
        { "length ends short", "\x05\x00"s, 1024, false, L"File Receive Error(0) : %s", "", true },
        { "length over the bound", lengthPrefix(2048) + std::string(2048, 'a'), 1024, false,
            L"File Receive Error(0) : %s", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = m_folder / "setup.dat";
        // Written anew for each case, so success has to replace a file and failure shows whether
        // the older one was touched.
        writeBytes(path, "an older file");
        loopback::Server server([&](int fd) {
            loopback::writeAll(fd, c.wire);
            loopback::readAll(fd, 200); // then close: a short transfer ends at once
        });
        CFSocket socket;
        ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
        // The bound has to be set before the receive, because the announced length is checked
        // against it: 2048 is over 1024 and is refused.
        socket.setMaxFileBytes(c.maxBytes);
        EXPECT_EQ(socket.receiveFile(path.wstring()), c.ok);
        if (c.ok) {
            EXPECT_EQ(fileBytes(path), c.content);
            // One entry means that the new file took the older one's place with nothing left
            // beside it.
            EXPECT_EQ(filesInFolder(), 1u);
        } else {
            // The table holds a pattern because the folder is known only at run time; the path is
            // put in for %s before comparing.
            std::wstring expected = c.error;
            expected.replace(expected.find(L"%s"), 2, path.wstring());
            EXPECT_EQ(socket.lastError(), expected);
            // Otherwise both the older file and the partial one are gone.
            if (c.keepsOlderFile) {
                EXPECT_EQ(fileBytes(path), "an older file");
                EXPECT_EQ(filesInFolder(), 1u);
            } else {
                EXPECT_EQ(filesInFolder(), 0u);
            }
        }
    }
}

TEST_F(CFSocketFile, ReceivedFileIsOwnerOnly)
{
    const std::string data = "\x01\x02\x03\x04\x05";
    loopback::Server server([&](int fd) {
        loopback::writeAll(fd, lengthPrefix(5) + data + "\xFA\xFE\xFD\xFC");
        loopback::readAll(fd, 200);
    });
    CFSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    const auto path = m_folder / "setup.dat";
    ASSERT_TRUE(socket.receiveFile(path.wstring()));
    // Exact equality means that group and others have no access and that the owner has no execute
    // right either.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
