#pragma once

#include "DevCloudTestSupport.h"
#include "models/Records.h"
#include "store/SyncApp.h"
#include "store/SyncSession.h"
#include "support/StoreFixture.h"

#include <QTemporaryDir>
#include <QThread>

// A stand-in and helpers to sign users in and open their partitions as if on
// separate computers (each "computer" a directory of its own).
class SyncFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud = std::make_unique<DevCloudProcess>();
        app = std::make_unique<store::SyncApp>("quillmere-dev", cloud->baseUrl());
    }

    void TearDown() override
    {
        // A store that a test closed itself is still listed and gets a second close() here.
        for (auto& s : opened) {
            if (s)
                s->close();
        }
        app.reset();
        cloud.reset();
    }

    // The hosted authentication service's ID token of a user chosen by sub and e-mail.
    QString idTokenFor(const std::string& sub, std::optional<std::string> email)
    {
        auto http = devcloudtest::client(*cloud);
        nlohmann::json user{{"sub", sub}, {"name", "User " + sub}};
        user["email"] = email ? nlohmann::json(*email) : nlohmann::json(nullptr);
        // Must precede signedInUser(), which signs in the user set here.
        http.Post("/__control/next-user", user.dump(), "application/json");
        const auto answer = devcloudtest::signedInUser(http);
        return QString::fromStdString(answer.value("idToken", std::string()));
    }

    store::SyncLoginResult login(const QString& jwt)
    {
        std::optional<store::SyncLoginResult> result;
        app->login(jwt, [&](const store::SyncLoginResult& r) { result = r; });
        waitUntil([&] { return result.has_value(); }, 10000);
        // After 10 seconds without an answer, the caller gets a default-constructed result.
        return result.value_or(store::SyncLoginResult{});
    }

    // Opens the partition for the user in the directory standing for one computer.
    std::pair<std::shared_ptr<store::Store>, std::optional<store::StoreError>>
    open(const store::SyncUser& user, const QString& partition, const QString& computerDir)
    {
        auto config = app->syncConfiguration(user, partition, models::allRecordSchemas(), 2);
        // Only the directory changes; the file name the app chose is kept.
        config.path = computerDir + "/" + QFileInfo(config.path).fileName();
        std::optional<std::pair<std::shared_ptr<store::Store>, std::optional<store::StoreError>>> result;
        app->asyncOpen(user, partition, config, [&](std::shared_ptr<store::Store> s, std::optional<store::StoreError> e) {
            result = std::make_pair(s, e);
        });
        waitUntil([&] { return result.has_value(); }, 20000);
        if (result && result->first)
            opened.push_back(result->first);
        // A timeout is reported as a null store with a Sync error.
        return result.value_or(std::make_pair(nullptr, store::StoreError(store::StoreError::Kind::Sync, "timed out")));
    }

    static store::SyncSession* session(const std::shared_ptr<store::Store>& s)
    {
        return qobject_cast<store::SyncSession*>(s->attachment());
    }

    static QMProject project(const QString& name)
    {
        QMProject p;
        p._id = store::ObjectId::generate();
        // project("Start") gets oldId "START", so projects of one name share it and differ by _id.
        p.oldId = name.toUpper();
        p.name = name;
        p.update_datetime = QDateTime::currentDateTimeUtc();
        return p;
    }

    std::unique_ptr<DevCloudProcess> cloud;
    std::unique_ptr<store::SyncApp> app;
    std::vector<std::shared_ptr<store::Store>> opened;
    // Removed with the fixture, after TearDown has closed the stores inside.
    QTemporaryDir computerA, computerB;
};
