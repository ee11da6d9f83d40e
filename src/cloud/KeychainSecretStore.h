#pragma once

#include "cloud/SecretStore.h"

#include <QObject>

namespace cloud {

// The keychain over Qt Keychain and the freedesktop Secret Service. Never falls
// back to a plain file: without a Secret Service every operation fails.
class KeychainSecretStore : public SecretStore
{
public:
    // service: the keychain's service attribute of every item.
    explicit KeychainSecretStore(QString service);

    void write(const QString& name, const QByteArray& data, Done done = {}) override;
    void read(const QString& name, ReadDone done) override;
    void remove(const QString& name, Done done = {}) override;

private:
    void later(std::function<void()> answer);

    QString m_service;
    // Parent of the running jobs: they end with this store.
    QObject m_jobs;
};

} // namespace cloud
