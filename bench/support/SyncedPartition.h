#pragma once

// A user signed in at a stand-in of its own, whose partition the benchmarks open
// as if on separate computers (each a directory of its own).
#include "DevCloudTestSupport.h"
#include "models/Records.h"
#include "store/SyncApp.h"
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

    // Waits until the store's queue has reached the service (looking twice a
    // second: counting a large queue is not free).
    static void waitForUpload(store::Store& store)
    {
        QElapsedTimer sinceLook;
        sinceLook.start();
        waitUntil([&] {
            if (sinceLook.elapsed() < 500)
                return false;
            sinceLook.restart();
            return store.selectRaw("SELECT count(*) FROM \"__sync_queue\"").first().first().toInt() == 0;
        }, 600000);
    }
};

} // namespace bench
