// The sync service put back to an earlier copy of its data (a backup): every
// computer notices, also once the service has passed the version it had
// reached, and sends again what the service lost; what others send afterwards
// arrives.
#include "SyncFixture.h"
#include "store/SyncState.h"

#include <QSet>

namespace {

class ServiceRestoreTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        user = *login(idTokenFor("u1", "one@example.com")).user;
        a = openOn(computerA);
    }

    std::shared_ptr<store::Store> openOn(const QTemporaryDir& computer)
    {
        auto [opened, error] = open(user, "one@example.com", computer.path());
        EXPECT_TRUE(opened) << (error ? error->description().toStdString() : "");
        return opened;
    }

    static QSet<QString> names(store::Store& s)
    {
        QSet<QString> names;
        for (const QMProject& p : s.objects<QMProject>().toList())
            names.insert(p.name.value_or(QString()));
        return names;
    }

    bool uploaded(const std::shared_ptr<store::Store>& s)
    {
        return waitUntil([&] { return session(s)->queuedChanges() == 0; }, 20000);
    }

    static QMProject stored(store::Store& s, const QString& name)
    {
        for (const QMProject& p : s.objects<QMProject>().toList()) {
            if (p.name == name)
                return p;
        }
        ADD_FAILURE() << "no project " << name.toStdString();
        return {};
    }

    // A: one project kept, one renamed and one deleted after the backup, one
    // added after it; all acknowledged and downloaded before the restore.
    void workAcrossTheBackup(const QString& backup)
    {
        QMProject renamed = project("Named before the backup");
        QMProject doomed = project("Deleted after the backup");
        QMProject kept = project("Kept");
        a->write([&] {
            a->add(kept);
            a->add(renamed);
            a->add(doomed);
        });
        ASSERT_TRUE(uploaded(a));
        cloud->backUpTo(backup);
        QMProject added = project("Added after the backup");
        a->write([&] {
            a->add(added);
            QMProject r = stored(*a, "Named before the backup");
            r.name = "Renamed after the backup";
            a->update(r);
            QMProject d = stored(*a, "Deleted after the backup");
            a->remove(d);
        });
        ASSERT_TRUE(uploaded(a));
        const qint64 acknowledged = store::SyncState::number(*a, "known");
        ASSERT_TRUE(waitUntil([&] { return session(a)->downloadedVersion() >= acknowledged; }, 20000));
    }

    const QSet<QString> expected{"Kept", "Renamed after the backup", "Added after the backup", "From B"};

    store::SyncUser user;
    std::shared_ptr<store::Store> a;
};

// The restore takes the service below A's version. A file written before the
// service named its histories tells by its version alone.
class ServiceRestoreBelowTest : public ServiceRestoreTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ServiceRestoreBelowTest, AChangeAcknowledgedAfterTheBackupIsSentAgainAndLaterChangesArrive)
{
    const bool olderFile = GetParam();
    QTemporaryDir backup;
    ASSERT_NO_FATAL_FAILURE(workAcrossTheBackup(backup.path()));
    if (olderFile) {
        // As a file written before the service named its histories.
        session(a)->stop();
        a->executeRaw("DELETE FROM \"__sync_state\" WHERE name IN ('known', 'history')");
        a->close();
        cloud->restoreFrom(backup.path());
        a = openOn(computerA);
        ASSERT_TRUE(a);
    } else {
        cloud->restoreFrom(backup.path());
    }

    auto b = openOn(computerB);
    ASSERT_TRUE(b);
    QMProject fromB = project("From B");
    b->write([&] { b->add(fromB); });
    EXPECT_TRUE(waitUntil([&] { return names(*a) == expected && names(*b) == expected; }, 40000))
        << "A holds " << QStringList(names(*a).values()).join(", ").toStdString() << "; B holds "
        << QStringList(names(*b).values()).join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, ServiceRestoreBelowTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FromBeforeHistories" : "KnowingTheHistory"; });

// A is away while the service is restored and others pass its version: the
// version alone would not tell, the history does.
TEST_F(ServiceRestoreTest, AComputerNoticesAlsoWhenTheServiceHasPassedItsVersion)
{
    QTemporaryDir backup;
    ASSERT_NO_FATAL_FAILURE(workAcrossTheBackup(backup.path()));
    const qint64 versionOfA = session(a)->downloadedVersion();
    a->close();
    cloud->restoreFrom(backup.path());

    auto b = openOn(computerB);
    ASSERT_TRUE(b);
    b->write([&] {
        for (int i = 0; i < 20; ++i) {
            QMProject filler = project("Filler " + QString::number(i));
            b->add(filler);
        }
    });
    QMProject fromB = project("From B");
    b->write([&] {
        for (QMProject p : b->objects<QMProject>().toList()) {
            if (p.name->startsWith("Filler"))
                b->remove(p);
        }
        b->add(fromB);
    });
    ASSERT_TRUE(uploaded(b));
    ASSERT_TRUE(waitUntil([&] { return session(b)->downloadedVersion() > versionOfA; }, 20000))
        << "the service passed A's version";

    a = openOn(computerA);
    ASSERT_TRUE(a);
    EXPECT_TRUE(waitUntil([&] { return names(*a) == expected && names(*b) == expected; }, 40000))
        << "A holds " << QStringList(names(*a).values()).join(", ").toStdString() << "; B holds "
        << QStringList(names(*b).values()).join(", ").toStdString();
}

// What a computer keeps as sent, to send again should the service lose it,
// stays one change for each set of fields edited, whatever the number of
// edits; a deletion leaves only itself.
TEST_F(ServiceRestoreTest, WhatIsKeptAsSentDoesNotGrowWithEveryEdit)
{
    QMProject p = project("Edited often");
    a->write([&] { a->add(p); });
    for (int i = 0; i < 10; ++i) {
        a->write([&] {
            QMProject stored = *a->objects<QMProject>().filter("_id == %@", {*p._id}).first();
            stored.name = "Edit " + QString::number(i);
            a->update(stored);
        });
        ASSERT_TRUE(uploaded(a));
    }
    const auto sent = [&] {
        return a->selectRaw("SELECT op, fields FROM \"__sync_sent\" WHERE key = ? ORDER BY seq", {p._id->toString()});
    };
    auto kept = sent();
    ASSERT_EQ(kept.size(), 2) << "the record as added and its last rename";
    EXPECT_TRUE(kept[0][1].isNull());
    EXPECT_EQ(kept[1][1].toString(), "[\"name\"]");

    a->write([&] {
        QMProject stored = *a->objects<QMProject>().filter("_id == %@", {*p._id}).first();
        a->remove(stored);
    });
    ASSERT_TRUE(uploaded(a));
    kept = sent();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0][0].toString(), "delete");
}

} // namespace
