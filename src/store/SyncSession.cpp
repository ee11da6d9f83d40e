/*
 * Runs two loops over one store: sendQueue uploads batch after batch until the queue is empty, and
 * poll asks for the next changes as soon as the last download has been applied. attach has to come
 * first, because it creates the tables and the download object that the rest uses. initialSync
 * then uploads and downloads once, and start sets both loops going. Each loop has its own busy
 * flag, failure count and retry timer, so one can fail while the other goes on. The store is held
 * weakly and locked again after a request, since it may have closed meanwhile.
 */
#include "store/SyncSession.h"

#include "platform/Console.h"
#include "store/ServiceHistory.h"
#include "store/SyncQueue.h"
#include "store/SyncRefusal.h"
#include "store/SyncState.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace store {

namespace {

constexpr int kPollWaitSeconds = 25;

StoreError closedError()
{
    return StoreError(StoreError::Kind::Sync, "The synced store is closed");
}

} // namespace

// Shared so that an answer waiting in the event loop keeps the waiter alive after it has left
// m_uploadWaiters.
struct SyncSession::UploadWaiter
{
    std::function<void(std::optional<StoreError>)> completion;
    QTimer timer;
};

SyncSession::SyncSession(std::weak_ptr<Store> store, QString appId, QString host, SyncUser user, QString partition)
    : m_store(std::move(store)), m_partition(std::move(partition)),
      m_transport(std::move(appId), std::move(host), std::move(user))
{
    m_sendTimer.setSingleShot(true);
    m_pollTimer.setSingleShot(true);
    connect(&m_sendTimer, &QTimer::timeout, this, [this] { scheduleSend(); });
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
}

SyncSession::~SyncSession()
{
    stop();
}

void SyncSession::stop()
{
    // Nothing answers into a stopped or half-destroyed session.
    m_started = false;
    m_sendTimer.stop();
    m_pollTimer.stop();
    m_transport.abort();
    if (auto store = m_store.lock(); store && !store->isClosed())
        store->setSyncHooks({}, {});
    // These answers are posted to the application object and capture nothing of the session, so
    // they still arrive when the destructor made this call.
    answerUploadWaiters(closedError());
}

// The order matters: the client id is read from a table created just before, and the download is
// built with that id.
void SyncSession::attach(Store& store)
{
    SyncQueue::createTables(store);
    SyncState::createTable(store);
    m_clientId = SyncState::clientId(store);
    m_download = std::make_unique<SyncDownload>(m_store, m_transport, m_partition, m_clientId.toStdString());
    m_download->setOnStartOver([this] { scheduleSend(); });
    // Runs inside the committing transaction: the queue and the records commit together.
    store.setSyncHooks([&store](const CommitInfo& info) { SyncQueue(store).enqueue(info); }, [this] { scheduleSend(); });
}

qint64 SyncSession::downloadedVersion() const
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return 0;
    return SyncState::number(*store, "version");
}

// Takes the later of the stamp this file made last and the one it received last, so a caller that
// goes past it is later than both.
qint64 SyncSession::latestStamp() const
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return 0;
    return std::max(SyncState::number(*store, "time"), SyncState::number(*store, "received"));
}

int SyncSession::queuedChanges() const
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return 0;
    return SyncQueue(*store).size();
}

bool SyncSession::hasQueuedChanges() const
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return false;
    return !SyncQueue(*store).isEmpty();
}

// Sends one batch at a time and calls itself again after each acknowledgement, set-aside or
// start-over. done is therefore called once, when the queue is empty or at the first error that
// none of these resolves.
void SyncSession::sendQueue(std::function<void(std::optional<StoreError>)> done)
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return done(closedError());
    std::variant<std::monostate, SyncQueue::Upload, SyncQueue::Oversized> next;
    try {
        next = SyncQueue(*store).next(m_clientId);
    } catch (const StoreError& error) {
        return done(error);
    }
    if (std::holds_alternative<std::monostate>(next))
        return done(std::nullopt);
    // An oversized change is never sent. It is treated like one the service refused, so the
    // changes behind it can go.
    if (const auto* oversized = std::get_if<SyncQueue::Oversized>(&next))
        return setAsideAndSend(oversized->seq, SyncRefusal::tooLarge(oversized->change), done);
    auto& upload = std::get<SyncQueue::Upload>(next);
    SyncTransport::Query query{{"partition", m_partition}};
    // The same check goes into the request and into its answer handler, which lets
    // startOverAndSend tell whether the history has changed since this request was made.
    const SyncTransport::Query check = ServiceHistory::check(*store);
    query.append(check);
    m_transport.request(
        "POST", "/changes", query, upload.body,
        [this, sent = std::move(upload.seqs), done, check](std::optional<QByteArray> answer, std::optional<StoreError> error) {
            // Looked at before a refusal, because the whole upload has to be built again and not
            // just one change taken out.
            if (error && answer && ServiceHistory::wentBack(*answer))
                return startOverAndSend(check, done);
            if (error) {
                const auto refusal = answer ? SyncRefusal::fromAnswer(*answer) : std::nullopt;
                // The index comes from the service and counts within this upload. With three
                // changes sent, only 0 to 2 point at one of them; anything higher is passed on as
                // an ordinary error.
                if (refusal && refusal->index < qsizetype(sent.size()))
                    return setAsideAndSend(sent[std::size_t(refusal->index)], *refusal, done);
                return done(error);
            }
            const QJsonDocument acknowledgement = QJsonDocument::fromJson(*answer);
            if (!acknowledgement.isObject())
                return done(SyncTransport::unexpectedAnswer(200));
            auto store = m_store.lock();
            if (!store || store->isClosed())
                return done(closedError());
            try {
                const qint64 version = acknowledgement.object().value("version").toInteger();
                // The sequence numbers belong to the batch as it was sent, so a change committed
                // while the request was under way is not among them and waits for the next batch.
                SyncQueue(*store).acknowledge(sent.back(), version, SyncState::number(*store, "version"));
                ServiceHistory::heard(*store, version, acknowledgement.object().value("history").toString());
            } catch (const StoreError& e) {
                return done(e);
            }
            sendQueue(done); // the next batch, if any
        },
        60000);
}

// The service went back to an earlier copy of its data: what it acknowledged
// goes again with the rest of the queue (the next download starts from the
// beginning). Once only, also when a download heard of it first.
void SyncSession::startOverAndSend(const SyncTransport::Query& check, std::function<void(std::optional<StoreError>)> done)
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return done(closedError());
    try {
        // Equal checks mean that nothing has started over since the request was made. If a
        // download did so first, this step is skipped and the queue is simply sent again.
        if (ServiceHistory::check(*store) == check)
            ServiceHistory::startOver(*store);
    } catch (const StoreError& error) {
        return done(error);
    }
    sendQueue(std::move(done));
}

// The refused change leaves the upload, whole or by the field at fault (the
// next download gives that field the service's value); then the queue is sent again.
void SyncSession::setAsideAndSend(qint64 seq, const SyncRefusal& refusal,
                                  std::function<void(std::optional<StoreError>)> done)
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return done(closedError());
    try {
        SyncQueue(*store).setAside(seq, refusal);
    } catch (const StoreError& error) {
        return done(error);
    }
    // Printed only once the queue has stored the set-aside, so a failed write is not reported as a
    // change left out.
    platform::Console::print(refusal.line());
    sendQueue(std::move(done));
}

// Uploads before it downloads, and an upload error ends it without a download. The download asks
// with a wait of 0 seconds, so it does not hold the answer open for changes yet to come as poll
// does.
void SyncSession::initialSync(std::function<void(std::optional<StoreError>)> completion)
{
    sendQueue([this, completion](std::optional<StoreError> error) {
        if (error)
            return completion(error);
        bool filling = false;
        try {
            // True also means that the store is open, which the next step relies on. Leaving out
            // the reading indexes saves updating them for every record of a first download; they
            // are restored when the fetch ends.
            filling = fillsEmptyStore();
            if (filling)
                m_store.lock()->dropReadingIndexes();
        } catch (const StoreError& e) {
            return completion(e);
        }
        m_download->setFillingEmptyStore(filling);
        m_download->fetch(downloadedVersion(), 0, [this, filling, completion](std::optional<StoreError> error) {
            if (filling) {
                m_download->setFillingEmptyStore(false);
                // Also after a failed download: what arrived is read as usual.
                try {
                    if (auto store = m_store.lock(); store && !store->isClosed())
                        store->restoreIndexes();
                } catch (const StoreError& e) {
                    // The download's own error comes first; a failure to restore the indexes is
                    // answered only when the download succeeded.
                    if (!error)
                        error = e;
                }
            }
            completion(error);
        });
    });
}

// A new file: nothing downloaded yet and no record of any class.
bool SyncSession::fillsEmptyStore() const
{
    auto store = m_store.lock();
    if (!store || store->isClosed() || downloadedVersion() != 0)
        return false;
    // Version 0 alone is not enough, since records may have been committed here before the first
    // download. A single record in any class rules the filling out.
    for (const ObjectSchema* schema : store->configuration().schema) {
        if (store->count(store::Query{schema, {}, {}, {}}) != 0)
            return false;
    }
    return true;
}

void SyncSession::start()
{
    m_started = true;
    scheduleSend();
    poll();
}

void SyncSession::scheduleSend()
{
    if (!m_started)
        return;
    // Only one send runs at a time, so the same batch is not uploaded twice side by side. A commit
    // during a send just leaves a note, and the end of that send starts the next.
    if (m_sending) {
        m_sendAgain = true;
        return;
    }
    m_sending = true;
    // Cleared before sending, so that a commit made from here on sets it again and is not missed.
    m_sendAgain = false;
    sendQueue([this](std::optional<StoreError> error) {
        m_sending = false;
        if (error) {
            reportFailure("upload", *error);
            // The waiters stay queued through a failure. They are answered by a later send that
            // empties the queue, by their own time-out or by stop.
            return retryLater(m_sendTimer, m_sendFailures);
        }
        m_sendFailures = 0;
        m_lastReported.clear();
        if (m_sendAgain)
            scheduleSend();
        else if (!m_uploadWaiters.empty() && !hasQueuedChanges())
            answerUploadWaiters(std::nullopt);
    });
}

void SyncSession::waitForUploadCompletion(int timeoutMs, std::function<void(std::optional<StoreError>)> completion)
{
    auto waiter = std::make_shared<UploadWaiter>();
    waiter->completion = std::move(completion);
    waiter->timer.setSingleShot(true);
    // The timer belongs to the waiter, so its handler holds the waiter weakly; a strong pointer
    // would make the two keep each other alive.
    connect(&waiter->timer, &QTimer::timeout, this, [this, w = std::weak_ptr<UploadWaiter>(waiter), timeoutMs] {
        const auto waiter = w.lock();
        if (!waiter)
            return;
        std::erase(m_uploadWaiters, waiter);
        // The time is rounded up to whole seconds: 1500 ms gives 2499 / 1000, which is 2, and a
        // wait of 1 ms is reported as 1 second and not 0.
        waiter->completion(StoreError(StoreError::Kind::Sync,
                                      QString("The sync service did not confirm the changes within %1 seconds")
                                          .arg((timeoutMs + 999) / 1000)));
    });
    if (timeoutMs >= 0)
        waiter->timer.start(timeoutMs);
    m_uploadWaiters.push_back(waiter);
    if (m_sending)
        return; // the end of this send answers
    if (!hasQueuedChanges())
        return answerUploadWaiters(std::nullopt);
    // Sends now rather than at the next retry.
    m_sendTimer.stop();
    scheduleSend();
}

// Always answered from the event loop, so a waiter never runs inside the call
// that queued it or inside a reply handler of this session.
void SyncSession::answerUploadWaiters(std::optional<StoreError> error)
{
    // The list is emptied first, so waiters added later wait for a later answer.
    auto waiters = std::exchange(m_uploadWaiters, {});
    for (const auto& waiter : waiters) {
        // Without this the time-out could still fire before the posted answer runs, and the waiter
        // would be answered twice.
        waiter->timer.stop();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter, error] { waiter->completion(error); }, Qt::QueuedConnection);
    }
}

// Keeps one long poll open at a time and starts the next from its answer. The version is read from
// the file again for each request, so it continues from what the last download stored.
void SyncSession::poll()
{
    if (!m_started || m_polling)
        return;
    m_polling = true;
    m_download->fetch(downloadedVersion(), kPollWaitSeconds, [this](std::optional<StoreError> error) {
        m_polling = false;
        if (error) {
            reportFailure("download", *error);
            return retryLater(m_pollTimer, m_pollFailures);
        }
        m_pollFailures = 0;
        poll();
    });
}

// The count is used before it is raised, so the first failure waits 1000 ms. From the fifth on,
// the shift stops at 4 and its 16000 ms are cut to 10000, so a long outage cannot overflow the
// shift.
void SyncSession::retryLater(QTimer& timer, int& failures)
{
    // 1 s, 2 s, 4 s, 8 s, then every 10 s.
    const int delay = std::min(10000, 1000 << std::min(failures, 4));
    ++failures;
    timer.start(delay);
}

// Drops a line equal to the last one printed, so repeated retries do not fill the console. A
// successful send clears the memory, and the same failure after it is printed again.
void SyncSession::reportFailure(const QString& what, const StoreError& error)
{
    const QString line = "Sync error (" + what + "): " + error.description();
    if (line == m_lastReported)
        return;
    m_lastReported = line;
    platform::Console::print(line);
}

} // namespace store
