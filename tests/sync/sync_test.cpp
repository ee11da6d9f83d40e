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
