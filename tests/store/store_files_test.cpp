// Store files as a crash, another program or the machine leaves them: the
// store opens every file SQLite itself opens whole, and refuses the others
// without changing a byte or leaving anything beside them.
#include "store/FileSnapshot.h"
#include "support/StoreFixture.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

using store::ObjectId;
using store::StoreError;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, qint64 at = -1)
{
    QFile f(path);
    ASSERT_TRUE(f.open(at < 0 ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::ReadWrite));
    if (at >= 0)
        f.seek(at);
    f.write(bytes);
}

std::uint32_t bigEndian32(const QByteArray& b, qsizetype at)
{
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16
        | std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

void exec(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

// SQL that adds `count` tasks of long names (pages enough to spill a small cache).
QString insertTasks(int count)
{
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QString::number(count)
        + ") INSERT INTO QMTask (_id, name, project_id)"
          " SELECT printf('%024x', i), printf('task %d %.400c', i, 'x'), 'P' FROM n;";
}

// Runs `sql` in a child on a connection in the rollback journal with a small
// cache, inside a transaction that never commits: the child ends after the
// changed pages were spilled into the file, leaving the journal that undoes them.
void killMidTransaction(const QString& path, const QString& sql)
{
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA cache_size=5; BEGIN;", nullptr, nullptr, nullptr);
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        _exit(rc == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(QFileInfo(path + "-journal").size(), 0);
}

// Runs `body` in a child and answers its exit status (-1 when it did not exit).
int inChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StoreFilesTest : public StoreFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A store of version 2 holding `tasks` tasks, closed; in the rollback
    // journal unless `writeAhead`.
    QString makeStore(const QString& name, int tasks, bool writeAhead = false)
    {
        auto s = store::Store::open(configuration(name));
        s->write([&] {
            for (int i = 0; i < tasks; ++i) {
                QMTask t;
                t._id = ObjectId::generate();
                t.name = QString("task %1 with a name long enough to fill pages").arg(i);
                t.project_id = "P";
                s->add(t);
            }
        });
        s->close();
        const QString path = dir.filePath(name);
        if (!writeAhead) {
            sqlite3* db = nullptr;
            sqlite3_open(path.toUtf8().constData(), &db);
            sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        return path;
    }

    // The files of a store and their bytes; of the log's index (shared
    // memory, which every reader writes) only whether it is there.
    std::map<QString, QByteArray> filesOf(const QString& path)
    {
        std::map<QString, QByteArray> out;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            if (QFileInfo::exists(path + suffix))
                out[suffix] = QLatin1String(suffix) == "-shm" ? QByteArray() : readFile(path + suffix);
        }
        return out;
    }

    void expectRefusedAsItWas(const QString& path, const QString& wording)
    {
        const auto before = filesOf(path);
        try {
            store::StoreConfiguration c = configuration(QFileInfo(path).fileName());
            store::Store::open(c);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_TRUE(e.description().contains(wording)) << e.description().toStdString();
        }
        EXPECT_EQ(filesOf(path), before);
    }
};

// A store cut short by a kill is sound once SQLite has read it as it does on
// every open; each such file opens with every committed record.
TEST_F(StoreFilesTest, AStoreKilledMidWriteOpensWithEveryCommittedRecord)
{
    // Mid-checkpoint: page 1 (with the grown page count) is in the file, the
    // pages after it are still only in the log.
    {
        const QString source = makeStore("growing.realm", 10, true);
        sqlite3* writer = nullptr;
        sqlite3_open(source.toUtf8().constData(), &writer);
        sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        exec(writer, "PRAGMA wal_autocheckpoint=0;" + insertTasks(2000));
        const QString path = dir.filePath("checkpoint.realm");
        ASSERT_TRUE(QFile::copy(source, path));
        ASSERT_TRUE(QFile::copy(source + "-wal", path + "-wal"));
        sqlite3_close(writer);

        const QByteArray log = readFile(path + "-wal");
        const qsizetype pageSize = bigEndian32(log, 8);
        QByteArray pageOne;
        for (qsizetype frame = 32; frame + 24 + pageSize <= log.size(); frame += 24 + pageSize) {
            if (bigEndian32(log, frame) == 1)
                pageOne = log.mid(frame + 24, pageSize);
        }
        ASSERT_FALSE(pageOne.isEmpty());
        writeFile(path, pageOne, 0);
        ASSERT_GT(qint64(bigEndian32(pageOne, 28)) * pageSize, QFileInfo(path).size()) << "page 1 counts pages not yet there";

        auto s = store::Store::open(configuration("checkpoint.realm"));
        EXPECT_EQ(s->objects<QMTask>().size(), 2010);
        EXPECT_FALSE(s->checkIntegrity());
        s->close();
    }

    // Mid-transaction in the rollback journal, with pages spilled into the
    // file: the journal is played back, the uncommitted tasks are gone.
    {
        const QString path = makeStore("spilled.realm", 10);
        const QByteArray committed = readFile(path);
        killMidTransaction(path, insertTasks(500));
        ASSERT_NE(readFile(path), committed) << "pages were spilled into the file";
        auto s = store::Store::open(configuration("spilled.realm"));
        EXPECT_EQ(s->objects<QMTask>().size(), 10);
        EXPECT_FALSE(s->checkIntegrity());
        EXPECT_FALSE(QFileInfo::exists(path + "-journal"));
        s->close();
    }

    // Mid-creation: the file was empty before, and is a new store again.
    {
        const QString path = dir.filePath("created.realm");
        writeFile(path, {});
        killMidTransaction(path, "CREATE TABLE QMTask (_row INTEGER PRIMARY KEY, _id TEXT, name TEXT, project_id TEXT);"
                                     + insertTasks(500));
        ASSERT_GT(QFileInfo(path).size(), 0);
        auto s = store::Store::open(configuration("created.realm"));
        EXPECT_EQ(s->objects<QMTask>().size(), 0);
        QMTask t;
        t._id = ObjectId::generate();
        s->write([&] { s->add(t); });
        s->close();
    }
}

// Whatever would have to be played back into a file that is not a sound
// store of ours is not: the file and its journal stay as they were, and no
// log appears beside them.
TEST_F(StoreFilesTest, AJournalIsNotPlayedBackIntoAFileThatIsRefused)
{
    const struct
    {
        const char* name;
        std::function<void(const QString& path)> make;
        const char* wording;
    } cases[] = {
        {"foreign.realm",
         [](const QString& path) {
             sqlite3* db = nullptr;
             sqlite3_open(path.toUtf8().constData(), &db);
             exec(db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('kept');");
             sqlite3_close(db);
             killMidTransaction(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
                                      " INSERT INTO notes SELECT printf('%.400c', 'y') FROM n;");
         },
         "not a store file"},
        {"damaged.realm",
         [this](const QString& path) {
             makeStore("damaged.realm", 2000);
             QByteArray bytes = readFile(path);
             const int pageSize = 4096;
             bytes.replace(bytes.size() / pageSize / 2 * pageSize, pageSize, QByteArray(pageSize, '\x5a'));
             writeFile(path, bytes);
             killMidTransaction(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
                                      " INSERT INTO QMInterval (_id, task) SELECT printf('%024x', i), printf('%.400c', 'z') FROM n;");
         },
         "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        c.make(path);
        expectRefusedAsItWas(path, c.wording);
    }
}

// A file the store may not change, or cannot, is refused before anything
// appears beside it: another program's mark, a full disk, another program's
// write lock held past the busy wait.
TEST_F(StoreFilesTest, RefusedFilesGetNothingBesideThem)
{
    // An empty database that another program has marked as its own.
    {
        const QString path = dir.filePath("marked.realm");
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        exec(db, "PRAGMA application_id = 1179208773;");
        sqlite3_close(db);
        expectRefusedAsItWas(path, "another program");
    }

    // A full disk: no file may grow (the child ignores the signal for it).
    {
        const QString path = makeStore("full.realm", 10, true);
        const auto before = filesOf(path);
        const int status = inChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit none{0, 0};
            setrlimit(RLIMIT_FSIZE, &none);
            try {
                store::Store::open(configuration("full.realm"));
                return 0;
            } catch (const StoreError&) {
                return 1;
            }
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(filesOf(path), before);
    }

    // Another program writing: told apart from damage.
    {
        const QString path = makeStore("locked.realm", 10, true);
        sqlite3* writer = nullptr;
        sqlite3_open(path.toUtf8().constData(), &writer);
        exec(writer, "BEGIN IMMEDIATE;");
        expectRefusedAsItWas(path, "in use by another program");
        exec(writer, "ROLLBACK;");
        sqlite3_close(writer);
        auto s = store::Store::open(configuration("locked.realm"));
        EXPECT_EQ(s->objects<QMTask>().size(), 10);
        s->close();
    }

    // Another program reading a file in the rollback journal, whose journal
    // mode opening must change: said as for a writer, with the file's path.
    {
        const QString path = makeStore("read.realm", 10);
        sqlite3* reader = nullptr;
        sqlite3_open(path.toUtf8().constData(), &reader);
        exec(reader, "BEGIN; SELECT count(*) FROM QMTask;");
        expectRefusedAsItWas(path, "The store file at '" + path + "' is in use by another program");
        exec(reader, "COMMIT;");
        sqlite3_close(reader);
        auto s = store::Store::open(configuration("read.realm"));
        EXPECT_EQ(s->objects<QMTask>().size(), 10);
        s->close();
    }
}

// Opening checks the whole file only when there is reason to doubt it: what
// the store closed cleanly, unchanged since, is not read again; a change by
// another program, a run that ended without closing, or any write to the
// file since, is a reason.
TEST_F(StoreFilesTest, OnlyAFileInDoubtIsCheckedWhole)
{
    const QString path = makeStore("doubt.realm", 200, true);
    // Whether opening it checks it whole; it is closed cleanly again.
    const auto checkedAtOpen = [&] {
        auto s = store::Store::open(configuration("doubt.realm"));
        const bool checked = s->checksWholeFile();
        EXPECT_FALSE(s->checkIntegrity());
        s->close();
        return checked;
    };
    EXPECT_FALSE(checkedAtOpen()) << "closed cleanly";
    EXPECT_FALSE(checkedAtOpen()) << "and again";

    sqlite3* other = nullptr;
    sqlite3_open(path.toUtf8().constData(), &other);
    exec(other, "UPDATE QMTask SET name = 'renamed elsewhere' WHERE _row = 1;");
    sqlite3_close(other);
    EXPECT_TRUE(checkedAtOpen()) << "another program's commit";
    EXPECT_FALSE(checkedAtOpen());

    EXPECT_EQ(inChild([&] {
        auto s = store::Store::open(configuration("doubt.realm"));
        QMTask t;
        t._id = ObjectId::generate();
        s->write([&] { s->add(t); });
        _exit(0); // without closing, its commit in the log
        return 1;
    }), 0);
    EXPECT_FALSE(checkedAtOpen()) << "a run that ended without closing: its commit in the log, the file as marked";
    EXPECT_FALSE(checkedAtOpen());

    writeFile(path, readFile(path));
    EXPECT_TRUE(checkedAtOpen()) << "the same bytes written again";
}

// Damage that SQLite reports while the store is in use leaves the file in
// doubt: it is not marked closed cleanly, and the next open checks it.
TEST_F(StoreFilesTest, DamageReportedInUseIsCheckedAtTheNextOpen)
{
    const QString path = makeStore("reported.realm", 2000, true);
    auto s = store::Store::open(configuration("reported.realm"));
    ASSERT_FALSE(s->checksWholeFile());
    const qint64 pages = QFileInfo(path).size() / 4096;
    writeFile(path, QByteArray(int(pages / 4) * 4096, '\x5a'), pages / 2 * 4096);
    EXPECT_THROW(s->objects<QMTask>().forEach([](const QMTask&) {}), StoreError);
    s->close();

    auto again = store::Store::open(configuration("reported.realm"));
    EXPECT_TRUE(again->checksWholeFile());
    EXPECT_TRUE(again->checkIntegrity());
    again->close();
}

// A write while the check runs waits for nothing and never reaches a file
// the check then finds damaged: it goes into the log, which is moved into the
// file only once the check found it sound. What waits for the check with
// `whenChecked` runs once it answered.
TEST_F(StoreFilesTest, WritesDuringTheCheckStayOutOfADamagedFile)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        const QString name = damaged ? "during-damaged.realm" : "during.realm";
        const QString path = dir.filePath(name);
        ASSERT_TRUE(QFile::copy(makeStore("source-" + name, 2000, true), path)); // a copy is in doubt
        if (damaged) {
            QByteArray bytes = readFile(path);
            bytes.replace(bytes.size() / 4096 / 2 * 4096, 4096, QByteArray(4096, '\x5a'));
            writeFile(path, bytes);
        }
        const QByteArray before = readFile(path);
        auto s = store::Store::open(configuration(name));
        ASSERT_TRUE(s->checksWholeFile());
        std::vector<QString> events;
        s->setDamageHandler([&](const StoreError&) { events.push_back("damage"); });
        s->whenChecked([&] { events.push_back("checked"); });
        const auto addTask = [&] {
            QMTask t;
            t._id = ObjectId::generate();
            s->write([&] { s->add(t); });
        };
        try {
            addTask(); // most likely while the check runs
        } catch (const StoreError& e) {
            EXPECT_TRUE(damaged) << e.description().toStdString();
        }
        EXPECT_TRUE(events.empty()) << "nothing runs inside the calls";
        EXPECT_TRUE(waitFor([&] { return !events.empty() && events.back() == "checked"; }, 10000));
        const std::vector<QString> expected = damaged ? std::vector<QString>{"damage", "checked"} : std::vector<QString>{"checked"};
        EXPECT_EQ(events, expected);
        if (damaged) {
            EXPECT_THROW(addTask(), StoreError);
            s->close();
            EXPECT_EQ(readFile(path), before);
            continue;
        }
        addTask();
        s->close();
        auto again = store::Store::open(configuration(name));
        EXPECT_FALSE(again->checksWholeFile()) << "checked, then closed cleanly";
        EXPECT_EQ(again->objects<QMTask>().size(), 2002);
        again->close();
    }
}

// Closing while the check runs lets it answer: a program opened and closed
// again and again before its check is done would otherwise start the check
// afresh at every open, and the log written meanwhile would only grow. The
// file found sound gets its log moved and its mark of a clean close, and the
// next open trusts it.
TEST_F(StoreFilesTest, ClosingLetsTheCheckAnswerAndMovesTheLog)
{
    const QString path = makeStore("large.realm", 10, true);
    sqlite3* other = nullptr;
    sqlite3_open(path.toUtf8().constData(), &other);
    exec(other, insertTasks(30000)); // megabytes that take the check a while
    sqlite3_close(other);

    int tasks = 30010;
    for (int session = 0; session < 3; ++session) {
        auto s = store::Store::open(configuration("large.realm"));
        EXPECT_EQ(s->checksWholeFile(), session == 0);
        bool damageReported = false;
        s->setDamageHandler([&](const StoreError&) { damageReported = true; });
        s->write([&] {
            for (int i = 0; i < 3000; ++i) { // a log longer than a commit moves by itself
                QMTask t;
                t._id = ObjectId::generate();
                t.name = QString("written during the check %1 %2").arg(i).arg(QString(300, 'y'));
                s->add(t);
            }
        });
        tasks += 3000;
        s->close();
        drainEvents();
        EXPECT_FALSE(damageReported);
        EXPECT_TRUE(QFile::exists(path + "-closed")) << "session " << session;
        EXPECT_EQ(QFileInfo(path + "-wal").size(), 0) << "session " << session;
    }
    auto again = store::Store::open(configuration("large.realm"));
    EXPECT_FALSE(again->checksWholeFile());
    EXPECT_EQ(again->objects<QMTask>().size(), tasks);
    again->close();
}

// Another program's checkpoint that truncates the log while a snapshot reads
// the file: what the snapshot reads then fails as an I/O error, not as
// damage, and the snapshot knows the log moved (opening then reads the file
// again); the store opens the file as SQLite reads it.
TEST_F(StoreFilesTest, ALogTruncatedUnderASnapshotIsNoDamage)
{
    const QString path = makeStore("moving.realm", 10, true);
    sqlite3* writer = nullptr;
    sqlite3_open(path.toUtf8().constData(), &writer);
    exec(writer, "PRAGMA wal_autocheckpoint=0;" + insertTasks(500));
    {
        store::FileSnapshot snapshot(path);
        ASSERT_TRUE(snapshot.db()) << snapshot.error().toStdString();
        exec(snapshot.db(), "PRAGMA user_version;"); // the log read in
        EXPECT_FALSE(snapshot.logMoved());
        exec(writer, "PRAGMA wal_checkpoint(TRUNCATE);");
        EXPECT_TRUE(snapshot.logMoved());
        const int rc = sqlite3_exec(snapshot.db(), "SELECT max(length(name)) FROM QMTask;", nullptr, nullptr, nullptr);
        EXPECT_EQ(rc & 0xff, SQLITE_IOERR) << sqlite3_errmsg(snapshot.db());
    }
    auto s = store::Store::open(configuration("moving.realm"));
    EXPECT_EQ(s->objects<QMTask>().size(), 510);
    s->close();
    sqlite3_close(writer);
}

// A commit followed by a checkpoint that truncates the log leaves the log
// as it was (empty, or gone to nothing again) while the file changed under
// the snapshot: the snapshot still knows the log moved on.
TEST_F(StoreFilesTest, ACommitAndATruncationLeaveTheLogAsItWasYetMoveIt)
{
    const QString path = makeStore("truncating.realm", 10, true);
    sqlite3* writer = nullptr;
    sqlite3_open(path.toUtf8().constData(), &writer);
    exec(writer, "PRAGMA wal_autocheckpoint=0; PRAGMA wal_checkpoint(TRUNCATE);");
    ASSERT_EQ(QFileInfo(path + "-wal").size(), 0);
    store::FileSnapshot snapshot(path);
    ASSERT_TRUE(snapshot.db()) << snapshot.error().toStdString();
    exec(snapshot.db(), "PRAGMA user_version;");
    EXPECT_FALSE(snapshot.logMoved());
    exec(writer, "INSERT INTO QMTask (_id, name, project_id) VALUES ('a', 'written elsewhere', 'P');"
                 "PRAGMA wal_checkpoint(TRUNCATE);");
    ASSERT_EQ(QFileInfo(path + "-wal").size(), 0) << "the log looks as it did";
    EXPECT_TRUE(snapshot.logMoved());
    sqlite3_close(writer);
}

// The check's verdict of damage outlives the run that found it, whether the
// run closed the store or was ended without closing it: the next open
// refuses the file at once, in the same words, and nothing more is written
// to it; once the file changed (here: put back as it was), it is judged afresh.
TEST_F(StoreFilesTest, AFileFoundDamagedIsRefusedAtOnceUntilItChanges)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "ended without closing");
        const QString name = closed ? "found-closed.realm" : "found-ended.realm";
        const QString path = dir.filePath(name);
        const QByteArray sound = readFile(makeStore("sound-" + name, 2000, true));
        QByteArray damaged = sound;
        damaged.replace(damaged.size() / 4096 / 2 * 4096, 4096, QByteArray(4096, '\x5a'));
        writeFile(path, damaged);

        const int found = inChild([&] {
            auto s = store::Store::open(configuration(name));
            const auto damage = s->checkIntegrity();
            if (!damage)
                return 2;
            writeFile(path + "-said", damage->description().toUtf8());
            if (closed)
                s->close();
            else
                _exit(0);
            return 0;
        });
        ASSERT_EQ(found, 0);
        const QString said = QString::fromUtf8(readFile(path + "-said"));
        ASSERT_TRUE(said.contains("is damaged")) << said.toStdString();

        for (int again = 0; again < 2; ++again) {
            const auto before = filesOf(path);
            try {
                store::Store::open(configuration(name));
                ADD_FAILURE() << "opened";
            } catch (const StoreError& e) {
                EXPECT_EQ(e.description(), said);
            }
            EXPECT_EQ(filesOf(path), before);
        }

        QFile::remove(path + "-wal");
        writeFile(path, sound);
        auto s = store::Store::open(configuration(name));
        EXPECT_TRUE(s->checksWholeFile());
        EXPECT_FALSE(s->checkIntegrity());
        EXPECT_EQ(s->objects<QMTask>().size(), 2000);
        s->close();
    }
}

// What piled up in the log while the file was checked is moved into the
// file beside the store's thread once the check found it sound: the commit
// that finds the long log returns at once, and the log is cut afterwards.
TEST_F(StoreFilesTest, ALongLogIsMovedIntoTheFileBesideTheStoresThread)
{
    const QString path = dir.filePath("piled.realm");
    ASSERT_TRUE(QFile::copy(makeStore("piled-source.realm", 2000, true), path)); // a copy is in doubt
    auto s = store::Store::open(configuration("piled.realm"));
    ASSERT_TRUE(s->checksWholeFile());
    s->write([&] {
        for (int i = 0; i < 50000; ++i) {
            QMTask t;
            t._id = ObjectId::generate();
            t.name = QString("piled up %1 %2").arg(i).arg(QString(400, 'z'));
            s->add(t);
        }
    });
    ASSERT_FALSE(s->checkIntegrity()); // sound; the answer not yet acted on here
    QMTask last;
    last._id = ObjectId::generate();
    s->write([&] { s->add(last); });
    EXPECT_GT(QFileInfo(path + "-wal").size(), 16 * 1024 * 1024) << "moved by the commit itself";
    EXPECT_TRUE(waitFor([&] { return QFileInfo(path + "-wal").size() == 0; }, 60000));
    EXPECT_EQ(s->objects<QMTask>().size(), 52001);
    s->close();
    auto again = store::Store::open(configuration("piled.realm"));
    EXPECT_FALSE(again->checksWholeFile());
    EXPECT_EQ(again->objects<QMTask>().size(), 52001);
    again->close();
}

// Runs ended one after another without closing (killed soon after their
// start): once a check found the file sound and the log was moved into it,
// the next runs find the file as it was marked and check it no more, and
// what they write is moved into the file as usual: the log stays short.
TEST_F(StoreFilesTest, RunsEndedWithoutClosingNeedNoCheckOnceTheFileWasFoundSound)
{
    const QString path = dir.filePath("killed.realm");
    ASSERT_TRUE(QFile::copy(makeStore("killed-source.realm", 2000, true), path)); // a copy is in doubt
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        const int ended = inChild([&] {
            auto s = store::Store::open(configuration("killed.realm"));
            if (s->checksWholeFile() != (run == 0))
                return 3;
            if (s->checkIntegrity())
                return 4;
            s->write([&] {
                for (int i = 0; i < 3000; ++i) { // more than a commit leaves in the log
                    QMTask t;
                    // Each run a child of this process: generated ids would repeat.
                    t._id = *ObjectId::fromString(QString("%1%2").arg(run + 1, 8, 16, QChar('0')).arg(i, 16, 16, QChar('0')));
                    t.name = QString("run %1 task %2 %3").arg(run).arg(i).arg(QString(300, 'k'));
                    s->add(t);
                }
            });
            // The program goes on a little while before it is ended.
            waitFor([] { return false; }, 100);
            _exit(0);
            return 1;
        });
        EXPECT_EQ(ended, 0) << (ended == 3 ? "checked whole" : "");
        EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
    }
    auto s = store::Store::open(configuration("killed.realm"));
    EXPECT_FALSE(s->checksWholeFile());
    EXPECT_EQ(s->objects<QMTask>().size(), 2000 + 4 * 3000);
    s->close();
}

} // namespace
