/*
 * Runs an object store against real SQLite files: records go in through write transactions, come
 * back through typed queries, and are checked with raw SQLite calls where the file itself matters.
 * One fixture supplies a store that is already open. The other starts with an empty directory, so
 * its tests can build, damage or age a file before the store opens it. Small builders make records
 * with predictable names, old ids and order numbers, and the expected lists are worked out from
 * those. Unsorted reads are expected in the order of insertion, so many comparisons check order as
 * well as membership.
 */
#include "IndexNames.h"
#include "support/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

using store::ObjectId;
using store::StoreError;
using store::UpdatePolicy;

namespace {

// The old id is derived from the name, so "open" gets "OPEN-ID"; parent links and oldId queries in
// the tests rely on this. Fields not set here, such as is_done, parent_id and card_id, stay
// absent, and the null predicates count on that.
QMTask makeTask(const QString& name, const QString& project, std::int64_t order = 0)
{
    QMTask t;
    t._id = ObjectId::generate();
    t.oldId = name.toUpper() + "-ID";
    t.name = name;
    t.project_id = project;
    t.order_id_listview = order;
    t.update_datetime = QDateTime::currentDateTimeUtc();
    return t;
}

// Adds the whole vector in one transaction. The loop binds by reference so that the caller's own
// objects, not copies, are handed to add; several tests later pass those same objects to update or
// remove.
void addAll(store::Store& s, std::vector<QMTask>& tasks)
{
    s.write([&] {
        for (auto& t : tasks)
            s.add(t);
    });
}

QStringList names(const store::Results<QMTask>& results)
{
    QStringList out;
    results.forEach([&](const QMTask& t) { out << t.name.value_or("<none>"); });
    return out;
}

} // namespace

using StoreTest = StoreFixture;

TEST_F(StoreTest, RecordsRoundTripEveryFieldType)
{
    RepeatTask rule;
    rule._id = ObjectId::generate();
    rule.partition_key = "a@example.com";
    rule.occurrences = 3;
    // The odd 123 milliseconds matter: a store that kept whole seconds would fail the comparison
    // of start_time below.
    rule.start_time = QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC);
    rule.days_of_week = {1, 3, 5};
    // No _id is set here on purpose of the check below: an absent key has to come back absent, not
    // as an empty or generated one.
    QMSettings settings;
    settings.volume_alarm_interval = 0.25;
    settings.isTickSound = true;
    settings.work_interval = 50;
    store->write([&] {
        store->add(rule);
        store->add(settings);
    });

    const auto readRule = store->objects<RepeatTask>().first();
    ASSERT_TRUE(readRule);
    EXPECT_EQ(readRule->_id, rule._id);
    EXPECT_EQ(readRule->occurrences, 3);
    EXPECT_EQ(readRule->start_time, rule.start_time);
    EXPECT_EQ(readRule->days_of_week, (store::IntList{1, 3, 5}));
    // The rule set neither days_of_month nor end_time. An unset list reads back as an empty list,
    // while an unset optional reads back as absent.
    EXPECT_TRUE(readRule->days_of_month.isEmpty());
    EXPECT_FALSE(readRule->end_time.has_value());

    const auto readSettings = store->objects<QMSettings>().first();
    ASSERT_TRUE(readSettings);
    EXPECT_FALSE(readSettings->_id.has_value());
    EXPECT_DOUBLE_EQ(*readSettings->volume_alarm_interval, 0.25);
    EXPECT_EQ(readSettings->isTickSound, true);
    // Absent must stay distinct from false, which a plain boolean column default would blur.
    EXPECT_FALSE(readSettings->isSubmitLeaderboard.has_value());
}

// Predicates use the C++ field name oldId, while the file keeps the value in a column called id.
// The first half checks the query side, the second half looks at the column itself.
TEST_F(StoreTest, OldIdLivesInColumnIdAndQueriesNameTheField)
{
    std::vector<QMTask> tasks{makeTask("a", "P"), makeTask("b", "P")};
    addAll(*store, tasks);
    const auto found = store->objects<QMTask>().filter("oldId == %@", {"B-ID"});
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].name, "b");

    sqlite3* db = nullptr;
    // A second connection to the same file while the store is still open. It can see the rows
    // because addAll has already committed.
    ASSERT_EQ(sqlite3_open(store->path().toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM QMTask WHERE id = 'B-ID'", -1, &stmt, nullptr), SQLITE_OK);
    // A count(*) yields a row even when nothing matches, so this step shows just that the query
    // ran; the value read next shows that the column is filled.
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(StoreTest, PredicatesSelectWhatTheProgramAsksFor)
{
    std::vector<QMTask> tasks{makeTask("open", "P"), makeTask("done", "P"), makeTask("undone", "P"),
                              makeTask("child", "P"), makeTask("other", "Q")};
    // This gives is_done three states over the five tasks: true for "done", false for "undone",
    // and absent for "open", "child" and "other".
    tasks[1].is_done = true;
    tasks[2].is_done = false;
    tasks[3].parent_id = "OPEN-ID";
    addAll(*store, tasks);
    auto all = store->objects<QMTask>();

    struct Case
    {
        QString predicate;
        std::vector<store::Value> args;
        QStringList expected;
    };
    // Absent values behave as ordinary values here, unlike in plain SQL. NOT (is_done == true)
    // keeps "other", whose is_done is absent, where SQL would evaluate NOT (NULL = 1) to NULL and
    // drop the row. In the same way, an absent argument for card_id matches the tasks without one,
    // and is_done == false does not pick up absent values.
    const std::vector<Case> cases = {
        {"project_id == %@ AND parent_id = null", {"P"}, {"open", "done", "undone"}},
        {"is_done == false", {}, {"undone"}},
        {"is_done == nil", {}, {"open", "child", "other"}},
        {"NOT (is_done == true) AND project_id != 'P'", {}, {"other"}},
        {"card_id == %@", {std::nullopt}, {"open", "done", "undone", "child", "other"}},
        {"name == %@ OR name == %@", {"child", "other"}, {"child", "other"}},
        {"name == \"it's\"", {}, {}},
        {"TRUEPREDICATE", {}, {"open", "done", "undone", "child", "other"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(all.filter(c.predicate, c.args)), c.expected) << c.predicate.toStdString();
}

TEST_F(StoreTest, BadPredicatesAreClearErrorsNotCrashes)
{
    auto all = store->objects<QMTask>();
    // Each entry breaks a different rule: an unknown field, a missing operand, too few or too many
    // arguments, an unclosed parenthesis, an unknown operator, text for a number, a number for a
    // date, an ordering against null, trailing text, and a placeholder other than %@.
    const std::vector<std::pair<QString, std::vector<store::Value>>> bad = {
        {"nosuchfield == %@", {"x"}},
        {"name == ", {}},
        {"name == %@", {}},
        {"name == %@", {"a", "b"}},
        {"(name == 'a'", {}},
        {"name === 'a'", {}},
        {"estimate_interval == %@", {"text"}},
        {"update_datetime < %@", {42}},
        {"name < null", {}},
        {"name == 'a'; DROP TABLE QMTask", {}},
        {"name == %d", {1}},
    };
    for (const auto& [predicate, args] : bad) {
        try {
            // Building the filter and reading from it sit in one try block, so the test accepts
            // the error from either step and does not fix when parsing happens.
            all.filter(predicate, args).size();
            ADD_FAILURE() << "accepted: " << predicate.toStdString();
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Predicate) << predicate.toStdString();
            EXPECT_FALSE(e.description().isEmpty());
        }
    }
    // Deep nesting is refused with a clear error, not a stack overflow; the
    // limit leaves room for anything a person writes.
    const QString deep = QString(10000, '(') + "name == 'a'" + QString(10000, ')');
    try {
        all.filter(deep).size();
        ADD_FAILURE() << "deep nesting accepted";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Predicate);
        EXPECT_TRUE(e.description().contains("nested deeper than 100 levels"));
    }
    // A chain of NOT nests just as deeply without a single parenthesis, so it has to be refused
    // too. The 50 parentheses on the next line stay under the limit of 100 and must pass.
    EXPECT_THROW(all.filter(QString("NOT ").repeated(10000) + "name == 'a'").size(), StoreError);
    EXPECT_NO_THROW(all.filter(QString(50, '(') + "name == 'a'" + QString(50, ')')).size());
    // The user's text appears in the error exactly as written, "%1" included.
    for (const auto& [predicate, args] : std::vector<std::pair<QString, std::vector<store::Value>>>{
             {"name == '%1' AND (", {}}, {"name == %@ AND name == '%1'", {}}, {"name == '%1'", {"extra"}}}) {
        try {
            all.filter(predicate, args).size();
            ADD_FAILURE() << "accepted: " << predicate.toStdString();
        } catch (const StoreError& e) {
            // Building the message with chained QString::arg calls could replace a "%1" that came
            // in with the user's text, so the whole predicate is looked for in quotes, unchanged.
            EXPECT_TRUE(e.description().contains("\"" + predicate + "\"")) << e.description().toStdString();
        }
    }

    // Argument text is bound, never pasted into the SQL.
    std::vector<QMTask> tasks{makeTask("x' OR '1'='1", "P"), makeTask("y", "P")};
    addAll(*store, tasks);
    EXPECT_EQ(all.filter("name == %@", {"x' OR '1'='1"}).size(), 1);
    // Pasted into the SQL, this argument would read name = 'z' OR '1'='1' and match both rows. A
    // count of 0 shows it was compared as one piece of text; the line above shows that the same
    // characters still match a task really named so.
    EXPECT_EQ(all.filter("name == %@", {"z' OR '1'='1"}).size(), 0);
}

// A text is parsed once per store; every later use checks its own arguments
// exactly as the first use did, and a refused use changes nothing for the next.
TEST_F(StoreTest, APredicateUsedAgainChecksEachUsesArguments)
{
    std::vector<QMTask> tasks{makeTask("a", "P", 1), makeTask("b", "P", 2)};
    tasks[0].estimate_interval = 5;
    addAll(*store, tasks);
    auto all = store->objects<QMTask>();
    // A day ahead, so both tasks' update_datetime falls before it and the date case expects both.
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(1);

    struct Case
    {
        QString predicate;
        std::vector<store::Value> good;
        QStringList expected;
        std::vector<store::Value> bad;
    };
    // The second case repeats the text of the first, so it starts with a text that has already
    // been used successfully. Its bad arguments are one too many, while those of the first are one
    // too few. In the last case, "b" has order 2, which passes the bound of 1, and the bad
    // arguments put text where a number belongs.
    const std::vector<Case> cases = {
        {"name == %@", {"a"}, {"a"}, {}},
        {"name == %@", {"b"}, {"b"}, {"a", "b"}},
        {"estimate_interval == %@", {5}, {"a"}, {"text"}},
        {"update_datetime < %@", {later}, {"a", "b"}, {std::nullopt}},
        {"name == %@ AND order_id_listview > %@", {"b", 1}, {"b"}, {"b", "x"}},
    };
    // Returns the error text, or "accepted" when nothing was thrown, so that two refusals of the
    // same predicate can be compared word for word.
    auto errorOf = [&](const Case& c) {
        try {
            all.filter(c.predicate, c.bad).size();
        } catch (const StoreError& e) {
            return e.description();
        }
        return QString("accepted");
    };
    // The order is bad, good, bad, good. The first refusal must not spoil the following good use,
    // and the second must give the same message as the first, although a good use came in between.
    for (const auto& c : cases) {
        const QString first = errorOf(c);
        EXPECT_NE(first, "accepted") << c.predicate.toStdString();
        EXPECT_EQ(names(all.filter(c.predicate, c.good)), c.expected) << c.predicate.toStdString();
        EXPECT_EQ(errorOf(c), first) << c.predicate.toStdString();
        EXPECT_EQ(names(all.filter(c.predicate, c.good)), c.expected) << c.predicate.toStdString();
    }
}

// A list read while another read is still going, of the same list or of
// another with texts of its own bound, leaves the first read whole.
TEST_F(StoreTest, ReadsInsideAReadLeaveItWhole)
{
    // The order numbers fall from 3 to 1, so sorting in descending order gives a, b, c for project
    // P.
    std::vector<QMTask> tasks{makeTask("a", "P", 3), makeTask("b", "P", 2), makeTask("c", "P", 1), makeTask("x", "Q")};
    addAll(*store, tasks);
    // Read in the order of an index, row by row, as a project's task list is.
    auto projectP = store->objects<QMTask>().filter("project_id == %@ AND parent_id = null", {"P"}).sorted("order_id_listview", false);
    QStringList outer;
    // Each outer row triggers three further reads: the same list from start to end, a count with
    // another project bound, and a list with a name bound. If any of them shared a cursor or its
    // bound values with the outer read, the outer list would lose or repeat names.
    projectP.forEach([&](const QMTask& t) {
        outer << *t.name;
        EXPECT_EQ(names(projectP), (QStringList{"a", "b", "c"}));
        EXPECT_EQ(store->objects<QMTask>().filter("project_id == %@", {"Q"}).size(), 1);
        EXPECT_EQ(names(store->objects<QMTask>().filter("name == %@", {"x"})), QStringList{"x"});
    });
    EXPECT_EQ(outer, (QStringList{"a", "b", "c"}));
}

TEST_F(StoreTest, DateRangesCompareInstants)
{
    const QDateTime base = QDateTime::fromString("2026-12-14T10:00:00Z", Qt::ISODate);
    store->write([&] {
        for (int i = 0; i < 5; ++i) {
            QMInterval iv;
            iv._id = ObjectId::generate();
            // Five intervals one hour apart, from 10:00 to 14:00 UTC.
            iv.date = base.addSecs(i * 3600);
            iv.timestamp = i;
            store->add(iv);
        }
    });
    // From 11:00 up to but not including 13:00 leaves the intervals at 11:00 and 12:00. The
    // inclusive range below runs from 10:00 to 14:00 and takes in both end points, hence 5.
    auto range = store->objects<QMInterval>().filter("date >= %@ AND date < %@", {base.addSecs(3600), base.addSecs(3 * 3600)});
    EXPECT_EQ(range.size(), 2);
    auto inclusive = store->objects<QMInterval>().filter("date >= %@ AND date <= %@", {base, base.addSecs(4 * 3600)});
    EXPECT_EQ(inclusive.size(), 5);
}

TEST_F(StoreTest, SortingIsStableForEqualKeys)
{
    std::vector<QMTask> tasks{makeTask("a", "P", 0), makeTask("b", "P", 2), makeTask("c", "P", 0), makeTask("d", "P", 2)};
    addAll(*store, tasks);
    // The false asks for descending order. Equal keys keep their insertion order even so: b and d
    // (2), then a and c (0). Simply reversing an ascending result would give d, b, c, a.
    EXPECT_EQ(names(store->objects<QMTask>().sorted("order_id_listview", false)), (QStringList{"b", "d", "a", "c"}));
    // The unknown field is reported by sorted itself; the list is not read here.
    EXPECT_THROW(store->objects<QMTask>().sorted("nope"), StoreError);
}

// Neither settings record has an _id. A UNIQUE column in SQLite accepts several NULLs, so the
// store has to treat the absent key as a value that may occur once.
TEST_F(StoreTest, PrimaryKeyIsUniqueIncludingTheAbsentValue)
{
    QMSettings first;
    QMSettings second;
    store->write([&] { store->add(first); });
    EXPECT_THROW(store->write([&] { store->add(second); }), StoreError);
    EXPECT_EQ(store->objects<QMSettings>().size(), 1);

    QMTask a = makeTask("a", "P");
    QMTask dup = makeTask("dup", "P");
    dup._id = a._id;
    store->write([&] { store->add(a); });
    try {
        store->write([&] { store->add(dup); });
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Constraint);
        // The message has to name the clashing key, so that the record at fault can be found from
        // the error.
        EXPECT_TRUE(e.description().contains(a._id->toString()));
    }
}

TEST_F(StoreTest, FailedWriteRollsBackEverythingInIt)
{
    std::vector<QMTask> tasks{makeTask("keep", "P")};
    addAll(*store, tasks);
    QMTask fresh = makeTask("fresh", "P");
    QMTask clash = makeTask("clash", "P");
    clash._id = tasks[0]._id;
    // The clash comes last on purpose of the check: the rename and the first add have gone through
    // by then, so there are changes to undo. Seeing "keep" alone afterwards shows that both were
    // rolled back.
    EXPECT_THROW(store->write([&] {
        tasks[0].name = "renamed";
        store->update(tasks[0]);
        store->add(fresh);
        store->add(clash);
    }),
                 StoreError);
    EXPECT_EQ(names(store->objects<QMTask>()), QStringList{"keep"});
    // The failed write must also end its transaction, or the next write would start inside a stale
    // one.
    EXPECT_FALSE(store->isInWriteTransaction());
    // The store stays usable after a failed write.
    QMTask later = makeTask("later", "P");
    store->write([&] { store->add(later); });
    EXPECT_EQ(store->objects<QMTask>().size(), 2);
}

TEST_F(StoreTest, AddOrUpdateOverwritesByKeyAndDeletionRemoves)
{
    std::vector<QMTask> tasks{makeTask("a", "P"), makeTask("b", "P")};
    addAll(*store, tasks);
    // The copy drops the tie to the store but keeps the key, so adding it with
    // UpdatePolicy::Modified lands on the existing record instead of failing as a duplicate.
    QMTask copy = store::unsavedCopy(tasks[0]);
    EXPECT_FALSE(copy.isManaged());
    EXPECT_EQ(copy._id, tasks[0]._id);
    copy.name = "a2";
    QMTask brandNew = makeTask("c", "P");
    store->write([&] {
        store->add(copy, UpdatePolicy::Modified);
        store->add(brandNew, UpdatePolicy::Modified);
    });
    // "a2" is still first, so the overwrite kept the record's place rather than removing and
    // appending it. "c" had no record with its key and was inserted.
    EXPECT_EQ(names(store->objects<QMTask>()), (QStringList{"a2", "b", "c"}));

    store->write([&] {
        // Removal takes either one object or a whole query result; both forms are used in the same
        // transaction.
        store->remove(tasks[1]);
        store->remove(store->objects<QMTask>().filter("name == %@", {"c"}));
    });
    EXPECT_EQ(names(store->objects<QMTask>()), QStringList{"a2"});
    EXPECT_THROW(store->add(brandNew), StoreError) << "writes outside a transaction are refused";
}

TEST_F(StoreTest, ResultsAreLiveAndObserversHearPositions)
{
    std::vector<QMTask> tasks{makeTask("a", "P"), makeTask("b", "P"), makeTask("c", "P"), makeTask("x", "Q")};
    addAll(*store, tasks);
    auto projectP = store->objects<QMTask>().filter("project_id == %@", {"P"});
    EXPECT_EQ(projectP.size(), 3);

    std::vector<store::ObservedChange> seen;
    auto token = projectP.observe([&](const store::ObservedChange& c, const store::Results<QMTask>&) { seen.push_back(c); });
    // The initial call is awaited before anything is written, so that seen[1] can be read as the
    // report of the write below.
    ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0].kind, store::ObservedChange::Kind::Initial);

    QMTask d = makeTask("d", "P");
    store->write([&] {
        store->remove(tasks[0]);
        tasks[2].name = "c2";
        store->update(tasks[2]);
        store->add(d);
        tasks[3].name = "x2"; // outside the observed list
        store->update(tasks[3]);
    });
    EXPECT_EQ(projectP.size(), 3) << "results follow the commit at once";
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1].kind, store::ObservedChange::Kind::Update);
    // Deletions count in the old list and the other positions in the new one. The list goes from
    // a, b, c to b, c2, d: a was at 0, d arrives at 2, and c2 now stands at 1 although it was at 2
    // before.
    EXPECT_EQ(seen[1].diff.deletions, QList<int>{0});
    EXPECT_EQ(seen[1].diff.insertions, QList<int>{2});
    EXPECT_EQ(seen[1].diff.modifications, QList<int>{1});

    // Writing identical values is no change; a write elsewhere is not reported.
    store->write([&] {
        store->update(tasks[2]);
        tasks[3].name = "x3";
        store->update(tasks[3]);
    });
    // No call is expected, so there is no condition to wait for; pending events are run so that a
    // wrong notification would have its chance to arrive before the count is checked.
    drainEvents();
    EXPECT_EQ(seen.size(), 2u);

    token.invalidate();
    QMTask e = makeTask("e", "P");
    store->write([&] { store->add(e); });
    drainEvents();
    EXPECT_EQ(seen.size(), 2u) << "no calls after the token is dropped";
}

TEST_F(StoreTest, SameFileGivesTheSameOpenStore)
{
    // The second open yields the very same object, not a second connection to the file. Asking for
    // the open file with a different configuration is refused instead of being answered with the
    // store as it is.
    auto again = store::Store::open(configuration("test.realm"));
    EXPECT_EQ(again.get(), store.get());
    EXPECT_THROW(store::Store::open(configuration("test.realm", 3)), StoreError);
}

// Files that cannot be opened are refused and left exactly as they were.
class StoreOpenTest : public StoreFixture
{
protected:
    // Replaces the base set-up without calling it, so a test here begins with just the temporary
    // directory and opens its own stores.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. If the file cannot be opened, the test is marked as failed and
    // the result is empty.
    QByteArray read(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Replaces the whole content of the file. A failed ASSERT leaves this helper but not the test
    // that called it.
    void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // A valid store file of version 2 holding one project, closed again.
    QString makeStoreFile(const QString& name)
    {
        // The store must be closed before the journal mode is changed below, since SQLite leaves
        // write-ahead mode only when no other connection has the file open.
        auto s = store::Store::open(configuration(name));
        QMProject p;
        p._id = ObjectId::generate();
        p.name = "Home";
        s->write([&] { s->add(p); });
        s->close();
        // Fold the write-ahead log into the file so the file alone is the store.
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath(name).toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return dir.filePath(name);
    }

    void setUserVersion(const QString& path, int version)
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, QString("PRAGMA user_version = %1").arg(version).toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
};

TEST_F(StoreOpenTest, BadFilesAreRefusedAndLeftUntouched)
{
    const QString higher = makeStoreFile("higher.realm");
    setUserVersion(higher, 3);
    const QString truncated = makeStoreFile("truncated.realm");
    // With pages of 4096 bytes, 5000 bytes keep the first page and 904 bytes of the second. The
    // header is intact, so the file still looks like a database at first sight.
    write(truncated, read(truncated).left(5000));
    const QString garbage = dir.filePath("garbage.realm");
    write(garbage, QByteArray("this is not a store file at all, just some text\n").repeated(100));
    const QString header = dir.filePath("header.realm");
    // The explicit length of 16 keeps the closing NUL, which belongs to the SQLite signature. The
    // signature is right and everything after it is nonsense, so checking the signature alone
    // would not be enough.
    write(header, QByteArray("SQLite format 3\0", 16) + QByteArray(200, '\x7f'));

    // A database of another program: its table lacks the store's row column.
    const QString foreign = dir.filePath("foreign.realm");
    sqlite3* db = nullptr;
    sqlite3_open(foreign.toUtf8().constData(), &db);
    sqlite3_exec(db, "CREATE TABLE QMTask (name TEXT); INSERT INTO QMTask VALUES ('x');", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    for (const QString& path : {higher, truncated, garbage, header, foreign}) {
        const QByteArray before = read(path);
        store::StoreConfiguration c = configuration(QFileInfo(path).fileName());
        EXPECT_THROW(store::Store::open(c), StoreError) << path.toStdString();
        EXPECT_EQ(read(path), before) << path.toStdString();
        // A leftover log would mean that the refused open had already begun to work on the file in
        // write-ahead mode.
        EXPECT_FALSE(QFile::exists(path + "-wal")) << path.toStdString();
    }
    // The loop above has already required this open to throw; here the exact wording is pinned,
    // with the requested version 2 against the 3 set earlier.
    try {
        store::Store::open(configuration("higher.realm"));
    } catch (const StoreError& e) {
        EXPECT_EQ(e.description(), "Provided schema version 2 is less than last set version 3.");
    }
}

// Another program's database is not taken over, whatever its version or
// journal: only an empty file or one holding the store's own tables is a store.
TEST_F(StoreOpenTest, AnotherProgramsDatabaseIsRefusedAndLeftAsItWas)
{
    struct Case
    {
        const char* name;
        const char* sql;
    };
    // The cases rule out shortcuts in telling a store from a stranger: a version of 0 as in a
    // fresh file, the store's own version 2, a file already in write-ahead mode, and one that
    // holds a view but no table.
    const std::vector<Case> cases{
        {"other-v0.realm", "CREATE TABLE foo (a INTEGER); INSERT INTO foo VALUES (1);"},
        {"other-v2.realm", "CREATE TABLE foo (a INTEGER); INSERT INTO foo VALUES (1); PRAGMA user_version = 2;"},
        {"other-wal.realm", "PRAGMA journal_mode=WAL; CREATE TABLE foo (a TEXT); INSERT INTO foo VALUES ('x');"},
        {"other-view.realm", "CREATE VIEW v AS SELECT 1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        // Closing the last connection folds the log into the file and removes it, so the bytes
        // read next are the whole database, for the write-ahead case as well.
        sqlite3_close(db);
        const QByteArray before = read(path);
        try {
            store::Store::open(configuration(c.name));
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_TRUE(e.description().contains("not a store file")) << e.description().toStdString();
        }
        EXPECT_EQ(read(path), before);
        EXPECT_FALSE(QFile::exists(path + "-wal"));
    }

    // One whose write-ahead log still holds changes: the log is not folded in.
    {
        const QString source = dir.filePath("live.db");
        sqlite3* db = nullptr;
        sqlite3_open(source.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE foo (a TEXT); INSERT INTO foo VALUES ('x');", nullptr,
                     nullptr, nullptr);
        const QString path = dir.filePath("other-log.realm");
        ASSERT_TRUE(QFile::copy(source, path));
        ASSERT_TRUE(QFile::copy(source + "-wal", path + "-wal"));
        // The source is closed after both copies are made. Closing it earlier would fold its log
        // into the file and delete it, and there would be no log left to copy.
        sqlite3_close(db);
        const QByteArray before = read(path), logBefore = read(path + "-wal");
        // Without this, an empty log would let the comparison below pass without showing anything.
        ASSERT_FALSE(logBefore.isEmpty());
        EXPECT_THROW(store::Store::open(configuration("other-log.realm")), StoreError);
        EXPECT_EQ(read(path), before);
        EXPECT_EQ(read(path + "-wal"), logBefore);
    }

    // An empty file is a new store.
    write(dir.filePath("empty.realm"), {});
    auto s = store::Store::open(configuration("empty.realm"));
    EXPECT_EQ(s->objects<QMTask>().size(), 0);
    EXPECT_FALSE(s->checkIntegrity());
    s->close();
}

// One overwritten page inside a store: reading it elsewhere may go unnoticed,
// but the check at open finds it, nothing is ever written to the file, and
// the store says why. A file in the write-ahead journal opens at once and is
// checked beside the first reads; one that opening would change is checked first.
TEST_F(StoreOpenTest, DamageInsideTheFileIsFoundAndNothingIsWritten)
{
    // Both journal modes get the same damage but may report it at different points: the rollback
    // file may be refused at open, while the write-ahead file has to open and report afterwards.
    for (const bool writeAhead : {true, false}) {
        SCOPED_TRACE(writeAhead ? "write-ahead journal" : "rollback journal");
        const QString name = writeAhead ? "damaged-wal.realm" : "damaged.realm";
        const QString path = dir.filePath(name);
        {
            auto s = store::Store::open(configuration(name));
            std::vector<QMTask> tasks;
            // Enough long rows to fill well over 20 pages, which the size check below requires
            // before a page is picked.
            for (int i = 0; i < 2000; ++i)
                tasks.push_back(makeTask(QString("task %1 with a name long enough to fill pages").arg(i), "P", i));
            addAll(*s, tasks);
            s->close();
        }
        if (!writeAhead) {
            sqlite3* db = nullptr;
            sqlite3_open(path.toUtf8().constData(), &db);
            sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        QByteArray bytes = read(path);
        const int pageSize = 4096;
        ASSERT_GT(bytes.size(), 20 * pageSize);
        // Takes a page from the middle: a file of 100 pages gives page 50, which starts at byte
        // 204800. As the file has at least 20 pages, the index is 10 or more, so the header page
        // stays intact and the file still looks like a store.
        const int page = bytes.size() / pageSize / 2;
        bytes.replace(page * pageSize, pageSize, QByteArray(pageSize, '\x5a'));
        write(path, bytes);

        std::shared_ptr<store::Store> s;
        try {
            s = store::Store::open(configuration(name));
        } catch (const StoreError& e) {
            // An open that throws is acceptable for the rollback journal alone; in write-ahead
            // mode, arriving here is a failure.
            EXPECT_FALSE(writeAhead) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains("damaged")) << e.description().toStdString();
        }
        if (s) {
            std::optional<StoreError> reported;
            // The handler is set before the check is asked for, and its call is awaited further
            // down, because it need not have come by the time checkIntegrity returns.
            s->setDamageHandler([&](const StoreError& e) { reported = e; });
            const auto damage = s->checkIntegrity();
            ASSERT_TRUE(damage);
            EXPECT_TRUE(damage->description().contains("damaged")) << damage->description().toStdString();
            EXPECT_TRUE(damage->description().contains(path));
            QMTask t = makeTask("after", "P");
            // Once damage is known, a write has to fail, even one that adds an unrelated record.
            EXPECT_THROW(s->write([&] { s->add(t); }), StoreError);
            EXPECT_TRUE(waitFor([&] { return reported.has_value(); }));
            s->close();
        }
        // Compared with the damaged bytes, after the store has been closed, so a change made while
        // closing would be noticed as well.
        EXPECT_EQ(read(path), bytes);
    }

    // A sound store answers nothing, and writes as ever.
    auto sound = store::Store::open(configuration("sound.realm"));
    QMTask t = makeTask("one", "P");
    sound->write([&] { sound->add(t); });
    sound->close();
    auto again = store::Store::open(configuration("sound.realm"));
    EXPECT_FALSE(again->checkIntegrity());
    EXPECT_EQ(again->objects<QMTask>().size(), 1);
    again->close();
}

// A store file its user may not write is refused like a damaged one, instead of
// opening and then failing every write. Checked in a child that drops to an
// unprivileged user, since the tests may run with every permission.
TEST_F(StoreOpenTest, ReadOnlyFileIsRefused)
{
    QTemporaryDir shared(QDir::tempPath() + "/store-ro-XXXXXX");
    ASSERT_TRUE(shared.isValid());
    // QTemporaryDir creates its directory for the owner alone, so others are let in here. They may
    // also write in it, which leaves the mode of the file itself as the reason for a refusal.
    QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString path = shared.filePath("default.realm");
    ASSERT_TRUE(QFile::copy(makeStoreFile("source.realm"), path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    const QByteArray before = read(path);

    // Opens the file in a child process and reports through its exit code: 0 for opened, 1 for
    // refused as read-only, 2 for refused with another message, 3 if the privileges could not be
    // dropped, and -1 if the child did not exit normally.
    const auto openAsUnprivileged = [&](const QString& file) {
        const pid_t child = fork();
        if (child == 0) {
            // The group is changed first, because after setuid the process no longer has the right
            // to change it. A process that is not root skips this, as file permissions bind it
            // already.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            store::StoreConfiguration c = configuration("unused");
            c.path = file;
            try {
                store::Store::open(c)->close();
                // The child leaves through _exit on these paths, so it does not run the rest of
                // the test or the destructors, which would remove the temporary directories the
                // parent still uses.
                _exit(0);
            } catch (const StoreError& e) {
                _exit(e.description().contains("read-only") ? 1 : 2);
            }
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(openAsUnprivileged(path), 1);
    EXPECT_EQ(read(path), before);
    // The same file, writable, opens.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther | QFileDevice::WriteOther);
    EXPECT_EQ(openAsUnprivileged(path), 0);
}

TEST_F(StoreOpenTest, LowerVersionsUpgradeWithNewTablesAndColumns)
{
    // A version-1 file that knew only an older QMProject and no QMGoal table.
    const QString path = dir.filePath("old.realm");
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // The table carries the store's own _row and _rev columns, which mark it as an older store and
    // not a foreign database. It has no firebase_key column, so the old project must read back
    // with that field absent.
    sqlite3_exec(db,
                 "CREATE TABLE QMProject (_row INTEGER PRIMARY KEY AUTOINCREMENT, _rev INTEGER NOT NULL DEFAULT 0,"
                 " _id TEXT, name TEXT, id TEXT, partition_key TEXT NOT NULL DEFAULT '');"
                 "INSERT INTO QMProject (_id, name, id) VALUES ('0123456789abcdef01234567', 'Old', 'OLD-ID');"
                 "PRAGMA user_version = 1;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);

    auto s = store::Store::open(configuration("old.realm"));
    const auto project = s->objects<QMProject>().filter("oldId == %@", {"OLD-ID"}).first();
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name, "Old");
    EXPECT_FALSE(project->firebase_key.has_value());
    // Querying a type whose table the old file lacked gives an empty list rather than an error, so
    // the table was created at open.
    EXPECT_EQ(s->objects<QMGoal>().size(), 0);
    s->close();

    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Opening raised the stored version from 1 to 2, so the next open finds a file that is up to
    // date.
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

namespace {

QMInterval intervalAt(const QDateTime& date, std::int64_t minutes, const QString& task = "T")
{
    QMInterval i;
    i._id = ObjectId::generate();
    i.date = date;
    i.timestamp = minutes;
    i.task_id = task;
    return i;
}


} // namespace

TEST_F(StoreTest, AggregatesCountAndSumOverTheSelectionAndPerRange)
{
    const QDateTime t0(QDate(2026, 12, 14), QTime(0, 0), Qt::UTC);
    store->write([&] {
        // The times sit on and beside the minute bounds. The first minute holds 25 and 5, the
        // second holds 15 and the 1 that falls a millisecond before its end, and 100 lies exactly
        // on the last bound. All five add up to 146.
        for (auto i : {intervalAt(t0, 25), intervalAt(t0.addSecs(59), 5, "U"), intervalAt(t0.addSecs(60), 15),
                       intervalAt(t0.addSecs(120).addMSecs(-1), 1), intervalAt(t0.addSecs(120), 100)})
            store->add(i);
    });
    auto intervals = store->objects<QMInterval>();
    EXPECT_EQ(intervals.aggregate("timestamp"), (store::AggregateTotals{5, 146}));
    // Without a field there is nothing to add up, so the sum stays 0 while the records are still
    // counted; four of the five belong to "T".
    EXPECT_EQ(intervals.filter("task_id == %@", {"T"}).aggregate(), (store::AggregateTotals{4, 0}));
    EXPECT_EQ(intervals.filter("task_id == %@", {"none"}).aggregate("timestamp"), (store::AggregateTotals{0, 0}));

    // Each range holds its lower bound and not its upper one.
    const auto perMinute = intervals.aggregateByRange("timestamp", "date", {t0, t0.addSecs(60), t0.addSecs(120)});
    // The sums are 25 + 5 = 30 and 15 + 1 = 16. The record of 100 at the last bound belongs to
    // neither range.
    EXPECT_EQ(perMinute, (std::vector<store::AggregateTotals>{{2, 30}, {2, 16}}));
    EXPECT_EQ(intervals.filter("task_id == %@", {"T"}).aggregateByRange("timestamp", "date", {t0, t0.addSecs(60)}),
              (std::vector<store::AggregateTotals>{{1, 25}}));
    // Neighbouring bounds form the ranges, so three bounds give two ranges and a single bound
    // gives none.
    EXPECT_TRUE(intervals.aggregateByRange("timestamp", "date", {t0}).empty());

    EXPECT_THROW(intervals.aggregate("task_id"), StoreError) << "only Int fields are summed";
    EXPECT_THROW(intervals.aggregate("nothing"), StoreError);
    // The two bounds are equal and could hold no record, yet the unknown field is still an error:
    // names are checked whatever the range contains.
    EXPECT_THROW(intervals.aggregateByRange("timestamp", "nothing", {t0, t0}), StoreError);
    EXPECT_THROW(intervals.aggregateByRange("timestamp", "date", {t0, store::Value()}), StoreError);

    // Asked while the same list is still being read, and within a write: the
    // figures are the same and the store takes writes afterwards.
    intervals.forEach([&](const QMInterval&) {
        EXPECT_EQ(intervals.aggregateByRange("timestamp", "date", {t0, t0.addSecs(60), t0.addSecs(120)}), perMinute);
    });
    store->write([&] {
        // Asked before the add in the same transaction, so the earlier figures still apply.
        EXPECT_EQ(intervals.aggregateByRange("timestamp", "date", {t0, t0.addSecs(60), t0.addSecs(120)}), perMinute);
        auto more = intervalAt(t0, 1);
        store->add(more);
    });
    auto last = intervalAt(t0, 1);
    store->write([&] { store->add(last); });
    // The five records from the start, one added in the write that also aggregated, and one from a
    // separate write afterwards.
    EXPECT_EQ(intervals.aggregate().count, 7);
}

TEST_F(StoreTest, ALargeWriteLeavesNoWriteAheadLogBehind)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    store->write([&] {
        for (int n = 0; n < 12000; ++n) {
            auto i = intervalAt(start.addSecs(n), 25, QString("TASK-%1").arg(n % 100));
            store->add(i);
        }
    });
    // QFileInfo gives a size of 0 for a missing file as well as for an empty one, so the log may
    // be either removed or truncated.
    EXPECT_EQ(QFileInfo(store->path() + "-wal").size(), 0);
    // 12000 records of 25 each make 300000, so the whole transaction can be read back after the
    // log has been emptied.
    EXPECT_EQ(store->objects<QMInterval>().aggregate("timestamp"), (store::AggregateTotals{12000, 300000}));
}

// A file written before the statistics' and lists' indexes existed gains them
// when it opens, keeps what it had and answers the same.
TEST_F(StoreOpenTest, AnExistingFileGainsTheNewIndexesAndAnswersTheSame)
{
    const QString path = dir.filePath("indexes.realm");
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    {
        auto s = store::Store::open(configuration("indexes.realm"));
        s->write([&] {
            for (int n = 0; n < 10; ++n) {
                auto i = intervalAt(t0.addSecs(n * 60), n);
                s->add(i);
                auto t = makeTask(QString("Task %1").arg(n), "P", n);
                s->add(t);
            }
        });
        s->close();
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // Takes the file back to its earlier state: the two newer indexes go, and two single-column
    // ones take their place. The open below has to bring back the former and leave the latter
    // alone, which is why all four names are looked for.
    sqlite3_exec(db,
                 "DROP INDEX QMInterval__date_timestamp; DROP INDEX QMTask__project_list;"
                 "CREATE INDEX QMInterval__date ON QMInterval (date);"
                 "CREATE INDEX QMTask__project_id ON QMTask (project_id);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);

    auto s = store::Store::open(configuration("indexes.realm"));
    const QStringList indexes = indexNamesOf(path);
    for (const char* name : {"QMInterval__date_timestamp", "QMTask__project_list", "QMInterval__date", "QMTask__project_id"})
        EXPECT_TRUE(indexes.contains(name)) << name;
    // The bound lies 300 seconds after t0, exactly on record 5, and includes it. Records 5 to 9
    // remain: five of them, with 5 + 6 + 7 + 8 + 9 = 35.
    EXPECT_EQ(s->objects<QMInterval>().filter("date >= %@", {t0.addSecs(300)}).aggregate("timestamp"),
              (store::AggregateTotals{5, 35}));
    // Order numbers run from 0 to 9 and the sort is descending, so the task numbered 9 comes
    // first.
    EXPECT_EQ(names(s->objects<QMTask>().filter("project_id == %@ AND parent_id == nil", {"P"}).sorted("order_id_listview", false))
                  .first(),
              "Task 9");
}
