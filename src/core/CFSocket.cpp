/*
 * Carries exact-length exchanges over one TCP connection. connect resolves the host on a separate
 * thread and spends what is left of the same time-out on the handshake. The connected flag is the
 * gate: the buffer, text and field calls refuse to start without it, and a short transfer clears
 * it but keeps the handle, because the byte stream is then out of step. A later connect closes the
 * old handle first. receiveFile is built on receiveBuffer, and a deadline stored in the socket
 * bounds its many reads as one.
 */
#include "core/CFSocket.h"

#include "core/CFEncoding.h"
#include "core/CFStringUtil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{

bool setBlocking(int fd, bool blocking)
{
    // Reads the flags first so that only O_NONBLOCK changes and the other flags survive.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Waits for a non-blocking connect to finish; on Linux a refusal also shows as writable, so the
// outcome is read from SO_ERROR.
bool waitForConnect(int fd, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd entry { fd, POLLOUT, 0 };
    for (;;) {
        // Recomputed on each pass, so signals that interrupt poll cannot stretch the wait. Once
        // the time is up, poll gets 0 and checks one last time without waiting.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int ready = ::poll(&entry, 1, left > 0 ? int(left) : 0);
        if (ready > 0)
            break;
        if (ready == 0 || errno != EINTR)
            return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

uint32_t resolveHostAddress(const std::string& host)
{
    in_addr address {};
    // A leading digit only suggests an address; when inet_aton rejects the text, the name look-up
    // below still runs.
    if (!host.empty() && host[0] >= '0' && host[0] <= '9' && ::inet_aton(host.c_str(), &address))
        return address.s_addr;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        // The AF_INET hint makes this cast valid, as only IPv4 entries come back. The first one is
        // used.
        uint32_t result = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(found);
        return result;
    }
    return INADDR_NONE;
}

namespace
{

std::mutex& resolverLock()
{
    static std::mutex lock;
    return lock;
}

std::function<uint32_t(const std::string&)>& resolverSlot()
{
    static std::function<uint32_t(const std::string&)> resolver;
    return resolver;
}

// The look-up runs on a thread of its own that may outlive the wait: getaddrinfo has no time-out,
// and a resolver that hangs must not hold the window that asked.
uint32_t resolveWithin(const std::string& host, std::chrono::milliseconds budget)
{
    // A numeric address needs no look-up, so it is answered here without starting a thread.
    in_addr address {};
    if (!host.empty() && host[0] >= '0' && host[0] <= '9' && ::inet_aton(host.c_str(), &address))
        return address.s_addr;
    std::function<uint32_t(const std::string&)> resolver;
    {
        std::lock_guard lock(resolverLock());
        // Copied under the lock, so setHostResolver can replace the slot while an earlier look-up
        // still runs with its own copy.
        resolver = resolverSlot() ? resolverSlot() : resolveHostAddress;
    }
    struct Lookup {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        uint32_t address = INADDR_NONE;
    };
    // Shared by the waiter and the detached thread: whichever finishes last frees it. The thread
    // captures everything by value because this call may have returned before the resolver does.
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, resolver] {
            const uint32_t found = resolver(host);
            std::lock_guard lock(lookup->lock);
            lookup->address = found;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return INADDR_NONE;
    }
    std::unique_lock lock(lookup->lock);
    // The predicate covers a look-up that finished before the wait began as well as spurious
    // wake-ups. After a time-out the thread still stores its result, which nobody reads.
    if (!lookup->done.wait_for(lock, budget, [&] { return lookup->finished; }))
        return INADDR_NONE;
    return lookup->address;
}

} // namespace

void setHostResolver(std::function<uint32_t(const std::string& host)> resolver)
{
    std::lock_guard lock(resolverLock());
    resolverSlot() = std::move(resolver);
}

CFSocket::~CFSocket()
{
    close();
}

bool CFSocket::connect(const std::string& host, int port)
{
    // A port past 16 bits must fail, not wrap round to another service.
    if (host.empty() || port < 1 || port > 65535)
        return false;
    // Comes after the argument check, so a call with a bad host or port leaves an existing
    // connection as it was.
    close();

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    const uint32_t address = resolveWithin(host, std::chrono::milliseconds(kConnectTimeoutMs));
    if (address == INADDR_NONE)
        return false;
    // The look-up and the handshake share one budget: a look-up of 1500 ms leaves about 500 ms of
    // the 2000 for the connect.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return false;
    m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_handle < 0) {
        m_handle = -1;
        return false;
    }

    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(port));
    peer.sin_addr.s_addr = address;
    bool connected = false;
    // Non-blocking only for the handshake, since a blocking connect could wait far longer than the
    // time left. Blocking mode is restored below because sendAll and receiveSome rely on it.
    if (setBlocking(m_handle, false)) {
        if (::connect(m_handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
            connected = true;
        else if (errno == EINPROGRESS)
            connected = waitForConnect(m_handle, int(left));
    }
    if (!connected || !setBlocking(m_handle, true)) {
        close();
        return false;
    }

    // 2000 ms becomes 2 s and 0 µs. This limit serves receiveSome; receiveBuffer reads without
    // blocking and waits in poll instead.
    timeval timeout { kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000 };
    if (::setsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        m_connected = false;
        return false;
    }
    m_connected = true;
    return true;
}

void CFSocket::close()
{
    if (m_handle >= 0) {
        ::shutdown(m_handle, SHUT_RDWR);
        ::close(m_handle);
        m_handle = -1;
    }
    m_connected = false;
}

void CFSocket::markBroken(const std::wstring& why)
{
    m_lastError = why;
    m_connected = false;
}

void CFSocket::shutdown()
{
    // Leaves the handle number and the connected flag alone; the thread using the socket finds out
    // when its receive reports the end of the stream.
    if (m_handle >= 0)
        ::shutdown(m_handle, SHUT_RDWR);
}

bool CFSocket::sendAll(const void* data, std::size_t length)
{
    const auto* p = static_cast<const char*>(data);
    // send may accept only part of the data, so the loop moves on by what was taken. A result of 0
    // counts as failure, which also keeps the loop from spinning.
    while (length > 0) {
        // MSG_NOSIGNAL: a peer that has gone must fail the send, not kill the process.
        ssize_t sent = ::send(m_handle, p, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            m_lastError = L"sendBuffer : send byte not enough";
            m_connected = false;
            return false;
        }
        p += sent;
        length -= std::size_t(sent);
    }
    return true;
}

bool CFSocket::sendBuffer(const void* data, std::size_t length)
{
    if (!m_connected) {
        m_lastError = L"sendBuffer : socket already disconnected";
        return false;
    }
    return sendAll(data, length);
}

bool CFSocket::sendString(std::wstring_view text)
{
    const std::string units = wideToUtf16Le(text);
    // Checked before the prefix goes out, as sendAll itself does not look at the flag.
    if (!m_connected) {
        m_lastError = L"sendBuffer : socket already disconnected";
        return false;
    }
    // Counts bytes, not characters: "AB" is sent as 4, 0, 0, 0 and then four bytes of text.
    const uint32_t count = uint32_t(units.size());
    const uint8_t prefix[4]
        = { uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24) };
    return sendAll(prefix, sizeof prefix) && sendBuffer(units.data(), units.size());
}

bool CFSocket::sendField128(std::string_view text)
{
    // The receiver gets 128 bytes whatever the text's length. A text of 128 bytes or more fills
    // the field and leaves no terminating zero.
    char field[kFieldBytes] = {};
    std::memcpy(field, text.data(), std::min(text.size(), kFieldBytes));
    return sendBuffer(field, sizeof field);
}

long CFSocket::receiveSome(void* buffer, std::size_t length)
{
    for (;;) {
        // Waits at most the receive time-out set in connect; when that expires recv fails with
        // EAGAIN, which is returned as -1. A retry after a signal starts the time-out afresh.
        ssize_t got = ::recv(m_handle, buffer, length, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 ? -1 : long(got);
    }
}

std::chrono::milliseconds CFSocket::replyBudget(uint64_t bytes)
{
    // The cap keeps the multiplication by 1000 within 64 bits. At 524288 bytes per second, 64 MiB
    // gets 128000 ms, while anything up to 1 MiB gets the minimum of 2000 ms.
    const uint64_t atFloor = std::min<uint64_t>(bytes, 1ull << 40) * 1000 / kFloorBytesPerSecond;
    return std::chrono::milliseconds(std::max<uint64_t>(atFloor, kReceiveTimeoutMs));
}

CFSocket::ReplyDeadline::ReplyDeadline(CFSocket& socket, uint64_t bytes)
    : m_socket(socket)
    , m_previous(socket.m_replyDeadline)
{
    const auto deadline = std::chrono::steady_clock::now() + replyBudget(bytes);
    // A nested deadline can only tighten the one in force, never extend it. The destructor puts
    // the previous value back, so nested objects must end in reverse order of creation.
    if (m_previous == std::chrono::steady_clock::time_point {} || deadline < m_previous)
        m_socket.m_replyDeadline = deadline;
}

CFSocket::ReplyDeadline::~ReplyDeadline()
{
    m_socket.m_replyDeadline = m_previous;
}

bool CFSocket::receiveBuffer(void* buffer, std::size_t length)
{
    if (!m_connected) {
        m_lastError = L"Socket disconnected";
        return false;
    }
    using Clock = std::chrono::steady_clock;
    // A deadline in force replaces the budget for this length, so many small reads do not each get
    // fresh time. The exchange deadline can then only shorten the result.
    Clock::time_point deadline
        = m_replyDeadline != Clock::time_point {} ? m_replyDeadline : Clock::now() + replyBudget(length);
    if (m_exchangeDeadline != Clock::time_point {})
        deadline = std::min(deadline, m_exchangeDeadline);
    auto* p = static_cast<char*>(buffer);
    std::size_t total = 0;
    while (total < length) {
        // Bytes already here are taken at once; only an empty socket waits, and only till the deadline.
        const ssize_t got = ::recv(m_handle, p + total, length - total, MSG_DONTWAIT);
        if (got > 0) {
            total += std::size_t(got);
            continue;
        }
        // 0 means the peer closed. errno is looked at only for a negative result, where EAGAIN or
        // EWOULDBLOCK just means that nothing has arrived yet.
        if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            break;
        if (errno == EINTR)
            continue;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd entry { m_handle, POLLIN, 0 };
        // Two limits apply at once: the total time left, and 2000 ms of silence. A peer that stops
        // sending is given up on even when a large reply has minutes left.
        const int ready = ::poll(&entry, 1, int(std::min<long long>(left, kReceiveTimeoutMs)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
    }
    if (total == length)
        return true;
    m_lastError = formatString(L"nTotalByteReceived == nLen : %d != %d", int(total), int(length));
    m_connected = false;
    return false;
}

bool CFSocket::receiveFile(const std::wstring& path)
{
    const std::wstring lengthError = formatString(L"File Receive Error(0) : %s", path.c_str());
    uint8_t lengthBytes[4];
    if (!receiveBuffer(lengthBytes, sizeof lengthBytes)) {
        m_lastError = lengthError;
        return false;
    }
    const uint64_t length = uint64_t(lengthBytes[0]) | (uint64_t(lengthBytes[1]) << 8)
        | (uint64_t(lengthBytes[2]) << 16) | (uint64_t(lengthBytes[3]) << 24);
    // Checked before the old file is removed, so an oversized announcement leaves the file at path
    // in place.
    if (length > m_maxFileBytes) {
        // The rest of the stream cannot be trusted to line up any more.
        m_lastError = lengthError;
        m_connected = false;
        return false;
    }

    const std::string target = wideToUtf8(path);
    ::unlink(target.c_str());
    const std::size_t slash = target.rfind('/');
    // Placed in the target's own directory because rename cannot move a file across file systems.
    // mkostemp replaces the X characters in this string with the name it chose.
    std::string temp
        = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".receive.XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    std::unique_ptr<std::FILE, FileCloser> file(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
    if (!file) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        m_lastError = lengthError;
        return false;
    }
    // Closes the file before removing it, and replaces the error text receiveBuffer left with one
    // that names the path.
    auto fail = [&](const wchar_t* format) {
        file.reset();
        ::unlink(temp.c_str());
        m_lastError = formatString(format, path.c_str());
        return false;
    };

    // The data and its trailer as one reply: a trickling peer cannot stretch the download.
    const ReplyDeadline whole(*this, length + sizeof lengthBytes);
    // One running sum per lane, wrapping at 256. For data 1, 2, 3, 4, 5, lane 0 is 255 + 1 + 5 =
    // 261, kept as 5, so its trailer byte must be 250. An empty file leaves all lanes at 255 and
    // needs four zero bytes.
    uint8_t sums[4] = { 255, 255, 255, 255 };
    auto piece = std::make_unique<uint8_t[]>(kFilePieceBytes);
    for (uint64_t received = 0; received < length;) {
        const std::size_t size = std::size_t(std::min<uint64_t>(length - received, kFilePieceBytes));
        if (!receiveBuffer(piece.get(), size))
            return fail(L"File Receive Error(1) : %s");
        if (std::fwrite(piece.get(), 1, size, file.get()) != size)
            return fail(L"File Receive Error(1) : %s");
        // The lane follows the offset in the whole file, not in the piece, so the sums do not
        // depend on how the data is split.
        for (std::size_t i = 0; i < size; ++i)
            sums[(received + i) % 4] += piece[i];
        received += size;
    }
    if (std::fflush(file.get()) != 0)
        return fail(L"File Receive Error(1) : %s");

    uint8_t trailer[4];
    bool matches = receiveBuffer(trailer, sizeof trailer);
    // The cast matters: ~ widens the byte to int and gives a negative number, which would never
    // equal a trailer byte.
    for (int i = 0; matches && i < 4; ++i)
        matches = trailer[i] == uint8_t(~sums[i]);
    if (!matches)
        return fail(L"File Receive Error(2) : %s");

    // release() hands the file over so that it is not closed twice, and the result is checked
    // because closing can still report a write error.
    if (std::fclose(file.release()) != 0) {
        ::unlink(temp.c_str());
        m_lastError = formatString(L"File Receive Error(1) : %s", path.c_str());
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        m_lastError = lengthError;
        return false;
    }
    return true;
}
