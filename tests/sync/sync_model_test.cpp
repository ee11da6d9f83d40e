// Random sequences of what two users do on three computers, played at the
// stand-in and checked against the reference model of SyncModel.h at every
// quiet point (every computer synced). Two computers run the program itself
// (the store manager and session manager, one at a time, each in a data
// directory of its own: switching between them is quitting one and starting
// the other); the third is a synced store that keeps running beside them.
//
// Every operation is chosen from the model's state only, so one seed plays one
// sequence whatever the machine's speed; what timing decides (which of two
// edits made close together wins) the model allows either way.
//
// QUILLMERE_SYNC_MODEL_SEED=<n> replays one seed; QUILLMERE_SYNC_MODEL_RUNS=<n>
// plays n seeds from QUILLMERE_SYNC_MODEL_FIRST_SEED; QUILLMERE_SYNC_MODEL_STEPS
// sets the operations per sequence. A failing sequence prints its seed and
// every operation it played.
#include "SessionFixture.h"
#include "SyncModel.h"

#include "platform/Console.h"
#include "services/RealmManager.h"
#include "services/SessionManager.h"
#include "services/SessionSteps.h"
#include "services/SettingsRecordMerge.h"
#include "store/RecordJson.h"
#include "support/FakeNotifications.h"
#include "ui/settings/AccountDeletion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <utility>

using namespace syncmodel;

namespace {

constexpr int kUsers = 2;
constexpr int kPrograms = 2; // computers 0 and 1 run the program
constexpr int kRaw = 2;      // computer 2 is a synced store of its own
constexpr int kComputers = 3;
constexpr std::int64_t kMinute = 60 * 1000;

std::int64_t now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::string jsonText(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull())
        return "null";
    if (v.isString())
        return "\"" + v.toString().toStdString() + "\"";
    if (v.isBool())
        return v.toBool() ? "true" : "false";
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return std::to_string(qint64(d));
        return QString::number(d, 'g', 17).toStdString();
    }
    return QJsonDocument(v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// One record as a store holds it: every field by name but its key, its
// `partition_key` and (what names it) its `oldId`.
struct Row
{
    Kind kind = Kind::Task;
    std::string ident, key, partition;
    Fields fields;
};

// A store's records by what names them.
struct Snapshot
{
    std::map<std::string, Row> rows;
    std::vector<std::string> settings; // idents of the settings records, in the store's order
    std::vector<std::string> doubled;  // records held twice
};

template <class T>
void readClass(store::Store& s, Kind kind, Snapshot& out)
{
    const auto& schema = T::schema();
    s.objects<T>().forEach([&](const T& record) {
        const QJsonObject json = store::recordToJson(schema, record);
        Row row;
        row.kind = kind;
        row.key = jsonText(json.value("_id"));
        row.partition = json.value("partition_key").toString().toStdString();
        for (const auto& p : schema.properties()) {
            if (p.name == "_id" || p.name == "partition_key" || p.name == "oldId")
                continue;
            row.fields[p.name.toStdString()] = jsonText(json.value(p.name));
        }
        if (kind == Kind::Settings)
            row.ident = "S:" + row.key;
        else if (kind == Kind::Repeat)
            row.ident = "R:" + Model::unquoted(row.fields["task_id"]);
        else
            row.ident = json.value("oldId").toString().toStdString();
        if (out.rows.count(row.ident))
            out.doubled.push_back(std::string(kindName(kind)) + " " + row.ident);
        if (kind == Kind::Settings)
            out.settings.push_back(row.ident);
        out.rows[row.ident] = row;
    });
}

Snapshot read(store::Store& s)
{
    Snapshot out;
    readClass<QMProject>(s, Kind::Project, out);
    readClass<QMCard>(s, Kind::Card, out);
    readClass<QMTask>(s, Kind::Task, out);
    readClass<QMInterval>(s, Kind::Interval, out);
    readClass<RepeatTask>(s, Kind::Repeat, out);
    readClass<QMGoal>(s, Kind::Goal, out);
    readClass<QMSettings>(s, Kind::Settings, out);
    return out;
}

} // namespace

class SyncModelTest : public SessionFixture
{
protected:
    struct Program
    {
        std::unique_ptr<QTemporaryDir> dir;
        std::optional<int> user;
        int lastSignedOut = -1;
        std::int64_t ahead = 0; // how far its clock runs ahead, 0 when right
    };
    struct Raw
    {
        std::unique_ptr<QTemporaryDir> dir;
        int user = 0;
        std::shared_ptr<store::Store> store;
        std::int64_t ahead = 0;
    };
    // A record a computer handed from one user to another at a sign-in.
    struct HandOver
    {
        int from = -1, to = -1;
        bool oldKeyDeleted = false;
        std::string oldKey; // its key where it came from
        std::vector<int> follow; // what the old partition did to it later, to carry to the new owner
    };

    void TearDown() override
    {
        endRun();
        qputenv("XDG_DATA_HOME", m_dataHome);
        RealmManager::shared().setupLocalRealm();
        SessionFixture::TearDown();
    }

    // --- The world of one sequence ---

    std::unique_ptr<Model> model;
    std::mt19937_64 rng;
    std::vector<std::string> played;
    std::vector<std::string> failures;
    Program programs[kPrograms];
    Raw raw;
    int active = -1; // the program computer that runs
    std::string people[kUsers][2]; // sub, e-mail
    std::map<int, store::SyncUser> logins;
    std::shared_ptr<store::Store> observers[kUsers]; // the partitions as the service holds them
    std::unique_ptr<QTemporaryDir> serviceDir;
    std::map<int, HandOver> handOvers[kPrograms];
    // Edits made on a synced file while the service was away: they reach it when the file next syncs.
    std::map<std::pair<int, int>, std::vector<int>> unsent;
    std::set<int> deleting; // program computers whose account deletion the program ended in
    std::vector<int> justCarried; // records the last sign-in carried whole
    bool serviceDown = false;
    QByteArray m_dataHome = qgetenv("XDG_DATA_HOME");
    int counter = 0;
    int lastTask = -1, lastField = 0;
    bool keepField = false; // the next edit of a task edits the field edited last
    bool handOverNext = false; // the next move goes into another user's project when it can
    std::optional<int> forcedSigner;         // who signs in next, chosen by a story
    std::optional<SessionStep> forcedEnd;    // where the next ended sign-in ends, chosen by a story
    int fieldsChecked = 0;
    std::int64_t m_start = 0;

    int pick(int n) { return n <= 0 ? 0 : int(rng() % std::uint64_t(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <class T>
    const T& oneOf(const std::vector<T>& v)
    {
        return v[pick(int(v.size()))];
    }

    void note(const std::string& line) { played.push_back(line); }
    void fail(const std::string& what) { failures.push_back(what); }
    std::string who(int user) const { return user < 0 ? "nobody" : std::string(1, char('A' + user)); }
    static std::string computerName(int c) { return "computer " + std::to_string(c + 1); }

    QString email(int user) const { return QString::fromStdString(people[user][1]); }
    int userOfEmail(const std::string& mail) const
    {
        for (int u = 0; u < kUsers; ++u) {
            if (people[u][1] == mail)
                return u;
        }
        return -1;
    }

    store::SyncUser cloudUser(int user)
    {
        if (!logins.count(user)) {
            const auto result = login(idTokenFor(people[user][0], people[user][1]));
            EXPECT_TRUE(result.user.has_value());
            logins[user] = result.user.value_or(store::SyncUser{});
        }
        return logins[user];
    }

    std::string name(int r) const
    {
        static const char* letters = "PCTIRGS";
        return std::string(1, letters[int(model->records[r].kind)]) + std::to_string(r);
    }

    // --- The service ---

    void serviceUp()
    {
        if (!serviceDown)
            return;
        cloud->restart();
        serviceDown = false;
        // What open files queued meanwhile goes now.
        if (raw.store)
            sendUnsent(kRaw, raw.user);
        if (active >= 0 && programs[active].user)
            sendUnsent(active, *programs[active].user);
    }

    void sendUnsent(int c, int user)
    {
        const auto it = unsent.find({c, user});
        if (it == unsent.end())
            return;
        for (int id : it->second)
            publishTo(id, user);
        unsent.erase(it);
    }

    // --- Program computers ---

    RealmManager& manager() { return RealmManager::shared(); }

    static bool drained(const std::shared_ptr<store::Store>& s)
    {
        auto* session = s ? SyncFixture::session(s) : nullptr;
        return !session || session->queuedChanges() == 0;
    }

    // The program ends; what it has not sent stays queued in its files.
    void quit(bool politely)
    {
        if (active < 0)
            return;
        auto& m = manager();
        if (politely && !serviceDown && m.isSyncedStoreInUse())
            waitUntil([&] { return drained(m.realm); }, 10000);
        m.abandonSyncedOpens();
        if (m.realm) {
            m.realm->close();
            m.realm.reset();
        }
        // What the process kept in memory goes with it.
        m.app = std::make_shared<store::SyncApp>("quillmere-dev", cloud->baseUrl());
        auth->forgetListeners();
        SessionSteps::setStopHook({});
        deletionResume = {};
        active = -1;
    }

    // The program starts on the computer: the local store (which finishes a
    // sign-in's copy the last run ended in), a sign-out the last run ended in,
    // then, with a user signed in, the synced store and the sign-in copy (or
    // the end of an account deletion the last run ended in). With `endAt`, the
    // program ends again when it reaches that step: answers whether it did.
    bool start(int c, std::optional<SessionStep> endAt = std::nullopt)
    {
        if (programs[c].user)
            serviceUp();
        std::optional<SessionStep> ended;
        if (endAt) {
            SessionSteps::setStopHook([&](SessionStep reached) {
                if (reached != *endAt)
                    return false;
                ended = reached;
                return true;
            });
        }
        qputenv("XDG_DATA_HOME", programs[c].dir->path().toLocal8Bit());
        auto& m = manager();
        m.setupLocalRealm();
        active = c;
        if (ended)
            return true;
        m.createDefaultSettingsIfNeeded();
        // The user the hosted client of this computer remembers.
        if (programs[c].user)
            signInAs(people[*programs[c].user][0], people[*programs[c].user][1]);
        else
            auth->setUser(std::nullopt);
        SessionManager::shared().resumeAfterLaunch();
        if (ended)
            return true;
        SessionSteps::setStopHook({});
        if (programs[c].user && !auth->user) {
            note("  (the start finished " + who(*programs[c].user) + "'s sign-out)");
            programs[c].user.reset();
        }
        if (!programs[c].user) {
            raiseClocks(c);
            return false;
        }
        const int posts = cloudPostCount;
        deletionResume = center().addObserver(NotificationNames::connectedToCloudRealm,
                                              [](const QVariant&) { AccountDeletion::resumeIfPending(); });
        SessionManager::shared().startSession();
        if (!waitForCloud(posts + 1)) {
            fail(computerName(c) + ": the synced store did not open");
            return false;
        }
        sendUnsent(c, *programs[c].user);
        // An account deletion the last run ended in signs out once the service has it.
        if (deleting.count(c)) {
            waitUntil([&] { return !auth->user && !m.isSyncedStoreInUse(); }, 10000);
            if (auth->user) {
                fail(computerName(c) + ": the start did not finish the deletion of " + who(*programs[c].user)
                     + "'s records");
                return false;
            }
            note("  (the start finished the deletion of " + who(*programs[c].user) + "'s records)");
            deletedHere(c);
            return false;
        }
        raiseClocks(c);
        return false;
    }

    bool activate(int c)
    {
        if (active == c)
            return true;
        quit(true);
        start(c);
        return active == c && failures.empty();
    }

    // A computer whose clock runs ahead stamps from there on: its stored clocks are raised.
    static void raiseRow(store::Store& s, const QString& table, bool textValue, std::int64_t to)
    {
        s.write([&] {
            if (!textValue)
                s.executeRaw("CREATE TABLE IF NOT EXISTS \"" + table + "\" (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
            const auto rows = s.selectRaw("SELECT value FROM \"" + table + "\" WHERE name = 'time'");
            const std::int64_t current = rows.isEmpty() ? 0 : rows.first().first().toLongLong();
            if (current >= to)
                return;
            s.executeRaw("INSERT INTO \"" + table + "\" (name, value) VALUES ('time', ?)"
                         " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                         {textValue ? QVariant(QString::number(to)) : QVariant(qint64(to))});
        });
    }

    void raiseClocks(int c)
    {
        if (c == kRaw) {
            if (raw.ahead && raw.store) {
                const std::int64_t t0 = now();
                raiseRow(*raw.store, "__sync_state", true, now() + raw.ahead);
                model->raise(c, raw.user, t0, now(), raw.ahead);
            }
            return;
        }
        if (!programs[c].ahead || active != c)
            return;
        auto& m = manager();
        if (m.isSyncedStoreInUse()) {
            const std::int64_t t0 = now();
            raiseRow(*m.realm, "__sync_state", true, now() + programs[c].ahead);
            model->raise(c, *programs[c].user, t0, now(), programs[c].ahead);
        }
        if (auto local = store::Store::openDefault()) {
            const std::int64_t t0 = now();
            raiseRow(*local, "__local_edit_clock", false, now() + programs[c].ahead);
            model->raise(c, -1, t0, now(), programs[c].ahead);
        }
    }

    // --- The third computer ---

    bool openRaw(int user)
    {
        serviceUp();
        raw.user = user;
        const auto [s, error] = open(cloudUser(user), email(user), raw.dir->path());
        raw.store = s;
        if (!s) {
            fail("computer 3 did not open " + who(user) + "'s partition");
            return false;
        }
        sendUnsent(kRaw, user);
        raiseClocks(kRaw);
        // As the program does at a first sign-in.
        if (s->objects<QMSettings>().isEmpty() && !liveSettings(user)) {
            QMSettings settings = RealmManager::defaultSettings();
            settings._id = store::ObjectId::generate();
            settings.partition_key = email(user);
            play(kRaw, [&] {
                s->write([&] { s->add(settings); });
                return true;
            });
        }
        return true;
    }

    // Keeps one settings record, as the program does when a download brings a second.
    bool tidyRaw()
    {
        if (raw.store && raw.store->objects<QMSettings>().size() > 1) {
            raw.store->write([&] { SettingsRecordMerge::keepOne(*raw.store); });
            return true;
        }
        // The account's records deleted elsewhere took the last one: a default, as the program makes.
        if (raw.store && raw.store->objects<QMSettings>().isEmpty()) {
            QMSettings settings = RealmManager::defaultSettings();
            settings._id = store::ObjectId::generate();
            settings.partition_key = email(raw.user);
            play(kRaw, [&] {
                raw.store->write([&] { raw.store->add(settings); });
                return true;
            });
            return true;
        }
        return false;
    }

    // --- What a computer sees, as the model has it ---

    std::optional<int> userOn(int c) const { return c == kRaw ? std::optional(raw.user) : programs[c].user; }
    std::shared_ptr<store::Store> storeOf(int c) { return c == kRaw ? raw.store : manager().realm; }

    std::vector<int> visible(int c, Kind kind)
    {
        std::vector<int> out;
        if (const auto user = userOn(c)) {
            for (int r = 0; r < int(model->records.size()); ++r) {
                if (model->records[r].kind == kind && model->live(r, *user))
                    out.push_back(r);
            }
        } else {
            for (const auto& [r, l] : model->local(c)) {
                if (model->records[r].kind == kind && !l.deleted)
                    out.push_back(r);
            }
        }
        return out;
    }

    std::optional<int> liveSettings(int user) const
    {
        for (int r = 0; r < int(model->records.size()); ++r) {
            if (model->records[r].kind == Kind::Settings && model->live(r, user))
                return r;
        }
        return std::nullopt;
    }

    void publishTo(int id, int user)
    {
        model->publish(id, user);
    }

    // Plays an operation on a computer's store in use and records what it
    // changed there, read before and after (no download is applied meanwhile:
    // they are applied when the event loop runs, which an operation never does).
    bool play(int c, const std::function<bool()>& run)
    {
        const auto s = storeOf(c);
        if (!s)
            return false;
        const Snapshot before = read(*s);
        const std::int64_t t0 = now();
        if (!run())
            return false;
        const std::int64_t t1 = now();
        const Snapshot after = read(*s);
        recordChanges(c, before, after, t0, t1);
        return true;
    }

    void recordChanges(int c, const Snapshot& before, const Snapshot& after, std::int64_t t0, std::int64_t t1)
    {
        const auto user = userOn(c);
        const int file = user ? *user : -1;
        bool any = false;
        for (const auto& [ident, row] : after.rows) {
            const auto was = before.rows.find(ident);
            if (was == before.rows.end() || was->second.fields != row.fields) {
                any = true;
                break;
            }
        }
        for (const auto& [ident, row] : before.rows)
            any = any || !after.rows.count(ident);
        if (!any)
            return;
        const auto [lo, hi] = model->stamp(c, file, t0, t1);
        const auto edit = [&](int r, const std::string& field, const std::string& value) {
            const int id = model->edit(r, field, value, t0, c, file, lo, hi);
            if (user) {
                if (serviceDown)
                    unsent[{c, *user}].push_back(id);
                else
                    publishTo(id, *user);
            } else if (!field.empty()) {
                LocalRecord& l = model->local(c)[r];
                l.fields[field] = id;
                l.edited.insert(field);
            }
            return id;
        };
        // Records enter the model in an order of their own, not of their random oldIds, so that
        // one seed numbers them alike in every run.
        std::vector<const Row*> ordered;
        for (const auto& [ident, row] : after.rows)
            ordered.push_back(&row);
        const auto order = [](const Row* row) {
            const auto text = [&](const char* field) {
                const auto it = row->fields.find(field);
                return it == row->fields.end() ? std::string() : it->second;
            };
            return std::make_tuple(int(row->kind), text("name"), text("goal"), text("task_id"), row->ident);
        };
        std::sort(ordered.begin(), ordered.end(), [&](const Row* a, const Row* b) { return order(a) < order(b); });
        for (const Row* sorted : ordered) {
            const std::string& ident = sorted->ident;
            const Row& row = *sorted;
            const auto was = before.rows.find(ident);
            std::optional<int> r = model->find(ident);
            // A record the model did not follow here yet (the program made it by itself) counts whole.
            const bool whole = !r || (user && !model->live(*r, *user)) || (!user && !model->local(c).count(*r));
            if (!r)
                r = model->addRecord(row.kind, ident, row.key);
            if (user && !model->records[*r].at[*user].key)
                model->records[*r].at[*user].key = row.key;
            if (!user && (was == before.rows.end() || whole)) {
                LocalRecord& l = model->local(c)[*r];
                l = LocalRecord{};
                l.key = row.key;
                l.madeFor = programs[c].lastSignedOut;
            }
            for (const auto& [field, value] : row.fields) {
                if (!whole && was != before.rows.end() && was->second.fields.count(field)
                    && was->second.fields.at(field) == value)
                    continue;
                edit(*r, field, value);
            }
        }
        for (const auto& [ident, row] : before.rows) {
            if (after.rows.count(ident))
                continue;
            const auto r = model->find(ident);
            if (!r)
                continue;
            if (user) {
                edit(*r, "", "");
                continue;
            }
            auto& files = model->local(c);
            LocalRecord& l = files[*r];
            if (l.copiedFrom < 0 && l.madeFor < 0 && model->records[*r].at.empty()) {
                files.erase(*r); // made here and never anyone's: gone without a trace
                continue;
            }
            l.deleted = true;
            l.deletion = edit(*r, "", "");
        }
    }

    // --- Operations ---

    struct Op
    {
        const char* name;
        int weight;
        std::function<std::optional<std::string>(int c)> run; // what it did, or nothing when it could not
        bool program = true, rawToo = true;
    };

    std::optional<QMProject> projectIn(store::Store& s, int r)
    {
        return s.objects<QMProject>().filter("oldId == %@", {QString::fromStdString(model->records[r].ident)}).first();
    }
    std::optional<QMTask> taskIn(store::Store& s, int r)
    {
        return s.objects<QMTask>().filter("oldId == %@", {QString::fromStdString(model->records[r].ident)}).first();
    }
    QString identOf(int r) const { return QString::fromStdString(model->records[r].ident); }

    std::optional<std::string> addProject(int c)
    {
        const QString name = QString("project %1").arg(++counter);
        const bool done = play(c, [&] {
            if (c != kRaw)
                return manager().addProject(name).has_value();
            QMProject project = SyncFixture::project(name);
            project.oldId = newUuidText();
            project.partition_key = email(raw.user);
            raw.store->write([&] {
                raw.store->add(project);
                for (const QString& card : RealmManager::cardNames()) {
                    QMCard k;
                    k._id = store::ObjectId::generate();
                    k.oldId = newUuidText();
                    k.name = card;
                    k.project_id = project.oldId;
                    k.partition_key = email(raw.user);
                    k.update_datetime = QDateTime::currentDateTimeUtc();
                    raw.store->add(k);
                }
            });
            return true;
        });
        return done ? std::optional("adds " + name.toStdString()) : std::nullopt;
    }

    std::optional<QString> cardOf(store::Store& s, const QString& projectId, const QString& column)
    {
        const auto card = s.objects<QMCard>().filter("project_id == %@ AND name == %@", {projectId, column}).first();
        return card ? card->oldId : std::nullopt;
    }

    // A task of a project; now and then a subtask of one of its tasks.
    std::optional<std::string> addTask(int c)
    {
        const auto projects = visible(c, Kind::Project);
        if (projects.empty())
            return std::nullopt;
        const int p = oneOf(projects);
        const auto s = storeOf(c);
        std::optional<int> parent;
        if (chance(25)) {
            std::vector<int> tasks;
            for (int t : visible(c, Kind::Task)) {
                if (const auto task = taskIn(*s, t); task && task->project_id == identOf(p) && !task->parent_id)
                    tasks.push_back(t);
            }
            if (!tasks.empty())
                parent = oneOf(tasks);
        }
        QMTask draft;
        draft.name = QString("task %1").arg(++counter);
        draft.project_id = identOf(p);
        if (parent)
            draft.parent_id = identOf(*parent);
        const bool done = play(c, [&] {
            if (c != kRaw)
                return manager().addTask(draft).has_value();
            QMTask added = draft;
            added._id = store::ObjectId::generate();
            added.oldId = newUuidText();
            added.card_id = cardOf(*s, identOf(p), "To Do");
            added.partition_key = email(raw.user);
            added.update_datetime = QDateTime::currentDateTimeUtc();
            s->write([&] { s->add(added); });
            return true;
        });
        if (!done)
            return std::nullopt;
        return "adds " + draft.name->toStdString() + " to " + name(p) + (parent ? " under " + name(*parent) : "");
    }

    // Picks a task the computer holds; half the time the one edited last, so that edits meet in one field.
    std::optional<int> someTask(int c)
    {
        const auto tasks = visible(c, Kind::Task);
        if (tasks.empty())
            return std::nullopt;
        int r = oneOf(tasks);
        if (std::find(tasks.begin(), tasks.end(), lastTask) != tasks.end() && chance(50))
            r = lastTask;
        lastTask = r;
        return r;
    }

    // Writes a change of a task on the computer: through the program's own
    // operations on a program computer, straight into the store on the third.
    bool changeTask(int c, int r, const RealmManager::TaskEdit& edit, const std::function<void(QMTask&)>& change)
    {
        const auto s = storeOf(c);
        auto task = taskIn(*s, r);
        if (!task)
            return false;
        if (c != kRaw)
            return manager().editTask(*task, edit);
        s->write([&] {
            change(*task);
            task->update_datetime = QDateTime::currentDateTimeUtc();
            s->update(*task);
        });
        return true;
    }

    template <class F>
    static RealmManager::TaskEdit editOf(F&& set)
    {
        RealmManager::TaskEdit edit;
        set(edit);
        return edit;
    }

    std::optional<std::string> editTaskField(int c, std::optional<int> chosen = std::nullopt)
    {
        const auto found = chosen ? chosen : someTask(c);
        if (!found)
            return std::nullopt;
        const int r = *found;
        const auto s = storeOf(c);
        const auto task = taskIn(*s, r);
        if (!task)
            return fault(c, "does not hold " + name(r));
        lastField = keepField || chance(50) ? lastField : pick(6);
        keepField = false;
        std::string what;
        const bool done = play(c, [&]() -> bool {
            switch (lastField) {
            case 0: {
                const QString value = QString("name %1").arg(++counter);
                what = "name";
                return changeTask(c, r, editOf([&](auto& e) { e.name = value; }), [&](QMTask& t) { t.name = value; });
            }
            case 1: {
                const bool value = !task->is_done.value_or(false);
                what = "done";
                if (c == kRaw)
                    return changeTask(c, r, {}, [&](QMTask& t) { t.is_done = value; });
                manager().updateTaskDone(*task->oldId, value);
                return true;
            }
            case 2: {
                const QStringList columns = RealmManager::cardNames();
                const auto card = cardOf(*s, task->project_id.value_or(""), columns[pick(int(columns.size()))]);
                what = "column";
                if (!card || card == task->card_id)
                    return false;
                if (c == kRaw)
                    return changeTask(c, r, {}, [&](QMTask& t) { t.card_id = card; });
                return manager().updateTaskCard(*task->oldId, *card);
            }
            case 3: {
                const std::int64_t value = task->estimate_interval + 1 + pick(5);
                what = "estimate";
                return changeTask(c, r, editOf([&](auto& e) { e.estimate = value; }),
                                  [&](QMTask& t) { t.estimate_interval = value; });
            }
            case 4: {
                const QDateTime due = QDateTime(QDate(2027, 1 + pick(12), 1 + pick(28)), QTime(9, 0), Qt::UTC);
                what = "due";
                return changeTask(c, r, editOf([&](auto& e) { e.dueDate = std::optional(due); }), [&](QMTask& t) {
                    t.due_datetime = due.toString(Qt::ISODate);
                    t.due_date = due;
                });
            }
            default: {
                const QString value = QString("note %1").arg(++counter);
                what = "note";
                return changeTask(c, r, editOf([&](auto& e) { e.note = value; }), [&](QMTask& t) { t.task_note = value; });
            }
            }
        });
        return done ? std::optional("edits " + name(r) + "'s " + what) : std::nullopt;
    }

    // What the model says a computer holds and it does not: a fault of its own.
    std::optional<std::string> fault(int c, const std::string& what)
    {
        fail(computerName(c) + " " + what + ", which the model says it holds");
        return what + " (a fault)";
    }

    // Moves a task into another project: one of its user's, or, signed out on a
    // program computer, one of another user's that the local file holds (a hand-over).
    std::optional<std::string> moveTask(int c)
    {
        const auto found = someTask(c);
        if (!found)
            return std::nullopt;
        const int r = *found;
        const auto s = storeOf(c);
        const auto task = taskIn(*s, r);
        if (!task)
            return fault(c, "does not hold " + name(r));
        std::vector<int> targets;
        for (int p : visible(c, Kind::Project)) {
            if (identOf(p) != task->project_id.value_or(""))
                targets.push_back(p);
        }
        if (targets.empty())
            return std::nullopt;
        int p = oneOf(targets);
        if (!userOn(c)) {
            // Half the time into another user's project, when the local file holds one: a hand-over.
            std::vector<int> others;
            for (int t : targets) {
                if (model->localOwner(c, t) != model->localOwner(c, r) && model->localOwner(c, t) >= 0)
                    others.push_back(t);
            }
            if (!others.empty() && (handOverNext || chance(50)))
                p = oneOf(others);
        }
        const auto toDo = cardOf(*s, identOf(p), "To Do");
        if (!toDo)
            return std::nullopt;
        const int ownerBefore = userOn(c) ? -2 : model->localOwner(c, r);
        if (!play(c, [&] {
                return changeTask(c, r, editOf([&](auto& e) { e.projectId = identOf(p); }), [&](QMTask& t) {
                    t.project_id = identOf(p);
                    t.card_id = toDo;
                });
            }))
            return std::nullopt;
        std::string line = "moves " + name(r) + " into " + name(p);
        if (ownerBefore != -2 && model->localOwner(c, r) != ownerBefore)
            line += " (from " + who(ownerBefore) + "'s project to " + who(model->localOwner(c, r)) + "'s)";
        return line;
    }

    std::optional<std::string> renameProject(int c, std::optional<int> chosen = std::nullopt)
    {
        const auto projects = visible(c, Kind::Project);
        if (projects.empty())
            return std::nullopt;
        const int r = chosen ? *chosen : oneOf(projects);
        const auto s = storeOf(c);
        auto project = projectIn(*s, r);
        if (!project)
            return fault(c, "does not hold " + name(r));
        const QString value = QString("project name %1").arg(++counter);
        const bool done = play(c, [&] {
            if (c != kRaw)
                return manager().updateProject(*project, value);
            s->write([&] {
                project->name = value;
                s->update(*project);
            });
            return true;
        });
        return done ? std::optional("renames " + name(r)) : std::nullopt;
    }

    std::optional<std::string> deleteTask(int c, std::optional<int> chosen = std::nullopt)
    {
        const auto found = chosen ? chosen : someTask(c);
        if (!found)
            return std::nullopt;
        const int r = *found;
        const auto s = storeOf(c);
        auto task = taskIn(*s, r);
        if (!task)
            return fault(c, "does not hold " + name(r));
        const bool done = play(c, [&] {
            if (c == kRaw) {
                s->write([&] { s->remove(*task); });
                return true;
            }
            bool ok = false;
            manager().deleteTask(*task->oldId, [&](bool success, std::optional<QString>) { ok = success; });
            return ok;
        });
        return done ? std::optional("deletes " + name(r)) : std::nullopt;
    }

    std::optional<std::string> deleteProject(int c)
    {
        const auto projects = visible(c, Kind::Project);
        if (projects.empty())
            return std::nullopt;
        const int r = oneOf(projects);
        const auto s = storeOf(c);
        if (!projectIn(*s, r))
            return fault(c, "does not hold " + name(r));
        const QString id = identOf(r);
        const bool done = play(c, [&] {
            if (c != kRaw)
                return manager().deleteProject(id);
            // As the program does: the project with its cards and their tasks.
            s->write([&] {
                for (const QMCard& k : s->objects<QMCard>().filter("project_id == %@", {id}).toList())
                    s->remove(s->objects<QMTask>().filter("card_id == %@", {k.oldId}));
                s->remove(s->objects<QMCard>().filter("project_id == %@", {id}));
                s->remove(s->objects<QMProject>().filter("oldId == %@", {id}));
            });
            return true;
        });
        return done ? std::optional("deletes " + name(r)) : std::nullopt;
    }

    // A finished interval of a task (the timer's record of work on it).
    std::optional<std::string> logInterval(int c)
    {
        const auto found = someTask(c);
        if (!found)
            return std::nullopt;
        const auto s = storeOf(c);
        const auto task = taskIn(*s, *found);
        if (!task)
            return fault(c, "does not hold " + name(*found));
        const bool done = play(c, [&] {
            if (c != kRaw)
                return manager().addInterval(*task, 25, pick(3)).has_value();
            QMInterval interval;
            interval._id = store::ObjectId::generate();
            interval.oldId = newUuidText();
            interval.task_id = task->oldId;
            interval.date = QDateTime::currentDateTimeUtc();
            interval.timestamp = 25 * 60;
            interval.partition_key = email(raw.user);
            s->write([&] { s->add(interval); });
            return true;
        });
        return done ? std::optional("logs an interval of " + name(*found)) : std::nullopt;
    }

    // A repeat rule of a task, made or changed; a goal of the year, made or changed.
    std::optional<std::string> repeatOrGoal(int c)
    {
        const auto s = storeOf(c);
        const QString partition = userOn(c) ? email(*userOn(c)) : QString();
        if (chance(50)) {
            const auto found = someTask(c);
            if (!found)
                return std::nullopt;
            const auto task = taskIn(*s, *found);
            if (!task)
                return fault(c, "does not hold " + name(*found));
            const QString unit = oneOf(std::vector<QString>{"day", "week", "month"});
            const bool done = play(c, [&] {
                s->write([&] {
                    auto rule = s->objects<RepeatTask>().filter("task_id == %@", {*task->oldId}).first();
                    if (!rule) {
                        rule = RepeatTask{};
                        rule->_id = store::ObjectId::generate();
                        rule->task_id = task->oldId;
                        rule->partition_key = task->partition_key;
                        rule->repeat_type = "custom";
                    }
                    rule->unit = unit;
                    rule->occurrences = 1 + pick(5);
                    s->add(*rule, store::UpdatePolicy::Modified);
                });
                return true;
            });
            return done ? std::optional("repeats " + name(*found) + " every " + unit.toStdString()) : std::nullopt;
        }
        const auto goals = visible(c, Kind::Goal);
        const QString text = QString("goal %1").arg(++counter);
        std::optional<QMGoal> goal;
        if (!goals.empty() && chance(60)) {
            goal = s->objects<QMGoal>().filter("oldId == %@", {identOf(oneOf(goals))}).first();
            if (!goal)
                return fault(c, "does not hold a goal");
        }
        const bool done = play(c, [&] {
            s->write([&] {
                if (!goal) {
                    goal = QMGoal{};
                    goal->_id = store::ObjectId::generate();
                    goal->oldId = newUuidText();
                    goal->year = "2027";
                    goal->partition_key = partition;
                }
                goal->goal = text;
                goal->update_datetime = QDateTime::currentDateTimeUtc();
                s->add(*goal, store::UpdatePolicy::Modified);
            });
            return true;
        });
        return done ? std::optional("sets the goal " + text.toStdString()) : std::nullopt;
    }

    std::optional<std::string> switchSetting(int c)
    {
        const auto s = storeOf(c);
        if (s->objects<QMSettings>().isEmpty())
            return std::nullopt;
        static const std::vector<QString> fields{"isTickSound", "hide_task_completed", "isDarkTheme"};
        const QString field = oneOf(fields);
        bool value = false;
        const bool done = play(c, [&] {
            value = !s->objects<QMSettings>().first()->boolValue(field).value_or(false);
            if (c != kRaw)
                return manager().setBoolSetting(field, value);
            s->write([&] {
                auto settings = *s->objects<QMSettings>().first();
                settings.setBoolValue(field, value);
                settings.update_datetime = QDateTime::currentDateTimeUtc();
                s->update(settings);
            });
            return true;
        });
        if (!done)
            return fault(c, "did not save the switch " + field.toStdString());
        return "switches " + field.toStdString() + " to " + (value ? "true" : "false");
    }

    // The account's records deleted on the third computer, which then leaves
    // the partition (the program signs out and quits after a deletion).
    std::optional<std::string> deleteAccountRecords(int)
    {
        serviceUp();
        // Mostly the account a program computer is signed in to, which makes itself a default settings record.
        if (active >= 0 && programs[active].user && *programs[active].user != raw.user && chance(70))
            rawSwitchUser(kRaw);
        const int user = raw.user;
        play(kRaw, [&] {
            raw.store->write([&] { RealmManager::deleteAllUserData(*raw.store); });
            return true;
        });
        waitUntil([&] { return drained(raw.store); }, 10000);
        // A program computer signed in to the account makes itself a default settings record at once.
        if (active >= 0 && programs[active].user == user)
            settingsInUse(active);
        const auto left = rawSwitchUser(kRaw);
        return "deletes " + who(user) + "'s records and " + left.value_or("stays");
    }

    // The signed-in user deletes their account's records on a program
    // computer: the program waits for the service, signs out and quits. Now
    // and then it ends at a step of that, and the next start finishes it.
    std::optional<std::string> deleteAccountHere(int c)
    {
        if (!programs[c].user)
            return std::nullopt;
        const int user = *programs[c].user;
        if (const auto notReached = readyToSignOut(c))
            return notReached;
        serviceUp();
        const auto alerts = testsupport::FakeAlertPresenter::install();
        std::optional<SessionStep> endAt;
        if (chance(60))
            endAt = oneOf(std::vector<SessionStep>{SessionStep::AccountDeletionSent, SessionStep::AccountDeletionSignOutNoted});
        std::optional<SessionStep> ended;
        if (endAt) {
            SessionSteps::setStopHook([&](SessionStep reached) {
                if (reached != *endAt)
                    return false;
                ended = reached;
                return true;
            });
        }
        bool quitting = false;
        const AccountDeletion deletion([&] { return quitting = true; }, 10000);
        play(c, [&] {
            deletion.run({});
            return true;
        });
        waitUntil([&] { return ended.has_value() || quitting || !auth->user; }, 15000);
        SessionSteps::setStopHook({});
        std::string line = "deletes " + who(user) + "'s records";
        if (ended)
            line += ", the program ends at " + SessionSteps::name(*ended).toStdString();
        const bool remembered = auth->user.has_value();
        if (ended && *ended == SessionStep::AccountDeletionSent)
            deleting.insert(c);
        quit(false);
        if (!remembered)
            programs[c].user.reset();
        if (!ended && remembered) {
            fail(computerName(c) + ": the deletion of " + who(user) + "'s records did not sign out");
            return line + " (still signed in)";
        }
        start(c);
        if (deleting.count(c))
            return line + " and starts again (failed)";
        if (programs[c].user) {
            fail(computerName(c) + ": the start after the deletion left " + who(user) + " signed in");
            return line + " (still signed in after the start)";
        }
        if (!deleting.count(c) && line.find("ends at") != std::string::npos)
            line += " and starts again";
        programs[c].user = user;
        deletedHere(c);
        return line;
    }

    // The model's side of the end of an account deletion: signed out, the
    // local file as it was (the deleted records are not copied back).
    void deletedHere(int c)
    {
        deleting.erase(c);
        programs[c].user.reset();
    }

    // --- Stories: a few operations one after another, as people do them ---

    // A story that starts signed out with a task of the user's: signs out
    // first when signed in (making a task to work on when there is none).
    bool signedOutWithTasks(int c, std::string& line)
    {
        if (programs[c].user) {
            if (visible(c, Kind::Task).empty()) {
                if (visible(c, Kind::Project).empty())
                    line += addProject(c).value_or("adds no project") + ", ";
                line += addTask(c).value_or("adds no task") + ", ";
            }
            line += signOut(c).value_or("does not sign out") + ", ";
        }
        return !programs[c].user && failures.empty();
    }

    // Two computers of one user at once: the third deletes a task and the
    // service has it, but this one hears of it late (its long poll's answer is
    // slow); it edits the task meanwhile, and its upload of the edit is slower
    // still. So the deletion is downloaded while the edit is pending, every
    // time: it applies all the same (deletes win).
    std::optional<std::string> editWhileDeletedElsewhere(int c)
    {
        if (!programs[c].user || !activate(c))
            return std::nullopt;
        const int user = *programs[c].user;
        if (raw.user != user)
            rawSwitchUser(kRaw);
        serviceUp();
        if (!rawInStep() || !waitUntil([&] { return downloaded(manager().realm, serviceVersion(user)); }, 10000))
            return std::nullopt;
        const auto tasks = visible(kRaw, Kind::Task);
        if (tasks.empty())
            return std::nullopt;
        const int r = oneOf(tasks);
        lastTask = r;
        // Every long poll's answer (the observers' and computer 3's too) comes late
        // until the story ends; the edit's upload waits longer than that at the service.
        constexpr int kLateAnswer = 2000, kLateUpload = 5000;
        control("/__control/hold-long-polls", {{"delayMs", kLateAnswer}, {"times", 0}});
        const auto deleted = deleteTask(kRaw, r);
        waitUntil([&] { return drained(raw.store); }, 10000);
        const qint64 deletedAt = serviceVersion(user);
        control("/__control/hold-uploads", {{"partition", people[user][1]}, {"delayMs", kLateUpload}, {"times", 1}});
        const auto edited = editTaskField(c, r);
        if (deleted && waitUntil([&] { return downloaded(manager().realm, deletedAt); }, 10000)
            && taskIn(*manager().realm, r))
            fail(computerName(c) + " still holds " + name(r) + " after downloading its deletion"
                 + (drained(manager().realm) ? "" : " over a pending edit"));
        control("/__control/hold-long-polls", {{"delayMs", 0}});
        control("/__control/hold-uploads", {{"partition", people[user][1]}, {"delayMs", 0}});
        return "edits " + name(r) + " while computer 3 " + deleted.value_or("does not delete it") + ": "
            + edited.value_or("nothing");
    }

    void control(const std::string& path, const nlohmann::json& body)
    {
        auto http = devcloudtest::client(*cloud);
        const auto answer = http.Post(path, body.dump(), "application/json");
        if (!answer || answer->status != 200)
            fail("the stand-in refused " + path);
    }

    // Signed out, this computer edits a task whose partition another
    // computer changes meanwhile (edits, perhaps with its clock ahead, or deletes).
    std::optional<std::string> editSignedOutWhileChangedElsewhere(int c)
    {
        std::string line;
        if (!signedOutWithTasks(c, line))
            return line;
        std::vector<int> copies;
        for (const auto& [r, l] : model->local(c)) {
            if (!l.deleted && l.copiedFrom >= 0 && model->records[r].kind == Kind::Task && model->live(r, l.copiedFrom))
                copies.push_back(r);
        }
        if (copies.empty())
            return line.empty() ? std::nullopt : std::optional(line);
        const int r = oneOf(copies);
        const int user = model->local(c).at(r).copiedFrom;
        quit(true);
        if (raw.user != user)
            rawSwitchUser(kRaw);
        if (!rawInStep())
            return "(computer 3 does not come into step)";
        const bool ahead = chance(40);
        if (ahead)
            line += "computer 3 " + clockAhead(kRaw).value_or("") + ", ";
        lastTask = r;
        const auto elsewhere = chance(25) ? deleteTask(kRaw, r) : editTaskField(kRaw, r);
        line += "computer 3 " + elsewhere.value_or("does nothing");
        if (ahead)
            line += ", " + clockRight(kRaw).value_or("");
        waitUntil([&] { return drained(raw.store); }, 10000);
        if (!activate(c))
            return line;
        if (chance(50))
            lastField = pick(6);
        line += "; then it " + editTaskField(c, r).value_or("edits nothing");
        if (chance(70)) {
            forcedSigner = user;
            line += ", " + signIn(c).value_or("does not sign in");
        }
        return line;
    }

    // Signed out with the clock ahead, an edit; the clock set right; the sign-in
    // carries the edit, and the next edit at once must still come after it.
    std::optional<std::string> editAheadThenSignIn(int c)
    {
        std::string line;
        if (!signedOutWithTasks(c, line) || programs[c].lastSignedOut < 0)
            return line.empty() ? std::nullopt : std::optional(line);
        const int user = programs[c].lastSignedOut;
        std::vector<int> copies;
        for (const auto& [r, l] : model->local(c)) {
            if (!l.deleted && l.copiedFrom == user && model->records[r].kind == Kind::Task && model->live(r, user))
                copies.push_back(r);
        }
        if (copies.empty())
            return line.empty() ? std::nullopt : std::optional(line);
        const int r = oneOf(copies);
        line += clockAhead(c).value_or("") + ", ";
        line += editTaskField(c, r).value_or("edits nothing");
        line += ", " + clockRight(c).value_or("") + ", ";
        lastTask = r;
        serviceUp();
        programs[c].lastSignedOut = user;
        const int posts = cloudPostCount;
        const std::int64_t t0 = now();
        programs[c].user = user;
        signInAs(people[user][0], people[user][1]);
        SessionManager::shared().startSession();
        if (!waitForCloud(posts + 1)) {
            fail(computerName(c) + ": the sign-in of " + who(user) + " did not open the synced store");
            return line + "signs in " + who(user) + " (failed)";
        }
        sendUnsent(c, user);
        signedIn(c, user, t0, now());
        // No event is handled before the next edit: it cannot have heard its own sign-in back.
        keepField = true;
        return line + "signs in " + who(user) + " and " + editTaskField(c, r).value_or("edits nothing");
    }

    // Another computer of the user edits a task with its clock ahead; this one
    // hears of it, signs out, edits the same field signed out and signs in:
    // its edit came after, whatever the other clock said.
    std::optional<std::string> signOutAfterAnAheadEdit(int c)
    {
        if (!programs[c].user)
            return std::nullopt;
        const int user = *programs[c].user;
        if (raw.user != user)
            rawSwitchUser(kRaw);
        inStep(kRaw);
        const auto tasks = visible(kRaw, Kind::Task);
        if (tasks.empty())
            return std::nullopt;
        const int r = oneOf(tasks);
        lastTask = r;
        std::string line = "computer 3 " + clockAhead(kRaw).value_or("") + ", computer 3 "
            + editTaskField(kRaw, r).value_or("edits nothing") + ", " + clockRight(kRaw).value_or("");
        waitUntil([&] { return drained(raw.store); }, 10000);
        if (!activate(c))
            return line;
        inStep(c);
        line += "; this one " + signOut(c).value_or("does not sign out");
        if (programs[c].user)
            return line;
        keepField = true;
        line += ", " + editTaskField(c, r).value_or("edits nothing");
        forcedSigner = user;
        return line + ", " + signIn(c).value_or("does not sign in");
    }

    // Records made signed out, and a sign-in that ends once its copy is in the
    // partition and sent; another computer edits what it carried; the start
    // finishes the copy without sending it again.
    std::optional<std::string> interruptedSignInAfterWork(int c)
    {
        std::string line;
        if (!signedOutWithTasks(c, line))
            return line.empty() ? std::nullopt : std::optional(line);
        line += addProject(c).value_or("adds no project") + ", ";
        line += addTask(c).value_or("adds no task") + ", ";
        forcedEnd = SessionStep::SignInCopiedToPartition;
        if (programs[c].lastSignedOut >= 0)
            forcedSigner = programs[c].lastSignedOut;
        return line + signInEnding(c).value_or("does not sign in");
    }

    // The other user signs in here, makes a project and signs out: the local
    // file then holds records of both, and a task can be handed over.
    std::optional<std::string> otherUserVisits(int c)
    {
        std::string line;
        if (!signedOutWithTasks(c, line) || programs[c].lastSignedOut < 0)
            return line.empty() ? std::nullopt : std::optional(line);
        const int other = 1 - programs[c].lastSignedOut;
        serviceUp();
        const int posts = cloudPostCount;
        const std::int64_t t0 = now();
        programs[c].user = other;
        signInAs(people[other][0], people[other][1]);
        SessionManager::shared().startSession();
        if (!waitForCloud(posts + 1)) {
            fail(computerName(c) + ": the sign-in of " + who(other) + " did not open the synced store");
            return "signs in " + who(other) + " (failed)";
        }
        sendUnsent(c, other);
        signedIn(c, other, t0, now());
        raiseClocks(c);
        line += "signs in " + who(other) + ", " + addProject(c).value_or("adds nothing") + ", ";
        line += signOut(c).value_or("does not sign out");
        // Now and then a task of the one who signed out before goes into the visitor's project.
        if (!programs[c].user && chance(60)) {
            handOverNext = true;
            const auto moved = moveTask(c);
            handOverNext = false;
            line += ", " + moved.value_or("moves nothing");
            // The new owner signs in here first, then the old one.
            if (moved && moved->find("'s project to") != std::string::npos && chance(70)) {
                forcedSigner = other;
                line += ", " + signIn(c).value_or("does not sign in");
                line += ", " + signOut(c).value_or("does not sign out");
                forcedSigner = 1 - other;
                line += ", " + signIn(c).value_or("does not sign in");
            }
        }
        return line;
    }

    // --- Sign-in and sign-out on a program computer ---

    // Mostly the user who signed out here last, who has edits waiting.
    int signer(int c)
    {
        if (const auto forced = std::exchange(forcedSigner, std::nullopt))
            return *forced;
        return programs[c].lastSignedOut >= 0 && chance(40) ? programs[c].lastSignedOut : pick(kUsers);
    }

    std::optional<std::string> signIn(int c)
    {
        if (programs[c].user)
            return std::nullopt;
        serviceUp();
        const int user = signer(c);
        programs[c].user = user;
        const int posts = cloudPostCount;
        const std::int64_t t0 = now();
        signInAs(people[user][0], people[user][1]);
        SessionManager::shared().startSession();
        if (!waitForCloud(posts + 1)) {
            fail(computerName(c) + ": the sign-in of " + who(user) + " did not open the synced store");
            return "signs in " + who(user) + " (failed)";
        }
        sendUnsent(c, user);
        signedIn(c, user, t0, now());
        raiseClocks(c);
        return "signs in " + who(user);
    }

    // The model's side of a sign-in: the local records the signer owns reach
    // their partition (copies from it edited here by their edited fields, at
    // their edit times above the partition's floor; anything else whole,
    // stamped with the sign-in); copies from it that now follow another
    // user's record leave it; records handed over from or to the signer on
    // this computer earlier are finished.
    void signedIn(int c, int user, std::int64_t t0, std::int64_t t1)
    {
        // The open downloaded the partition: what arrived there is seen now.
        model->downloadedAll(c, user);
        auto& files = model->local(c);
        std::map<int, int> owners;
        for (const auto& [r, l] : files)
            owners[r] = l.deleted ? (l.copiedFrom >= 0 ? l.copiedFrom : l.madeFor) : model->localOwner(c, r);
        justCarried.clear();
        // The old partition of a record handed over here: what it did to the record later follows it.
        for (auto& [r, h] : handOvers[c]) {
            if (h.from != user || h.oldKeyDeleted)
                continue;
            noteFollowing(c, r, h);
        }
        for (const auto& [r, l] : files) {
            if (!l.deleted && l.copiedFrom == user && owners[r] != user && owners[r] >= 0) {
                HandOver h;
                h.from = user;
                h.to = owners[r];
                h.oldKey = l.key;
                noteFollowing(c, r, h);
                handOvers[c][r] = h;
            }
        }
        // Settings: the partition keeps its own; the signer's other local ones are dropped.
        const auto own = liveSettings(user);
        for (auto it = files.begin(); it != files.end();) {
            const int r = it->first;
            if (model->records[r].kind == Kind::Settings && (owners[r] == user || owners[r] < 0)
                && (!own || r != *own))
                it = files.erase(it);
            else
                ++it;
        }
        const auto [slo, shi] = model->stamp(c, user, t0, t1);
        const Clock floor = model->clock(c, user);
        std::set<int> saw = model->knowledge(c, -1);
        const auto& partitionSaw = model->knowledge(c, user);
        saw.insert(partitionSaw.begin(), partitionSaw.end());
        std::int64_t carriedLo = 0, carriedHi = 0;
        for (auto it = files.begin(); it != files.end();) {
            const int r = it->first;
            LocalRecord& l = it->second;
            const int owner = owners[r];
            if (owner != user && owner >= 0) {
                if (l.copiedFrom == user) {
                    // Follows another user's record now: its old key leaves this partition.
                    model->publish(model->edit(r, "", "", t0, c, user, slo, shi), user);
                    handOvers[c][r].oldKeyDeleted = true;
                    l.copiedFrom = -1;
                    l.madeFor = owner;
                }
                ++it;
                continue;
            }
            if (l.deleted) {
                if (l.deletion >= 0 && (l.copiedFrom == user || model->records[r].at.count(user)))
                    model->publish(l.deletion, user);
            } else if (l.copiedFrom == user && !l.edited.empty() && model->live(r, user)) {
                for (const std::string& field : l.edited) {
                    const Edit& e = model->edits[l.fields.at(field)];
                    const std::int64_t lo = std::max(e.lo, floor.floorLo + 1);
                    const std::int64_t hi = std::max(e.hi, floor.floorHi + 1);
                    carriedLo = std::max(carriedLo, lo);
                    carriedHi = std::max(carriedHi, hi);
                    const int carried = model->restamp(e.id, lo, hi, c, e.saw);
                    model->publish(carried, user);
                    model->knowledge(c, user).insert(carried);
                }
            } else if (l.copiedFrom != user || !l.edited.empty()) {
                // Whole, stamped with the sign-in: made here, another user's, or gone from the partition.
                justCarried.push_back(r);
                const auto earlier = handOvers[c].find(r);
                const bool newKey = (l.copiedFrom >= 0 && l.copiedFrom != user)
                    || (l.copiedFrom < 0 && earlier != handOvers[c].end() && earlier->second.from != user
                        && earlier->second.to == user);
                if (newKey && model->records[r].at.count(user))
                    model->renew(r, user);
                Copy& copy = model->records[r].at[user];
                if (!copy.key && !newKey)
                    copy.key = l.key;
                for (const auto& [field, id] : l.fields) {
                    const int carried = model->restamp(id, slo, shi, c, saw);
                    model->publish(carried, user);
                    model->knowledge(c, user).insert(carried);
                }
                if (newKey) {
                    HandOver& h = handOvers[c][r];
                    if (l.copiedFrom >= 0) {
                        h = HandOver{};
                        h.from = l.copiedFrom;
                        h.oldKey = l.key;
                    }
                    h.to = user;
                }
            }
            it = files.erase(it);
        }
        // Records handed away from the signer here earlier: their old keys leave the partition now.
        for (auto& [r, h] : handOvers[c]) {
            if (h.from != user || h.oldKeyDeleted)
                continue;
            const auto still = files.find(r);
            if (still != files.end() && still->second.copiedFrom == user)
                continue;
            if (model->records[r].at.count(user))
                model->publish(model->edit(r, "", "", t0, c, user, slo, shi), user);
            h.oldKeyDeleted = true;
        }
        // Records handed to the signer here earlier: what followed them arrives.
        for (auto& [r, h] : handOvers[c]) {
            if (h.to != user || files.count(r))
                continue;
            for (int id : h.follow) {
                const Edit& e = model->edits[id];
                const int followed = e.field.empty() ? model->edit(r, "", "", t0, c, user, slo, shi)
                                                     : model->restamp(id, e.lo, std::max(e.hi, shi), c, e.saw);
                model->publish(followed, user);
                model->knowledge(c, user).insert(followed);
            }
            h.follow.clear();
        }
        Clock& k = model->clock(c, user);
        k.prevLo = std::max(k.prevLo, carriedLo);
        k.prevHi = std::max(k.prevHi, carriedHi);
        auto& knows = model->knowledge(c, user);
        const auto& localKnows = model->knowledge(c, -1);
        knows.insert(localKnows.begin(), localKnows.end());
        if (manager().isSyncedStoreInUse())
            adoptSettings(user, read(*manager().realm));
    }

    // Settings the program made by itself (a first sign-in, a default after a
    // deletion) or carried whole: the model takes them as the partition's.
    void adoptSettings(int u, const Snapshot& snap)
    {
        for (const std::string& ident : snap.settings) {
            const auto r = model->find(ident);
            if ((r && model->live(*r, u)) || liveSettings(u))
                continue;
            const Row& row = snap.rows.at(ident);
            const int made = r ? *r : model->addRecord(Kind::Settings, ident, row.key);
            model->records[made].at[u].key = row.key;
            for (const auto& [field, value] : row.fields)
                model->publish(model->edit(made, field, value, now(), -1, u, 0, now() + kCommitSlack), u);
        }
    }

    // What the old partition did to a handed-over record after this computer last saw it.
    void noteFollowing(int c, int r, HandOver& h)
    {
        const auto& seen = model->knowledge(c, -1);
        for (int id : model->arrivals(h.from)) {
            const Edit& e = model->edits[id];
            if (e.record == r && !seen.count(id) && e.computer != c)
                h.follow.push_back(id);
        }
    }

    // A sign-out comes once its computer is in step (or with the service away,
    // its changes unsent); what to play instead when that fails.
    std::optional<std::string> readyToSignOut(int c)
    {
        if (serviceDown)
            return std::nullopt;
        if (!quietPoint())
            return "signs out " + who(*programs[c].user) + " (not reached: the quiet point before failed)";
        if (!activate(c))
            return "signs out " + who(*programs[c].user) + " (not reached: the program did not start)";
        return std::nullopt;
    }

    std::optional<std::string> signOut(int c)
    {
        if (!programs[c].user)
            return std::nullopt;
        const int user = *programs[c].user;
        if (const auto notReached = readyToSignOut(c))
            return notReached;
        auto& m = manager();
        if (SessionManager::shared().signOut())
            return std::nullopt;
        if (!waitUntil([&] { return !m.isSyncedStoreInUse() && m.realm; }, 10000)) {
            fail(computerName(c) + ": the sign-out of " + who(user) + " did not reopen the local store");
            return "signs out " + who(user) + " (failed)";
        }
        signedOut(c, user);
        raiseClocks(c);
        return "signs out " + who(user) + (serviceDown ? " with changes unsent" : "");
    }

    // What every sign-out leaves: the computer signed out, the user its last,
    // and the partition's floor raised over what it stamped and received.
    void leftPartition(int c, int user)
    {
        programs[c].user.reset();
        programs[c].lastSignedOut = user;
        Clock& k = model->clock(c, user);
        k.recvHi = std::max(k.recvHi, model->partitionHi(user));
        k.floorLo = std::max({k.floorLo, k.prevLo, k.recvLo});
        k.floorHi = std::max({k.floorHi, k.prevHi, k.recvHi}) + kCommitSlack;
    }

    // The model's side of a sign-out: the partition's records, as its file
    // holds them, are copies in the local file; the partition's floor is written down.
    void signedOut(int c, int user)
    {
        leftPartition(c, user);
        const Snapshot here = read(*manager().realm);
        auto& files = model->local(c);
        std::vector<int> mine;
        for (int r = 0; r < int(model->records.size()); ++r) {
            if (model->live(r, user))
                mine.push_back(r);
        }
        // What the file held unsent is the file's too.
        const auto pending = unsent.find({c, user});
        for (int r : mine) {
            const Record& rec = model->records[r];
            LocalRecord l;
            l.copiedFrom = user;
            l.key = rec.at.at(user).key.value_or(rec.key);
            const auto row = here.rows.find(rec.ident);
            if (row == here.rows.end()) {
                // With the service away, the file may not have heard of a record made elsewhere just before.
                if (!serviceDown)
                    fail(computerName(c) + " (signed out) lacks " + name(r) + " after " + who(user) + "'s sign-out");
                continue;
            }
            for (const auto& [field, value] : row->second.fields) {
                std::optional<int> chosen;
                for (int id : model->candidates(r, user, field)) {
                    if (model->edits[id].value == value)
                        chosen = id;
                }
                // With the service away, the file may hold an edit that a later one elsewhere beat since.
                if (!chosen && serviceDown) {
                    for (int id : model->arrivals(user)) {
                        const Edit& e = model->edits[id];
                        if (e.record == r && e.field == field && e.value == value)
                            chosen = id;
                    }
                }
                if (pending != unsent.end()) {
                    for (int id : pending->second) {
                        if (model->edits[id].record == r && model->edits[id].field == field && model->edits[id].value == value)
                            chosen = id;
                    }
                }
                if (chosen)
                    l.fields[field] = *chosen;
                else if (value != "null")
                    fail(computerName(c) + " (signed out): " + name(r) + "." + field + " is " + value
                         + ", which " + who(user) + "'s partition never held" + history(r, field));
            }
            files[r] = l;
        }
        // Records with unsent changes the service has not seen yet are in the file too.
        if (pending != unsent.end()) {
            for (int id : pending->second) {
                const int r = model->edits[id].record;
                if (files.count(r) || !here.rows.count(model->records[r].ident))
                    continue;
                LocalRecord l;
                l.copiedFrom = user;
                l.key = model->records[r].key;
                for (const auto& [field, value] : here.rows.at(model->records[r].ident).fields) {
                    for (int other : pending->second) {
                        if (model->edits[other].record == r && model->edits[other].field == field)
                            l.fields[field] = other;
                    }
                }
                files[r] = l;
            }
        }
        auto& k2 = model->knowledge(c, -1);
        const auto& partition = model->knowledge(c, user);
        k2.insert(partition.begin(), partition.end());
    }

    // The program ends at a step of a sign-in's or a sign-out's copy and starts
    // again: the start finishes what was begun, as if nothing had ended.
    template <class Begin>
    std::optional<SessionStep> endAtOneOf(std::vector<SessionStep> steps, Begin begin, const std::function<bool()>& done)
    {
        const SessionStep step = oneOf(steps);
        std::optional<SessionStep> ended;
        SessionSteps::setStopHook([&](SessionStep reached) {
            if (reached != step)
                return false;
            ended = reached;
            return true;
        });
        begin();
        waitUntil([&] { return ended.has_value() || done(); }, 20000);
        SessionSteps::setStopHook({});
        return ended;
    }

    std::optional<std::string> signInEnding(int c)
    {
        if (programs[c].user)
            return std::nullopt;
        serviceUp();
        const int user = signer(c);
        programs[c].user = user;
        const int posts = cloudPostCount;
        const std::int64_t t0 = now();
        const auto forced = std::exchange(forcedEnd, std::nullopt);
        const auto ended = endAtOneOf(
            forced ? std::vector<SessionStep>{*forced}
                   : std::vector<SessionStep>{SessionStep::SignInNoted, SessionStep::SignInCopiedToPartition,
                                              SessionStep::SignInFinishedLocally},
            [&] {
                signInAs(people[user][0], people[user][1]);
                SessionManager::shared().startSession();
            },
            [&] { return cloudPostCount > posts; });
        const std::string where = ended ? SessionSteps::name(*ended).toStdString() : "no step (it ended whole)";
        std::string line = "signs in " + who(user) + ", the program ends at " + where;
        // The partition's file holds the copy: the program may have sent it before it ended.
        const bool carried = !ended || *ended != SessionStep::SignInNoted;
        if (carried && (forced || chance(70)) && manager().isSyncedStoreInUse()) {
            waitUntil([&] { return drained(manager().realm); }, 10000);
            sendUnsent(c, user);
            signedIn(c, user, t0, now());
            line += " after sending the copy";
            quit(false);
            // Another computer works on the records before this one starts again.
            if (forced || chance(70))
                line += "; meanwhile " + actElsewhere(user);
        } else {
            quit(false);
        }
        // Ended after the partition's file took the copy: the start finishes it, and may end inside.
        if (ended && *ended == SessionStep::SignInCopiedToPartition && chance(50)
            && start(c, SessionStep::InterruptedCopyTakenBack)) {
            line += ", starts again and ends at InterruptedCopyTakenBack";
            quit(false);
        }
        start(c);
        if (!failures.empty())
            return line + " (the start failed)";
        if (!(carried && line.find("after sending") != std::string::npos))
            signedIn(c, user, t0, now());
        return line + ", and starts again";
    }

    // The third computer edits, in the user's partition, a record it holds:
    // mostly one the ended sign-in carried whole.
    std::string actElsewhere(int user)
    {
        if (raw.user != user)
            rawSwitchUser(kRaw);
        if (!rawInStep())
            return "computer 3 does not come into step";
        std::vector<int> carried;
        for (int r : justCarried) {
            if (model->live(r, user) && (model->records[r].kind == Kind::Task || model->records[r].kind == Kind::Project))
                carried.push_back(r);
        }
        if (!carried.empty() && chance(80)) {
            const int r = oneOf(carried);
            if (model->records[r].kind == Kind::Project)
                return "computer 3 " + renameProject(kRaw, r).value_or("renames nothing");
            lastTask = r;
            return "computer 3 " + (chance(20) ? deleteTask(kRaw, r) : editTaskField(kRaw, r)).value_or("edits nothing");
        }
        if (visible(kRaw, Kind::Task).empty())
            return "computer 3 finds no task";
        if (chance(25))
            return "computer 3 " + deleteTask(kRaw).value_or("deletes nothing");
        return "computer 3 " + editTaskField(kRaw).value_or("edits nothing");
    }

    bool rawInStep()
    {
        const qint64 version = serviceVersion(raw.user);
        if (!waitUntil([&] { return downloaded(raw.store, version) && drained(raw.store); }, 10000))
            return false;
        model->downloadedAll(kRaw, raw.user);
        return true;
    }

    std::optional<std::string> signOutEnding(int c)
    {
        if (!programs[c].user)
            return std::nullopt;
        const int user = *programs[c].user;
        if (const auto notReached = readyToSignOut(c))
            return notReached;
        const auto ended = endAtOneOf({SessionStep::SignOutCopiedBack, SessionStep::SignedOutAtService},
                                      [&] { SessionManager::shared().signOut(); },
                                      [&] { return !manager().isSyncedStoreInUse(); });
        const std::string where = ended ? SessionSteps::name(*ended).toStdString() : "no step (it ended whole)";
        // The hosted client of this computer still remembers the user only
        // when the program ended before it signed them out.
        const bool remembered = auth->user.has_value();
        std::string line = "signs out " + who(user) + ", the program ends at " + where;
        if (remembered)
            programs[c].user = user;
        else
            programs[c].user.reset();
        // The records were copied back before the step: the model's copies are what the file holds now.
        const bool copied = ended.has_value() || !manager().isSyncedStoreInUse();
        quit(false);
        if (copied && chance(50)) {
            line += "; meanwhile " + actElsewhere(user);
        }
        // A sign-out found under way at launch: the start may end inside finishing it too.
        if (remembered && chance(50) && start(c, SessionStep::SignOutResumedAtService)) {
            line += ", starts again and ends at SignOutResumedAtService";
            quit(false);
            // The hosted client signed the user out before the end.
            programs[c].user.reset();
        }
        start(c);
        if (programs[c].user) {
            fail(computerName(c) + ": the start after a sign-out ended at " + where + " left " + who(user)
                 + " signed in");
            return line + " (still signed in after the start)";
        }
        // The copies were made before the end, from the partition's file as it was then.
        programs[c].user = user;
        signedOutAfterEnd(c, user);
        raiseClocks(c);
        return line + " and starts again";
    }

    // After the program ended inside a sign-out, the local file is read at the
    // start; the copies it holds are what the file held when it ended.
    void signedOutAfterEnd(int c, int user)
    {
        leftPartition(c, user);
        const Snapshot here = read(*manager().realm);
        auto& files = model->local(c);
        for (int r = 0; r < int(model->records.size()); ++r) {
            if (!model->records[r].at.count(user) || files.count(r))
                continue;
            const Record& rec = model->records[r];
            const auto row = here.rows.find(rec.ident);
            const Copy& copy = rec.at.at(user);
            if (row == here.rows.end()) {
                if (model->live(r, user) && !copy.settled.empty())
                    fail(computerName(c) + " (signed out) lacks " + name(r) + " after " + who(user) + "'s sign-out");
                continue;
            }
            LocalRecord l;
            l.copiedFrom = user;
            l.key = copy.key.value_or(rec.key);
            for (const auto& [field, value] : row->second.fields) {
                std::optional<int> chosen;
                for (const Edit& e : model->edits) {
                    if (e.record == r && e.field == field && e.value == value && model->arrived(e.id, user))
                        chosen = e.id;
                }
                if (chosen)
                    l.fields[field] = *chosen;
            }
            files[r] = l;
        }
        auto& k2 = model->knowledge(c, -1);
        const auto& partition = model->knowledge(c, user);
        k2.insert(partition.begin(), partition.end());
    }

    std::optional<std::string> restart(int c)
    {
        if (active != c && !activate(c))
            return std::nullopt;
        quit(false);
        start(c);
        return failures.empty() ? "restarts" : "restarts (failed)";
    }

    std::optional<std::string> rawSwitchUser(int)
    {
        const int user = 1 - raw.user;
        serviceUp();
        waitUntil([&] { return drained(raw.store); }, 10000);
        raw.store->close();
        if (!openRaw(user))
            return "signs in " + who(user) + " (failed)";
        return "works on " + who(user) + "'s partition";
    }

    std::optional<std::string> clockAhead(int c)
    {
        const std::int64_t ahead = (10 + pick(110)) * kMinute;
        (c == kRaw ? raw.ahead : programs[c].ahead) = ahead;
        raiseClocks(c);
        return "sets its clock " + std::to_string(ahead / kMinute) + " min ahead";
    }

    std::optional<std::string> clockRight(int c)
    {
        std::int64_t& ahead = c == kRaw ? raw.ahead : programs[c].ahead;
        if (!ahead)
            return std::nullopt;
        ahead = 0;
        return "sets its clock right";
    }

    // The service goes away once every open file has sent what it queued;
    // what is made meanwhile stays queued.
    std::optional<std::string> serviceAway(int)
    {
        if (serviceDown)
            return std::nullopt;
        waitUntil([&] { return drained(raw.store); }, 10000);
        if (active >= 0 && manager().isSyncedStoreInUse())
            waitUntil([&] { return drained(manager().realm); }, 10000);
        cloud->stop();
        serviceDown = true;
        return "(the service goes away)";
    }

    // --- Quiet points ---

    qint64 serviceVersion(int user)
    {
        auto http = devcloudtest::client(*cloud);
        const auto u = cloudUser(user);
        const std::string path = "/api/sync/v1/app/quillmere-dev/changes?partition="
            + QUrl::toPercentEncoding(email(user)).toStdString() + "&since=0";
        const auto answer = http.Get(path, {{"Authorization", "Bearer " + u.accessToken.toStdString()}});
        if (!answer || answer->status != 200)
            return -1;
        return nlohmann::json::parse(answer->body).value("version", qint64(-1));
    }

    // Before an operation, the computer has what the service has (what the
    // open files queued is sent first): what it picks to act on is what the
    // model has there, and it has seen all of it. Whatever the machine's speed.
    void inStep(int c)
    {
        if (serviceDown || !userOn(c))
            return;
        waitUntil([&] { return drained(raw.store); }, 10000);
        if (active >= 0 && manager().isSyncedStoreInUse())
            waitUntil([&] { return drained(manager().realm); }, 10000);
        const int user = *userOn(c);
        const qint64 version = serviceVersion(user);
        const auto s = storeOf(c);
        if (waitUntil([&] { return downloaded(s, version); }, 10000)) {
            if (c == kRaw && tidyRaw())
                return inStep(c);
            model->downloadedAll(c, user);
        }
    }

    // The store in use holds a settings record once it has what the service has.
    void settingsInUse(int c)
    {
        const auto s = storeOf(c);
        const qint64 version = serviceVersion(*userOn(c));
        if (!s || !waitUntil([&] { return downloaded(s, version); }, 10000))
            return;
        if (!waitUntil([&] { return !s->objects<QMSettings>().isEmpty(); }, 3000))
            fail(computerName(c) + " holds no settings record after a download took the last one");
    }

    static bool downloaded(const std::shared_ptr<store::Store>& s, qint64 version)
    {
        auto* session = s ? SyncFixture::session(s) : nullptr;
        return session && session->downloadedVersion() >= version;
    }

    // Brings every computer in step: all uploads sent, all downloads applied;
    // then checks each against the model.
    bool quietPoint()
    {
        serviceUp();
        for (int pass = 0; pass < 5; ++pass) {
            waitUntil([&] { return drained(raw.store); }, 10000);
            for (int c = 0; c < kPrograms; ++c) {
                if (programs[c].user && activate(c))
                    waitUntil([&] { return drained(manager().realm); }, 10000);
            }
            qint64 versions[kUsers];
            for (int u = 0; u < kUsers; ++u)
                versions[u] = serviceVersion(u);
            bool steady = true;
            const auto settle = [&](const std::shared_ptr<store::Store>& s, int user, const std::string& what) {
                if (!waitUntil([&] { return downloaded(s, versions[user]) && drained(s); }, 10000)) {
                    steady = false;
                    note("  (" + what + " is not in step yet)");
                }
            };
            settle(raw.store, raw.user, "computer 3");
            if (tidyRaw()) {
                steady = false;
                waitUntil([&] { return drained(raw.store); }, 10000);
            }
            for (int u = 0; u < kUsers; ++u)
                settle(observers[u], u, who(u) + "'s partition");
            for (int c = 0; c < kPrograms; ++c) {
                if (programs[c].user && activate(c))
                    settle(manager().realm, *programs[c].user, computerName(c));
            }
            for (int u = 0; u < kUsers; ++u)
                steady = steady && serviceVersion(u) == versions[u];
            if (steady)
                return check();
        }
        fail("the computers never came into step");
        return false;
    }

    std::string history(int r, const std::string& field) const
    {
        std::ostringstream out;
        for (const Edit& e : model->edits) {
            if (e.record != r || e.field != field)
                continue;
            out << "\n      edit #" << e.id << " " << (e.field.empty() ? "delete" : e.value) << " on "
                << (e.computer < 0 ? std::string("the program") : computerName(e.computer)) << " at +"
                << (e.time ? e.time - m_start : 0) << " ms, stamped +" << (e.lo ? e.lo - m_start : 0) << "..+"
                << (e.hi - m_start) << " ms, in";
            for (int u = 0; u < kUsers; ++u) {
                if (model->arrived(e.id, u))
                    out << " " << who(u);
            }
            std::string seen;
            for (int s : e.saw) {
                if (model->edits[s].record == r && model->edits[s].field == field)
                    seen += " #" + std::to_string(s);
            }
            if (!seen.empty())
                out << ", after seeing" << seen;
        }
        return out.str();
    }

    // A record the signer's sign-in handed away on a computer stays in the
    // partition it came from, as it was, until that user signs in there again.
    bool leaving(int r, int user) const
    {
        for (const auto& h : handOvers) {
            const auto it = h.find(r);
            if (it != h.end() && it->second.from == user && !it->second.oldKeyDeleted)
                return true;
        }
        return false;
    }

    // The partitions against the model; every computer against its partition
    // or, signed out, against its local file as the model has it.
    bool check()
    {
        const std::size_t before = failures.size();
        Snapshot partitions[kUsers];
        for (int u = 0; u < kUsers; ++u) {
            Snapshot& snap = partitions[u] = read(*observers[u]);
            const std::string where = who(u) + "'s partition";
            for (const std::string& d : snap.doubled)
                fail(where + " holds a " + d + " twice");
            bool inUse = raw.user == u;
            for (const Program& p : programs)
                inUse = inUse || p.user == u;
            adoptSettings(u, snap);
            if (snap.settings.size() > 1 || (snap.settings.empty() && inUse))
                fail(where + " holds " + std::to_string(snap.settings.size()) + " settings records");
            for (int r = 0; r < int(model->records.size()); ++r) {
                const Record& rec = model->records[r];
                if (leaving(r, u))
                    continue;
                const bool expected = model->live(r, u);
                const auto row = snap.rows.find(rec.ident);
                const bool held = row != snap.rows.end();
                if (expected && !held)
                    fail(where + " lacks " + name(r) + history(r, ""));
                if (!expected && held)
                    fail(where + " holds " + name(r) + ", which the model has "
                         + (rec.at.count(u) && rec.at.at(u).deleted ? "deleted" : "elsewhere") + history(r, ""));
                if (!held || !expected)
                    continue;
                Copy& copy = model->records[r].at[u];
                if (!copy.key)
                    copy.key = row->second.key;
                if (*copy.key != row->second.key)
                    fail(where + ": " + name(r) + " has the key " + row->second.key + ", not " + *copy.key);
                if (row->second.partition != people[u][1])
                    fail(where + ": " + name(r) + " has the partition_key '" + row->second.partition + "'");
                for (const auto& [field, actual] : row->second.fields) {
                    const auto allowed = model->allowedValues(r, u, field);
                    ++fieldsChecked;
                    if (!model->settle(r, u, field, actual)) {
                        std::string list;
                        for (const auto& a : allowed)
                            list += " " + a;
                        fail(where + ": " + name(r) + "." + field + " is " + actual + ", the model allows" + list
                             + history(r, field));
                    }
                }
            }
            for (const auto& [ident, row] : snap.rows) {
                if (!model->find(ident))
                    fail(where + " holds a " + kindName(row.kind) + " the model does not know: " + ident);
            }
            // A record that comes back into a partition (handed over and back) takes a key never deleted there.
            for (const auto& [ident, row] : snap.rows) {
                const auto r = model->find(ident);
                if (r && model->live(*r, u) && model->deletedKeys[u].count(row.key))
                    fail(where + " holds " + name(*r) + " under the key " + row.key + ", which was deleted there");
            }
        }
        model->downloadedAll(kRaw, raw.user);
        const auto compare = [&](const Snapshot& got, const Snapshot& want, const std::string& what) {
            for (const std::string& d : got.doubled)
                fail(what + " holds a " + d + " twice");
            if (got.settings.size() != 1)
                fail(what + " holds " + std::to_string(got.settings.size()) + " settings records in use");
            for (const auto& [ident, row] : want.rows) {
                const auto it = got.rows.find(ident);
                if (it == got.rows.end())
                    fail(what + " lacks the " + kindName(row.kind) + " " + ident + " of its partition");
                else if (it->second.fields != row.fields || it->second.key != row.key
                         || it->second.partition != row.partition)
                    fail(what + " holds the " + kindName(row.kind) + " " + ident + " otherwise than its partition");
            }
            for (const auto& [ident, row] : got.rows) {
                if (!want.rows.count(ident))
                    fail(what + " holds the " + kindName(row.kind) + " " + ident + ", which its partition does not");
            }
        };
        compare(read(*raw.store), partitions[raw.user], "computer 3");
        for (int c = 0; c < kPrograms; ++c) {
            if (!activate(c))
                continue;
            const Snapshot here = read(*manager().realm);
            if (programs[c].user) {
                compare(here, partitions[*programs[c].user], computerName(c));
                model->downloadedAll(c, *programs[c].user);
                continue;
            }
            checkLocal(c, here);
        }
        return failures.size() == before;
    }

    void checkLocal(int c, const Snapshot& here)
    {
        const std::string where = computerName(c) + " (signed out)";
        for (const std::string& d : here.doubled)
            fail(where + " holds a " + d + " twice");
        if (here.settings.empty())
            fail(where + " holds no settings record");
        auto& files = model->local(c);
        for (const auto& [r, l] : files) {
            const Record& rec = model->records[r];
            if (l.deleted)
                continue;
            const auto row = here.rows.find(rec.ident);
            if (row == here.rows.end()) {
                fail(where + " lacks " + name(r));
                continue;
            }
            const auto h = handOvers[c].find(r);
            for (const auto& [field, got] : row->second.fields) {
                if (!l.fields.count(field) && got == "null")
                    continue;
                const std::string want = model->localValue(c, r, field);
                if (want == got)
                    continue;
                // What followed a handed-over record may be shown here already.
                bool followed = false;
                if (h != handOvers[c].end()) {
                    for (int id : h->second.follow)
                        followed = followed || model->edits[id].value == got;
                }
                if (!followed)
                    fail(where + ": " + name(r) + "." + field + " is " + got + ", its local file should hold " + want
                         + history(r, field));
            }
        }
        for (const auto& [ident, row] : here.rows) {
            const auto r = model->find(ident);
            if (row.kind == Kind::Settings && (!r || !files.count(*r))) {
                // The program's own settings of this computer (made at its first start, or kept from a user).
                if (!r) {
                    const int made = model->addRecord(Kind::Settings, ident, row.key);
                    LocalRecord l;
                    l.key = row.key;
                    for (const auto& [field, value] : row.fields)
                        l.fields[field] = model->edit(made, field, value, now(), -1, -1, 0, now() + kCommitSlack);
                    files[made] = l;
                }
                continue;
            }
            if (!r || !files.count(*r) || files.at(*r).deleted)
                fail(where + " holds the " + std::string(kindName(row.kind)) + " " + ident
                     + ", which its local file should not" + (r ? history(*r, "") : std::string()));
        }
        // The settings in use are those of the user who signed out last, when the file holds them.
        const int user = programs[c].lastSignedOut;
        bool held = false;
        for (const auto& [r, l] : files)
            held = held || (model->records[r].kind == Kind::Settings && !l.deleted && l.copiedFrom == user && user >= 0);
        if (held && !here.settings.empty()) {
            const auto first = model->find(here.settings.front());
            if (first && files.count(*first) && files.at(*first).copiedFrom != user)
                fail(where + " uses " + who(files.at(*first).copiedFrom) + "'s settings, not " + who(user) + "'s");
        }
    }

    // --- One sequence ---

    std::vector<Op> operations()
    {
        return {
            {"add a project", 4, [this](int c) { return addProject(c); }},
            {"add a task", 8, [this](int c) { return addTask(c); }},
            {"edit a task", 26, [this](int c) { return editTaskField(c); }},
            {"move a task", 7, [this](int c) { return moveTask(c); }},
            {"rename a project", 2, [this](int c) { return renameProject(c); }},
            {"delete a task", 3, [this](int c) { return deleteTask(c); }},
            {"delete a project", 1, [this](int c) { return deleteProject(c); }},
            {"log an interval", 3, [this](int c) { return logInterval(c); }},
            {"repeat a task or set a goal", 2, [this](int c) { return repeatOrGoal(c); }},
            {"switch a setting", 5, [this](int c) { return switchSetting(c); }},
            {"sign in", 8, [this](int c) { return signIn(c); }, true, false},
            {"sign out", 7, [this](int c) { return signOut(c); }, true, false},
            {"restart", 2, [this](int c) { return restart(c); }, true, false},
            {"sign in, ending inside the copy", 4, [this](int c) { return signInEnding(c); }, true, false},
            {"sign out, ending inside the copy", 4, [this](int c) { return signOutEnding(c); }, true, false},
            {"delete the account's records", 1, [this](int c) { return deleteAccountRecords(c); }, false, true},
            {"delete the account's records here", 1, [this](int c) { return deleteAccountHere(c); }, true, false},
            {"edit a task deleted elsewhere meanwhile", 3, [this](int c) { return editWhileDeletedElsewhere(c); }, true, false},
            {"edit signed out what changes elsewhere", 3, [this](int c) { return editSignedOutWhileChangedElsewhere(c); }, true, false},
            {"edit with the clock ahead, then sign in", 3, [this](int c) { return editAheadThenSignIn(c); }, true, false},
            {"the other user visits", 3, [this](int c) { return otherUserVisits(c); }, true, false},
            {"sign out after an edit ahead elsewhere", 2, [this](int c) { return signOutAfterAnAheadEdit(c); }, true, false},
            {"an interrupted sign-in after work", 2, [this](int c) { return interruptedSignInAfterWork(c); }, true, false},
            {"work on the other partition", 3, [this](int c) { return rawSwitchUser(c); }, false, true},
            {"set the clock ahead", 2, [this](int c) { return clockAhead(c); }},
            {"set the clock right", 2, [this](int c) { return clockRight(c); }},
            {"the service goes away", 2, [this](int c) { return serviceAway(c); }},
            {"wait for a quiet point", 5,
             [this](int) -> std::optional<std::string> {
                 fieldsChecked = 0;
                 const bool held = quietPoint();
                 return "quiet point: " + std::to_string(fieldsChecked) + " fields at the service "
                     + (held ? "as the model says" : "NOT as the model says");
             },
             true, false},
        };
    }

    void beginRun(std::uint64_t seed)
    {
        rng.seed(seed);
        played.clear();
        failures.clear();
        model = std::make_unique<Model>(kComputers);
        for (int u = 0; u < kUsers; ++u) {
            const std::string tag = std::string(1, char('a' + u)) + std::to_string(seed);
            people[u][0] = "u" + tag;
            people[u][1] = tag + "@example.com";
        }
        logins.clear();
        for (auto& p : programs) {
            p = Program{};
            p.dir = std::make_unique<QTemporaryDir>();
        }
        for (auto& h : handOvers)
            h.clear();
        unsent.clear();
        serviceDown = false;
        raw = Raw{};
        raw.dir = std::make_unique<QTemporaryDir>();
        serviceDir = std::make_unique<QTemporaryDir>();
        counter = 0;
        lastTask = -1;
        lastField = 0;
        m_start = now();
        openRaw(0);
        for (int u = 0; u < kUsers; ++u)
            observers[u] = open(cloudUser(u), email(u), serviceDir->path() + "/" + QString::number(u)).first;
    }

    void endRun()
    {
        quit(false);
        serviceUp();
        if (raw.store)
            raw.store->close();
        raw.store.reset();
        for (auto& o : observers) {
            if (o)
                o->close();
            o.reset();
        }
        auth->setUser(std::nullopt);
    }

    // Plays one sequence; false, with the sequence printed, when the model disagrees.
    bool playRun(std::uint64_t seed, int steps)
    {
        platform::Console::Capture quietly; // the program's own lines are not the story here
        beginRun(seed);
        const auto ops = operations();
        int total = 0;
        for (const Op& op : ops)
            total += op.weight;
        // Operations that find nothing to act on are tried again, not counted;
        // whether one can act depends on the model's state only.
        for (int step = 0, tries = 0; step < steps && tries < steps * 10 && failures.empty(); ++tries) {
            int roll = pick(total);
            const Op* chosen = &ops.front();
            for (const Op& op : ops) {
                if (roll < op.weight) {
                    chosen = &op;
                    break;
                }
                roll -= op.weight;
            }
            std::vector<int> where;
            for (int c = 0; c < kComputers; ++c) {
                if ((c == kRaw && chosen->rawToo) || (c != kRaw && chosen->program))
                    where.push_back(c);
            }
            const int c = oneOf(where);
            if (c != kRaw && !activate(c))
                break;
            inStep(c);
            if (const auto did = chosen->run(c))
                note(std::to_string(step++) + ". " + computerName(c) + " " + *did);
        }
        if (failures.empty())
            quietPoint();
        endRun();
        if (failures.empty() && !qEnvironmentVariableIsSet("QUILLMERE_SYNC_MODEL_VERBOSE"))
            return true;
        std::ostringstream out;
        out << "QUILLMERE_SYNC_MODEL_SEED=" << seed << " (users A=" << people[0][1] << ", B=" << people[1][1]
            << ") played:\n";
        for (const std::string& line : played)
            out << "  " << line << "\n";
        out << "and found:\n";
        for (const std::string& f : failures)
            out << "  - " << f << "\n";
        if (failures.empty()) {
            std::cout << out.str();
            return true;
        }
        ADD_FAILURE() << out.str();
        return false;
    }
};

// One test, many sequences: each seed chooses its operations from the table above.
TEST_F(SyncModelTest, RandomSequencesKeepTheWrittenRules)
{
    const int steps = envNumber("QUILLMERE_SYNC_MODEL_STEPS", 30);
    std::vector<std::uint64_t> seeds;
    if (qEnvironmentVariableIsSet("QUILLMERE_SYNC_MODEL_SEED")) {
        seeds.push_back(qEnvironmentVariable("QUILLMERE_SYNC_MODEL_SEED").toULongLong());
    } else {
        // The default run plays enough seeds that each rule of the protocol is met (and would be
        // caught broken) in at least one of them; `make bench` plays more.
        const int runs = envNumber("QUILLMERE_SYNC_MODEL_RUNS", 10);
        const int first = envNumber("QUILLMERE_SYNC_MODEL_FIRST_SEED", 1);
        for (int i = 0; i < runs; ++i)
            seeds.push_back(std::uint64_t(first + i));
    }
    for (std::uint64_t seed : seeds)
        playRun(seed, steps);
}
