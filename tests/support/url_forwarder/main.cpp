// A second start of the program, as the browser makes it for the OAuth
// redirect: hands its URLs to the running instance through UrlEventRouter.
//   quillmere_url_forwarder SOCKET URL...     exit 0 forwarded, 3 became the
//                                             running instance, 4 failed, 5 the
//                                             running instance was busy
//   quillmere_url_forwarder --raw SOCKET TEXT  writes TEXT as it stands, with no
//                                             checks (a hostile or sloppy peer)
#include "platform/UrlEventRouter.h"

#include <QCoreApplication>
#include <QLocalSocket>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == "--raw" && arguments.size() == 3) {
        QLocalSocket socket;
        socket.connectToServer(arguments[1]);
        if (!socket.waitForConnected(2000))
            return 4;
        socket.write(arguments[2].toUtf8());
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
        }
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(2000);
        return 0;
    }
    if (arguments.isEmpty())
        return 2;
    platform::UrlEventRouter router(arguments.takeFirst());
    switch (router.start(arguments)) {
    case platform::UrlEventRouter::Role::Forwarded:
        return 0;
    case platform::UrlEventRouter::Role::Primary:
        return 3;
    case platform::UrlEventRouter::Role::Busy:
        return 5;
    case platform::UrlEventRouter::Role::Failed:
        break;
    }
    return 4;
}
