// A whole sign-in from the Tasks page against the local service stand-in: the
// sheet, the browser, the redirect through the URL event router, the hosted
// sign-in, the synced store with the local projects moved into it, the user and
// photo in the account area; then "Sign Out" back to the local store.
#include "cloud/StandInSignIn.h"
#include "support/FakeNotifications.h"
#include "support/WidgetChecks.h"

#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/SessionManager.h"
#include "store/SyncApp.h"
#include "ui/signin/SignInViewController.h"
#include "ui/tasks/ElidingLabel.h"
#include "ui/tasks/LeftPaneView.h"
#include "ui/tasks/ProjectCollectionViewItem.h"
#include "ui/tasks/ProjectListView.h"
#include "ui/tasks/RightPaneView.h"
#include "ui/tasks/TaskViewController.h"
#include "ui/tasks/UserPhotoView.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Reads the names from the items now in the list, top to bottom. An index without an item is
// skipped, so comparing the result with a one-name list checks both the text and that no second
// named row is there.
QStringList listedNames(LeftPaneView* pane)
{
    QStringList names;
    ProjectListView* list = pane->projectsCollectionView();
    for (int i = 0; i < list->itemCount(); ++i)
        if (auto* item = list->itemForIndex(i))
            names << item->projectNameTextField()->text();
    return names;
}

TEST(TaskPageSignInTest, SignsInThroughTheSheetAndOutAgain)
{
    // Declared first, so it is destroyed last: the page and the store objects made below still
    // have a service at its base URL while they go.
    StandInSignIn standIn(StandInSignIn::Keychain::InMemory);
    auto alerts = FakeAlertPresenter::install(0);
    auto& manager = RealmManager::shared();
    manager.app = std::make_shared<store::SyncApp>("quillmere-dev", standIn.cloud.baseUrl());
    // Asks for the current user at each call, so the answer follows sign-in and sign-out. With
    // nobody signed in it gives nullopt.
    manager.setSignedInEmailProvider([]() -> std::optional<QString> {
        const auto user = cloud::HostedAuth::auth().currentUser();
        return user ? user->email : std::nullopt;
    });
    manager.setupLocalRealm();
    // This copy keeps the local store alive through the switch. Later checks compare it with
    // manager.realm, first by pointer and then by path.
    const std::shared_ptr<store::Store> local = manager.realm;
    manager.addProject("Plan the garden");
    auto& center = platform::NotificationCenter::defaultCenter();
    int cloudPosts = 0;
    int localPosts = 0;
    auto cloudToken = center.addObserver(NotificationNames::connectedToCloudRealm, [&](const QVariant&) { ++cloudPosts; });
    auto localToken = center.addObserver(NotificationNames::localRealmInitializationCompleted, [&](const QVariant&) { ++localPosts; });
    // What the start-up installs: each signed-in user is announced and starts the session.
    auto& auth = cloud::HostedAuth::auth();
    // A sign-out also reaches this listener, with no user, and must neither be announced nor start
    // a session. For a user, the announcement is posted before the session starts.
    const auto listener = auth.addStateDidChangeListener([](const std::optional<cloud::AuthUser>& user) {
        if (!user)
            return;
        platform::NotificationCenter::defaultCenter().post(NotificationNames::firebaseAuthInitializationCompleted,
                                                           QVariant::fromValue(*user));
        SessionManager::shared().startSession();
    });
    SessionManager::shared()._isFirebaseConfigured = true;

    auto page = std::make_unique<TaskViewController>();
    page->resize(1024, 728);
    page->show();
    processEventsFor(50);
    LeftPaneView* pane = page->leftPane();
    EXPECT_EQ(listedNames(pane), QStringList{"Plan the garden"});

    pane->findChild<QPushButton*>("signInButton")->click();
    processEventsFor(20);
    ASSERT_TRUE(page->signInVC());
    page->signInVC()->signInWithGoogleButton()->click();

    // The sign-in runs through the event loop, so the test polls for up to 30 s. It asserts rather
    // than expects, because the checks below read the synced store.
    ASSERT_TRUE(waitFor([&] { return cloudPosts == 1; }, 30000)) << "the synced store did not open";
    EXPECT_FALSE(page->signInVC()) << "the sheet closes after the sign-in";
    EXPECT_NE(manager.realm, local);
    EXPECT_EQ(listedNames(pane), QStringList{"Plan the garden"}) << "the project moved into the synced store";
    // The task pane is handed the synced store's record of the project.
    EXPECT_TRUE(waitFor([&] {
        // The name alone cannot tell the two records apart, as it is the same in both stores. The
        // partition key can: in the synced one it is the signed-in user's email. The record is
        // tested first, since none may be shown yet.
        const auto& shown = page->rightPane()->project();
        return shown && shown->partition_key == "dev.user@example.com";
    }, 5000));
    QWidget* area = pane->currentInterfaceView();
    ASSERT_EQ(area->objectName(), "signedInView");
    EXPECT_EQ(area->findChild<ElidingLabel*>("userNameLabel")->text(), "Dev User");
    auto* photo = area->findChild<UserPhotoView*>();
    EXPECT_TRUE(waitFor([&] { return photo->hasPhoto(); }, 10000)) << "the stand-in's photo";
    EXPECT_TRUE(pane->isObservingProjects());

    // The account area changes within this call, so it is checked straight away, while the return
    // to the local store is waited for.
    pane->signOutClicked();
    EXPECT_EQ(pane->currentInterfaceView()->objectName(), "signInView");
    ASSERT_TRUE(waitFor([&] { return localPosts >= 1; }, 10000));
    // Compares paths and not pointers: the local store may be opened again as a new object, but it
    // has to be the same file.
    EXPECT_EQ(manager.realm->path(), local->path());
    EXPECT_FALSE(pane->isObservingProjects());
    EXPECT_TRUE(waitFor([&] { return listedNames(pane) == QStringList{"Plan the garden"}; }, 5000));
    EXPECT_TRUE(alerts->shown.isEmpty());

    // The undoing starts with the page, so that it no longer watches the manager while the shared
    // state is put back. The listener, the configured flag, the store, the email provider and the
    // app belong to process-wide objects and would otherwise carry over into the next test.
    page.reset();
    auth.removeStateDidChangeListener(listener);
    SessionManager::shared()._isFirebaseConfigured = false;
    if (manager.realm)
        manager.realm.reset();
    manager.setSignedInEmailProvider({});
    manager.app = std::make_shared<store::SyncApp>("quillmere-dev", standIn.cloud.baseUrl());
    // The presenter is unset before the fake held by alerts goes out of scope at the end of the
    // test.
    platform::AlertPresenter::setCurrent(nullptr);
}

} // namespace
