/*
 * Answers HTTP requests from inside the test's own process, on the event loop of the thread that
 * made it, so a test has to keep events running while it waits for a reply. Each accepted socket
 * leads to answer(), which picks the response by path; a path it does not know gets a 404. url()
 * builds the matching addresses.
 */
#pragma once

// A tiny HTTP server on 127.0.0.1 for profile pictures: "/red.png" answers a
// small picture after the delay asked for ("?delay=ms"), "/endless" streams bytes
// without end, "/big" announces a body larger than a picture may be.
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

class ImageServer : public QObject
{
public:
    ImageServer()
    {
        // No port is given, so the system picks a free one, which url() reads back from the
        // server.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }

    QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }
    int requests = 0;

    static QByteArray png(const QColor& color)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(color);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return buffer.data();
    }

private:
    void answer(QTcpSocket* socket)
    {
        const QByteArray request = socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        ++requests;
        // "GET /red.png?delay=200 HTTP/1.1" split at spaces has the target at index 1; value()
        // gives an empty array when there is no second word.
        const QUrl target(QString::fromLatin1(request.split(' ').value(1)));
        const QString path = target.path();
        // The delayed answer runs after this call has returned; the pointer turns null if the
        // socket is deleted meanwhile.
        QPointer<QTcpSocket> s(socket);
        if (path == "/red.png") {
            // A missing delay converts to 0, so the picture is still sent from the event loop and
            // not from within this call.
            const int delay = QUrlQuery(target).queryItemValue("delay").toInt();
            QTimer::singleShot(delay, this, [s] {
                if (!s)
                    return;
                const QByteArray body = png(Qt::red);
                s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        } else if (path == "/big") {
            // Only 1000 of the announced 3000000 bytes follow and the connection stays open, so a
            // client has to judge by the header.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 3000000\r\n\r\n");
            socket->write(QByteArray(1000, 'x'));
        } else if (path == "/endless") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n");
            // The socket owns the timer, so the stream ends when the socket is deleted.
            auto* pump = new QTimer(socket);
            connect(pump, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(256 * 1024, 'x')); });
            pump->start(1);
        } else {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
};
