/*
 * Fetches the feed once soon after a successful start and then daily, picks the highest version
 * among its items and offers it if it beats the running one. Every finished request emits checked,
 * with no value when the download or the parsing failed or no item had a version. The presenter is
 * called last and can be replaced.
 */
#include "platform/Updater.h"

#include "platform/Alert.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QXmlStreamReader>

namespace platform {

namespace {
// 86,400,000 ms, which fits in an int.
constexpr int kCheckEveryMs = 24 * 3600 * 1000;
}

Updater::Updater(QUrl feed, QString currentVersion, QObject* parent)
    : QObject(parent), m_feed(std::move(feed)), m_currentVersion(std::move(currentVersion)),
      m_network(new QNetworkAccessManager(this))
{
    m_present = [](const QString& version, const QUrl& link) {
        Alert alert;
        alert.messageText = "A new version of Quillmere is available";
        alert.informativeText = "Quillmere " + version + " is ready to download.";
        alert.style = Alert::Style::Informational;
        alert.buttons = {"Download", "Later"};
        // Only answer 0 with a valid link opens the download; any other answer just closes the
        // offer until a later check.
        const int answer = alert.runModal();
        if (answer == 0 && link.isValid())
            QDesktopServices::openUrl(link);
    };
}

std::optional<QString> Updater::start()
{
    if (!m_feed.isValid() || m_feed.isEmpty())
        return QString("no update feed is set");
    // Plain http is accepted for these two host names only; any other host needs https.
    const bool local = m_feed.host() == "127.0.0.1" || m_feed.host() == "localhost";
    if (m_feed.scheme() != "https" && !(m_feed.scheme() == "http" && local))
        return QString("the update feed must be an https address: %1").arg(m_feed.toString());
    m_started = true;
    // Runs from the event loop after start() has returned, so the caller can still connect to
    // checked. The repeating timer first fires a day later.
    QTimer::singleShot(0, this, &Updater::check);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &Updater::check);
    timer->start(kCheckEveryMs);
    return std::nullopt;
}

int Updater::compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.split('.'), pb = b.split('.');
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        // Parts compare as numbers, so "1.10.0" beats "1.9.2" because 10 > 9. Missing parts and
        // parts that are not numbers count as 0, which makes "1.2" equal to "1.2.0".
        const int x = i < pa.size() ? pa[i].toInt() : 0;
        const int y = i < pb.size() ? pb[i].toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

void Updater::check()
{
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // The reply is still emitting its signal here, so its deletion is left to the event loop.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return emit checked(std::nullopt);
        // The newest item of the feed: its version element and its enclosure link.
        QXmlStreamReader xml(reply->readAll());
        std::optional<QString> newest;
        QUrl link;
        QString version;
        QUrl enclosure;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("item")) {
                // Forgets the previous item's values, and any version given before the first item,
                // so that a link never pairs with another item's version.
                version.clear();
                enclosure.clear();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("version")) {
                version = xml.readElementText().trimmed();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("enclosure")) {
                enclosure = QUrl(xml.attributes().value("url").toString());
            } else if (xml.isEndElement() && xml.name() == QLatin1String("item") && !version.isEmpty()) {
                // The order of items does not matter; of two equal versions the first keeps its
                // link.
                if (!newest || compareVersions(version, *newest) > 0) {
                    newest = version;
                    link = enclosure;
                }
            }
        }
        // A feed broken partway is dropped whole, even if some versions were already read.
        if (xml.hasError())
            return emit checked(std::nullopt);
        // Comes before the offer because the default presenter blocks in a modal dialog.
        emit checked(newest);
        if (newest && compareVersions(*newest, m_currentVersion) > 0 && m_present)
            m_present(*newest, link);
    });
}

} // namespace platform
