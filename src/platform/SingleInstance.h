#pragma once
// Stands in for finding the running program by its window title: the first start listens on a
// local socket of the user's own, named after the program's title and the user folder; a later
// start connects, hands over its record (or nothing) and ends, and the first is told so on its
// UI thread. Only the same user reaches the socket (its folder and mode, and the peer's
// credentials are checked). A socket nobody listens on (a crash's leftover) is taken over; a
// running instance that is busy is waited for and never taken over; two starts at once settle
// under a lock file, so exactly one of them goes on.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace platform
{

class SingleInstance
{
public:
    static constexpr int kMaxRecordBytes = 64 * 1024;
    // How long a later start waits for a running instance whose thread is held (a connect
    // sequence, a slow disk) before it ends without handing over.
    static constexpr int kBusyWaitMs = 30000;
    // Requests kept while no handler is set (the splash); more are refused unanswered.
    static constexpr std::size_t kMaxPendingRequests = 16;

    struct Request {
        std::uint32_t kind = 0;
        QByteArray record;
    };
    // Called on the thread that made the object, once per later start; no request when that
    // start handed over nothing.
    using Handler = std::function<void(const std::optional<Request>& request)>;

    // Unanswered: an instance runs but did not take the request within the wait.
    enum class Result { First, HandedOver, Unanswered };

    SingleInstance(const std::wstring& title, const std::wstring& userFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // First: this process is the one that runs (it listens from now on; when even that fails
    // it runs alone without listening). HandedOver: another instance took the request.
    Result claim(const std::optional<Request>& request);
    // Requests that came while no handler was set are kept and run, in their order, from the
    // event loop after the handler is set.
    void setHandler(Handler handler);
    bool isListening() const;
    void setBusyWaitMs(int ms) { m_busyWaitMs = ms; }

    QString socketPath() const { return m_socketPath; }
    // $XDG_RUNTIME_DIR, else a private folder of this user under the temporary folder.
    static QString runtimeFolder();

private:
    enum class HandOver { Taken, NobodyListens, Unanswered };
    HandOver handOver(const std::optional<Request>& request) const;
    void acceptPending();
    void readFrom(QLocalSocket* socket, const std::shared_ptr<QByteArray>& buffer);
    void runPending();

    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
    Handler m_handler;
    std::deque<std::optional<Request>> m_pending;
    bool m_runPendingPosted = false;
    int m_busyWaitMs = kBusyWaitMs;
};

// The record of a request on the socket: "ZYN1", flags (bit 0: a request follows), kind,
// length, then the record; integers little-endian; without a request kind and length are 0.
// Parsed with its bounds. The maker of a record keeps it within kMaxRecordBytes; a longer one
// is handed over as nothing (the running window still comes to the front).
QByteArray encodeInstanceMessage(const std::optional<SingleInstance::Request>& request);
// 1: a whole message was read (request set when it carried one); 0: more bytes are needed;
// -1: not a message of ours or too long.
int decodeInstanceMessage(const QByteArray& bytes, std::optional<SingleInstance::Request>& request);

} // namespace platform
