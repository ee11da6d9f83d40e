#pragma once

#include "store/DownloadPage.h"
#include "store/Store.h"
#include "store/SyncApp.h"
#include "store/SyncRules.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace store {

struct SyncRefusal;

// Keeps one open synced store in step with its partition on the sync service:
// queues local commits in the file, sends the queue in order, and applies
// others' changes from a long poll. Lives as long as the store stays open.
class SyncSession : public QObject
{
    Q_OBJECT

public:
    SyncSession(std::weak_ptr<Store> store, QString appId, QString host, SyncUser user, QString partition);
    ~SyncSession() override;

    // Creates the bookkeeping tables and hooks into the store's commits.
    void attach(Store& store);
    // Sends the queue, downloads everything new, applies it; then answers.
    void initialSync(std::function<void(std::optional<StoreError>)> completion);
    // Keeps sending and polling in the background.
    void start();
    // Ends every request and timer; nothing more reaches the store.
    void stop();

    qint64 downloadedVersion() const;
    // The latest stamp time this file has made or received: edits made from
    // its records elsewhere (signed out) are stamped later.
    qint64 latestStamp() const;
    int queuedChanges() const;
    // Whether any change waits for the service; cheap however long the queue.
    bool hasQueuedChanges() const;
    const QString& partition() const { return m_partition; }

    // Answers (on the main thread, never inside this call) once every change
    // committed so far has been acknowledged by the service, or with an error
    // when that has not happened within the time given. Sending goes on after a
    // time-out: the queue stays in the file. A negative time waits without limit
    // (while the store stays open; its closing answers with an error).
    void waitForUploadCompletion(int timeoutMs, std::function<void(std::optional<StoreError>)> completion);

private:
    using Query = QList<std::pair<QString, QString>>;

    void enqueue(const CommitInfo& info);
    void sendQueue(std::function<void(std::optional<StoreError>)> done);
    // Downloads every change after `since`, page by page; `done` is called once.
    // `stopped` is shared by the pages of one download and set once it has failed.
    void download(qint64 since, int waitSeconds, std::function<void(std::optional<StoreError>)> done,
                  std::shared_ptr<bool> stopped);
    void setAsideAndSend(qint64 seq, const SyncRefusal& refusal,
                         std::function<void(std::optional<StoreError>)> done);
    void acknowledge(Store& store, qint64 lastSeq, qint64 version);
    static void forgetMergedChanges(Store& store, qint64 downloaded);
    void apply(const DownloadPage& page);
    using PendingChanges = std::map<std::pair<const ObjectSchema*, QString>, std::vector<PendingChange>>;
    PendingChanges pendingChanges(Store& store, const DownloadPage& page) const;
    void applyOverPending(Store& store, const DownloadPage& page, const DownloadPage::Change& change,
                          const PendingChanges& pending);
    bool fillsEmptyStore() const;
    void poll();
    void scheduleSend();
    void retryLater(QTimer& timer, int& failures);
    void reportFailure(const QString& what, const StoreError& error);
    void answerUploadWaiters(std::optional<StoreError> error);
    // Sends a request with the access token and answers the body of a success;
    // refreshes the token once on a 401.
    void request(const QString& method, const QString& path, const Query& query, const QByteArray& body,
                 std::function<void(std::optional<QByteArray>, std::optional<StoreError>)> done, int timeoutMs,
                 bool mayRefresh = true);
    static StoreError unexpectedAnswer(int status);
    void refreshAccessToken(std::function<void(bool)> done);
    QUrl url(const QString& path, const Query& query) const;

    std::weak_ptr<Store> m_store;
    QString m_appId;
    QString m_host;
    SyncUser m_user;
    QString m_partition;
    QString m_clientId;
    std::string m_clientIdUtf8;
    QNetworkAccessManager* m_network;
    QSet<QNetworkReply*> m_replies;
    bool m_sending = false;
    bool m_sendAgain = false;
    bool m_polling = false;
    bool m_started = false;
    bool m_fillingEmptyStore = false; // the first download, without the reading indexes
    int m_sendFailures = 0;
    int m_pollFailures = 0;
    QTimer m_sendTimer;
    QTimer m_pollTimer;
    QString m_lastReported;
    struct UploadWaiter;
    std::vector<std::shared_ptr<UploadWaiter>> m_uploadWaiters;
};

} // namespace store
