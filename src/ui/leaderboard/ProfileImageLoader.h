#pragma once

#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

// Loads the profile pictures of leaderboard rows over http(s), at most
// `maximumBytes` and `timeoutMs` each. An answer comes on the main thread, later,
// and never once its load was cancelled or the loader is gone.
class ProfileImageLoader : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maximumBytes = 2 * 1024 * 1024;
    static constexpr int timeoutMs = 15000;

    // A pending load; dropping or cancelling it stops the request and its answer.
    class Load
    {
    public:
        explicit Load(QNetworkReply* reply);
        ~Load();
        Load(const Load&) = delete;
        Load& operator=(const Load&) = delete;
        void cancel();

    private:
        QPointer<QNetworkReply> m_reply;
    };

    using Completion = std::function<void(std::optional<QImage> image)>;

    explicit ProfileImageLoader(QObject* parent = nullptr);

    // The address of a picture we load: an absolute http or https URL with a host.
    static std::optional<QUrl> loadableUrl(const QString& text);

    // Starts the load; none (and no answer) when the text is no loadable address.
    std::unique_ptr<Load> load(const QString& profileUrl, Completion completion);

private:
    QNetworkAccessManager m_network;
};
