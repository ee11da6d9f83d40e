/*
 * Runs stores against a sync service that the tests can stop and restart, mostly as two computers
 * of one user. A login gives a user, open() gives a store in that computer's folder, a write
 * queues changes in the store's file, and the other store receives them through the service. Sync
 * runs in the background, so results are awaited under a time limit, and an empty queue says
 * nothing yet about the other store. Some tests speak HTTP to the service directly, and the last
 * one puts a fake server in its place.
 */
#include "SyncFixture.h"
#include "cloud/FakeHttpServer.h"
#include "platform/Console.h"
#include "store/RecordJson.h"
#include "store/SyncDownload.h"

#include <QJsonDocument>
#include <QUuid>


TEST_F(SyncFixture, LoginChecksTheTokenAndTheApp)
{
    const QString token = idTokenFor("u1", "one@example.com");
    ASSERT_FALSE(token.isEmpty());
    const auto ok = login(token);
    ASSERT_TRUE(ok.user) << (ok.error ? ok.error->description().toStdString() : "");
    EXPECT_FALSE(ok.user->accessToken.isEmpty());

    // The end of a JWT is its signature, so the claims stay as they were and only the signature no
    // longer matches them.
    const auto forged = login(token.left(token.size() - 4) + "AAAA");
    ASSERT_TRUE(forged.error);
    EXPECT_FALSE(forged.user);

    // The app's name and address are given at construction, so each wrong one needs its own
    // SyncApp. The answer comes through a callback, and the optional stays empty until then.
    store::SyncApp other("no-such-app", cloud->baseUrl());
    std::optional<store::SyncLoginResult> result;
    other.login(token, [&](const store::SyncLoginResult& r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
    ASSERT_TRUE(result->error);
    EXPECT_TRUE(result->error->description().contains("no-such-app"));

    store::SyncApp insecure("quillmere-dev", "http://sync.example.com");
    // Without the reset the previous answer would end the wait at once, and the old error would be
    // checked again.
    result.reset();
    insecure.login(token, [&](const store::SyncLoginResult& r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
    EXPECT_TRUE(result->error) << "a remote host without https is refused";
}

TEST_F(SyncFixture, TwoComputersOfOneUserSeeEachOthersRecords)
{
    const auto user = *login(idTokenFor("u1", "one@example.com")).user;
    auto [a, errorA] = open(user, "one@example.com", computerA.path());
    auto [b, errorB] = open(user, "one@example.com", computerB.path());
    ASSERT_TRUE(a) << errorA->description().toStdString();
    ASSERT_TRUE(b) << errorB->description().toStdString();

    std::vector<store::ObservedChange> seenOnB;
    // The observer is called once before anything is written. Waiting for that call first makes
    // seenOnB[1] the call for the first real change.
    auto token = b->objects<QMProject>().observe(
        [&](const store::ObservedChange& c, const store::Results<QMProject>&) { seenOnB.push_back(c); });
    ASSERT_TRUE(waitUntil([&] { return seenOnB.size() == 1; }));

    QMProject home = project("Home");
    a->write([&] { a->add(home); });
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMProject>().size() == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return seenOnB.size() == 2; }));
    // B held no projects, so the new one is inserted at index 0.
    EXPECT_EQ(seenOnB[1].diff.insertions, QList<int>{0});
    const auto onB = *b->objects<QMProject>().first();
    // The id is made on A and travels with the record. It is what lets B's later edit and deletion
    // find the same project on A.
    EXPECT_EQ(onB._id, home._id);
    EXPECT_EQ(onB.name, "Home");

    // Changes and deletions travel the other way too.
    auto editable = onB;
    b->write([&] {
        editable.name = "House";
        b->update(editable);
    });
    ASSERT_TRUE(waitUntil([&] { return a->objects<QMProject>().first()->name == "House"; }, 10000));
    b->write([&] { b->remove(editable); });
    ASSERT_TRUE(waitUntil([&] { return a->objects<QMProject>().isEmpty(); }, 10000));
}

TEST_F(SyncFixture, NothingIsLostWhileTheServiceIsAwayOrTheProgramRestarts)
{
    const auto user = *login(idTokenFor("u1", "one@example.com")).user;
    auto [a, errorA] = open(user, "one@example.com", computerA.path());
    auto [b, errorB] = open(user, "one@example.com", computerB.path());
    ASSERT_TRUE(a && b);

    // With the service stopped before the write, the change can exist only in A's own queue, which
    // makes the count of 1 below certain.
    cloud->stop();
    QMProject offline = project("Offline");
    a->write([&] { a->add(offline); });
    EXPECT_EQ(session(a)->queuedChanges(), 1);

    // The program quits with the change still queued in its file...
    const QString pathA = a->path();
    a->close();
    EXPECT_EQ(a->isClosed(), true);

    // ...and is started again once the service is back.
    cloud->restart();
    const auto again = *login(idTokenFor("u1", "one@example.com")).user;
    auto [a2, errorA2] = open(again, "one@example.com", computerA.path());
    ASSERT_TRUE(a2) << errorA2->description().toStdString();
    // The same path means the same file, and so the same queue as before the restart.
    EXPECT_EQ(a2->path(), pathA);
    // Checked without a wait: by the time open() hands over the store, the change left from the
    // previous run has to be sent already.
    EXPECT_EQ(session(a2)->queuedChanges(), 0);
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMProject>().size() == 1; }, 20000))
        << "computer B hears of the change once the service is back";

    // A change made while the service is stopped, with the program running.
    cloud->stop();
    QMProject second = project("Second");
    a2->write([&] { a2->add(second); });
    // Gives the running client time to try and fail, so the change has to outlast a failed attempt
    // and not just a short delay.
    QThread::msleep(300);
    cloud->restart();
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMProject>().size() == 2; }, 30000));
}

// A queued change that is no longer JSON is not sent as it stands: the service
// refuses it by name, it is set aside with a line, and the rest is not held back.
TEST_F(SyncFixture, ADamagedQueuedChangeIsSetAsideAndTheRestIsSent)
{
    const auto user = *login(idTokenFor("u1", "one@example.com")).user;
    auto [a, error] = open(user, "one@example.com", computerA.path());
    ASSERT_TRUE(a) << error->description().toStdString();
    platform::Console::Capture out;
    // Keeps both changes in the queue until one of them has been damaged.
    cloud->stop();
    for (const QString name : {"First", "Second"}) {
        QMProject p = project(name);
        a->write([&] { a->add(p); });
    }
    // The next attempt reads the queue afresh.
    ASSERT_TRUE(waitUntil([&] { return out.containsPrefix("Sync error (upload)"); }, 10000));
    // The lowest seq is the oldest change, the one that adds "First". Its text now ends inside an
    // open list, so it cannot be parsed, while the row and its place in the queue remain.
    a->executeRaw("UPDATE \"__sync_queue\" SET change = '{\"class\": [' WHERE seq = (SELECT min(seq) FROM \"__sync_queue\")");
    cloud->restart();
    ASSERT_TRUE(waitUntil([&] { return out.lines().filter("Sync error (upload): set aside a change").size() == 1; }, 20000))
        << out.lines().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return session(a)->queuedChanges() == 0; }, 20000));
    auto [b, errorB] = open(user, "one@example.com", computerB.path());
    ASSERT_TRUE(b);
    // No wait is needed: a store that opens for the first time already holds what the partition
    // contains. "First" existed at the service only as the damaged change, so one project is
    // right.
    ASSERT_EQ(b->objects<QMProject>().size(), 1);
    EXPECT_EQ(b->objects<QMProject>().first()->name, "Second");
}

TEST_F(SyncFixture, TheLaterEditOfAFieldWins)
{
    const auto user = *login(idTokenFor("u1", "one@example.com")).user;
    auto [a, ea] = open(user, "one@example.com", computerA.path());
    auto [b, eb] = open(user, "one@example.com", computerB.path());
    QMProject shared = project("Shared");
    a->write([&] { a->add(shared); });
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMProject>().size() == 1; }, 10000));

    // Both edits are made while the service is stopped, so neither computer can see the other's
    // name before writing its own.
    cloud->stop();
    auto onA = *a->objects<QMProject>().first();
    auto onB = *b->objects<QMProject>().first();
    b->write([&] {
        onB.name = "Older";
        b->update(onB);
    });
    // Keeps the two edit times apart, so that A's edit is later by the clock and not a tie.
    QThread::msleep(20);
    a->write([&] {
        onA.name = "Newer";
        a->update(onA);
    });
    cloud->restart();
    // Either computer may upload first after the restart. Both stores have to end with "Newer", so
    // the order of arrival must not decide.
    ASSERT_TRUE(waitUntil(
        [&] { return a->objects<QMProject>().first()->name == "Newer" && b->objects<QMProject>().first()->name == "Newer"; },
        30000));
}

TEST_F(SyncFixture, PartitionsBelongToTheirUsers)
{
    const auto one = *login(idTokenFor("u1", "one@example.com")).user;
    // The token carries one address and the partition is named by another, so the open gives an
    // error and no store.
    auto [stolen, error] = open(one, "two@example.com", computerA.path());
    EXPECT_FALSE(stolen);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description().contains("permission"));

    // Two users without an e-mail share the partition value "" but not its records.
    const auto x = *login(idTokenFor("ux", std::nullopt)).user;
    const auto y = *login(idTokenFor("uy", std::nullopt)).user;
    auto [sx, ex] = open(x, "", computerA.path());
    auto [sy, ey] = open(y, "", computerB.path());
    ASSERT_TRUE(sx && sy);
    QMProject mine = project("Mine");
    sx->write([&] { sx->add(mine); });
    // The record must have reached the service first, or the empty list of the other user would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return session(sx)->queuedChanges() == 0; }, 10000));
    auto [sy2, ey2] = open(y, "", computerB.path());
    // That nothing arrives cannot be awaited as a condition. A fixed pause gives a wrong delivery
    // time to come in, and processing the events lets it be applied before the count.
    QThread::msleep(500);
    QCoreApplication::processEvents();
    EXPECT_EQ(sy->objects<QMProject>().size(), 0);
}

// A partition larger than a page arrives whole on a new computer, every field
// as written; on the wire the pages are compact and compressed.
TEST_F(SyncFixture, ALargePartitionArrivesWholeInCompactCompressedPages)
{
    const auto user = *login(idTokenFor("pages", "pages@example.com")).user;
    auto [a, errorA] = open(user, "pages@example.com", computerA.path());
    ASSERT_TRUE(a) << errorA->description().toStdString();
    // The time has a millisecond part and each record adds one more, so a date cut to whole
    // seconds on the way would show.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1765700000123, Qt::UTC);
    std::vector<QMProject> written;
    // 12,000 records at 5,000 to a page need three pages: 5,000, 5,000 and 2,000.
    for (int n = 0; n < 12000; ++n) {
        QMProject p = project(QString("Project %1").arg(n));
        p.order_id = n;
        p.update_datetime = when.addMSecs(n);
        // True for 7, 1007, 2007 and so on up to 11007, which makes twelve projects without a
        // name.
        if (n % 1000 == 7)
            p.name.reset(); // another list of fields
        written.push_back(p);
    }
    a->write([&] {
        for (auto p : written)
            a->add(p);
    });
    ASSERT_TRUE(waitUntil([&] { return session(a)->queuedChanges() == 0; }, 120000));

    auto [b, errorB] = open(user, "pages@example.com", computerB.path());
    ASSERT_TRUE(b) << errorB->description().toStdString();
    ASSERT_EQ(b->objects<QMProject>().size(), 12000);
    // The first record, one without a name, the first one past the 5,000 of the opening page, and
    // the last.
    for (int n : {0, 7, 5000, 11999}) {
        const auto p = b->objects<QMProject>().filter("_id == %@", {*written[size_t(n)]._id}).first();
        ASSERT_TRUE(p) << n;
        EXPECT_EQ(p->name, written[size_t(n)].name) << n;
        EXPECT_EQ(p->oldId, written[size_t(n)].oldId) << n;
        EXPECT_EQ(p->order_id, n);
        EXPECT_EQ(p->update_datetime, when.addMSecs(n));
    }

    httplib::Client http = devcloudtest::client(*cloud);
    // Asks the service directly, since the store shows only the records and not the form they
    // travelled in.
    const auto page = http.Get("/api/sync/v1/app/quillmere-dev/changes?partition=pages%40example.com&since=0",
                               {{"Authorization", "Bearer " + user.accessToken.toStdString()}, {"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Encoding"), "gzip");
    const auto body = nlohmann::json::parse(page->body);
    EXPECT_TRUE(body["more"].get<bool>());
    ASSERT_EQ(body["changes"].size(), 5000u);
    // A shape is a list of field names shared by many changes. The first page holds projects with
    // a name and the nameless 7, 1007, 2007, 3007 and 4007, hence two shapes.
    EXPECT_EQ(body["shapes"].size(), 2u);
    const auto& first = body["changes"][0];
    EXPECT_FALSE(first.contains("record"));
    // A compact change carries the index of its shape and a bare list of values. Names and values
    // match by position, so both lists must have the same length: where the shape says "name", the
    // value at that index is "Project 0".
    const auto& names = body["shapes"][first["shape"].get<std::size_t>()];
    ASSERT_EQ(names.size(), first["values"].size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "name")
            EXPECT_EQ(first["values"][i], "Project 0");
    }
}

// So many large changes that the most changes one upload takes would be more
// bytes than the service takes: they go in uploads the service accepts, and
// every one arrives.
TEST_F(SyncFixture, AQueueOfLargeRecordsUploadsWhole)
{
    const auto user = *login(idTokenFor("large", "large@example.com")).user;
    auto [a, errorA] = open(user, "large@example.com", computerA.path());
    ASSERT_TRUE(a) << errorA->description().toStdString();
    platform::Console::Capture out;
    // About 2 KB of names that do not repeat, so that the upload's size is close to its text's.
    const auto longName = [](int n) {
        // Each UUID adds 36 characters, so the name for 0 ends at 1 + 56 × 36 = 2,017. With 6,000
        // such names the queue holds about 12 million characters.
        QString name = QString::number(n);
        while (name.size() < 2000)
            name += QUuid::createUuid().toString(QUuid::WithoutBraces);
        return name;
    };
    QString last;
    a->write([&] {
        for (int n = 0; n < 6000; ++n) {
            QMProject p = project(longName(n));
            // The name of the last record added is kept, so that the end of the queue can be
            // looked up on B.
            last = *p.name;
            a->add(p);
        }
    });
    // The outer optional tells whether the callback has run, the inner one whether it brought an
    // error. Success is therefore a set outer value with an empty inner one.
    std::optional<std::optional<store::StoreError>> uploaded;
    session(a)->waitForUploadCompletion(60000, [&](std::optional<store::StoreError> e) { uploaded = e; });
    // Ten seconds longer than the time given to the call itself, which leaves room for its own
    // answer to arrive.
    ASSERT_TRUE(waitUntil([&] { return uploaded.has_value(); }, 70000));
    ASSERT_FALSE(*uploaded) << (*uploaded)->description().toStdString();
    // Completion alone would also pass if an upload had been refused and then sent again in
    // smaller parts. The absence of error lines rules out a refusal that was reported on the way.
    EXPECT_TRUE(out.lines().filter("Sync error").isEmpty()) << out.lines().join('\n').toStdString();

    auto [b, errorB] = open(user, "large@example.com", computerB.path());
    ASSERT_TRUE(b) << errorB->description().toStdString();
    EXPECT_EQ(b->objects<QMProject>().size(), 6000);
    EXPECT_EQ(b->objects<QMProject>().filter("name == %@", {last}).size(), 1);
}

// A page of records that compress very well (repeated text) is still a page,
// not a decompression bomb.
TEST_F(SyncFixture, APageThatCompressesVeryWellIsTakenWhole)
{
    const auto user = *login(idTokenFor("repeat", "repeat@example.com")).user;
    auto [a, errorA] = open(user, "repeat@example.com", computerA.path());
    ASSERT_TRUE(a) << errorA->description().toStdString();
    a->write([&] {
        for (int n = 0; n < 5000; ++n) {
            // The number keeps the names distinct, while the 2,000 equal characters shrink to
            // almost nothing. The 5,000 records fill one page of about 10 million characters, far
            // larger unpacked than on the wire, and a client that judged it by that ratio would
            // refuse it.
            QMProject p = project(QString::number(n) + QString(2000, 'x'));
            a->add(p);
        }
    });
    std::optional<std::optional<store::StoreError>> uploaded;
    session(a)->waitForUploadCompletion(60000, [&](std::optional<store::StoreError> e) { uploaded = e; });
    ASSERT_TRUE(waitUntil([&] { return uploaded.has_value(); }, 70000));
    ASSERT_FALSE(*uploaded) << (*uploaded)->description().toStdString();

    auto [b, errorB] = open(user, "repeat@example.com", computerB.path());
    ASSERT_TRUE(b) << errorB->description().toStdString();
    EXPECT_EQ(b->objects<QMProject>().size(), 5000);
}

// Another account that claims an address its provider did not verify never
// reaches the partition of that address.
TEST_F(SyncFixture, OnlyAVerifiedEmailOpensItsPartition)
{
    auto http = devcloudtest::client(*cloud);
    // Sets the account that the next sign-in yields: it names the owner's address but marks it as
    // not verified.
    http.Post("/__control/next-user",
              nlohmann::json{{"sub", "claimer"}, {"email", "one@example.com"}, {"email_verified", false}}.dump(),
              "application/json");
    const auto claimer = login(QString::fromStdString(devcloudtest::signedInUser(http).value("idToken", std::string())));
    // The login itself succeeds. Only the partition is withheld, which is why the refusal is
    // looked for in open().
    ASSERT_TRUE(claimer.user);
    auto [stolen, error] = open(*claimer.user, "one@example.com", computerA.path());
    EXPECT_FALSE(stolen);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description().contains("permission"));
    // The counterpart: a user with the same address from idTokenFor does get in, so the refusal
    // above is about the claim and not about the partition.
    const auto owner = login(idTokenFor("owner", "one@example.com"));
    auto [mine, mineError] = open(*owner.user, "one@example.com", computerB.path());
    EXPECT_TRUE(mine);
}

namespace {

// A record of the class with every field set to a value of its type.
nlohmann::json fullRecord(const store::ObjectSchema& schema)
{
    auto record = schema.makeObject();
    for (const auto& p : schema.properties()) {
        switch (p.type) {
        case store::FieldType::String: p.set(*record, QString("text")); break;
        case store::FieldType::Int: p.set(*record, std::int64_t(7)); break;
        case store::FieldType::Bool: p.set(*record, true); break;
        case store::FieldType::Double: p.set(*record, 0.5); break;
        case store::FieldType::Date: p.set(*record, QDateTime::currentDateTimeUtc()); break;
        case store::FieldType::ObjectId: p.set(*record, store::ObjectId::generate()); break;
        case store::FieldType::IntList: p.set(*record, store::IntList{1, 2}); break;
        }
    }
    // The record is turned into text and parsed again, because recordToJson() gives Qt's JSON type
    // and the requests are built with nlohmann's.
    return nlohmann::json::parse(QJsonDocument(store::recordToJson(schema, *record)).toJson().toStdString());
}

// Builds an upsert as the service expects it. The key is copied from the record's _id, so the two
// agree, and it is null when the record has no _id. For a record {"_id": id} the result has id
// both as key and inside the record.
nlohmann::json change(const std::string& cls, const nlohmann::json& record)
{
    return {{"class", cls}, {"op", "upsert"}, {"key", record.value("_id", nlohmann::json())}, {"record", record},
            {"time", 1}};
}

} // namespace

// Records that do not fit their class are refused with the reason and never
// stored, so no client ever fails to open the partition because of one.
// A deletion made by a hand-over reaches the other computer marked so; a
// user's deletion of the record arriving later (from a computer that still
// held it) makes it a user's deletion there too.
TEST_F(SyncFixture, AHandOversDeletionArrivesMarkedUntilAUsersDeletionComes)
{
    const auto user = *login(idTokenFor("u1", "one@example.com")).user;
    auto [a, errorA] = open(user, "one@example.com", computerA.path());
    auto [b, errorB] = open(user, "one@example.com", computerB.path());
    ASSERT_TRUE(a && b);
    QMProject moved = project("Moved");
    a->write([&] { a->add(moved); });
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMProject>().size() == 1; }, 10000));
    // The text form of the id is the key under which the deletion is looked up on B and posted
    // below.
    const QString key = moved._id->toString();
    EXPECT_FALSE(store::SyncDownload::deletedByHandOver(*b, "QMProject", key));

    a->write([&] { a->removeHandedOver(QMProject::schema(), store::Value(*moved._id)); });
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMProject>().isEmpty(); }, 10000));
    EXPECT_TRUE(store::SyncDownload::deletedByHandOver(*b, "QMProject", key));

    // A has already removed the record and cannot delete it a second time through its store, so
    // the late deletion is posted straight to the service.
    auto http = devcloudtest::client(*cloud);
    http.set_bearer_token_auth(user.accessToken.toStdString());
    // The time is the present moment, later than the hand-over's deletion, and nothing in the
    // change marks it as a hand-over.
    const nlohmann::json deletion{{"class", "QMProject"}, {"op", "delete"}, {"key", key.toStdString()},
                                  {"time", QDateTime::currentMSecsSinceEpoch()}};
    const auto sent = http.Post("/api/sync/v1/app/quillmere-dev/changes?partition=one%40example.com",
                                nlohmann::json{{"client", "stale"}, {"changes", {deletion}}}.dump(), "application/json");
    ASSERT_EQ(sent->status, 200) << sent->body;
    // The record is gone from B before and after, so the mark is the only thing that can show the
    // second deletion.
    EXPECT_TRUE(waitUntil([&] { return !store::SyncDownload::deletedByHandOver(*b, "QMProject", key); }, 10000));
}

TEST_F(SyncFixture, TheServiceRefusesRecordsThatDoNotFitTheirClass)
{
    const auto user = *login(idTokenFor("u1", "one@example.com")).user;
    auto http = devcloudtest::client(*cloud);
    http.set_bearer_token_auth(user.accessToken.toStdString());
    const std::string changes = "/api/sync/v1/app/quillmere-dev/changes?partition=one%40example.com";
    const auto upload = [&](const nlohmann::json& list) {
        return http.Post(changes, nlohmann::json{{"client", "test"}, {"changes", list}}.dump(), "application/json");
    };

    // One complete record of each class goes up in a single upload. It shows that sound records
    // are accepted, and its size is the count expected after the refusals.
    nlohmann::json every = nlohmann::json::array();
    for (const auto* schema : models::allRecordSchemas())
        every.push_back(change(schema->className().toStdString(), fullRecord(*schema)));
    const auto accepted = upload(every);
    ASSERT_EQ(accepted->status, 200) << accepted->body;

    const std::string id = store::ObjectId::generate().toString().toStdString();
    // Each turn wraps the value in one more list, which puts "bottom" inside 2,000 of them.
    nlohmann::json deep = "bottom";
    for (int i = 0; i < 2000; ++i)
        deep = nlohmann::json::array({deep});
    // Each entry has one thing wrong with it. The last is written out by hand because change()
    // takes the key from the record, and here the record has no _id to match its key.
    const std::vector<std::pair<const char*, nlohmann::json>> refused{
        {"unknown class", change("QMSecret", {{"_id", id}})},
        {"unknown field", change("QMProject", {{"_id", id}, {"extra", 1}})},
        {"text for a number", change("QMProject", {{"_id", id}, {"order_id", "7"}})},
        {"fraction for an Int", change("QMTask", {{"_id", id}, {"estimate_interval", 1.5}})},
        {"object for a text", change("QMProject", {{"_id", id}, {"name", {{"a", 1}}}})},
        {"nested 2,000 deep", change("QMProject", {{"_id", id}, {"name", deep}})},
        {"text in a list of Int", change("RepeatTask", {{"_id", id}, {"days_of_week", {1, "two"}}})},
        {"key that is no object id", change("QMProject", {{"_id", "not-an-id"}})},
        {"key other than the _id", {{"class", "QMProject"}, {"op", "upsert"}, {"key", id}, {"record", {{"name", "x"}}}, {"time", 1}}},
    };
    for (const auto& [what, bad] : refused) {
        SCOPED_TRACE(what);
        // A valid change beside it is refused too: an upload is taken whole or not at all.
        const auto answer = upload({change("QMProject", {{"_id", store::ObjectId::generate().toString().toStdString()}}), bad});
        EXPECT_EQ(answer->status, 400);
        EXPECT_EQ(devcloudtest::json(answer)["error_code"], "BadRequest");
    }
    // Reading from version 0 returns the whole partition. An unchanged count shows that neither
    // the bad changes nor the valid ones sent beside them were kept.
    const auto afterRefusals = devcloudtest::json(http.Get(changes + "&since=0"));
    EXPECT_EQ(afterRefusals["changes"].size(), every.size()) << "nothing refused was stored";

    // A client opens the partition and reads every class back.
    auto [opened, error] = open(user, "one@example.com", computerA.path());
    ASSERT_TRUE(opened) << (error ? error->description().toStdString() : "");
    EXPECT_EQ(opened->objects<QMTask>().size(), 1);
    // The two numbers are those fullRecord() puts into each list of Int, so the list has come
    // through the service unchanged.
    EXPECT_EQ(opened->objects<RepeatTask>().first()->days_of_week, (store::IntList{1, 2}));
}

// The completion of an open may let go of the store at once (nobody wants it
// any more); that ends its session cleanly, on success and on failure alike.
TEST_F(SyncFixture, TheOpensCompletionMayReleaseTheStore)
{
    const auto result = login(idTokenFor("u1", "one@example.com"));
    ASSERT_TRUE(result.user);
    // The user may open the first partition and not the second, so the callback is run once with a
    // store and once with an error.
    for (const QString partition : {"one@example.com", "someone.else@example.com"}) {
        auto config = app->syncConfiguration(*result.user, partition, models::allRecordSchemas(), 2);
        // Keeps the file name chosen by the configuration but moves it into the test's own folder.
        config.path = computerA.path() + "/" + QFileInfo(config.path).fileName();
        bool answered = false;
        app->asyncOpen(*result.user, partition, config, [&](std::shared_ptr<store::Store>, std::optional<store::StoreError>) {
            answered = true; // the store is dropped here
        });
        ASSERT_TRUE(waitUntil([&] { return answered; }, 20000));
        // The condition is never true, so this simply runs the event loop for 200 ms. Its result
        // is of no interest.
        waitUntil([] { return false; }, 200); // what was deferred runs
    }
    // The file is free again and opens as usual.
    const auto [again, error] = open(*result.user, "one@example.com", computerA.path());
    EXPECT_TRUE(again) << (error ? error->description().toStdString() : "");
}

// The client takes a downloaded record only as its class declares it: a
// change of an unknown class, with an undeclared field or a value of another
// type is skipped with a line, and the rest of the page still applies.
TEST(SyncClientTest, ChangesThatDoNotFitTheirClassAreSkipped)
{
    testsupport::FakeHttpServer server;
    const std::string good = store::ObjectId::generate().toString().toStdString();
    const std::string other = store::ObjectId::generate().toString().toStdString();
    // The three unfit changes come first and the good one last, so "Kept" can only appear if the
    // client goes on after each skip.
    const nlohmann::json page{
        {"version", 4},
        {"more", false},
        {"changes",
         {{{"class", "QMSecret"}, {"op", "upsert"}, {"key", other}, {"record", {{"_id", other}}}, {"time", 1}, {"version", 1}},
          {{"class", "QMProject"}, {"op", "upsert"}, {"key", other}, {"record", {{"_id", other}, {"extra", 1}}}, {"time", 1}, {"version", 2}},
          {{"class", "QMProject"}, {"op", "upsert"}, {"key", other}, {"record", {{"_id", other}, {"name", 5}}}, {"time", 1}, {"version", 3}},
          {{"class", "QMProject"}, {"op", "upsert"}, {"key", good}, {"record", {{"_id", good}, {"name", "Kept"}}}, {"time", 1}, {"version", 4}}}}};
    server.route("GET", "/api/sync/v1/app/app/changes", [&](const testsupport::FakeHttpServer::Request& request) {
        // Only the first request, from version 0, gets the page. Later ones get an empty page at
        // version 4, so the unfit changes are not delivered again and their lines are not
        // repeated.
        const bool first = request.params.find("since")->second == "0";
        return testsupport::FakeHttpServer::Reply{200, first ? page.dump() : R"({"version":4,"more":false,"changes":[]})"};
    });
    store::SyncApp app("app", QString("http://127.0.0.1:%1").arg(server.port()));
    QTemporaryDir dir;
    // The user is put together by hand, since the fake server answers only the request for changes
    // and has no login.
    auto config = app.syncConfiguration({"u", "token", "refresh"}, "p", models::allRecordSchemas(), 2);
    config.path = dir.filePath("p.realm");

    platform::Console::Capture out;
    std::shared_ptr<store::Store> opened;
    std::optional<store::StoreError> error;
    bool answered = false;
    app.asyncOpen({"u", "token", "refresh"}, "p", config, [&](std::shared_ptr<store::Store> s, std::optional<store::StoreError> e) {
        opened = s;
        error = e;
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 10000));
    ASSERT_TRUE(opened) << (error ? error->description().toStdString() : "");
    ASSERT_EQ(opened->objects<QMProject>().size(), 1);
    EXPECT_EQ(opened->objects<QMProject>().first()->name, "Kept");
    // One line each for the unknown class, the undeclared field "extra" and the number 5 given as
    // a name.
    EXPECT_EQ(out.lines().filter("Sync error: skipped").size(), 3) << out.lines().join('\n').toStdString();
    opened->close();
}
