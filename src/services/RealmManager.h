#pragma once

#include "models/Records.h"
#include "store/Store.h"
#include "store/SyncApp.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The one object through which the program opens its object store and reads and
// writes its records. At most one store is in use: the local file before sign-in
// and after sign-out, the synced store while a user is signed in.
class RealmManager
{
public:
    // The shared instance, made on first use and kept for the life of the process.
    static RealmManager& shared();

    // The cloud application handle, made once at creation.
    std::shared_ptr<store::SyncApp> app;
    // The user of the last successful cloud login (filled by the synced store's login).
    std::optional<QString> user;
    // The store in use; empty when none is open.
    std::shared_ptr<store::Store> realm;

    // Opens the local store and makes it the store in use.
    void setupLocalRealm();

    // The local store's configuration ("default.realm" in the data directory, version 2).
    static store::StoreConfiguration localConfiguration();
    static constexpr std::uint64_t schemaVersion = 2;

    // Where the e-mail of the signed-in user comes from (bound at start-up to the
    // hosted authentication client); answers nothing when nobody is signed in.
    void setSignedInEmailProvider(std::function<std::optional<QString>()> provider);
    // The signed-in user's e-mail, or the empty text.
    QString signedInEmail() const;

private:
    RealmManager();
    RealmManager(const RealmManager&) = delete;
    RealmManager& operator=(const RealmManager&) = delete;

    std::function<std::optional<QString>()> m_emailProvider;
};
