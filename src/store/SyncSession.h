#pragma once

#include "store/Store.h"
#include "store/SyncApp.h"
#include "store/SyncDownload.h"
#include "store/SyncTransport.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace store {

struct SyncRefusal;

// Keeps one open synced store in step with its partition on the sync service:
// queues local commits in the file (SyncQueue), sends the queue in order, and
// applies others' changes from a long poll (SyncDownload), retrying while the
// service cannot be reached. Lives as long as the store stays open.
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
    void sendQueue(std::function<void(std::optional<StoreError>)> done);
    void setAsideAndSend(qint64 seq, const SyncRefusal& refusal,
                         std::function<void(std::optional<StoreError>)> done);
    void startOverAndSend(const SyncTransport::Query& check, std::function<void(std::optional<StoreError>)> done);
    bool fillsEmptyStore() const;
    void poll();
    void scheduleSend();
    void retryLater(QTimer& timer, int& failures);
    void reportFailure(const QString& what, const StoreError& error);
    void answerUploadWaiters(std::optional<StoreError> error);

    std::weak_ptr<Store> m_store;
    QString m_partition;
    QString m_clientId;
    SyncTransport m_transport;
    std::unique_ptr<SyncDownload> m_download; // once attached
    bool m_sending = false;
    bool m_sendAgain = false;
    bool m_polling = false;
    bool m_started = false;
    int m_sendFailures = 0;
    int m_pollFailures = 0;
    QTimer m_sendTimer;
    QTimer m_pollTimer;
    QString m_lastReported;
    struct UploadWaiter;
    std::vector<std::shared_ptr<UploadWaiter>> m_uploadWaiters;
};

} // namespace store
