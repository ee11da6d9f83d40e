/*
 * Tests the keychain-backed secret store, and the store of authorizations built on it, against a
 * real Secret Service and against a session bus that cannot be reached. Small helpers start one
 * operation and run the event loop until its callback has answered, so the tests read as a
 * sequence of steps. The two environments exclude each other: the Keyring suites need a working
 * keyring, while the last test skips itself unless the bus address is the unreachable one. The
 * tests share one service name in the keyring and remove their items at the end.
 */
#include "support/WaitFor.h"

#include "cloud/KeychainSecretStore.h"
#include "cloud/KeychainStore.h"
#include "platform/Console.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace cloud;
using testsupport::waitFor;

namespace {

const QString kService = "com.quillmere.test";

// No value means that the item was written. Otherwise the result is the error message.
std::optional<QString> write(SecretStore& store, const QString& name, const QByteArray& data)
{
    bool answered = false;
    std::optional<QString> error;
    store.write(name, data, [&](auto e) {
        error = e;
        answered = true;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }, 10000));
    return error;
}

// There are three outcomes: data when the item exists, neither part when it is absent, and a
// message in the second part when the store could not be asked.
std::pair<std::optional<QByteArray>, std::optional<QString>> read(SecretStore& store, const QString& name)
{
    bool answered = false;
    std::pair<std::optional<QByteArray>, std::optional<QString>> result;
    store.read(name, [&](auto data, auto error) {
        result = {data, error};
        answered = true;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }, 10000));
    return result;
}

std::optional<QString> remove(SecretStore& store, const QString& name)
{
    bool answered = false;
    std::optional<QString> error;
    store.remove(name, [&](auto e) {
        error = e;
        answered = true;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }, 10000));
    return error;
}

// Looks the item up with a separate program, so the check does not depend on the store's own
// reading. It matches the attributes "server" and "user", which the store must therefore set. The
// result is empty when nothing matches, but also when the tool cannot run, so an empty answer
// means something only beside a lookup that did find the item.
QString secretToolLookup(const QString& service, const QString& name)
{
    QProcess tool;
    tool.start("secret-tool", {"lookup", "server", service, "user", name});
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

// Runs under scripts/with-keyring (a private, unlocked gnome-keyring).
TEST(KeyringSecretStoreTest, KeepsReplacesAndRemovesItemsInTheSecretService)
{
    KeychainSecretStore store(kService);
    EXPECT_EQ(read(store, "absent"), std::make_pair(std::optional<QByteArray>(), std::optional<QString>()));
    EXPECT_FALSE(remove(store, "absent")) << "removing nothing succeeds";

    ASSERT_FALSE(write(store, "item", R"({"token":"first"})"));
    // Writing under a name in use must replace the item. A second item with the same attributes
    // could make a lookup return the first text.
    ASSERT_FALSE(write(store, "item", R"({"token":"second"})"));
    EXPECT_EQ(read(store, "item").first, QByteArray(R"({"token":"second"})"));
    EXPECT_EQ(secretToolLookup(kService, "item"), R"({"token":"second"})");
    KeychainSecretStore otherService("com.quillmere.other");
    EXPECT_FALSE(read(otherService, "item").first) << "items belong to their service";

    ASSERT_FALSE(remove(store, "item"));
    EXPECT_FALSE(read(store, "item").first);
    EXPECT_TRUE(secretToolLookup(kService, "item").isEmpty());
}

TEST(KeyringSecretStoreTest, OperationsRunInTheOrderAsked)
{
    KeychainSecretStore store(kService);
    // Nothing waits for these three calls, and the read below is asked while they may still be
    // pending. Run in another order they would leave "one" or no item at all, so "two" shows that
    // they are queued.
    store.write("ordered", "one");
    store.remove("ordered");
    store.write("ordered", "two");
    EXPECT_EQ(read(store, "ordered").first, QByteArray("two"));
    remove(store, "ordered");
}

TEST(KeyringKeychainStoreTest, SavesLoadsAndRemovesAnAuthorization)
{
    KeychainStore keychain(std::make_unique<KeychainSecretStore>(kService));
    TokenResponse tokens;
    tokens.accessToken = "at";
    tokens.idToken = "id";
    tokens.refreshToken = "rt";
    const ServiceConfiguration configuration{QUrl("https://id.example.com"), QUrl("https://id.example.com/a"),
                                             QUrl("https://id.example.com/t"), QUrl()};
    // The save is not waited for. The load that follows relies on the store running its operations
    // in the order asked.
    keychain.saveAuthorization(KeychainAuthorization(std::make_shared<AuthState>(configuration, "client", "secret", tokens)), "auth");

    std::shared_ptr<KeychainAuthorization> loaded;
    bool answered = false;
    keychain.authorizationFromKeychain("auth", [&](auto authorization) {
        loaded = authorization;
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return answered; }, 10000));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->canAuthorize());
    EXPECT_EQ(loaded->authState()->lastTokenResponse()->idToken, "id");

    // An item that is not an authorization loads as none, with a message.
    platform::Console::Capture console;
    // Overwrites the saved item through the keychain's own store, under the same name. The
    // variable still holds the authorization loaded before, so the check for none also shows that
    // the callback delivered an empty pointer.
    ASSERT_FALSE(write(keychain.secrets(), "auth", "garbage"));
    answered = false;
    keychain.authorizationFromKeychain("auth", [&](auto authorization) {
        loaded = authorization;
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return answered; }, 10000));
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(console.containsPrefix("The authorization auth in the keychain cannot be read"));

    keychain.removeAuthorization("auth");
    // The removal is not waited for either; the read is asked after it and so sees its result.
    EXPECT_FALSE(read(keychain.secrets(), "auth").first);
}

// Runs in the plain test run, whose D-Bus address leads nowhere.
TEST(KeychainSecretStoreTest, WithoutASecretServiceFailsAndWritesNoFile)
{
    // With a working keyring the write would succeed and the expectations below would fail, so the
    // test skips itself anywhere but on this address.
    if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") != "unix:path=/nonexistent/quillmere-test-bus")
        GTEST_SKIP() << "needs the plain run's unreachable session bus";
    KeychainSecretStore store(kService);
    const auto error = write(store, "item", "secret-value");
    ASSERT_TRUE(error);
    // The read must report an error too. Neither data nor error would mean that the item is
    // absent, which cannot be known without the service.
    EXPECT_TRUE(read(store, "item").second);
    // A fallback to a settings or data file would be likely to land under one of these two
    // directories, so every file below them is searched for the secret. A directory that does not
    // exist yields no files and passes.
    for (const auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation}) {
        QDirIterator files(QStandardPaths::writableLocation(location), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // A file that cannot be opened fails the test, since its content would otherwise go
            // unchecked.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.readAll().contains("secret-value")) << file.fileName().toStdString();
        }
    }
}
