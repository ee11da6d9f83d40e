// The Tasks page's panes while a user is signed in against the stand-in: what
// they show follows the synced store, also when they were made after or before
// it opened (the page shown again, a start while signed in).
#include "SessionFixture.h"
#include "services/SessionManager.h"
#include "ui/tasks/LeftPaneView.h"
#include "ui/tasks/ProjectListView.h"
#include "ui/tasks/RightPaneView.h"

#include <QLabel>

namespace {

class TaskPagesSignedInTest : public SessionFixture
{
protected:
    // The names of the projects the list shows, one row each.
    static QStringList listed(LeftPaneView& pane)
    {
        QStringList names;
        if (pane.projects())
            pane.projects()->forEach([&](const QMProject& p) { names << p.name.value_or(QString()); });
        return pane.projectsCollectionView()->itemCount() == names.size() ? names : QStringList();
    }

    // The user's partition opened on a second computer.
    std::shared_ptr<store::Store> secondComputer(const std::string& sub, const std::string& email)
    {
        const auto other = login(idTokenFor(sub, email));
        if (!other.user)
            return nullptr;
        return open(*other.user, QString::fromStdString(email), computerB.path()).first;
    }
};

TEST_F(TaskPagesSignedInTest, AProjectAddedOnAnotherComputerReachesAListMadeAfterTheSignIn)
{
    signInAs("u1", "one@example.com");
    SessionManager::shared().startSession();
    ASSERT_TRUE(waitForCloud(1));
    // The Tasks page left for another page and shown again: a new pane.
    LeftPaneView pane;
    pane.resize(260, 600);
    pane.show();

    const auto other = secondComputer("u1", "one@example.com");
    ASSERT_TRUE(other);
    QMProject added = project("Added elsewhere");
    added.partition_key = "one@example.com";
    other->write([&] { other->add(added); });
    EXPECT_TRUE(waitUntil([&] { return listed(pane).contains("Added elsewhere"); }, 15000)) << listed(pane).join(", ").toStdString();
}

TEST_F(TaskPagesSignedInTest, TheCompletedCountOfAStartWhileSignedInIsTheSyncedStores)
{
    // Intervals finished today while signed in, on another computer.
    const auto other = secondComputer("u2", "two@example.com");
    ASSERT_TRUE(other);
    for (int i = 0; i < 2; ++i) {
        QMInterval interval;
        interval._id = store::ObjectId::generate();
        interval.oldId = QStringLiteral("INTERVAL-%1").arg(i);
        interval.partition_key = "two@example.com";
        interval.date = QDateTime::currentDateTimeUtc();
        interval.timestamp = 25;
        other->write([&] { other->add(interval); });
    }
    ASSERT_TRUE(waitUntil([&] { return session(other)->queuedChanges() == 0; }, 10000));

    // The pane is made before the synced store opens.
    RightPaneView pane;
    EXPECT_EQ(pane.completedLabel()->text(), "Completed: 0/10");
    signInAs("u2", "two@example.com");
    SessionManager::shared().startSession();
    ASSERT_TRUE(waitForCloud(1));
    EXPECT_EQ(pane.completedLabel()->text(), "Completed: 2/10");
}

} // namespace
