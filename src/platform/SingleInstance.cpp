/*
 * Lets the first start own a local socket and later starts pass it a request. claim() first tries
 * handOver(), and only when nobody listens does it clear the socket file and listen itself. On the
 * listening side acceptPending() checks the peer's user, and readFrom() gathers bytes until the
 * message is whole, answers with one byte, and runs the handler or queues the request for
 * runPending(). No lock guards the queue and the handler, so these calls belong on the thread that
 * runs the server's events.
 */
#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

constexpr char kMagic[4] = { 'Z', 'Y', 'N', '1' };
constexpr int kHeaderBytes = 16;
constexpr char kAcknowledge = 'K';
constexpr int kLockWaitMs = 5000;
// Between two attempts to reach an instance that dropped or refused to take a request.
constexpr int kRetryPauseMs = 100;

// SO_PEERCRED gives the user id the kernel recorded for the connection, not one sent by the peer.
// A closed socket has descriptor -1 and counts as another user.
bool peerIsThisUser(QLocalSocket* socket)
{
    struct ucred credentials {
    };
    socklen_t size = sizeof(credentials);
    const auto fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == ::getuid();
}

void putUint32(QByteArray& bytes, std::uint32_t value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

// At least 1 ms, so an expired deadline still gets a short look at the socket.
int remainingMs(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(deadline.remainingTime(), 1));
}

} // namespace

// A request of kind 2 with a 5-byte record gives 21 bytes: the magic, then 1, 2 and 5 in four
// bytes each, then the record.
QByteArray encodeInstanceMessage(const std::optional<SingleInstance::Request>& optionalRequest)
{
    const bool fits = optionalRequest && optionalRequest->record.size() <= SingleInstance::kMaxRecordBytes;
    const auto& request = fits ? optionalRequest : std::nullopt;
    QByteArray bytes(kMagic, 4);
    putUint32(bytes, request ? 1u : 0u);
    putUint32(bytes, request ? request->kind : 0u);
    putUint32(bytes, request ? static_cast<std::uint32_t>(request->record.size()) : 0u);
    if (request)
        bytes.append(request->record);
    return bytes;
}

int decodeInstanceMessage(const QByteArray& bytes, std::optional<SingleInstance::Request>& request)
{
    // A wrong start is refused once four bytes are in, without waiting for the rest of the header.
    if (bytes.size() >= 4 && !bytes.startsWith(QByteArray(kMagic, 4)))
        return -1;
    if (bytes.size() < kHeaderBytes)
        return 0;
    const auto* header = reinterpret_cast<const uchar*>(bytes.constData());
    const std::uint32_t flags = qFromLittleEndian<std::uint32_t>(header + 4);
    const std::uint32_t kind = qFromLittleEndian<std::uint32_t>(header + 8);
    const std::uint32_t length = qFromLittleEndian<std::uint32_t>(header + 12);
    // The length is bounded before it is used in the sums below, so a huge value cannot keep the
    // reader waiting for more bytes.
    if (flags > 1 || length > static_cast<std::uint32_t>(SingleInstance::kMaxRecordBytes)
        || (flags == 0 && (length || kind)))
        return -1;
    if (bytes.size() < kHeaderBytes + static_cast<qsizetype>(length))
        return 0;
    // Bytes after the record are an error: with a length of 5, 20 bytes return 0, 21 return 1 and
    // 22 return -1.
    if (bytes.size() > kHeaderBytes + static_cast<qsizetype>(length))
        return -1;
    request.reset();
    if (flags)
        request = SingleInstance::Request { kind, bytes.mid(kHeaderBytes, length) };
    return 1;
}

QString SingleInstance::runtimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QString::fromLocal8Bit(runtime);
    // Without a runtime folder: one of our own, readable by nobody else.
    const QString folder = QDir::tempPath() + QStringLiteral("/zynClient-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    struct stat info {
    };
    // mkdir fails when the folder is already there, so its result is not used and this check
    // decides. lstat does not follow a link; the folder must be a real directory of this user
    // without group or other bits: 0700 passes, 0750 does not.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
        return QString();
    return folder;
}

SingleInstance::SingleInstance(const std::wstring& title, const std::wstring& userFolder)
{
    // Hashing gives a short name of fixed length without path characters. Starts with a different
    // title or user folder get different sockets and do not find each other.
    const QByteArray identity = QString::fromStdWString(title + L"\n" + userFolder).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex().left(16);
    const QString folder = runtimeFolder();
    if (!folder.isEmpty())
        m_socketPath
            = folder + QStringLiteral("/zynClient-") + QString::fromLatin1(digest) + QStringLiteral(".sock");
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

SingleInstance::HandOver SingleInstance::handOver(const std::optional<Request>& request) const
{
    const QByteArray message = encodeInstanceMessage(request);
    // One deadline covers all attempts, so a retry gets only what is left of it; with 100 ms or
    // less left no further attempt is made.
    const QDeadlineTimer deadline(m_busyWaitMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (!socket.waitForConnected(remainingMs(deadline))) {
            // Only a socket nobody listens on is a leftover; an instance whose queue is full or
            // whose thread is held does not accept at once, and is waited for.
            const auto error = socket.error();
            if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
                return HandOver::NobodyListens;
        } else {
            socket.write(message);
            socket.waitForBytesWritten(remainingMs(deadline));
            // The running instance answers once it took the request, when its thread is free.
            while (socket.state() == QLocalSocket::ConnectedState && socket.bytesAvailable() < 1
                && socket.waitForReadyRead(remainingMs(deadline))) { }
            char answer = 0;
            if (socket.read(&answer, 1) == 1 && answer == kAcknowledge)
                return HandOver::Taken;
        }
        // Dropped without an answer (an instance on its way out) or not reached yet: try again
        // while the wait lasts; an instance that ended leaves nobody listening.
        if (deadline.remainingTime() <= kRetryPauseMs)
            return HandOver::Unanswered;
        QThread::msleep(kRetryPauseMs);
    }
}

SingleInstance::Result SingleInstance::claim(const std::optional<Request>& request)
{
    // Without a usable folder there is no socket to reach or to listen on, so this start runs
    // alone.
    if (m_socketPath.isEmpty())
        return Result::First;
    // Held across both the hand-over and the listen, so that a second start does not find nobody
    // listening in between and remove the new socket. The early returns release it through the
    // destructor.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(kLockWaitMs);
    switch (handOver(request)) {
    case HandOver::Taken:
        return Result::HandedOver;
    case HandOver::Unanswered:
        return Result::Unanswered;
    case HandOver::NobodyListens:
        break;
    }
    // Only after the hand-over found nobody: this deletes the socket file, and a leftover file
    // would make listen() fail.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        m_server.reset();
        return Result::First;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, [this] { acceptPending(); });
    if (locked)
        lock.unlock();
    return Result::First;
}

void SingleInstance::setHandler(Handler handler)
{
    m_handler = std::move(handler);
    if (!m_handler || m_pending.empty() || m_runPendingPosted || !m_server)
        return;
    // From the event loop: the caller sets the handler before its window runs.
    m_runPendingPosted = true;
    // The server is the timer's context, so destroying it cancels the call before it can use a
    // dead object. The flag keeps a second setHandler() from posting another run.
    QTimer::singleShot(0, m_server.get(), [this] {
        m_runPendingPosted = false;
        runPending();
    });
}

void SingleInstance::runPending()
{
    while (m_handler && !m_pending.empty()) {
        // Taken off the queue before the handler runs, so a handler that spins an event loop
        // cannot cause the same request to run twice. The loop tests the handler again each time
        // because the call may have cleared it.
        const std::optional<Request> request = std::move(m_pending.front());
        m_pending.pop_front();
        m_handler(request);
    }
}

void SingleInstance::acceptPending()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            socket->abort();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(
            socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] { readFrom(socket, buffer); });
        // Bytes that arrived before readyRead was connected may give no further signal, so they
        // are read at once.
        readFrom(socket, buffer);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket, const std::shared_ptr<QByteArray>& buffer)
{
    if (buffer->size() > kHeaderBytes + kMaxRecordBytes)
        return;
    // Reads at most one byte beyond the largest message of 65552 bytes: enough for the decoder to
    // see that it is too long, while the buffer stays bounded.
    buffer->append(socket->read(kHeaderBytes + kMaxRecordBytes + 1 - buffer->size()));
    std::optional<Request> request;
    const int state = decodeInstanceMessage(*buffer, request);
    if (state == 0)
        return;
    if (state < 0) {
        socket->abort();
        return;
    }
    buffer->clear();
    // Taken only when it will run: now, or once the handler is set.
    const bool runNow = m_handler && m_pending.empty();
    // A request that finds others waiting joins the end of the queue, so it cannot overtake them.
    // When the queue is full the connection drops without an answer, which handOver() takes as a
    // reason to try again.
    if (!runNow && m_pending.size() >= kMaxPendingRequests) {
        socket->abort();
        return;
    }
    // Sent before the handler runs and flushed at once, so the later start does not wait while a
    // long handler holds up the event loop.
    socket->write(&kAcknowledge, 1);
    socket->flush();
    if (runNow)
        m_handler(request);
    else
        m_pending.push_back(std::move(request));
}

} // namespace platform
