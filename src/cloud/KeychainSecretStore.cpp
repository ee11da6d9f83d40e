/*
 * Stores, reads and deletes secrets through Qt Keychain jobs. Each operation creates a job owned
 * by m_jobs, connects to its end, starts it, and passes the outcome through later(), so the
 * caller's callback runs from the event loop. The outcome is copied out of the job first, because
 * the job deletes itself after finishing.
 */
#include "cloud/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

namespace cloud {

namespace {

std::optional<QString> failure(const QKeychain::Job& job)
{
    if (job.error() == QKeychain::NoError)
        return std::nullopt;
    return QStringLiteral("The keychain refused the request: %1").arg(job.errorString());
}

// Qt Keychain runs its jobs one after another in the order they were started,
// which gives this store its ordering.
template<typename JobType>
JobType* makeJob(const QString& service, const QString& name, QObject* parent)
{
    auto* job = new JobType(service, parent);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

// m_jobs is the context of the queued call, so an answer still waiting when the store is destroyed
// is dropped and its callback never runs.
void KeychainSecretStore::later(std::function<void()> answer)
{
    // A job may finish inside start(); answers always come from the event loop.
    QMetaObject::invokeMethod(&m_jobs, std::move(answer), Qt::QueuedConnection);
}

// The data must be UTF-8 text: bytes that are not valid UTF-8 are replaced in the conversion and
// would not read back the same.
void KeychainSecretStore::write(const QString& name, const QByteArray& data, Done done)
{
    auto* job = makeJob<QKeychain::WritePasswordJob>(m_service, name, &m_jobs);
    // Stored as text so that the item reads plainly with secret-tool.
    job->setTextData(QString::fromUtf8(data));
    // Connected before start(), since a job that finishes inside start() would otherwise end
    // unheard.
    QObject::connect(job, &QKeychain::Job::finished, &m_jobs, [this, done = std::move(done)](QKeychain::Job* job) {
        if (done)
            later([done, error = failure(*job)] { done(error); });
    });
    job->start();
}

// There are three outcomes: data when the item exists, an error when the keychain fails, and
// neither when there is no such item. The callback is called without a test for emptiness, so it
// must be set.
void KeychainSecretStore::read(const QString& name, ReadDone done)
{
    auto* job = makeJob<QKeychain::ReadPasswordJob>(m_service, name, &m_jobs);
    QObject::connect(job, &QKeychain::Job::finished, &m_jobs, [this, done = std::move(done)](QKeychain::Job* job) {
        std::optional<QByteArray> data;
        std::optional<QString> error;
        if (job->error() == QKeychain::NoError)
            data = static_cast<QKeychain::ReadPasswordJob*>(job)->textData().toUtf8();
        else if (job->error() != QKeychain::EntryNotFound)
            error = failure(*job);
        later([done, data, error] { done(data, error); });
    });
    job->start();
}

void KeychainSecretStore::remove(const QString& name, Done done)
{
    auto* job = makeJob<QKeychain::DeletePasswordJob>(m_service, name, &m_jobs);
    QObject::connect(job, &QKeychain::Job::finished, &m_jobs, [this, done = std::move(done)](QKeychain::Job* job) {
        // An item that is already gone counts as removed, so removing twice is no error.
        if (done)
            later([done, error = job->error() == QKeychain::EntryNotFound ? std::nullopt : failure(*job)] { done(error); });
    });
    job->start();
}

} // namespace cloud
