#include "SyncFixture.h"


TEST_F(SyncFixture, LoginChecksTheTokenAndTheApp)
{
    const QString token = idTokenFor("u1", "one@example.com");
    ASSERT_FALSE(token.isEmpty());
    const auto ok = login(token);
    ASSERT_TRUE(ok.user) << (ok.error ? ok.error->description().toStdString() : "");
    EXPECT_FALSE(ok.user->accessToken.isEmpty());

    const auto forged = login(token.left(token.size() - 4) + "AAAA");
    ASSERT_TRUE(forged.error);
    EXPECT_FALSE(forged.user);

    store::SyncApp other("no-such-app", cloud->baseUrl());
    std::optional<store::SyncLoginResult> result;
    other.login(token, [&](const store::SyncLoginResult& r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
    ASSERT_TRUE(result->error);
    EXPECT_TRUE(result->error->description().contains("no-such-app"));

    store::SyncApp insecure("quillmere-dev", "http://sync.example.com");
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
    auto token = b->objects<QMProject>().observe(
        [&](const store::ObservedChange& c, const store::Results<QMProject>&) { seenOnB.push_back(c); });
    ASSERT_TRUE(waitUntil([&] { return seenOnB.size() == 1; }));

    QMProject home = project("Home");
    a->write([&] { a->add(home); });
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMProject>().size() == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return seenOnB.size() == 2; }));
    EXPECT_EQ(seenOnB[1].diff.insertions, QList<int>{0});
    const auto onB = *b->objects<QMProject>().first();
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
    EXPECT_EQ(a2->path(), pathA);
    EXPECT_EQ(session(a2)->queuedChanges(), 0);
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMProject>().size() == 1; }, 20000))
        << "computer B hears of the change once the service is back";

    // A change made while the service is stopped, with the program running.
    cloud->stop();
    QMProject second = project("Second");
    a2->write([&] { a2->add(second); });
    QThread::msleep(300);
    cloud->restart();
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMProject>().size() == 2; }, 30000));
}

TEST_F(SyncFixture, LastWriterWinsPerRecord)
{
    const auto user = *login(idTokenFor("u1", "one@example.com")).user;
    auto [a, ea] = open(user, "one@example.com", computerA.path());
    auto [b, eb] = open(user, "one@example.com", computerB.path());
    QMProject shared = project("Shared");
    a->write([&] { a->add(shared); });
    ASSERT_TRUE(waitUntil([&] { return b->objects<QMProject>().size() == 1; }, 10000));

    cloud->stop();
    auto onA = *a->objects<QMProject>().first();
    auto onB = *b->objects<QMProject>().first();
    b->write([&] {
        onB.name = "Older";
        b->update(onB);
    });
    QThread::msleep(20);
    a->write([&] {
        onA.name = "Newer";
        a->update(onA);
    });
    cloud->restart();
    ASSERT_TRUE(waitUntil(
        [&] { return a->objects<QMProject>().first()->name == "Newer" && b->objects<QMProject>().first()->name == "Newer"; },
        30000));
}

TEST_F(SyncFixture, PartitionsBelongToTheirUsers)
{
    const auto one = *login(idTokenFor("u1", "one@example.com")).user;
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
    ASSERT_TRUE(waitUntil([&] { return session(sx)->queuedChanges() == 0; }, 10000));
    auto [sy2, ey2] = open(y, "", computerB.path());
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
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1765700000123, Qt::UTC);
    std::vector<QMProject> written;
    for (int n = 0; n < 12000; ++n) {
        QMProject p = project(QString("Project %1").arg(n));
        p.order_id = n;
        p.update_datetime = when.addMSecs(n);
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
    for (int n : {0, 7, 5000, 11999}) {
        const auto p = b->objects<QMProject>().filter("_id == %@", {*written[size_t(n)]._id}).first();
        ASSERT_TRUE(p) << n;
        EXPECT_EQ(p->name, written[size_t(n)].name) << n;
        EXPECT_EQ(p->oldId, written[size_t(n)].oldId) << n;
        EXPECT_EQ(p->order_id, n);
        EXPECT_EQ(p->update_datetime, when.addMSecs(n));
    }

    httplib::Client http = devcloudtest::client(*cloud);
    const auto page = http.Get("/api/sync/v1/app/quillmere-dev/changes?partition=pages%40example.com&since=0",
                               {{"Authorization", "Bearer " + user.accessToken.toStdString()}, {"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Encoding"), "gzip");
    const auto body = nlohmann::json::parse(page->body);
    EXPECT_TRUE(body["more"].get<bool>());
    ASSERT_EQ(body["changes"].size(), 5000u);
    EXPECT_EQ(body["shapes"].size(), 2u);
    const auto& first = body["changes"][0];
    EXPECT_FALSE(first.contains("record"));
    const auto& names = body["shapes"][first["shape"].get<std::size_t>()];
    ASSERT_EQ(names.size(), first["values"].size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "name")
            EXPECT_EQ(first["values"][i], "Project 0");
    }
}
