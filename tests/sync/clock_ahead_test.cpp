// A computer whose clock runs years ahead decides a field for a minute at
// most: the service takes no stamp as more than a minute ahead of its clock,
// and no computer takes a received one as more than a minute ahead of its own.
#include "SyncFixture.h"
#include "store/SyncState.h"

#include <sqlite3.h>

namespace {

constexpr qint64 kMinute = 60'000;
constexpr qint64 kYear = 365LL * 24 * 3600 * 1000;

class ClockAheadTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        user = *login(idTokenFor("u1", "one@example.com")).user;
        a = openOn(computerA.path());
    }

    std::shared_ptr<store::Store> openOn(const QString& computer)
    {
        auto [opened, error] = open(user, "one@example.com", computer);
        EXPECT_TRUE(opened) << (error ? error->description().toStdString() : "");
        return opened;
    }

    bool uploaded(const std::shared_ptr<store::Store>& s)
    {
        return waitUntil([&] { return session(s)->queuedChanges() == 0; }, 20000);
    }

    static std::optional<QMProject> find(store::Store& s, const store::ObjectId& id)
    {
        return s.objects<QMProject>().filter("_id == %@", {id}).first();
    }

    static void rename(store::Store& s, const store::ObjectId& id, const QString& name)
    {
        auto stored = find(s, id);
        ASSERT_TRUE(stored);
        s.write([&] {
            stored->name = name;
            s.update(*stored);
        });
    }

    void holdLongPolls(int delayMs)
    {
        auto http = devcloudtest::client(*cloud);
        ASSERT_EQ(devcloudtest::postJson(http, "/__control/hold-long-polls", {{"delayMs", delayMs}, {"times", 0}})->status,
                  200);
    }

    static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

    store::SyncUser user;
    std::shared_ptr<store::Store> a;
    QTemporaryDir computerC;
};

// The service still holds a stamp a year ahead (kept from before it limited
// them). A computer that downloads it keeps stamping by its own clock: its
// edits are not a year ahead, and another's edit a minute later can win.
TEST_F(ClockAheadTest, AStampYearsAheadFromTheServiceDoesNotDragAComputersClock)
{
    QMProject p = project("Stamped a year ahead");
    a->write([&] { a->add(p); });
    ASSERT_TRUE(uploaded(a));
    cloud->stop();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((cloud->dataDir() + "/devcloud.sqlite3").toUtf8().constData(), &db), SQLITE_OK);
        const std::string ahead = "UPDATE sync_changes SET time = time + " + std::to_string(kYear);
        EXPECT_EQ(sqlite3_exec(db, ahead.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    cloud->restart();

    auto b = openOn(computerB.path());
    ASSERT_TRUE(b);
    ASSERT_TRUE(find(*b, *p._id));
    EXPECT_LE(store::SyncState::number(*b, "received"), now() + kMinute);
    rename(*b, *p._id, "Renamed by a right clock");
    EXPECT_LE(store::SyncState::number(*b, "time"), now() + kMinute + 1000) << "the edit is stamped by B's own clock";
}

// B's clock runs a year ahead when it renames a project; C downloads that and
// renames it after. C's edit wins at the service, and B, which still holds its
// own rename as pending when the download brings C's, ends with C's too.
TEST_F(ClockAheadTest, AnEditMadeAfterSeeingOneFromAClockYearsAheadWinsOnEveryComputer)
{
    auto b = openOn(computerB.path());
    ASSERT_TRUE(b);
    QMProject p = project("Start");
    a->write([&] { a->add(p); });
    ASSERT_TRUE(waitUntil([&] { return find(*b, *p._id).has_value(); }, 20000));

    // B does not hear back of its rename before it closes.
    ASSERT_NO_FATAL_FAILURE(holdLongPolls(60000));
    store::SyncState::setNumber(*b, "time", now() + kYear);
    rename(*b, *p._id, "Ahead");
    ASSERT_TRUE(uploaded(b));
    b->close();
    ASSERT_NO_FATAL_FAILURE(holdLongPolls(0));

    auto c = openOn(computerC.path());
    ASSERT_TRUE(c);
    ASSERT_EQ(find(*c, *p._id)->name, "Ahead");
    rename(*c, *p._id, "After seeing it");
    ASSERT_TRUE(uploaded(c));
    EXPECT_LE(store::SyncState::number(*c, "time"), now() + kMinute + 1000);

    b = openOn(computerB.path());
    ASSERT_TRUE(b);
    EXPECT_TRUE(waitUntil([&] { return find(*b, *p._id)->name == "After seeing it"; }, 20000))
        << "B holds " << find(*b, *p._id)->name->toStdString();
    EXPECT_EQ(find(*c, *p._id)->name, "After seeing it");
}

} // namespace
