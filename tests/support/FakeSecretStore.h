#pragma once

#include "cloud/SecretStore.h"

#include <QObject>
#include <QMap>

#include <memory>

namespace testsupport {

// An in-memory keychain that answers from the event loop, like the real one.
// Its contents live in a shared Contents, so a test can look at them after the
// store has been handed over (and hand the same contents to a "relaunched" client).
class FakeSecretStore : public cloud::SecretStore
{
public:
    struct Contents
    {
        QMap<QString, QByteArray> items;
        int writes = 0;
        int removes = 0;
        std::optional<QString> failure; // every operation fails with this when set
    };

    explicit FakeSecretStore(std::shared_ptr<Contents> contents = std::make_shared<Contents>())
        : m_contents(std::move(contents))
    {
    }

    const std::shared_ptr<Contents>& contents() const { return m_contents; }

    // The keychain changes at once (a job the real one started always ends);
    // only the answer waits for the event loop.
    void write(const QString& name, const QByteArray& data, Done done = {}) override
    {
        if (!m_contents->failure) {
            m_contents->items.insert(name, data);
            ++m_contents->writes;
        }
        answer([error = m_contents->failure, done] {
            if (done)
                done(error);
        });
    }

    void read(const QString& name, ReadDone done) override
    {
        const auto error = m_contents->failure;
        const auto data = !error && m_contents->items.contains(name) ? std::optional<QByteArray>(m_contents->items.value(name)) : std::nullopt;
        answer([data, error, done] { done(data, error); });
    }

    void remove(const QString& name, Done done = {}) override
    {
        if (!m_contents->failure) {
            m_contents->items.remove(name);
            ++m_contents->removes;
        }
        answer([error = m_contents->failure, done] {
            if (done)
                done(error);
        });
    }

private:
    void answer(std::function<void()> block)
    {
        QMetaObject::invokeMethod(&m_context, std::move(block), Qt::QueuedConnection);
    }

    std::shared_ptr<Contents> m_contents;
    QObject m_context; // no answer once the store is gone, like the real one
};

} // namespace testsupport
