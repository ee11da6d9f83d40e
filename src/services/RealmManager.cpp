#include "services/RealmManager.h"

#include "platform/Console.h"
#include "platform/InstallationSettings.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/RealmManagerEditTimes.h"
#include "services/SessionJournal.h"
#include "services/SessionSteps.h"
#include "services/SettingsRecordMerge.h"
#include "store/Results.h"
#include "ui/tasks/TaskReminders.h"

#include <QStandardPaths>

using platform::Console::print;

namespace {

bool signOutUnderWay()
{
    try {
        const auto local = store::Store::openDefault();
        return PendingSignOut::email(*local).has_value();
    } catch (const store::StoreError&) {
        return false;
    }
}

} // namespace

RealmManager& RealmManager::shared()
{
    // Made in the order user, realm, app, then the local store is opened. The
    // instance is published before the store opens, so that an observer of the
    // first "localRealmInitializationCompleted" that asks for it finds it
    // instead of re-entering its creation.
    static RealmManager* instance = nullptr;
    if (!instance) {
        instance = new RealmManager();
        instance->setupLocalRealm();
    }
    return *instance;
}

RealmManager::RealmManager()
{
    user.reset();
    realm.reset();
    const auto& settings = platform::InstallationSettings::installation();
    app = std::make_shared<store::SyncApp>(settings.string("cloudAppId"), settings.string("syncHost"));
}

store::StoreConfiguration RealmManager::localConfiguration()
{
    store::StoreConfiguration config;
    config.path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/default.realm";
    config.schemaVersion = schemaVersion;
    config.schema = models::allRecordSchemas();
    config.readOnly = false;
    return config;
}

void RealmManager::setupLocalRealm()
{
    const store::StoreConfiguration config = localConfiguration();
    store::Store::setDefaultConfiguration(config);
    try {
        realm = store::Store::open(config);
        m_localStoreFailure.reset();
    } catch (const store::StoreError& error) {
        print("An error occurred while initializing the Realm instance: " + error.description());
        m_localStoreFailure = error;
        return;
    }
    LocalEditTimes::attach(*realm);
    realm->setDamageHandler([this, opened = std::weak_ptr(realm)](const store::StoreError& error) {
        refuseDamagedLocalStore(opened, error);
    });
    if (!realm->path().isEmpty())
        print("Realm Database Path: " + realm->path());
    // A sign-in the program ended in leaves its records here as if still to
    // be copied; they are its user's partition's now, not the next user's.
    finishInterruptedSignIns(*realm);
    platform::NotificationCenter::defaultCenter().post(NotificationNames::localRealmInitializationCompleted);
}

// The file's check ends after the store opened: a damaged file stops being the
// store in use, as if it had been refused at once; the store itself writes
// nothing to it any more.
void RealmManager::refuseDamagedLocalStore(const std::weak_ptr<store::Store>& opened, const store::StoreError& error)
{
    const auto store = opened.lock();
    if (!store || realm != store)
        return;
    print("An error occurred while initializing the Realm instance: " + error.description());
    m_localStoreFailure = error;
    realm.reset();
    if (m_localStoreRefused)
        m_localStoreRefused();
}

bool RealmManager::isSyncedStoreInUse() const
{
    // The local file is the process default; any other store in use is the synced one.
    const auto local = store::Store::defaultConfiguration();
    return realm && (!local || realm->path() != local->path);
}

void RealmManager::reopenLocalRealm()
{
    // A synced open still under way would otherwise take the place of the local store.
    abandonSyncedOpens();
    m_settingsWatch = store::ObserverToken();
    if (realm) {
        // The local store may be the one in use (signed out before the synced
        // store opened); only a synced store is closed here.
        if (realm->path() != localConfiguration().path)
            realm->close();
        realm.reset();
    }
    setupLocalRealm();
}

void RealmManager::openSyncedRealm(const store::SyncLoginResult& result, OpenCompletion completion,
                                   RealmManager* manager, const QString& email)
{
    if (result.error || !result.user) {
        completion(result.error.value_or(store::StoreError(store::StoreError::Kind::Sync, "The cloud login failed")));
        return;
    }
    if (manager)
        manager->user = result.user;
    // Only an open that nothing has abandoned since may take effect: one that
    // completes after a later login or after a sign-out belongs to nobody signed in.
    const std::uint64_t generation = manager ? manager->m_openGeneration : 0;
    // The app handle outlives every open; the shared instance is never released.
    auto app = manager ? manager->app : RealmManager::shared().app;
    const store::StoreConfiguration config =
        app->syncConfiguration(*result.user, email, models::allRecordSchemas(), schemaVersion);
    app->asyncOpen(*result.user, email, config,
                   [completion, manager, generation](std::shared_ptr<store::Store> opened,
                                                     std::optional<store::StoreError> error) {
                       if (manager && generation != manager->m_openGeneration) {
                           if (opened) {
                               print("Closed a synced store that opened after its sign-in had ended or been replaced");
                               if (opened != manager->realm)
                                   opened->close();
                           }
                           return;
                       }
                       handleSyncedRealmOpened(std::move(opened), std::move(error), completion, manager);
                   });
}

void RealmManager::abandonSyncedOpens()
{
    ++m_openGeneration;
}

void RealmManager::handleSyncedRealmOpened(std::shared_ptr<store::Store> opened, std::optional<store::StoreError> error,
                                           OpenCompletion completion, RealmManager* manager)
{
    if (error || !opened) {
        completion(error.value_or(store::StoreError(store::StoreError::Kind::Sync, "The synced store did not open")));
        return;
    }
    if (manager) {
        manager->realm = std::move(opened);
        try {
            // An account deletion still under way here takes nothing more into the partition.
            if (!PendingAccountDeletion::isPending(*manager->realm))
                manager->migrateLocalDataToCloud();
        } catch (const SessionSteps::Ended&) {
            return; // the program ended there (tests)
        } catch (const store::StoreError& error) {
            print("Migration error: " + error.description());
        }
        manager->watchSettings();
        manager->watchProjectDeletions();
    }
    completion(std::nullopt);
}

void RealmManager::watchSettings()
{
    const std::weak_ptr<store::Store> watched = realm;
    m_settingsWatch = realm->objects<QMSettings>().observe(
        [this, watched](const store::ObservedChange&, const store::Results<QMSettings>& all) {
            if (all.size() == 1)
                return;
            // After the commit that brought the second one or took the last
            // one (the account's records deleted on another computer), not inside it.
            platform::MainQueue::async([this, watched] {
                const auto store = watched.lock();
                if (!store || store != realm || store->isClosed())
                    return;
                try {
                    store->write([&] {
                        // Not while the records are deleted here on purpose (the
                        // deletion waits for the service, then signs out) or the
                        // user is leaving.
                        if (!PendingAccountDeletion::isPending(*store) && !signOutUnderWay())
                            settingsForWrite(*store);
                        SettingsRecordMerge::keepOne(*store);
                    });
                } catch (const store::StoreError& error) {
                    print("An error occurred while updating the settings: " + error.description());
                }
            });
        });
}

void RealmManager::watchProjectDeletions()
{
    const std::weak_ptr<store::Store> watched = realm;
    auto known = std::make_shared<QSet<QString>>();
    m_projectWatch = realm->objects<QMProject>().observe(
        [this, watched, known](const store::ObservedChange& change, const store::Results<QMProject>& all) {
            QSet<QString> now;
            all.forEach([&](const QMProject& project) {
                if (project.oldId)
                    now.insert(*project.oldId);
            });
            QSet<QString> gone = *known - now;
            *known = std::move(now);
            if (change.kind != store::ObservedChange::Kind::Update || gone.isEmpty())
                return;
            // After the commit that deleted them, not inside it.
            platform::MainQueue::async([this, watched, gone] {
                const auto store = watched.lock();
                if (!store || store != realm || store->isClosed())
                    return;
                try {
                    QStringList deleted;
                    store->write([&] {
                        for (QMTask& task : store->objects<QMTask>().toList()) {
                            if (!task.project_id || !gone.contains(*task.project_id) || !store->refresh(task))
                                continue;
                            if (task._id)
                                deleted << task._id->toString();
                            store->remove(task);
                        }
                    });
                    for (const QString& key : deleted)
                        removeTaskReminder(key);
                } catch (const store::StoreError& error) {
                    print("An error occurred while deleting the tasks of a deleted project: " + error.description());
                }
            });
        });
}

void RealmManager::setSignedInEmailProvider(std::function<std::optional<QString>()> provider)
{
    m_emailProvider = std::move(provider);
}

QString RealmManager::signedInEmail() const
{
    if (!m_emailProvider)
        return {};
    return m_emailProvider().value_or(QString());
}
