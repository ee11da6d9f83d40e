#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {

// Keeps one running instance per user and brings it the URLs that the desktop
// hands to a later start of the program (the OAuth redirect arrives that way:
// the browser starts the program with the URL as its argument). The first
// process listens on a local socket only its own user can reach; a later one
// sends its URLs there and exits.
class UrlEventRouter : public QObject
{
    Q_OBJECT

public:
    // Longest URL text passed on; anything longer is dropped.
    static constexpr qsizetype maximumLength = 8 * 1024;

    enum class Role {
        Primary,   // this process is the running instance; URLs arrive through urlReceived
        Forwarded, // another instance runs and has been handed the URLs: exit
        Busy,      // another instance runs but did not take the URLs in time: exit
        Failed,    // neither listening nor forwarding worked
    };

    // A path in the user's private runtime directory.
    static QString defaultSocketName();

    explicit UrlEventRouter(QString socketName = defaultSocketName(), QObject* parent = nullptr);

    // Hands the URLs to the running instance, or becomes it; in the latter case
    // the process's own URLs are emitted from the event loop after this returns.
    Role start(const QStringList& urls);

    const QString& socketName() const { return m_socketName; }

signals:
    void urlReceived(const QString& url);

private:
    enum class Forward {
        Done,     // handed over
        NoServer, // nothing under the name
        Stale,    // the name is left over: connections are refused
        Busy,     // an instance runs but did not accept in time
        Refused,  // the socket belongs to another user
    };
    Forward forward(const QStringList& urls);
    Forward probe() const;
    // Listens under the name; a stale name is removed first.
    bool listen(bool stale);
    void acceptConnections();

    QString m_socketName;
    QLocalServer m_server;
};

} // namespace platform
