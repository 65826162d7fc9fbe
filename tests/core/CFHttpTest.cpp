/*
 * Runs the HTTP client against a scripted server on the loopback address and checks both what it
 * returns and what it sends. FakeCamera takes a list of answers, stores the head of each request
 * and writes the next answer; a test then calls get and looks through the stored heads. The
 * handler runs beside the test while get waits, so the stored requests are guarded by a mutex. A
 * login takes two requests, a plain one and one that answers the challenge, which is why the
 * number of requests is checked as well as the body.
 */
#include "core/CFHttp.h"

#include "LoopbackServer.h"
#include "core/CFMd5.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{

// One answer: pieces written in order, each after its pause.
struct Piece {
    std::string bytes;
    int pauseMs = 0;
};
using Answer = std::vector<Piece>;

Answer ok(const std::string& body)
{
    return { { "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body } };
}

// The text is one or more complete header lines, joined by CRLF but without a final one, which is
// added here.
Answer challenge(const std::string& authenticate)
{
    return { { "HTTP/1.0 401 Unauthorized\r\n" + authenticate + "\r\nContent-Length: 0\r\n\r\n" } };
}

const std::string kRfcDigestChallenge
    = "WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

// A camera that records each request head and gives the scripted answers in turn (the last
// one again once the script runs out).
class FakeCamera
{
public:
    // The list must hold at least one answer, or the index in serve would wrap below zero.
    explicit FakeCamera(std::vector<Answer> answers)
        : m_answers(std::move(answers))
        , m_server([this](int fd) { serve(fd); })
    {
    }

    int port() const { return m_server.port(); }
    std::vector<std::string> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve(int fd)
    {
        std::size_t index;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(loopback::readHead(fd));
            // With two answers, requests 1, 2 and 3 get the indexes 0, 1 and 1.
            index = std::min(m_requests.size(), m_answers.size()) - 1;
        }
        for (const auto& piece : m_answers[index]) {
            loopback::pauseMs(piece.pauseMs);
            loopback::writeAll(fd, piece.bytes);
        }
    }

    std::vector<Answer> m_answers;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    // Declared last, so it starts after the members its handler uses and is destroyed before them.
    loopback::Server m_server;
};

// The client nonce of the RFC 2617 example, so the response can be checked against it.
class FixedNonceHttp : public CFHttp
{
protected:
    std::string makeClientNonce() override { return "0a4f113b"; }
};

// Gives a header as name, colon and value without its line end, or an empty string if it is
// absent. The name must match in case.
std::string headerLine(const std::string& head, const std::string& name)
{
    // The leading CRLF ties the name to the start of a line, so the same text inside a value or
    // the request line is not taken.
    std::size_t at = head.find("\r\n" + name + ":");
    if (at == std::string::npos)
        return {};
    at += 2;
    return head.substr(at, head.find("\r\n", at) - at);
}

} // namespace

TEST(CFHttp, AnswersTheRfc2617DigestExample)
{
    FakeCamera camera({ challenge(kRfcDigestChallenge), ok("name=42"), ok("name=43") });
    FixedNonceHttp http;
    http.setServer("127.0.0.1", "Mufasa", "Circle Of Life", camera.port());
    // One call, two requests: the 401 is answered inside get and the caller sees only the final
    // body.
    EXPECT_EQ(http.get("/dir/index.html"), "name=42");
    EXPECT_EQ(http.mode(), CFHttp::kModeDigest);

    auto requests = camera.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Nothing secret goes out before the camera asks.
    EXPECT_EQ(requests[0], "GET /dir/index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(headerLine(requests[1], "Authorization"),
        "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", algorithm=MD5, "
        "response=\"6629fae49393a05397450978507c4ef1\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
        "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");

    // The same object goes straight to Digest next time, counting the nonce on.
    EXPECT_EQ(http.get("/dir/index.html"), "name=43");
    requests = camera.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The fake would answer 200 without credentials too, so the count nc=00000002 is what shows
    // that they were sent at once.
    EXPECT_NE(requests[2].find(", nc=00000002, "), std::string::npos) << requests[2];
}

TEST(CFHttp, FollowsTheChallengeTheCameraGives)
{
    const std::string basicOnly = "WWW-Authenticate: Basic realm=\"cam\"";
    const std::string both = "WWW-Authenticate: Basic realm=\"cam\"\r\n" + kRfcDigestChallenge;
    // A comma separates both the challenges and their parameters, so the parser must see that
    // Digest starts a new challenge; the realm must then be r, not cam.
    const std::string oneLine
        = "WWW-Authenticate: Basic realm=\"cam\", Digest realm=\"r\", nonce=\"n\", qop=auth";
    const std::string noQop = "www-authenticate: Digest realm=\"r\", nonce=\"abc\"";
    struct Case {
        const char* what;
        std::string authenticate;
        std::string expectedScheme;
    };
    const Case cases[] = {
        { "Basic only", basicOnly, "Basic dXNlcjpwYXNz" },
        { "Digest preferred over Basic", both, "Digest username=\"user\"" },
        { "several challenges on one line", oneLine, "Digest username=\"user\", realm=\"r\", nonce=\"n\"" },
        { "Digest without qop", noQop, "Digest username=\"user\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCamera camera({ challenge(c.authenticate), ok("OK") });
        CFHttp http;
        http.setServer("127.0.0.1", "user", "pass", camera.port());
        EXPECT_EQ(http.get("/httpapi/SetParam?action=writeparam&gain=3"), "OK");
        const auto requests = camera.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(headerLine(requests[0], "Authorization"), "");
        // rfind with position 0 returns 0 only when the line starts with the expected text.
        EXPECT_EQ(headerLine(requests[1], "Authorization").rfind("Authorization: " + c.expectedScheme, 0), 0u)
            << requests[1];
    }
}

TEST(CFHttp, DigestWithoutQopUsesTheOlderResponseForm)
{
    FakeCamera camera({ challenge("WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\""), ok("OK") });
    FixedNonceHttp http;
    http.setServer("127.0.0.1", "user", "pass", camera.port());
    EXPECT_EQ(http.get("/p"), "OK");
    // Without qop the response is the MD5 of HA1:nonce:HA2, with no nc or cnonce, so the header
    // below carries neither.
    const std::string expected = md5Hex(md5Hex("user:r:pass") + ":abc:" + md5Hex("GET:/p"));
    EXPECT_EQ(headerLine(camera.requests().at(1), "Authorization"),
        "Authorization: Digest username=\"user\", realm=\"r\", nonce=\"abc\", uri=\"/p\", algorithm=MD5, "
        "response=\""
            + expected + "\"");
}

TEST(CFHttp, ReadsBodiesInTheirForms)
{
    struct Case {
        const char* what;
        Answer answer;
        std::string body;
        int status;
    };
    // The pieces split the length label and the body: 5 bytes of "first" and 7 of "-second" make
    // the announced 12. The zero byte case announces 5 bytes but returns the 2 before the zero. A
    // body of 1 << 20, or 1048576 bytes, is still accepted.
    const Case cases[] = {
        { "plain", ok("gain=3"), "gain=3", 200 },
        { "lower-case length label", { { "HTTP/1.0 200 OK\r\ncontent-length: 6\r\n\r\ngain=3" } }, "gain=3",
            200 },
        { "body in pieces with pauses",
            { { "HTTP/1.1 200 OK\r\nContent-Len" }, { "gth:  12\r\n\r\nfirst", 300 }, { "-second", 300 } },
            "first-second", 200 },
        { "empty body", ok(""), "", 200 },
        { "body up to its first zero byte", ok(std::string("ab\0cd", 5)), "ab", 200 },
        { "body of exactly the bound", ok(std::string(1 << 20, 'b')), std::string(1 << 20, 'b'), 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCamera camera({ c.answer });
        CFHttp http;
        http.setServer("127.0.0.1", "", "", camera.port());
        EXPECT_EQ(http.get("/httpapi/GetParam?action=readparam&gain=0"), c.body);
        EXPECT_EQ(http.status(), c.status);
    }
}

TEST(CFHttp, ReportsFailuresAsAnEmptyBody)
{
    const std::string digest = kRfcDigestChallenge;
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        bool credentials;
        std::size_t requests;
    };
    // The last column shows where the client stops. After a second 401 it ends at two requests and
    // never fetches the third answer; a challenge offering only auth-int is not answered at all. A
    // length that is missing, contradicted by another, not purely numeric or above 1048576 is
    // refused, and exactly the announced number of bytes must follow. A length label after the
    // blank line belongs to the body and does not count.
    const Case cases[] = {
        { "server error", { { { "HTTP/1.0 500 Internal Error\r\nContent-Length: 5\r\n\r\noops!" } } }, false,
            1 },
        { "401 without credentials", { challenge(digest) }, false, 1 },
        { "401 after credentials", { challenge(digest), challenge(digest), ok("late") }, true, 2 },
        { "no usable challenge",
            { challenge("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\""), ok("x") },
            true, 1 },
        { "missing length", { { { "HTTP/1.0 200 OK\r\n\r\nbody without length" } } }, false, 1 },
        { "oversized length", { { { "HTTP/1.0 200 OK\r\nContent-Length: 1048577\r\n\r\nxx" } } }, false, 1 },
        { "conflicting lengths",
            { { { "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nxx" } } }, false, 1 },
        { "length not a number", { { { "HTTP/1.0 200 OK\r\nContent-Length: 2x\r\n\r\nxx" } } }, false, 1 },
        { "body ends short", { { { "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nshort" } } }, false, 1 },
        { "more than announced", { { { "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\ntoo long" } } }, false,
            1 },
        { "more than announced, and more in a later piece",
            { { { "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\ntoo long" },
                { std::string(4096, 'x'), 100 } } },
            false, 1 },
        { "a whole body one byte past the bound", { ok(std::string((1 << 20) + 1, 'b')) }, false, 1 },
        { "head never ends", { { { "HTTP/1.0 200 OK\r\nX: " + std::string(12000, 'a') } } }, false, 1 },
        { "not HTTP", { { { "SSH-2.0-OpenSSH\r\n\r\n" } } }, false, 1 },
        { "length label only in the body", { { { "HTTP/1.0 200 OK\r\n\r\nContent-Length: 1\r\n\r\nx" } } },
            false, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCamera camera(c.answers);
        CFHttp http;
        http.setServer("127.0.0.1", c.credentials ? "user" : "", c.credentials ? "pass" : "", camera.port());
        EXPECT_EQ(http.get("/p"), "");
        EXPECT_EQ(camera.requests().size(), c.requests);
    }
}

TEST(CFHttp, FailedConnectSendsNothing)
{
    CFHttp http;
    http.setServer("127.0.0.1", "user", "pass", loopback::closedPort());
    EXPECT_EQ(http.get("/p"), "");
    // Status 0 means that no status line arrived; the socket must not keep its handle either.
    EXPECT_EQ(http.status(), 0);
    EXPECT_FALSE(http.socket().hasHandle());
}

TEST(CFHttp, InputCannotAddHeadersOrBendTheRequestLine)
{
    FakeCamera camera({ challenge(kRfcDigestChallenge), ok("OK") });
    FixedNonceHttp http;
    http.setServer("127.0.0.1", "od\"d\\user", "pass", camera.port());
    const std::string name = CFHttp::escapeQueryComponent("gain&x=1 HTTP/1.0\r\nX-Evil: 1");
    // Characters with a meaning in a query or a request line are escaped: & gives %26, = gives %3D
    // and CR LF gives %0D%0A.
    EXPECT_EQ(name, "gain%26x%3D1%20HTTP%2F1.0%0D%0AX-Evil%3A%201");
    // get escapes the space, CR and LF of the path itself but leaves ?, =, : and existing % signs
    // alone, so %26 does not turn into %2526.
    EXPECT_EQ(http.get("/a b\r\nX-Evil: 1\r\n?" + name + "=0"), "OK");

    const auto requests = camera.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.find("\r\nX-Evil"), std::string::npos) << request;
        EXPECT_EQ(
            request.rfind("GET /a%20b%0D%0AX-Evil:%201%0D%0A?gain%26x%3D1%20HTTP%2F1.0%0D%0AX-Evil%3A%201=0 "
                          "HTTP/1.0\r\n",
                0),
            0u)
            << request;
    }
    // Inside the quoted user name the quote and the backslash each get a backslash in front.
    EXPECT_NE(requests[1].find("username=\"od\\\"d\\\\user\""), std::string::npos) << requests[1];

    // A user name that no quoting can carry is never sent.
    FakeCamera second({ challenge(kRfcDigestChallenge), ok("OK") });
    CFHttp broken;
    broken.setServer("127.0.0.1", "user\r\nX-Evil: 1", "pass", second.port());
    EXPECT_EQ(broken.get("/p"), "");
    // Only the first request, which carries no user name, goes out; after the challenge get gives
    // up with an empty body.
    EXPECT_EQ(second.requests().size(), 1u);
}
