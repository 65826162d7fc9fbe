#pragma once
// Stands in for finding the running program by its window title: the first start listens on a
// local socket of the user's own, named after the program's title and the user folder; a later
// start connects, hands over its record (or nothing) and ends, and the first is told so on its
// UI thread. Only the same user reaches the socket (its folder and mode, and the peer's
// credentials are checked). A socket left behind by a crash is taken over, and two starts at
// once settle under a lock file, so exactly one of them goes on.
#include <QByteArray>
#include <QString>

#include <cstdint>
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
    static constexpr int kHandOverTimeoutMs = 3000;

    struct Request {
        std::uint32_t kind = 0;
        QByteArray record;
    };
    // Called on the thread that made the object, once per later start; no request when that
    // start handed over nothing.
    using Handler = std::function<void(const std::optional<Request>& request)>;

    enum class Result { First, HandedOver };

    SingleInstance(const std::wstring& title, const std::wstring& userFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // First: this process is the one that runs (it listens from now on; when even that fails
    // it runs alone without listening). HandedOver: another instance took the request.
    Result claim(const std::optional<Request>& request);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    bool isListening() const;

    QString socketPath() const { return m_socketPath; }
    // $XDG_RUNTIME_DIR, else a private folder of this user under the temporary folder.
    static QString runtimeFolder();

private:
    bool handOver(const std::optional<Request>& request);
    void acceptPending();
    void readFrom(QLocalSocket* socket, const std::shared_ptr<QByteArray>& buffer);

    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
    Handler m_handler;
};

// The record of a request on the socket: "ZYN1", flags (bit 0: a request follows), kind,
// length, then the record; integers little-endian. Parsed with its bounds.
QByteArray encodeInstanceMessage(const std::optional<SingleInstance::Request>& request);
// 1: a whole message was read (request set when it carried one); 0: more bytes are needed;
// -1: not a message of ours or too long.
int decodeInstanceMessage(const QByteArray& bytes, std::optional<SingleInstance::Request>& request);

} // namespace platform
