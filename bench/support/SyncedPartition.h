#pragma once

// A user signed in at a stand-in of its own, whose partition the benchmarks open
// as if on separate computers (each a directory of its own).
#include "DevCloudTestSupport.h"
#include "models/Records.h"
#include "store/SyncApp.h"
#include "store/SyncSession.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace bench {

struct SyncedPartition
{
    std::unique_ptr<DevCloudProcess> cloud = std::make_unique<DevCloudProcess>();
    std::shared_ptr<store::SyncApp> app = std::make_shared<store::SyncApp>("quillmere-dev", cloud->baseUrl());
    store::SyncUser user;
    QString email;
    QTemporaryDir root;
    int computers = 0;

    SyncedPartition()
    {
        auto http = devcloudtest::client(*cloud);
        const auto signedIn = devcloudtest::signedInUser(http);
        email = QString::fromStdString(signedIn.value("email", std::string()));
        std::optional<store::SyncLoginResult> login;
        app->login(QString::fromStdString(signedIn.value("idToken", std::string())),
                   [&](const store::SyncLoginResult& r) { login = r; });
        waitUntil([&] { return login.has_value(); }, 10000);
        if (!login || !login->user)
            qFatal("The cloud login failed");
        user = *login->user;
    }

    // The partition opened on a new computer, with everything the service holds.
    std::shared_ptr<store::Store> open()
    {
        auto config = app->syncConfiguration(user, email, models::allRecordSchemas(), 2);
        const QString dir = root.filePath(QString("computer%1").arg(++computers));
        QDir().mkpath(dir);
        config.path = dir + "/partition.realm";
        std::shared_ptr<store::Store> opened;
        std::optional<store::StoreError> error;
        bool done = false;
        app->asyncOpen(user, email, config, [&](std::shared_ptr<store::Store> s, std::optional<store::StoreError> e) {
            opened = std::move(s);
            error = std::move(e);
            done = true;
        });
        waitUntil([&] { return done; }, 600000);
        if (!opened)
            qFatal("The partition did not open: %s", qPrintable(error ? error->description() : QString("timed out")));
        return opened;
    }

    // Waits until the service has acknowledged every queued change: the session
    // answers after an upload that left the queue empty (nothing counts the queue).
    static std::optional<store::StoreError> waitForUpload(store::Store& store)
    {
        auto* session = qobject_cast<store::SyncSession*>(store.attachment());
        if (!session)
            return store::StoreError(store::StoreError::Kind::Sync, "The store is not synced");
        std::optional<std::optional<store::StoreError>> answer;
        session->waitForUploadCompletion(600000, [&](std::optional<store::StoreError> error) { answer = std::move(error); });
        waitUntil([&] { return answer.has_value(); }, 610000);
        return answer.value_or(store::StoreError(store::StoreError::Kind::Sync, "The upload was not answered"));
    }
};

} // namespace bench
