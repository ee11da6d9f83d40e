/*
 * Fetches a picture over the network and decodes it under limits on time, bytes and memory. load()
 * starts a request and returns a handle, while timeout, size checks and the finished signal all
 * lead into one shared closure that answers at most once. Destroying the handle cancels the
 * request without an answer.
 */
#include "ui/leaderboard/ProfileImageLoader.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Pictures are drawn 20 points wide: a small allocation limit stops images
// that claim enormous dimensions.
constexpr int decodeLimitMegabytes = 64;

std::optional<QImage> decode(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // In Qt this is a static setting, so it holds for other image readers in the process as well.
    reader.setAllocationLimit(decodeLimitMegabytes);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

ProfileImageLoader::Load::Load(QNetworkReply* reply) : m_reply(reply) {}

ProfileImageLoader::Load::~Load()
{
    cancel();
}

void ProfileImageLoader::Load::cancel()
{
    if (m_reply) {
        // Disconnecting comes first because abort() emits finished, which would otherwise deliver
        // an answer for a cancelled load.
        m_reply->disconnect();
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

ProfileImageLoader::ProfileImageLoader(QObject* parent) : QObject(parent)
{
    // Redirects from https to plain http are refused.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

std::optional<QUrl> ProfileImageLoader::loadableUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // A relative text such as "a.png" has no host and is turned down here.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    return url;
}

std::unique_ptr<ProfileImageLoader::Load> ProfileImageLoader::load(const QString& profileUrl, Completion completion)
{
    const auto url = loadableUrl(profileUrl);
    if (!url)
        return nullptr;
    QNetworkRequest request(*url);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = m_network.get(request);
    // One answer, whichever way the load ends.
    auto answer = std::make_shared<Completion>(std::move(completion));
    auto finish = [reply, answer](std::optional<QImage> image) {
        if (!*answer)
            return;
        // The completion is taken out and cleared before abort() and before the call, so a nested
        // signal finds nothing to run. The local copy also stays alive if the callee drops its
        // Load.
        const Completion done = std::move(*answer);
        *answer = nullptr;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        done(std::move(image));
    };
    // As a child of the reply, the timer goes away with it. It limits the whole load, redirects
    // included.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [finish] { finish(std::nullopt); });
    timer->start(timeoutMs);
    auto tooLarge = [reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // The announced length stops a large picture before its body arrives. The buffered amount
        // covers replies that announce none, and works as a total because nothing is read until
        // the end.
        return (length.isValid() && length.toLongLong() > maximumBytes) || reply->bytesAvailable() > maximumBytes;
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [tooLarge, finish] {
        if (tooLarge())
            finish(std::nullopt);
    });
    connect(reply, &QNetworkReply::readyRead, reply, [tooLarge, finish] {
        if (tooLarge())
            finish(std::nullopt);
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
            finish(std::nullopt);
            return;
        }
        // Asking for one byte more than allowed, 2097153, shows whether the body exceeds the
        // limit.
        const QByteArray data = reply->read(maximumBytes + 1);
        finish(data.size() > maximumBytes ? std::nullopt : decode(data));
    });
    return std::make_unique<Load>(reply);
}
