// Two computers of one user editing the same records, and a download that
// arrives after a local change: what survives, on both sides.
#include "SessionFixture.h"
#include "services/SessionManager.h"

#include <QElapsedTimer>

namespace {

class SyncMergeTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        user = *login(idTokenFor("u1", "one@example.com")).user;
        auto [openedA, errorA] = open(user, "one@example.com", computerA.path());
        auto [openedB, errorB] = open(user, "one@example.com", computerB.path());
        ASSERT_TRUE(openedA) << errorA->description().toStdString();
        ASSERT_TRUE(openedB) << errorB->description().toStdString();
        a = openedA;
        b = openedB;
    }

    static QMTask task(const QString& name)
    {
        QMTask t;
        t._id = store::ObjectId::generate();
        t.oldId = name.toUpper();
        t.name = name;
        t.estimate_interval = 4;
        t.task_note = "Note";
        t.is_done = false;
        t.update_datetime = QDateTime::currentDateTimeUtc();
        return t;
    }

    static std::optional<QMTask> find(store::Store& s, const store::ObjectId& id)
    {
        return s.objects<QMTask>().filter("_id == %@", {id}).first();
    }

    // Edits the stored task as the program does: a fresh copy, changed and written back.
    static void edit(store::Store& s, const store::ObjectId& id, const std::function<void(QMTask&)>& change)
    {
        auto stored = find(s, id);
        ASSERT_TRUE(stored);
        s.write([&] {
            s.refresh(*stored);
            change(*stored);
            s.update(*stored);
        });
    }

    static void remove(store::Store& s, const store::ObjectId& id)
    {
        auto stored = find(s, id);
        ASSERT_TRUE(stored);
        s.write([&] { s.remove(*stored); });
    }

    bool uploaded(const std::shared_ptr<store::Store>& s)
    {
        return waitUntil([&] { return session(s)->queuedChanges() == 0; }, 20000);
    }

    // The version of the partition at the service now.
    qint64 serviceVersion()
    {
        auto http = devcloudtest::client(*cloud);
        const auto latest = http.Get("/api/sync/v1/app/quillmere-dev/changes?partition=one%40example.com&since=0",
                                     {{"Authorization", "Bearer " + user.accessToken.toStdString()}});
        return latest && latest->status == 200 ? devcloudtest::json(latest)["version"].get<qint64>() : -1;
    }

    void holdLongPolls(int delayMs)
    {
        auto http = devcloudtest::client(*cloud);
        nlohmann::json hold{{"delayMs", delayMs}, {"times", 0}};
        ASSERT_EQ(devcloudtest::postJson(http, "/__control/hold-long-polls", hold)->status, 200);
    }

    store::SyncUser user;
    std::shared_ptr<store::Store> a, b;
};

// Every field a task can be compared by here.
auto fields(const QMTask& t)
{
    return std::tuple(t.name, t.estimate_interval, t.task_note, t.is_done, t.update_datetime);
}

// The service is away while both computers edit the same tasks, B a moment
// after A (or A after B); once it is back both hold the merged tasks.
TEST_F(SyncMergeTest, ConcurrentEditsMergeFieldByFieldAndDeletesWin)
{
    using Edit = std::function<void(QMTask&)>;
    struct Case
    {
        const char* what;
        bool aFirst;
        Edit onA, onB;       // an empty edit deletes the task
        std::optional<std::tuple<QString, std::int64_t, QString, bool>> expected; // name, estimate, note, done
    };
    const auto estimate7 = [](QMTask& t) { t.estimate_interval = 7; };
    const auto renameWithNote = [](QMTask& t) {
        t.name = "Renamed on B";
        t.task_note = "Note, and more from B";
    };
    const std::vector<Case> cases{
        {"different fields", true, estimate7, renameWithNote, std::tuple("Renamed on B", 7, "Note, and more from B", false)},
        {"done and renamed", true, [](QMTask& t) { t.is_done = true; }, [](QMTask& t) { t.name = "Renamed on B"; },
         std::tuple("Renamed on B", 4, "Note", true)},
        {"one field, B later", true, [](QMTask& t) { t.name = "A"; }, [](QMTask& t) { t.name = "B"; },
         std::tuple("B", 4, "Note", false)},
        {"one field, A later", false, [](QMTask& t) { t.name = "A"; }, [](QMTask& t) { t.name = "B"; },
         std::tuple("A", 4, "Note", false)},
        {"deleted, then edited elsewhere", true, {}, estimate7, std::nullopt},
        {"edited, then deleted elsewhere", true, estimate7, {}, std::nullopt},
    };

    std::vector<store::ObjectId> ids;
    a->write([&] {
        for (const auto& c : cases) {
            QMTask t = task(c.what);
            a->add(t);
            ids.push_back(*t._id);
        }
    });
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMTask>().size() == cases.size(); }, 20000));

    cloud->stop();
    const auto run = [&](store::Store& s, const Edit& change, const store::ObjectId& id) {
        if (change)
            edit(s, id, change);
        else
            remove(s, id);
    };
    for (bool aTurn : {true, false}) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const bool onA = cases[i].aFirst == aTurn;
            run(onA ? *a : *b, onA ? cases[i].onA : cases[i].onB, ids[i]);
        }
        QThread::msleep(30); // the second edits are the later ones
    }
    cloud->restart();

    const auto state = [&](store::Store& s, std::size_t i) -> std::optional<std::tuple<QString, std::int64_t, QString, bool>> {
        const auto t = find(s, ids[i]);
        if (!t)
            return std::nullopt;
        return std::tuple(*t->name, t->estimate_interval, *t->task_note, *t->is_done);
    };
    const auto settled = [&](store::Store& s) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (state(s, i) != cases[i].expected)
                return false;
        }
        return true;
    };
    waitUntil([&] { return uploaded(a) && uploaded(b) && settled(*a) && settled(*b); }, 60000);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(state(*a, i), cases[i].expected);
        EXPECT_EQ(state(*b, i), cases[i].expected);
        const auto onA = find(*a, ids[i]);
        const auto onB = find(*b, ids[i]);
        if (onA && onB)
            EXPECT_EQ(fields(*onA), fields(*onB)) << "both hold the same record";
    }
}

// A download that was under way when a local change was made (a long poll the
// service answered with this computer's own earlier upsert, arriving late)
// never brings the old record back, not even for a moment.
TEST_F(SyncMergeTest, ADownloadThatPredatesALocalChangeNeverUndoesIt)
{
    struct Case
    {
        const char* what;
        std::function<void(store::Store&, const store::ObjectId&)> change;
        std::function<bool(const std::optional<QMTask>&)> undone;
    };
    const std::vector<Case> cases{
        {"deleted", [](store::Store& s, const store::ObjectId& id) { remove(s, id); },
         [](const std::optional<QMTask>& t) { return t.has_value(); }},
        {"renamed", [](store::Store& s, const store::ObjectId& id) { edit(s, id, [](QMTask& t) { t.name = "After"; }); },
         [](const std::optional<QMTask>& t) { return !t || t->name != "After"; }},
    };
    auto http = devcloudtest::client(*cloud);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The long polls under way answer the upload below, and those answers are held back.
        ASSERT_EQ(devcloudtest::postJson(http, "/__control/hold-long-polls", {{"delayMs", 2500}, {"times", 0}})->status, 200);
        QMTask t = task("Before");
        a->write([&] { a->add(t); });
        ASSERT_TRUE(uploaded(a));
        c.change(*a, *t._id);
        ASSERT_TRUE(uploaded(a));

        int undone = 0;
        QElapsedTimer watch;
        watch.start();
        while (watch.elapsed() < 5000) {
            waitUntil([] { return false; }, 50);
            undone += c.undone(find(*a, *t._id)) ? 1 : 0;
        }
        EXPECT_EQ(undone, 0);
        ASSERT_EQ(devcloudtest::postJson(http, "/__control/hold-long-polls", {{"delayMs", 0}})->status, 200);
        EXPECT_TRUE(waitUntil([&] { return !c.undone(find(*b, *t._id)); }, 20000)) << "the other computer has the change";
        EXPECT_FALSE(c.undone(find(*a, *t._id)));
    }
}

// A pending edit of a settings record, with a key or without one (the record
// that saving the interval settings makes in a store without any), is not
// undone by a download the service answered before the edit reached it and
// that arrives after it. The stand-in holds that answer back, and the answer
// with the edit after it, so the moment between them is looked at for sure.
TEST_F(SyncMergeTest, ALateDownloadNeverUndoesAPendingSettingsEdit)
{
    const auto settingsOf = [](store::Store& s, const std::optional<store::ObjectId>& id) {
        return id ? s.objects<QMSettings>().filter("_id == %@", {*id}).first()
                  : s.objects<QMSettings>().filter("_id == nil").first();
    };
    const auto change = [&](store::Store& s, const std::optional<store::ObjectId>& id,
                            const std::function<void(QMSettings&)>& edit) {
        auto stored = settingsOf(s, id);
        ASSERT_TRUE(stored);
        s.write([&] {
            edit(*stored);
            s.update(*stored);
        });
    };
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "with a key" : "without a key");
        QMSettings settings;
        if (keyed)
            settings._id = store::ObjectId::generate();
        settings.work_interval = 25;
        settings.isTickSound = false;
        a->write([&] { a->add(settings); });
        ASSERT_TRUE(waitUntil([&] { return settingsOf(*b, settings._id).has_value(); }, 20000));
        const qint64 start = serviceVersion();
        ASSERT_TRUE(waitUntil([&] { return session(a)->downloadedVersion() >= start; }, 20000));

        ASSERT_NO_FATAL_FAILURE(holdLongPolls(3000));
        // B's edit: A's waiting long poll is answered with the record as it is
        // then, and held back.
        change(*b, settings._id, [](QMSettings& s) { s.isTickSound = true; });
        ASSERT_TRUE(uploaded(b));
        const qint64 before = serviceVersion();
        change(*a, settings._id, [](QMSettings& s) { s.work_interval = 50; });
        ASSERT_TRUE(uploaded(a));
        const qint64 acknowledged = serviceVersion();

        ASSERT_TRUE(waitUntil([&] { return session(a)->downloadedVersion() >= before; }, 20000));
        ASSERT_LT(session(a)->downloadedVersion(), acknowledged) << "the answer with A's edit is still held";
        const auto late = settingsOf(*a, settings._id);
        ASSERT_TRUE(late);
        EXPECT_EQ(late->work_interval, 50) << "A's edit stays";
        EXPECT_EQ(late->isTickSound, true) << "B's edit arrives";

        ASSERT_NO_FATAL_FAILURE(holdLongPolls(0));
        const auto merged = [&](store::Store& s) {
            const auto there = settingsOf(s, settings._id);
            return there && there->work_interval == 50 && there->isTickSound == true;
        };
        EXPECT_TRUE(waitUntil([&] { return merged(*a) && merged(*b); }, 20000));
    }
}

// A computer whose clock runs ten minutes ahead renames a task; the other
// computer receives that, restarts, and renames the task a moment later: its
// rename is the later edit and wins on both.
TEST_F(SyncMergeTest, AnEditMadeAfterSeeingAnotherWinsOverAClockThatRanAhead)
{
    QMTask t = task("Start");
    a->write([&] { a->add(t); });
    ASSERT_TRUE(waitUntil([&] { return find(*b, *t._id).has_value(); }, 20000));
    const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + 10 * 60 * 1000;
    a->executeRaw("UPDATE \"__sync_state\" SET value = ? WHERE name = 'time'", {QString::number(ahead)});
    edit(*a, *t._id, [](QMTask& task) { task.name = "Ahead"; });
    ASSERT_TRUE(waitUntil([&] { return find(*b, *t._id)->name == "Ahead"; }, 20000));

    // What B received survives its restart.
    b->close();
    auto [reopened, error] = open(user, "one@example.com", computerB.path());
    ASSERT_TRUE(reopened) << error->description().toStdString();
    b = reopened;
    edit(*b, *t._id, [](QMTask& task) { task.name = "After seeing it"; });
    ASSERT_TRUE(uploaded(b));
    const auto won = [&](store::Store& s) { return find(s, *t._id)->name == "After seeing it"; };
    EXPECT_TRUE(waitUntil([&] { return won(*a) && won(*b) && session(b)->downloadedVersion() >= serviceVersion(); },
                          20000));
    EXPECT_TRUE(won(*a));
    EXPECT_TRUE(won(*b));
}

// A whole record queued by a client from before changes named their fields
// still applies, as a change of every field at its time; and a computer whose
// clock was set back still has its later edit win over its earlier one.
TEST_F(SyncMergeTest, WholeRecordChangesStillApplyAndLaterEditsWinAfterTheClockWentBack)
{
    // A's queue holds such a change made between two edits on B: it wins over
    // B's earlier edit and loses to B's later one.
    QMTask other = task("Other");
    a->write([&] { a->add(other); });
    ASSERT_TRUE(waitUntil([&] { return find(*b, *other._id).has_value(); }, 20000));
    edit(*b, *other._id, [](QMTask& task) { task.task_note = "B's note"; });
    ASSERT_TRUE(uploaded(b));
    cloud->stop();
    QThread::msleep(5);
    nlohmann::json whole{{"_id", other._id->toString().toStdString()}, {"name", "Whole"}, {"estimate_interval", 4},
                         {"task_note", "Whole note"}, {"is_done", false}};
    const nlohmann::json wholeChange{{"class", "QMTask"}, {"op", "upsert"}, {"key", whole["_id"]}, {"record", whole},
                                     {"time", QDateTime::currentMSecsSinceEpoch()}};
    a->executeRaw("INSERT INTO \"__sync_queue\" (class, key, change) VALUES ('QMTask', ?, ?)",
                  {other._id->toString(), QString::fromStdString(wholeChange.dump())});
    QThread::msleep(5);
    edit(*b, *other._id, [](QMTask& task) { task.estimate_interval = 11; });
    cloud->restart();
    std::optional<std::optional<store::StoreError>> waited;
    session(a)->waitForUploadCompletion(30000, [&](std::optional<store::StoreError> e) { waited = e; });
    ASSERT_TRUE(waitUntil([&] { return waited.has_value(); }, 40000));
    ASSERT_FALSE(*waited) << (*waited)->description().toStdString();
    const auto merged = [](const std::optional<QMTask>& task) {
        return task && task->name == "Whole" && task->task_note == "Whole note" && task->estimate_interval == 11;
    };
    EXPECT_TRUE(waitUntil([&] { return merged(find(*a, *other._id)) && merged(find(*b, *other._id)); }, 30000));

    QMTask t = task("Start");
    a->write([&] { a->add(t); });
    ASSERT_TRUE(waitUntil([&] { return find(*b, *t._id).has_value(); }, 20000));
    // A renamed the task an hour ahead of the clock it has now, and remembers that.
    const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    const QString client = a->selectRaw("SELECT value FROM \"__sync_state\" WHERE name = 'client'").first().first().toString();
    const auto user = *login(idTokenFor("u1", "one@example.com")).user;
    auto http = devcloudtest::client(*cloud);
    http.set_bearer_token_auth(user.accessToken.toStdString());
    nlohmann::json record{{"_id", t._id->toString().toStdString()}, {"name", "Ahead"}, {"estimate_interval", 4},
                          {"task_note", "Note"}, {"is_done", false}, {"enable_reminder", false}, {"order_id", 0},
                          {"order_id_listview", 0}, {"partition_key", ""}};
    const nlohmann::json aheadChange{{"class", "QMTask"}, {"op", "upsert"}, {"key", record["_id"]}, {"record", record},
                                     {"fields", {"name"}}, {"time", ahead}};
    const auto uploadedAhead = http.Post("/api/sync/v1/app/quillmere-dev/changes?partition=one%40example.com",
                                         nlohmann::json{{"client", client.toStdString()}, {"changes", {aheadChange}}}.dump(),
                                         "application/json");
    ASSERT_EQ(uploadedAhead->status, 200);
    a->executeRaw("UPDATE \"__sync_state\" SET value = ? WHERE name = 'time'", {QString::number(ahead)});
    ASSERT_TRUE(waitUntil([&] { return find(*a, *t._id)->name == "Ahead"; }, 20000));

    edit(*a, *t._id, [](QMTask& task) { task.name = "Later, by a clock set back"; });
    ASSERT_TRUE(uploaded(a));
    EXPECT_TRUE(waitUntil([&] { return find(*b, *t._id)->name == "Later, by a clock set back"; }, 20000));
}

} // namespace

namespace {

class SignOutRaceTest : public SessionFixture
{
};

// A sign-out copies the synced records into the local file: a deletion that a
// late download would bring back for a moment would come back for good there.
TEST_F(SignOutRaceTest, ASignOutWhileALateDownloadArrivesKeepsADeletedProjectDeleted)
{
    // A user of its own: a synced file that other tests of this program left
    // behind remembers the versions of their services.
    signInAs("racer", "racer@example.com");
    SessionManager::shared().startSession();
    ASSERT_TRUE(waitForCloud(1));
    auto& manager = RealmManager::shared();
    const auto synced = manager.realm;
    const auto uploaded = [&] {
        return waitUntil([&] { return session(synced)->queuedChanges() == 0; }, 20000);
    };
    // The long poll has caught up (with what the sign-in copied) and waits.
    ASSERT_TRUE(uploaded());
    auto http = devcloudtest::client(*cloud);
    const auto user = login(auth->idToken).user;
    ASSERT_TRUE(user);
    const auto latest = http.Get("/api/sync/v1/app/quillmere-dev/changes?partition=racer%40example.com&since=0",
                                 {{"Authorization", "Bearer " + user->accessToken.toStdString()}});
    ASSERT_TRUE(latest && latest->status == 200);
    const qint64 version = devcloudtest::json(latest)["version"].get<qint64>();
    ASSERT_TRUE(waitUntil([&] { return session(synced)->downloadedVersion() >= version; }, 20000));

    ASSERT_EQ(devcloudtest::postJson(http, "/__control/hold-long-polls", {{"delayMs", 2000}, {"times", 0}})->status, 200);
    const auto project = manager.addProject("Gone");
    ASSERT_TRUE(project);
    ASSERT_TRUE(uploaded());
    ASSERT_TRUE(manager.deleteProject(*project->oldId));
    ASSERT_TRUE(uploaded());
    // The held answer with the project arrives; the one with its deletion not yet.
    const auto gone = [&](store::Store& s) {
        return s.objects<QMProject>().filter("_id == %@", {*project->_id}).size() == 0
            && s.objects<QMCard>().filter("project_id == %@", {*project->oldId}).size() == 0;
    };
    waitUntil([] { return false; }, 2500);
    EXPECT_TRUE(gone(*synced));

    ASSERT_EQ(SessionManager::shared().signOut(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return manager.realm == local; }, 5000));
    EXPECT_TRUE(gone(*local));
}

} // namespace
