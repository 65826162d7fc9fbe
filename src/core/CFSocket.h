#pragma once
// The blocking IPv4 TCP client socket under every conversation with a recording server: bounded
// connect, exact sends and receives, 128-byte text fields, length-prefixed UTF-16 texts and file
// reception guarded by a 4-byte check trailer. One thread uses a socket at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CFSocket
{
public:
    static constexpr int kConnectTimeoutMs = 2000;
    static constexpr int kReceiveTimeoutMs = 2000;
    static constexpr std::size_t kFieldBytes = 128;
    static constexpr std::size_t kFilePieceBytes = 5120;
    static constexpr uint64_t kDefaultMaxFileBytes = 64ull << 20;
    // A reply must come at least this fast as a whole: a peer that trickles its bytes, each within
    // the receive time-out, would otherwise hold its caller for as long as it likes.
    static constexpr uint64_t kFloorBytesPerSecond = 512u << 10;

    // Time allowed for a reply of this many bytes: the bytes at the floor rate, never below the
    // receive time-out.
    static std::chrono::milliseconds replyBudget(uint64_t bytes);

    // While it lives, every receive on the socket must be done by one deadline: the budget of
    // `bytes` from now (or an earlier deadline already in force). For replies read in many
    // receives (a file in pieces, a list record by record).
    class ReplyDeadline
    {
    public:
        ReplyDeadline(CFSocket& socket, uint64_t bytes);
        ~ReplyDeadline();
        ReplyDeadline(const ReplyDeadline&) = delete;
        ReplyDeadline& operator=(const ReplyDeadline&) = delete;

    private:
        CFSocket& m_socket;
        std::chrono::steady_clock::time_point m_previous;
    };

    CFSocket() = default;
    virtual ~CFSocket();
    CFSocket(const CFSocket&) = delete;
    CFSocket& operator=(const CFSocket&) = delete;

    // host: a dotted IPv4 address or a host name. The name look-up and the TCP connect together
    // take at most kConnectTimeoutMs. Never touches the last error.
    bool connect(const std::string& host, int port);
    void close();
    // Shuts both directions down but keeps the handle, so that a thread blocked in a receive on
    // this socket wakes at once; the owner closes after that thread has let go. Unlike every
    // other call it may come from another thread than the one using the socket.
    void shutdown();

    bool sendBuffer(const void* data, std::size_t length);
    // 32-bit little-endian byte count, then the UTF-16LE code units without a terminator.
    bool sendString(std::wstring_view text);
    // The text's bytes in a zero-filled field of 128 bytes; a longer text is cut.
    bool sendField128(std::string_view text);

    // Exactly length bytes, each wait at most the receive time-out and the whole within the
    // reply's budget (or the deadline in force); anything short breaks the connection.
    bool receiveBuffer(void* buffer, std::size_t length);
    // Wire form: 32-bit little-endian length, the data, then 4 trailer bytes, each the
    // complement of a one-byte sum (starting at 255) of the data bytes in its lane (offset mod 4).
    // The data goes to a private temporary file beside path that replaces path only when the
    // trailer matches; any file already at path is removed, and a failure leaves nothing behind.
    bool receiveFile(const std::wstring& path);

    // A bound over a whole exchange of many replies: every receive also ends by it (the epoch:
    // none). Kept across close and connect; the owner clears it.
    void setExchangeDeadline(std::chrono::steady_clock::time_point until) { m_exchangeDeadline = until; }
    std::chrono::steady_clock::time_point exchangeDeadline() const { return m_exchangeDeadline; }

    // Longest file receiveFile accepts; a longer announcement fails before anything is written.
    void setMaxFileBytes(uint64_t bytes) { m_maxFileBytes = bytes; }
    uint64_t maxFileBytes() const { return m_maxFileBytes; }

    bool hasHandle() const { return m_handle >= 0; }
    bool isConnected() const { return m_connected; }
    const std::wstring& lastError() const { return m_lastError; }

protected:
    // Receives what is there, up to length bytes; 0 when the peer closed, -1 on failure or
    // time-out. Leaves connected and the last error alone.
    long receiveSome(void* buffer, std::size_t length);
    // The stream can no longer be trusted: every later send and receive fails. The handle stays
    // for the owner to close, since another thread may be about to shut it down.
    void markBroken(const std::wstring& why);

private:
    bool sendAll(const void* data, std::size_t length);

    int m_handle = -1;
    std::chrono::steady_clock::time_point m_replyDeadline {}; // epoch: none in force
    std::chrono::steady_clock::time_point m_exchangeDeadline {}; // epoch: none in force
    bool m_connected = false;
    std::wstring m_lastError;
    uint64_t m_maxFileBytes = kDefaultMaxFileBytes;
};

// IPv4 address in network byte order, or 0xFFFFFFFF (INADDR_NONE) when host is neither a dotted
// address nor a name that resolves. A host that starts with a digit but is no address (a name
// such as "3com-cam") is still looked up by name.
uint32_t resolveHostAddress(const std::string& host);

// The name look-up CFSocket::connect uses (resolveHostAddress unless replaced; null puts it
// back). connect bounds it with the rest of its time-out, so a resolver that hangs cannot hold
// the caller; tests put a slow one in.
void setHostResolver(std::function<uint32_t(const std::string& host)> resolver);
