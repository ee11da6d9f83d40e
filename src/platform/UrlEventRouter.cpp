#include "platform/UrlEventRouter.h"

#include "platform/Console.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kConnectTimeoutMs = 1000;
// A running instance whose queue of connections is full (it is busy) is asked
// this often before the start gives up; it is never taken over.
constexpr int kBusyAttempts = 3;
constexpr int kWriteTimeoutMs = 2000;
// A peer that neither sends nor closes is cut off after this.
constexpr int kIdleConnectionMs = 5000;
// What one connection may hold unread: a URL line and a little more.
constexpr qint64 kReadBufferBytes = UrlEventRouter::maximumLength + 1024;

// The socket file is private to the user already; the peer's credentials are
// checked as well, on both ends, so a socket planted under that name by
// someone else never sees a URL (it may carry an authorization code).
bool peerIsSameUser(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

} // namespace

QString UrlEventRouter::defaultSocketName()
{
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty())
        directory = QDir::tempPath();
    return QDir(directory).filePath(QStringLiteral("quillmere-url-events-%1").arg(geteuid()));
}

UrlEventRouter::UrlEventRouter(QString socketName, QObject* parent)
    : QObject(parent)
    , m_socketName(std::move(socketName))
    , m_server(this)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &UrlEventRouter::acceptConnections);
}

UrlEventRouter::Role UrlEventRouter::start(const QStringList& urls)
{
    // Two attempts: another process may begin listening between our failed
    // connect and our listen.
    int busy = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool stale = false;
        switch (forward(urls)) {
        case Forward::Done:
            return Role::Forwarded;
        case Forward::Refused:
            return Role::Failed;
        case Forward::Busy:
            // A running instance that does not take the connection in time is
            // still running: a second instance on the same store is never made.
            if (++busy < kBusyAttempts) {
                --attempt;
                continue;
            }
            Console::print("Quillmere is already running but does not answer on " + m_socketName
                           + "; this start ends. Try again in a moment.");
            return Role::Busy;
        case Forward::Stale:
            stale = true;
            break;
        case Forward::NoServer:
            break;
        }
        if (listen(stale)) {
            for (const QString& url : urls) {
                if (url.toUtf8().size() <= maximumLength)
                    QMetaObject::invokeMethod(this, [this, url] { emit urlReceived(url); }, Qt::QueuedConnection);
            }
            return Role::Primary;
        }
    }
    Console::print("Unable to listen for URL events on " + m_socketName + ": " + m_server.errorString());
    return Role::Failed;
}

UrlEventRouter::Forward UrlEventRouter::forward(const QStringList& urls)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return probe();
    if (!peerIsSameUser(socket.socketDescriptor())) {
        Console::print("The URL event socket " + m_socketName + " belongs to another user; nothing was sent.");
        return Forward::Refused;
    }
    for (const QString& url : urls) {
        const QByteArray bytes = url.toUtf8();
        if (bytes.size() > maximumLength || bytes.contains('\n'))
            continue;
        socket.write(bytes + '\n');
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWriteTimeoutMs))
            break;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
    return Forward::Done;
}

// Asks the system directly what is under the name, since a failed connection
// of QLocalSocket does not tell a full queue from a dead listener.
UrlEventRouter::Forward UrlEventRouter::probe() const
{
    const QByteArray path = QFile::encodeName(m_socketName);
    sockaddr_un address{};
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return Forward::NoServer;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Forward::NoServer;
    const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    if (error == ECONNREFUSED)
        return Forward::Stale; // the name is there, nobody listens on it
    if (error == 0 || error == EAGAIN || error == EINPROGRESS)
        return Forward::Busy; // someone listens but did not take us in time
    return Forward::NoServer;
}

bool UrlEventRouter::listen(bool stale)
{
    if (m_server.listen(m_socketName))
        return true;
    if (stale && m_server.serverError() == QAbstractSocket::AddressInUseError) {
        // Connections to it were refused: it is left over from a process that died.
        QLocalServer::removeServer(m_socketName);
        return m_server.listen(m_socketName);
    }
    return false;
}

void UrlEventRouter::acceptConnections()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Lines of UTF-8 text, one URL each; the last may end without a newline.
        struct Reading
        {
            QByteArray buffer;
            bool overlong = false; // the line being read is already too long: drop it to its end
            bool cutOff = false;   // the peer idled too long: deliver nothing more
        };
        auto reading = std::make_shared<Reading>();
        // Everything of one connection lives with its socket and goes when it
        // closes: memory stays flat however many peers come and go.
        socket->setReadBufferSize(kReadBufferBytes);
        QPointer<UrlEventRouter> self(this);
        auto consume = [self, socket, reading](bool atEnd) {
            reading->buffer.append(socket->readAll());
            if (reading->cutOff) {
                reading->buffer.clear();
                return;
            }
            QByteArrayList lines;
            qsizetype newline;
            while ((newline = reading->buffer.indexOf('\n')) >= 0) {
                if (!reading->overlong)
                    lines << reading->buffer.left(newline);
                reading->overlong = false;
                reading->buffer.remove(0, newline + 1);
            }
            if (reading->buffer.size() > maximumLength) {
                reading->buffer.clear();
                reading->overlong = true;
            }
            if (atEnd && !reading->overlong)
                lines << reading->buffer;
            for (const QByteArray& line : lines) {
                if (self && !line.isEmpty() && line.size() <= maximumLength)
                    emit self->urlReceived(QString::fromUtf8(line));
            }
        };
        connect(socket, &QLocalSocket::readyRead, socket, [consume] { consume(false); });
        connect(socket, &QLocalSocket::disconnected, socket, [socket, consume] {
            consume(true);
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::errorOccurred, socket, [socket](QLocalSocket::LocalSocketError error) {
            if (error != QLocalSocket::PeerClosedError)
                socket->deleteLater();
        });
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket, reading] {
            reading->cutOff = true;
            socket->abort();
            socket->deleteLater();
        });
        idle->start(kIdleConnectionMs);
    }
}

} // namespace platform
