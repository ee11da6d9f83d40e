#pragma once

#include "SyncFixture.h"
#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/SessionManager.h"
#include "services/SessionSteps.h"
#include "support/ScriptedAuth.h"
#include "ui/settings/AccountDeletion.h"

#include <QDir>
#include <QFileInfo>

// The store manager working against the test's stand-in, with a hosted
// authentication client the test scripts, and counts of the two announcements
// of the store in use.
class SessionFixture : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        auto fake = std::make_unique<testsupport::ScriptedAuth>();
        auth = fake.get();
        cloud::HostedAuth::setAuth(std::move(fake));
        auto& manager = RealmManager::shared();
        manager.app = std::make_shared<store::SyncApp>("quillmere-dev", cloud->baseUrl());
        manager.setSignedInEmailProvider([this]() -> std::optional<QString> {
            return auth->user ? auth->user->email : std::nullopt;
        });
        // Every test starts on a computer that nobody used: the local file keeps
        // the records of users who signed out, which must not carry over. The
        // store the manager opened when it was made is closed first, or it
        // would go on writing into the removed file.
        if (manager.realm) {
            manager.realm->close();
            manager.realm.reset();
        }
        const QFileInfo localFile(RealmManager::localConfiguration().path);
        for (const QString& name : localFile.dir().entryList({localFile.fileName() + "*"}, QDir::Files))
            QFile::remove(localFile.dir().filePath(name));
        QDir(localFile.dir().filePath("sync")).removeRecursively();
        manager.setupLocalRealm();
        local = manager.realm;
        localPosts = center().addObserver(NotificationNames::localRealmInitializationCompleted,
                                          [this](const QVariant&) { ++localPostCount; });
        cloudPosts = center().addObserver(NotificationNames::connectedToCloudRealm,
                                          [this](const QVariant&) { ++cloudPostCount; });
    }

    void TearDown() override
    {
        SessionSteps::setStopHook({});
        auto& manager = RealmManager::shared();
        if (manager.realm && manager.realm != local)
            manager.realm->close();
        manager.realm.reset();
        manager.setSignedInEmailProvider({});
        // Drops its open connections, so the stand-in stops at once.
        manager.app = std::make_shared<store::SyncApp>("quillmere-dev", cloud->baseUrl());
        cloud::HostedAuth::setAuth(nullptr);
        SyncFixture::TearDown();
    }

    static platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

    void signInAs(const std::string& sub, std::optional<std::string> email)
    {
        auth->idToken = idTokenFor(sub, email);
        cloud::AuthUser user;
        user.uid = QString::fromStdString(sub);
        if (email)
            user.email = QString::fromStdString(*email);
        auth->setUser(user);
    }

    bool waitForCloud(int count) { return waitUntil([&] { return cloudPostCount >= count; }, 20000); }

    // Signs the user in, adds the projects to the synced store, waits until the
    // service has them and signs out again: the local file then holds the copies.
    void workSignedInThenSignOut(const std::string& sub, const std::string& email, const QStringList& projects)
    {
        auto& manager = RealmManager::shared();
        const int posts = cloudPostCount;
        signInAs(sub, email);
        SessionManager::shared().startSession();
        ASSERT_TRUE(waitForCloud(posts + 1));
        for (const QString& name : projects)
            manager.addProject(name);
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        SessionManager::shared().signOut();
        ASSERT_TRUE(waitUntil([&] { return manager.realm == local; }, 5000));
    }

    static bool uploaded(const std::shared_ptr<store::Store>& s)
    {
        auto* session = qobject_cast<store::SyncSession*>(s->attachment());
        return session && session->queuedChanges() == 0;
    }

    void signInAndWait(const std::string& sub, const std::string& email)
    {
        const int posts = cloudPostCount;
        signInAs(sub, email);
        SessionManager::shared().startSession();
        ASSERT_TRUE(waitForCloud(posts + 1));
    }

    // Once the service has every change, signs out.
    void signOutAndWait()
    {
        auto& manager = RealmManager::shared();
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        SessionManager::shared().signOut();
        ASSERT_TRUE(waitUntil([&] { return manager.realm == local; }, 5000));
    }

    // Signed in: a new project with a task that has one finished interval.
    void addProjectWithTask(const QString& projectName, const QString& taskName, QMProject& project, QMTask& task)
    {
        auto& manager = RealmManager::shared();
        const auto added = manager.addProject(projectName);
        ASSERT_TRUE(added);
        project = *added;
        QMTask draft;
        draft.name = taskName;
        draft.project_id = project.oldId;
        const auto made = manager.addTask(draft);
        ASSERT_TRUE(made);
        task = *made;
        ASSERT_TRUE(manager.addInterval(task, 25, 0));
    }

    // Two users of this computer, both signed out again: A worked signed in on
    // "<a>'s project"; B made "<b>'s project" with "<b>'s task", which has one
    // finished interval.
    struct TwoUsers
    {
        std::string aMail, bMail;
        QString aProject, bProjectName, bTask;
        QMProject bProject;
        QMTask task;
    };
    void setUpTwoUsers(const std::string& a, const std::string& b, TwoUsers& users)
    {
        users.aMail = a + "@example.com";
        users.bMail = b + "@example.com";
        users.aProject = QString::fromStdString(a) + "'s project";
        users.bProjectName = QString::fromStdString(b) + "'s project";
        users.bTask = QString::fromStdString(b) + "'s task";
        ASSERT_NO_FATAL_FAILURE(workSignedInThenSignOut(a, users.aMail, {users.aProject}));
        ASSERT_NO_FATAL_FAILURE(signInAndWait(b, users.bMail));
        ASSERT_NO_FATAL_FAILURE(addProjectWithTask(users.bProjectName, users.bTask, users.bProject, users.task));
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    }

    // The user's partition as the service holds it, opened on a computer of their own.
    std::shared_ptr<store::Store> atService(const std::string& sub, const std::string& email)
    {
        const auto result = login(idTokenFor(sub, email));
        if (!result.user)
            return nullptr;
        const auto& computer = computers.emplace_back(std::make_unique<QTemporaryDir>());
        return open(*result.user, QString::fromStdString(email), computer->path()).first;
    }

    // Ends the program at the step the next time it is reached: the operation
    // stops there with what it has written so far (`endedAt` says where).
    void endProgramAt(SessionStep step)
    {
        endedAt.reset();
        SessionSteps::setStopHook([this, step](SessionStep reached) {
            if (reached != step)
                return false;
            endedAt = reached;
            return true;
        });
    }

    // A new process on the same computer: the stores are closed and what was
    // kept in memory is gone; the files and the user the hosted service
    // remembers stay. Then the launch: the local store opens, the default
    // settings, an account deletion left queued is finished once the synced
    // store opens, the hosted client's first answer (a sign-out left
    // unfinished is finished) and, for a remembered user, the session.
    void restartProgram()
    {
        SessionSteps::setStopHook({});
        auto& manager = RealmManager::shared();
        manager.abandonSyncedOpens();
        if (manager.realm && manager.realm != local)
            manager.realm->close();
        manager.realm.reset();
        local->close();
        manager.app = std::make_shared<store::SyncApp>("quillmere-dev", cloud->baseUrl());
        auth->forgetListeners();

        manager.setupLocalRealm();
        local = manager.realm;
        manager.createDefaultSettingsIfNeeded();
        deletionResume = center().addObserver(NotificationNames::connectedToCloudRealm,
                                              [](const QVariant&) { AccountDeletion::resumeIfPending(); });
        SessionManager::shared().resumeAfterLaunch();
        if (auth->user)
            SessionManager::shared().startSession();
    }

    testsupport::ScriptedAuth* auth = nullptr;
    std::shared_ptr<store::Store> local;
    platform::NotificationCenter::Token localPosts, cloudPosts, deletionResume;
    int localPostCount = 0;
    int cloudPostCount = 0;
    std::optional<SessionStep> endedAt;
    std::vector<std::unique_ptr<QTemporaryDir>> computers;
};
