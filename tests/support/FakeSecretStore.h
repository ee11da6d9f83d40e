#pragma once

#include "cloud/SecretStore.h"

#include <QCoreApplication>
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

    void write(const QString& name, const QByteArray& data, Done done = {}) override
    {
        answer([c = m_contents, name, data, done] {
            if (!c->failure) {
                c->items.insert(name, data);
                ++c->writes;
            }
            if (done)
                done(c->failure);
        });
    }

    void read(const QString& name, ReadDone done) override
    {
        answer([c = m_contents, name, done] {
            if (c->failure)
                return done(std::nullopt, c->failure);
            done(c->items.contains(name) ? std::optional<QByteArray>(c->items.value(name)) : std::nullopt, std::nullopt);
        });
    }

    void remove(const QString& name, Done done = {}) override
    {
        answer([c = m_contents, name, done] {
            if (!c->failure) {
                c->items.remove(name);
                ++c->removes;
            }
            if (done)
                done(c->failure);
        });
    }

private:
    static void answer(std::function<void()> block)
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
    }

    std::shared_ptr<Contents> m_contents;
};

} // namespace testsupport
