/*
 * Shows a round profile picture, first a bundled icon and then a downloaded photo. load starts the
 * request, the bytes gather in m_data under a size limit, and finish decodes them and emits
 * loadFinished. After a failure the picture shown before stays.
 */
#include "ui/tasks/UserPhotoView.h"

#include "ui/kit/RoundClip.h"
#include "ui/tasks/TaskPageImages.h"

#include <QHostAddress>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

UserPhotoView::UserPhotoView(QWidget* parent) : QWidget(parent)
{
    setObjectName("userPhotoView");
    setAccessibleName(tr("Profile photo"));
    setFixedSize(30, 30);
    m_pixmap = TaskPageImages::pixmap(QStringLiteral("icon_signin"), QSize(30, 30), this);
}

UserPhotoView::~UserPhotoView()
{
    if (m_reply) {
        // Disconnected before the abort, because abort emits finished, which would run finish on
        // an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

bool UserPhotoView::isAllowedPhotoUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // No name lookup takes place: a host name gives a null address, so plain http passes only for
    // "localhost" or a literal loopback address.
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

void UserPhotoView::load(const QUrl& url)
{
    // A refused URL emits no loadFinished.
    if (!isAllowedPhotoUrl(url))
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(downloadTimeoutMs);
    // A redirect is followed only to a place a photo may come from in the first place.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    m_data.clear();
    m_reply = m_network->get(request);
    // Under this policy Qt waits at each redirect for redirectAllowed; an abort instead ends in
    // finish with an error.
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (isAllowedPhotoUrl(target))
            emit m_reply->redirectAllowed();
        else
            m_reply->abort();
    });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        m_data += m_reply->readAll();
        if (m_data.size() > maximumPhotoBytes) {
            m_data.clear();
            m_reply->abort(); // finished follows with an error
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &UserPhotoView::finish);
}

void UserPhotoView::finish()
{
    QNetworkReply* reply = m_reply;
    // Cleared first, so the destructor does not touch a finished reply. The reply is deleted later
    // because its own signal is still running.
    m_reply = nullptr;
    reply->deleteLater();
    bool shown = false;
    if (reply->error() == QNetworkReply::NoError) {
        // Bytes may remain after the last readyRead, so the size is checked again; a photo of
        // exactly the maximum is accepted.
        m_data += reply->readAll();
        QImage image;
        if (m_data.size() <= maximumPhotoBytes && image.loadFromData(m_data)) {
            m_pixmap = QPixmap::fromImage(image);
            m_hasPhoto = shown = true;
            update();
        }
    }
    m_data.clear();
    emit loadFinished(shown);
}

void UserPhotoView::paintEvent(QPaintEvent*)
{
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    clipToCircle(painter, QRectF(rect()));
    // Scales a photo of any size to the widget's 30 x 30.
    painter.drawPixmap(rect(), m_pixmap);
}
