#pragma once
// One HTTP/1.0 GET on a camera's web interface per call, each on a new connection, returning the
// body of a 2xx answer. Credentials are sent only when the camera asks: Digest (MD5, qop "auth")
// when offered, else Basic. Users make one object per request on their own worker thread.
#include "core/CFSocket.h"

#include <string>
#include <string_view>

// A CFSocket that reads an HTTP response head into a bounded buffer and then its body.
class CFHttpSocket : public CFSocket
{
public:
    static constexpr std::size_t kReceiveBufferBytes = 10240;
    static constexpr std::size_t kReadStepBytes = 1024;

    ~CFHttpSocket() override = default;

    // Reads up to the empty line that ends the head (at most kReceiveBufferBytes - 1 bytes).
    bool receiveHead(std::string& head);
    // Reads exactly contentLength body bytes, counting those that came in with the head; more
    // bytes after the head than that fail.
    bool receiveBody(std::string& body, std::size_t contentLength);

private:
    std::string m_buffer;
    std::size_t m_headBytes = 0;
};

class CFHttp
{
public:
    enum Mode { kModeNone = 0, kModeBasic = 1, kModeDigest = 2 };
    static constexpr std::size_t kMaxContentBytes = 1 << 20;

    CFHttp() = default;
    virtual ~CFHttp();
    CFHttp(const CFHttp&) = delete;
    CFHttp& operator=(const CFHttp&) = delete;

    void setServer(const std::string& host, const std::string& user, const std::string& password, int port);

    // path: the request target, beginning with "/"; bytes that cannot stand in a request line
    // are percent-encoded. Empty when the connection fails, the answer is not a whole 2xx
    // response or the camera refuses the credentials.
    std::string get(const std::string& path);

    // Percent-encodes everything but letters, digits and "-._~", for names and values placed
    // into a query.
    static std::string escapeQueryComponent(std::string_view text);

    Mode mode() const { return m_mode; }
    // Status code of the last answer; 0 when none was read.
    int status() const { return m_status; }
    const std::string& headText() const { return m_headText; }
    const CFSocket& socket() const { return m_socket; }

protected:
    // 16 lower-case hexadecimal digits from the cryptographic random source; empty if it failed.
    virtual std::string makeClientNonce();

private:
    std::string getPlain(const std::string& target);
    std::string getBasic(const std::string& target);
    std::string getDigest(const std::string& target);
    std::string request(const std::string& target, const std::string& authorization);
    bool readResponse();
    // Picks the challenge of a 401 answer to follow: Digest if usable, else Basic.
    bool answerChallenge();
    std::string makeDigestAuthorization(const std::string& target);

    Mode m_mode = kModeNone;
    std::string m_host;
    std::string m_user;
    std::string m_password;
    std::string m_credentials;
    int m_port = 0;
    int m_nonceCount = 0;
    std::string m_realm;
    std::string m_nonce;
    std::string m_qop;
    std::string m_opaque;
    std::string m_clientNonce;
    std::string m_ha1;
    std::string m_ha2;
    CFHttpSocket m_socket;
    int m_status = 0;
    std::string m_headText;
    std::string m_bodyText;
};
