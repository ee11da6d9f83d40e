#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace cloud {

// Secrets kept by name in the user's keychain. Operations run in the order they
// were asked for; answers arrive on the main thread, after the call returns.
class SecretStore
{
public:
    using Done = std::function<void(std::optional<QString> error)>;
    // (data, error): no data and no error when nothing is stored under the name.
    using ReadDone = std::function<void(std::optional<QByteArray> data, std::optional<QString> error)>;

    virtual ~SecretStore() = default;

    virtual void write(const QString& name, const QByteArray& data, Done done = {}) = 0;
    virtual void read(const QString& name, ReadDone done) = 0;
    // Removing a name that holds nothing succeeds.
    virtual void remove(const QString& name, Done done = {}) = 0;
};

} // namespace cloud
