#pragma once

#include "platform/Console.h"
#include "services/RealmManager.h"
#include "support/StoreFixture.h"

// Points the shared store manager at a fresh store file for each test, with the
// same file as the process default (the "local" store), and restores it after.
class RealmManagerFixture : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        manager().realm = store;
        store::Store::setDefaultConfiguration(configuration("test.realm"));
        manager().setSignedInEmailProvider({});
    }

    void TearDown() override
    {
        manager().realm.reset();
        manager().setSignedInEmailProvider({});
        StoreFixture::TearDown();
    }

    static RealmManager& manager() { return RealmManager::shared(); }

    void signIn(const std::optional<QString>& email)
    {
        manager().setSignedInEmailProvider([email] { return email; });
    }

    // Opens a second store file in the same directory.
    std::shared_ptr<store::Store> openOther(const QString& name) { return store::Store::open(configuration(name)); }
};
