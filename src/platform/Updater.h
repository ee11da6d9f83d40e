#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace platform {

// The software updater: reads the update feed (an installation setting) in the
// background and, when the feed offers a newer version than this one, tells the
// user with a small dialog that links to the download.
class Updater : public QObject
{
    Q_OBJECT

public:
    // The feed's URL and the running version; the presenter shows an offer (tests replace it).
    using OfferPresenter = std::function<void(const QString& version, const QUrl& link)>;

    Updater(QUrl feed, QString currentVersion, QObject* parent = nullptr);

    // Starts the checks; the error's description when the updater cannot start
    // (no feed, or a feed that is neither https nor on this machine).
    std::optional<QString> start();
    bool isStarted() const { return m_started; }

    void setOfferPresenter(OfferPresenter presenter) { m_present = std::move(presenter); }

    // Compares dotted version texts ("1.10.0" > "1.9.2").
    static int compareVersions(const QString& a, const QString& b);

signals:
    // A check ended: the newest version the feed offers, if it could be read.
    void checked(std::optional<QString> newestVersion);

private:
    void check();

    QUrl m_feed;
    QString m_currentVersion;
    QNetworkAccessManager* m_network;
    OfferPresenter m_present;
    bool m_started = false;
};

} // namespace platform
