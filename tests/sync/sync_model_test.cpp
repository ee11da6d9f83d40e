// Random sequences of what two users do on three computers, played at the
// stand-in and checked against the reference model of SyncModel.h at every
// quiet point (every computer synced). Two computers run the program itself
// (the store manager and session manager, one at a time, each in a data
// directory of its own: switching between them is quitting one and starting
// the other); the third is a synced store that keeps running beside them.
//
// QUILLMERE_SYNC_MODEL_SEED=<n> replays one seed; QUILLMERE_SYNC_MODEL_RUNS=<n>
// plays n seeds from QUILLMERE_SYNC_MODEL_FIRST_SEED (1); QUILLMERE_SYNC_MODEL_STEPS
// sets the operations per sequence. A failing sequence prints its seed and
// every operation it played.
#include "SessionFixture.h"
#include "SyncModel.h"

#include "platform/Console.h"
#include "services/RealmManager.h"
#include "services/SessionManager.h"
#include "services/SettingsRecordMerge.h"

#if __has_include("services/SessionSteps.h")
#include "services/SessionSteps.h"
// The program can be ended at the steps of a sign-in's and a sign-out's copies.
#define SYNC_MODEL_ENDS_INSIDE_COPIES 1
#endif

#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <iostream>
#include <random>
#include <sstream>

using namespace syncmodel;

namespace {

constexpr int kUsers = 2;
constexpr int kPrograms = 2;          // computers 0 and 1 run the program
constexpr int kRaw = 2;               // computer 2 is a synced store of its own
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

std::string text(const std::optional<QString>& v)
{
    return v ? v->toStdString() : std::string("null");
}

std::string text(const std::optional<bool>& v)
{
    return v ? (*v ? "true" : "false") : "null";
}

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A store's records as the model names them: record -> field -> value.
struct Snapshot
{
    std::map<int, std::map<std::string, std::string>> records;
    std::vector<std::map<std::string, std::string>> settings; // in the store's order
    std::vector<std::string> settingsIds;
    std::vector<std::string> unknown;
};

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
    std::map<QString, int> byOldId;        // program ids of projects and tasks -> record
    std::map<int, QString> oldIds;
    QHash<QString, QString> cardNames;
    int settingsOf[kUsers] = {-1, -1};     // each user's settings record in the model
    std::set<std::pair<int, int>> movedAway[kPrograms]; // (record, user whose partition still holds it)
    QByteArray m_dataHome = qgetenv("XDG_DATA_HOME");
    int counter = 0;
    // A task moved into another user's project while that partition deletes or
    // edits it meanwhile breaks the rules as written (the move carries the
    // record whole under a new key): played only when asked.
    const bool knownFaults = qEnvironmentVariableIsSet("QUILLMERE_SYNC_MODEL_KNOWN_FAULTS");
    int lastTask = -1, lastField = 0;
    int fieldsChecked = 0;

    int pick(int n) { return n <= 0 ? 0 : int(rng() % std::uint64_t(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    void note(const std::string& line) { played.push_back(line); }
    void fail(const std::string& what)
    {
        failures.push_back(what);
    }
    std::string who(int user) const { return user < 0 ? "nobody" : std::string(1, char('A' + user)); }
    static std::string computerName(int c) { return "computer " + std::to_string(c + 1); }

    QString email(int user) const { return QString::fromStdString(people[user][1]); }

    store::SyncUser cloudUser(int user)
    {
        if (!logins.count(user)) {
            const auto result = login(idTokenFor(people[user][0], people[user][1]));
            EXPECT_TRUE(result.user.has_value());
            logins[user] = result.user.value_or(store::SyncUser{});
        }
        return logins[user];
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
        if (politely && m.isSyncedStoreInUse())
            waitUntil([&] { return drained(m.realm); }, 10000);
        m.abandonSyncedOpens();
        if (m.realm) {
            m.realm->close();
            m.realm.reset();
        }
        // What the process kept in memory goes with it.
        m.app = std::make_shared<store::SyncApp>("quillmere-dev", cloud->baseUrl());
#ifdef SYNC_MODEL_ENDS_INSIDE_COPIES
        auth->forgetListeners();
        SessionSteps::setStopHook({});
#endif
        active = -1;
    }

    // The program starts on the computer: the local store, then, with a user
    // signed in, the synced store and the sign-in copy.
    bool start(int c)
    {
        qputenv("XDG_DATA_HOME", programs[c].dir->path().toLocal8Bit());
        auto& m = manager();
        m.setupLocalRealm();
        m.createDefaultSettingsIfNeeded();
        active = c;
        // The user the hosted client of this computer remembers.
        if (programs[c].user)
            signInAs(people[*programs[c].user][0], people[*programs[c].user][1]);
        else
            auth->setUser(std::nullopt);
#ifdef SYNC_MODEL_ENDS_INSIDE_COPIES
        // A sign-out the last run ended in is finished first.
        SessionManager::shared().resumeAfterLaunch();
        if (programs[c].user && !auth->user) {
            note("  (the start finished " + who(*programs[c].user) + "'s sign-out)");
            programs[c].user.reset();
        }
#endif
        if (!programs[c].user) {
            raiseClocks(c);
            return true;
        }
        const int posts = cloudPostCount;
        SessionManager::shared().startSession();
        if (!waitForCloud(posts + 1)) {
            fail(computerName(c) + ": the synced store did not open");
            return false;
        }
        raiseClocks(c);
        return true;
    }

    bool activate(int c)
    {
        if (active == c)
            return true;
        quit(true);
        return start(c);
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
                raiseRow(*raw.store, "__sync_state", true, now() + raw.ahead);
                model->setSkewed(c, raw.user);
            }
            return;
        }
        if (!programs[c].ahead || active != c)
            return;
        auto& m = manager();
        if (m.isSyncedStoreInUse()) {
            raiseRow(*m.realm, "__sync_state", true, now() + programs[c].ahead);
            model->setSkewed(c, *programs[c].user);
        }
        if (auto local = store::Store::openDefault()) {
            raiseRow(*local, "__local_edit_clock", false, now() + programs[c].ahead);
            model->setSkewed(c, -1);
        }
    }

    // --- The third computer ---

    bool openRaw(int user)
    {
        raw.user = user;
        const auto [s, error] = open(cloudUser(user), email(user), raw.dir->path());
        raw.store = s;
        if (!s) {
            fail("computer 3 did not open " + who(user) + "'s partition");
            return false;
        }
        // As the program does at a first sign-in.
        if (s->objects<QMSettings>().isEmpty() && settingsOf[user] < 0) {
            QMSettings settings = RealmManager::defaultSettings();
            settings._id = store::ObjectId::generate();
            settings.partition_key = email(user);
            s->write([&] { s->add(settings); });
        }
        raiseClocks(kRaw);
        noteSettingsOf(user, *s);
        return true;
    }

    // Keeps one settings record, as the program does when a download brings a second.
    void tidyRaw()
    {
        if (raw.store && raw.store->objects<QMSettings>().size() > 1)
            raw.store->write([&] { SettingsRecordMerge::keepOne(*raw.store); });
    }

    // --- Reading a store as the model names its records ---

    Snapshot read(store::Store& s)
    {
        Snapshot out;
        // A card's name never changes: one known from any store names it also
        // where the card is gone (its project deleted elsewhere).
        QHash<QString, QString>& cards = cardNames;
        s.objects<QMCard>().forEach([&](const QMCard& c) {
            if (c.oldId)
                cards.insert(*c.oldId, c.name.value_or(""));
        });
        s.objects<QMProject>().forEach([&](const QMProject& p) {
            const auto it = byOldId.find(p.oldId.value_or(""));
            if (it == byOldId.end())
                return out.unknown.push_back("project " + text(p.name));
            if (out.records.count(it->second))
                return out.unknown.push_back("a second P" + std::to_string(it->second));
            out.records[it->second] = {{"name", text(p.name)}};
        });
        s.objects<QMTask>().forEach([&](const QMTask& t) {
            const auto it = byOldId.find(t.oldId.value_or(""));
            if (it == byOldId.end())
                return out.unknown.push_back("task " + text(t.name));
            if (out.records.count(it->second))
                return out.unknown.push_back("a second T" + std::to_string(it->second));
            const auto project = byOldId.find(t.project_id.value_or(""));
            out.records[it->second] = {
                {"name", text(t.name)},
                {"done", text(t.is_done)},
                {"column", cards.contains(t.card_id.value_or("")) ? cards.value(*t.card_id).toStdString() : "none"},
                {"estimate", std::to_string(t.estimate_interval)},
                {"due", text(t.due_datetime)},
                {"project", project == byOldId.end() ? "P?" : Model::projectValue(project->second)}};
        });
        s.objects<QMSettings>().forEach([&](const QMSettings& st) {
            std::map<std::string, std::string> values;
            for (const std::string& f : fieldsOf(Kind::Settings))
                values[f] = text(st.boolValue(QString::fromStdString(f)));
            out.settings.push_back(values);
            out.settingsIds.push_back(st._id ? st._id->toString().toStdString() : "none");
        });
        return out;
    }

    // The user's settings record enters the model when their partition first holds one.
    void noteSettingsOf(int user, store::Store& s)
    {
        if (settingsOf[user] >= 0)
            return;
        const Snapshot snap = read(s);
        if (snap.settings.empty())
            return;
        settingsOf[user] = model->addRecord(Kind::Settings, user);
        for (const auto& [field, value] : snap.settings.front())
            model->publish(model->edit(settingsOf[user], field, value, 0, -1, user, user), user);
    }

    // --- What a computer sees, as the model has it ---

    // The user whose partition the computer works on, or nothing when signed out.
    std::optional<int> userOn(int c) const { return c == kRaw ? std::optional(raw.user) : programs[c].user; }

    std::vector<int> visible(int c, Kind kind)
    {
        std::vector<int> out;
        if (const auto user = userOn(c)) {
            for (int r = 0; r < int(model->records.size()); ++r) {
                const Record& rec = model->records[r];
                if (rec.kind == kind && !rec.deleted && rec.homes.count(*user))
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

    std::shared_ptr<store::Store> storeOf(int c) { return c == kRaw ? raw.store : manager().realm; }

    // Records an edit the computer just made: published at once when it works
    // on a synced store, else kept in its local file until its owner signs in.
    int recordEdit(int c, int r, const std::string& field, const std::string& value)
    {
        const auto user = userOn(c);
        const int owner = user ? *user : model->localOwner(c, r);
        const int id = model->edit(r, field, value, now(), c, user ? *user : -1, owner);
        if (user)
            model->publish(id, *user);
        else
            model->local(c)[r].fields[field] = id;
        return id;
    }

    void recordDeletion(int c, int r)
    {
        const auto user = userOn(c);
        if (user) {
            model->publish(model->edit(r, "", "", now(), c, *user, *user), *user);
            return;
        }
        auto& files = model->local(c);
        LocalRecord& l = files[r];
        if (l.copiedFrom < 0 && !model->records[r].homes.size()) {
            files.erase(r); // made here and never sent: gone without a trace
            return;
        }
        l.deleted = true;
        l.deletion = model->edit(r, "", "", now(), c, -1, l.copiedFrom);
    }

    // Records every field of a record the computer just made.
    void recordCreation(int c, int r, const std::map<std::string, std::string>& values)
    {
        if (!userOn(c)) {
            LocalRecord& l = model->local(c)[r];
            l.madeFor = programs[c].lastSignedOut;
        }
        for (const auto& [field, value] : values)
            recordEdit(c, r, field, value);
    }

    // A record the computer just made enters the model with every field as stored.
    int made(int c, Kind kind, const QString& oldId)
    {
        const int r = model->addRecord(kind);
        byOldId[oldId] = r;
        oldIds[r] = oldId;
        recordCreation(c, r, valuesOf(c, r));
        return r;
    }

    std::map<std::string, std::string> valuesOf(int c, int r)
    {
        const auto s = storeOf(c);
        Snapshot snap = read(*s);
        return snap.records.count(r) ? snap.records[r] : std::map<std::string, std::string>{};
    }

    // --- Operations ---

    struct Op
    {
        const char* name;
        int weight;
        std::function<std::optional<std::string>(int c)> run; // what it did, or nothing when it could not
        bool program = true, rawToo = true;
    };

    std::optional<std::string> addProject(int c)
    {
        const QString name = QString("project %1").arg(++counter);
        QMProject project;
        if (c == kRaw) {
            project = SyncFixture::project(name);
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
                    raw.store->add(k);
                }
            });
        } else {
            const auto added = manager().addProject(name);
            if (!added)
                return std::nullopt;
            project = *added;
        }
        const int r = made(c, Kind::Project, *project.oldId);
        return "adds " + name.toStdString() + " (P" + std::to_string(r) + ")";
    }

    std::optional<QMTask> taskIn(store::Store& s, int r)
    {
        return s.objects<QMTask>().filter("oldId == %@", {oldIds[r]}).first();
    }

    std::optional<std::string> addTask(int c)
    {
        const auto projects = visible(c, Kind::Project);
        if (projects.empty())
            return std::nullopt;
        const int p = projects[pick(int(projects.size()))];
        const auto s = storeOf(c);
        if (!s->objects<QMProject>().filter("oldId == %@", {oldIds[p]}).first())
            return std::nullopt;
        QMTask draft;
        draft.name = QString("task %1").arg(++counter);
        draft.project_id = oldIds[p];
        QMTask added;
        if (c == kRaw) {
            const auto toDo = s->objects<QMCard>().filter("project_id == %@ AND name == %@", {oldIds[p], QString("To Do")}).first();
            added = draft;
            added._id = store::ObjectId::generate();
            added.oldId = newUuidText();
            added.card_id = toDo ? toDo->oldId : std::nullopt;
            added.partition_key = email(raw.user);
            added.update_datetime = QDateTime::currentDateTimeUtc();
            s->write([&] { s->add(added); });
        } else {
            const auto made = manager().addTask(draft);
            if (!made)
                return std::nullopt;
            added = *made;
        }
        const int r = made(c, Kind::Task, *added.oldId);
        return "adds " + draft.name->toStdString() + " (T" + std::to_string(r) + ") to P" + std::to_string(p);
    }

    // Picks a task the computer holds; nothing when it has none.
    std::optional<std::pair<int, QMTask>> someTask(int c)
    {
        const auto tasks = visible(c, Kind::Task);
        if (tasks.empty())
            return std::nullopt;
        // Half the time the task edited last, so that edits meet in one field.
        int r = tasks[pick(int(tasks.size()))];
        if (std::find(tasks.begin(), tasks.end(), lastTask) != tasks.end() && chance(50))
            r = lastTask;
        lastTask = r;
        const auto task = taskIn(*storeOf(c), r);
        if (!task)
            return std::nullopt;
        return std::make_pair(r, *task);
    }

    // Writes a change of a task on the computer: through the program's own
    // operations on a program computer, straight into the store on the third.
    bool changeTask(int c, QMTask& task, const RealmManager::TaskEdit& edit, const std::function<void(QMTask&)>& raw)
    {
        if (c != kRaw)
            return manager().editTask(task, edit);
        const auto s = storeOf(c);
        s->write([&] {
            auto fresh = *taskIn(*s, byOldId[*task.oldId]);
            raw(fresh);
            fresh.update_datetime = QDateTime::currentDateTimeUtc();
            s->update(fresh);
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

    // After an edit, records the fields that changed as the store now holds them.
    std::string recordChanged(int c, int r, const std::map<std::string, std::string>& before)
    {
        std::string out;
        for (const auto& [field, value] : valuesOf(c, r)) {
            const auto was = before.find(field);
            if (was != before.end() && was->second == value)
                continue;
            recordEdit(c, r, field, value);
            out += " " + field + "=" + value;
        }
        return out;
    }

    std::optional<std::string> editTaskField(int c)
    {
        auto found = someTask(c);
        if (!found)
            return std::nullopt;
        auto& [r, task] = *found;
        const auto before = valuesOf(c, r);
        const auto s = storeOf(c);
        bool done = false;
        lastField = chance(50) ? lastField : pick(5);
        switch (lastField) {
        case 0: {
            const QString name = QString("name %1").arg(++counter);
            done = changeTask(c, task, editOf([&](auto& e) { e.name = name; }), [&](QMTask& t) { t.name = name; });
            break;
        }
        case 1: {
            const bool value = !task.is_done.value_or(false);
            if (c == kRaw)
                done = changeTask(c, task, {}, [&](QMTask& t) { t.is_done = value; });
            else {
                manager().updateTaskDone(*task.oldId, value);
                done = true;
            }
            break;
        }
        case 2: {
            const QStringList columns = RealmManager::cardNames();
            const QString column = columns[pick(int(columns.size()))];
            const auto card = s->objects<QMCard>()
                                  .filter("project_id == %@ AND name == %@", {task.project_id.value_or(""), column})
                                  .first();
            if (!card || card->oldId == task.card_id)
                return std::nullopt;
            if (c == kRaw)
                done = changeTask(c, task, {}, [&](QMTask& t) { t.card_id = card->oldId; });
            else
                done = manager().updateTaskCard(*task.oldId, *card->oldId);
            break;
        }
        case 3: {
            const std::int64_t estimate = task.estimate_interval + 1 + pick(5);
            done = changeTask(c, task, editOf([&](auto& e) { e.estimate = estimate; }), [&](QMTask& t) { t.estimate_interval = estimate; });
            break;
        }
        case 4: {
            const QDateTime due = QDateTime(QDate(2027, 1 + pick(12), 1 + pick(28)), QTime(9, 0), Qt::UTC);
            const QString dueText = due.toString(Qt::ISODate);
            done = changeTask(c, task, editOf([&](auto& e) { e.dueDate = std::optional(due); }), [&](QMTask& t) { t.due_datetime = dueText; });
            break;
        }
        }
        if (!done)
            return std::nullopt;
        const std::string changed = recordChanged(c, r, before);
        return changed.empty() ? std::nullopt : std::optional("edits T" + std::to_string(r) + ":" + changed);
    }

    // Moves a task into another project: one of its user's, or, signed out on a
    // program computer, one of another user's that the local file holds.
    std::optional<std::string> moveTask(int c)
    {
        auto found = someTask(c);
        if (!found)
            return std::nullopt;
        auto& [r, task] = *found;
        std::vector<int> targets;
        for (int p : visible(c, Kind::Project)) {
            const bool anotherUsers = !userOn(c) && model->localOwner(c, p) != model->localOwner(c, r);
            if (oldIds[p] != task.project_id.value_or("") && (knownFaults || !anotherUsers))
                targets.push_back(p);
        }
        if (targets.empty())
            return std::nullopt;
        const int p = targets[pick(int(targets.size()))];
        const auto s = storeOf(c);
        const auto toDo = s->objects<QMCard>().filter("project_id == %@ AND name == %@", {oldIds[p], QString("To Do")}).first();
        if (!toDo)
            return std::nullopt;
        const int ownerBefore = userOn(c) ? -2 : model->localOwner(c, r);
        const auto before = valuesOf(c, r);
        if (!changeTask(c, task, editOf([&](auto& e) { e.projectId = oldIds[p]; }), [&](QMTask& t) {
                t.project_id = oldIds[p];
                t.card_id = toDo->oldId;
            }))
            return std::nullopt;
        const std::string changed = recordChanged(c, r, before);
        std::string line = "moves T" + std::to_string(r) + " into P" + std::to_string(p) + ":" + changed;
        if (ownerBefore != -2 && model->localOwner(c, r) != ownerBefore)
            line += " (from " + who(ownerBefore) + "'s project to " + who(model->localOwner(c, r)) + "'s)";
        return line;
    }

    std::optional<std::string> renameProject(int c)
    {
        const auto projects = visible(c, Kind::Project);
        if (projects.empty())
            return std::nullopt;
        const int r = projects[pick(int(projects.size()))];
        const auto s = storeOf(c);
        auto project = s->objects<QMProject>().filter("oldId == %@", {oldIds[r]}).first();
        if (!project)
            return std::nullopt;
        const QString name = QString("project name %1").arg(++counter);
        const auto before = valuesOf(c, r);
        if (c == kRaw) {
            s->write([&] {
                project->name = name;
                s->update(*project);
            });
        } else if (!manager().updateProject(*project, name))
            return std::nullopt;
        return "renames P" + std::to_string(r) + ":" + recordChanged(c, r, before);
    }

    std::optional<std::string> deleteTask(int c)
    {
        auto found = someTask(c);
        if (!found)
            return std::nullopt;
        const int r = found->first;
        if (c == kRaw) {
            raw.store->write([&] { raw.store->remove(found->second); });
        } else {
            bool ok = false;
            manager().deleteTask(*found->second.oldId, [&](bool success, std::optional<QString>) { ok = success; });
            if (!ok)
                return std::nullopt;
        }
        recordDeletion(c, r);
        return "deletes T" + std::to_string(r);
    }

    std::optional<std::string> deleteProject(int c)
    {
        const auto projects = visible(c, Kind::Project);
        if (projects.empty())
            return std::nullopt;
        const int r = projects[pick(int(projects.size()))];
        const auto s = storeOf(c);
        if (!s->objects<QMProject>().filter("oldId == %@", {oldIds[r]}).first())
            return std::nullopt;
        // The program deletes the tasks of the project's cards with it.
        QSet<QString> cards;
        s->objects<QMCard>().filter("project_id == %@", {oldIds[r]}).forEach([&](const QMCard& k) {
            if (k.oldId)
                cards.insert(*k.oldId);
        });
        std::vector<int> tasks;
        s->objects<QMTask>().forEach([&](const QMTask& t) {
            if (cards.contains(t.card_id.value_or("")) && byOldId.count(t.oldId.value_or("")))
                tasks.push_back(byOldId[*t.oldId]);
        });
        if (c == kRaw) {
            s->write([&] {
                for (const QMCard& k : s->objects<QMCard>().filter("project_id == %@", {oldIds[r]}).toList()) {
                    s->remove(s->objects<QMTask>().filter("card_id == %@", {k.oldId}));
                }
                s->remove(s->objects<QMCard>().filter("project_id == %@", {oldIds[r]}));
                s->remove(s->objects<QMProject>().filter("oldId == %@", {oldIds[r]}));
            });
        } else if (!manager().deleteProject(oldIds[r]))
            return std::nullopt;
        std::string line = "deletes P" + std::to_string(r);
        for (int t : tasks) {
            recordDeletion(c, t);
            line += " and T" + std::to_string(t);
        }
        recordDeletion(c, r);
        return line;
    }

    std::optional<std::string> switchSetting(int c)
    {
        const auto user = userOn(c);
        const int owner = user ? *user : programs[c].lastSignedOut;
        if (owner < 0 || settingsOf[owner] < 0)
            return std::nullopt;
        const int r = settingsOf[owner];
        if (!user && !model->local(c).count(r))
            return std::nullopt;
        const auto& fields = fieldsOf(Kind::Settings);
        const std::string field = fields[pick(int(fields.size()))];
        const auto s = storeOf(c);
        const Snapshot snap = read(*s);
        if (snap.settings.empty())
            return std::nullopt;
        const bool value = snap.settings.front().at(field) != "true";
        if (c == kRaw) {
            s->write([&] {
                auto settings = *s->objects<QMSettings>().first();
                settings.setBoolValue(QString::fromStdString(field), value);
                settings.update_datetime = QDateTime::currentDateTimeUtc();
                s->update(settings);
            });
        } else if (!manager().setBoolSetting(QString::fromStdString(field), value)) {
            fail(computerName(c) + ": the switch " + field + " did not save");
            return "switches " + field + " (failed)";
        }
        recordEdit(c, r, field, value ? "true" : "false");
        return "switches " + who(owner) + "'s " + field + " to " + (value ? "true" : "false");
    }

    // The account's records deleted on the third computer, which then leaves
    // the partition (the program signs out and quits after a deletion).
    std::optional<std::string> deleteAccountRecords(int)
    {
        const int user = raw.user;
        // What the store holds goes; what it has not downloaded yet stays.
        const Snapshot held = read(*raw.store);
        raw.store->write([&] { RealmManager::deleteAllUserData(*raw.store); });
        for (const auto& [r, fields] : held.records)
            model->publish(model->edit(r, "", "", now(), kRaw, user, user), user);
        if (!held.settings.empty() && settingsOf[user] >= 0)
            model->publish(model->edit(settingsOf[user], "", "", now(), kRaw, user, user), user);
        settingsOf[user] = -1;
        waitUntil([&] { return drained(raw.store); }, 10000);
        const auto left = rawSwitchUser(kRaw);
        return "deletes " + who(user) + "'s records and " + left.value_or("stays");
    }

    // --- Sign-in and sign-out on a program computer ---

    // Mostly the user who signed out here last, who has edits waiting.
    int signer(int c) { return programs[c].lastSignedOut >= 0 && chance(60) ? programs[c].lastSignedOut : pick(kUsers); }

    std::optional<std::string> signIn(int c)
    {
        if (programs[c].user)
            return std::nullopt;
        const int user = signer(c);
        programs[c].user = user;
        const int posts = cloudPostCount;
        signInAs(people[user][0], people[user][1]);
        SessionManager::shared().startSession();
        if (!waitForCloud(posts + 1)) {
            fail(computerName(c) + ": the sign-in of " + who(user) + " did not open the synced store");
            return "signs in " + who(user) + " (failed)";
        }
        raiseClocks(c);
        signedIn(c, user);
        return "signs in " + who(user);
    }

    // The model's side of a sign-in: the local records the signer owns reach
    // their partition; copies from it that now follow another user's record
    // leave it.
    void signedIn(int c, int user)
    {
        auto& files = model->local(c);
        // Owners as the file stands before the sign-in takes anything out of it.
        std::map<int, int> owners;
        for (const auto& [r, l] : files)
            owners[r] = l.deleted ? l.copiedFrom : model->localOwner(c, r);
        for (auto it = files.begin(); it != files.end();) {
            const int r = it->first;
            LocalRecord& l = it->second;
            const int owner = owners[r];
            if (owner == user || owner < 0) {
                if (l.deleted) {
                    if (l.deletion >= 0)
                        model->publish(l.deletion, user);
                } else {
                    for (const Edit& e : model->edits) {
                        if (e.record == r && e.computer == c && !e.published && !e.field.empty())
                            model->publish(e.id, user);
                    }
                    model->records[r].homes.insert(user);
                    // Whatever its fields were stamped with comes along into the partition.
                    for (const auto& [field, id] : l.fields) {
                        if (model->edits[id].tainted)
                            model->taintUser(user);
                    }
                }
                if (l.copiedFrom >= 0 && l.copiedFrom != user)
                    movedAway[c].insert({r, l.copiedFrom});
                it = files.erase(it);
                continue;
            }
            if (l.copiedFrom == user) {
                // Follows another user's record now: it leaves this partition.
                model->records[r].homes.erase(user);
                l.copiedFrom = -1;
                l.madeFor = owner;
            }
            ++it;
        }
        for (auto it = movedAway[c].begin(); it != movedAway[c].end();) {
            if (it->second == user) {
                model->records[it->first].homes.erase(user);
                it = movedAway[c].erase(it);
            } else
                ++it;
        }
        auto& k = model->knowledge(c, user);
        const auto& localKnows = model->knowledge(c, -1);
        k.insert(localKnows.begin(), localKnows.end());
        noteSettingsOf(user, *manager().realm);
    }

    // A sign-out comes once everything is in step, so the copies are what the
    // model settled; what to play instead when that fails.
    std::optional<std::string> bringInStepToSignOut(int c)
    {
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
        if (const auto notReached = bringInStepToSignOut(c))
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
        return "signs out " + who(user);
    }

    // The model's side of a sign-out: the partition's records, as the service
    // was last seen holding them, are copies in the local file.
    void signedOut(int c, int user)
    {
        programs[c].user.reset();
        programs[c].lastSignedOut = user;
        auto& files = model->local(c);
        for (int r = 0; r < int(model->records.size()); ++r) {
            const Record& rec = model->records[r];
            if (rec.deleted || !rec.homes.count(user))
                continue;
            LocalRecord l;
            l.copiedFrom = user;
            for (const std::string& field : fieldsOf(rec.kind)) {
                if (rec.settled.count(field))
                    l.fields[field] = rec.settled.at(field);
            }
            files[r] = l;
        }
        auto& k = model->knowledge(c, -1);
        const auto& partition = model->knowledge(c, user);
        k.insert(partition.begin(), partition.end());
    }

#ifdef SYNC_MODEL_ENDS_INSIDE_COPIES
    // The program ends at a step of a sign-in's or a sign-out's copy and starts
    // again: the start finishes what was begun, as if nothing had ended.
    template <class Begin>
    std::optional<SessionStep> endAtOneOf(std::vector<SessionStep> steps, Begin begin, const std::function<bool()>& done)
    {
        const SessionStep step = steps[pick(int(steps.size()))];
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
        const int user = signer(c);
        programs[c].user = user;
        const int posts = cloudPostCount;
        const auto ended = endAtOneOf(
            {SessionStep::SignInNoted, SessionStep::SignInCopiedToPartition, SessionStep::SignInFinishedLocally},
            [&] {
                signInAs(people[user][0], people[user][1]);
                SessionManager::shared().startSession();
            },
            [&] { return cloudPostCount > posts; });
        const std::string where = ended ? SessionSteps::name(*ended).toStdString() : "no step (it ended whole)";
        quit(false);
        if (!start(c)) {
            fail(computerName(c) + ": the start after a sign-in ended at " + where + " did not open the synced store");
            return "signs in " + who(user) + ", the program ends at " + where + " (the start failed)";
        }
        signedIn(c, user);
        return "signs in " + who(user) + ", the program ends at " + where + " and starts again";
    }

    std::optional<std::string> signOutEnding(int c)
    {
        if (!programs[c].user)
            return std::nullopt;
        const int user = *programs[c].user;
        if (const auto notReached = bringInStepToSignOut(c))
            return notReached;
        const auto ended = endAtOneOf({SessionStep::SignOutCopiedBack, SessionStep::SignedOutAtService},
                                      [&] { SessionManager::shared().signOut(); },
                                      [&] { return !manager().isSyncedStoreInUse(); });
        const std::string where = ended ? SessionSteps::name(*ended).toStdString() : "no step (it ended whole)";
        // The hosted client of this computer still remembers the user only
        // when the program ended before it signed them out.
        if (auth->user)
            programs[c].user = user;
        else
            programs[c].user.reset();
        quit(false);
        start(c);
        if (programs[c].user) {
            fail(computerName(c) + ": the start after a sign-out ended at " + where + " left " + who(user)
                 + " signed in");
            return "signs out " + who(user) + ", the program ends at " + where + " (still signed in after the start)";
        }
        signedOut(c, user);
        raiseClocks(c);
        return "signs out " + who(user) + ", the program ends at " + where + " and starts again";
    }
#endif

    std::optional<std::string> restart(int c)
    {
        if (active != c && !activate(c))
            return std::nullopt;
        quit(false);
        if (!start(c))
            return "restarts (failed)";
        return "restarts";
    }

    std::optional<std::string> rawSwitchUser(int)
    {
        const int user = 1 - raw.user;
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

    static bool downloaded(const std::shared_ptr<store::Store>& s, qint64 version)
    {
        auto* session = s ? SyncFixture::session(s) : nullptr;
        return session && session->downloadedVersion() >= version;
    }

    // Brings every computer in step: all uploads sent, all downloads applied;
    // then checks each against the model.
    bool quietPoint()
    {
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
            tidyRaw();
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
            out << "\n      edit #" << e.id << " " << (e.field.empty() ? "delete" : "'" + e.value + "'") << " on "
                << (e.computer < 0 ? std::string("creation") : computerName(e.computer)) << " at +"
                << (e.time ? e.time - m_start : 0) << " ms" << (e.published ? "" : " (not sent)")
                << (e.tainted ? " (clock ahead)" : "");
            std::string seen;
            for (int s : e.saw) {
                if (model->edits[s].record == r && model->edits[s].field == field)
                    seen += " #" + std::to_string(s);
            }
            if (!seen.empty())
                out << " after seeing" << seen;
        }
        return out.str();
    }

    static std::string name(int r, Kind kind)
    {
        return (kind == Kind::Project ? "P" : kind == Kind::Task ? "T" : "S") + std::to_string(r);
    }

    // A record that moved into another user's partition by a sign-in on a
    // computer stays in the partition it came from, as it was, until its user
    // signs in there again (the sign-in of another user cannot write there).
    bool leaving(int r, int user) const
    {
        for (const auto& moved : movedAway) {
            if (moved.count({r, user}))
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
            noteSettingsOf(u, *observers[u]);
            Snapshot& snap = partitions[u] = read(*observers[u]);
            const std::string where = who(u) + "'s partition";
            for (const std::string& unknown : snap.unknown)
                fail(where + " holds a record the model does not know: " + unknown);
            bool inUse = raw.user == u;
            for (const Program& p : programs)
                inUse = inUse || p.user == u;
            if (snap.settings.size() > 1 || (snap.settings.empty() && (settingsOf[u] >= 0 || inUse)))
                fail(where + " holds " + std::to_string(snap.settings.size()) + " settings records");
            for (int r = 0; r < int(model->records.size()); ++r) {
                const Record& rec = model->records[r];
                if (rec.kind == Kind::Settings || leaving(r, u))
                    continue;
                const bool expected = !rec.deleted && rec.homes.count(u);
                const bool held = snap.records.count(r) > 0;
                if (expected && !held)
                    fail(where + " lacks " + name(r, rec.kind) + history(r, ""));
                if (!expected && held)
                    fail(where + " holds " + name(r, rec.kind) + ", which the model has "
                         + (rec.deleted ? "deleted" : "elsewhere") + history(r, ""));
            }
            auto values = snap.records;
            if (settingsOf[u] >= 0 && !snap.settings.empty())
                values[settingsOf[u]] = snap.settings.front();
            for (const auto& [r, fields] : values) {
                if (r >= int(model->records.size()) || leaving(r, u))
                    continue;
                const Kind kind = model->records[r].kind;
                for (const std::string& field : fieldsOf(kind)) {
                    const std::string actual = fields.count(field) ? fields.at(field) : "?";
                    const auto allowed = model->allowedValues(r, field);
                    ++fieldsChecked;
                    if (!model->settle(r, field, actual)) {
                        std::string list;
                        for (const auto& a : allowed)
                            list += " '" + a + "'";
                        fail(where + ": " + name(r, kind) + "." + field + " is '" + actual + "', the model allows" + list
                             + history(r, field));
                    }
                }
            }
        }
        const auto compare = [&](const Snapshot& got, const Snapshot& want, const std::string& what) {
            if (got.records != want.records || got.settings.size() != want.settings.size()
                || (!got.settings.empty() && got.settings.front() != want.settings.front()))
                fail(what + " differs from its partition at the service");
        };
        compare(read(*raw.store), partitions[raw.user], "computer 3");
        for (int c = 0; c < kPrograms; ++c) {
            if (!activate(c))
                continue;
            const Snapshot here = read(*manager().realm);
            if (programs[c].user) {
                compare(here, partitions[*programs[c].user], computerName(c));
                for (const std::string& unknown : here.unknown)
                    fail(computerName(c) + " holds a record the model does not know: " + unknown);
                continue;
            }
            checkLocal(c, here);
        }
        return failures.size() == before;
    }

    void checkLocal(int c, const Snapshot& here)
    {
        const std::string where = computerName(c) + " (signed out)";
        for (const std::string& unknown : here.unknown)
            fail(where + " holds a record the model does not know: " + unknown);
        auto& files = model->local(c);
        for (const auto& [r, l] : files) {
            const Kind kind = model->records[r].kind;
            if (kind == Kind::Settings || l.deleted)
                continue;
            if (!here.records.count(r)) {
                fail(where + " lacks " + name(r, kind));
                continue;
            }
            for (const std::string& field : fieldsOf(kind)) {
                const std::string want = model->localValue(c, r, field);
                const std::string got = here.records.at(r).count(field) ? here.records.at(r).at(field) : "?";
                if (want != got)
                    fail(where + ": " + name(r, kind) + "." + field + " is '" + got + "', its local file should hold '"
                         + want + "'" + history(r, field));
            }
        }
        for (const auto& [r, fields] : here.records) {
            if (!files.count(r) || files.at(r).deleted)
                fail(where + " holds " + name(r, model->records[r].kind) + ", which its local file should not"
                     + history(r, ""));
        }
        const int user = programs[c].lastSignedOut;
        if (user >= 0 && settingsOf[user] >= 0 && files.count(settingsOf[user])) {
            if (here.settings.empty())
                fail(where + " holds no settings record");
            else {
                for (const std::string& field : fieldsOf(Kind::Settings)) {
                    const std::string want = model->localValue(c, settingsOf[user], field);
                    if (here.settings.front().at(field) != want)
                        fail(where + ": " + who(user) + "'s " + field + " is '" + here.settings.front().at(field)
                             + "', its local file should hold '" + want + "'" + history(settingsOf[user], field));
                }
            }
        }
    }

    // --- One sequence ---

    std::int64_t m_start = 0;

    std::vector<Op> operations()
    {
        using namespace std::placeholders;
        return {
            {"add a project", 3, [this](int c) { return addProject(c); }},
            {"add a task", 6, [this](int c) { return addTask(c); }},
            {"edit a task", 30, [this](int c) { return editTaskField(c); }},
            {"move a task", 6, [this](int c) { return moveTask(c); }},
            {"rename a project", 3, [this](int c) { return renameProject(c); }},
            {"delete a task", 2, [this](int c) { return deleteTask(c); }},
            {"delete a project", 1, [this](int c) { return deleteProject(c); }},
            {"switch a setting", 6, [this](int c) { return switchSetting(c); }},
            {"sign in", 8, [this](int c) { return signIn(c); }, true, false},
            {"sign out", 6, [this](int c) { return signOut(c); }, true, false},
            {"restart", 3, [this](int c) { return restart(c); }, true, false},
#ifdef SYNC_MODEL_ENDS_INSIDE_COPIES
            {"sign in, ending inside the copy", 3, [this](int c) { return signInEnding(c); }, true, false},
            {"sign out, ending inside the copy", 3, [this](int c) { return signOutEnding(c); }, true, false},
#endif
            {"delete the account's records", 1, [this](int c) { return deleteAccountRecords(c); }, false, true},
            {"work on the other partition", 3, [this](int c) { return rawSwitchUser(c); }, false, true},
            {"set the clock ahead", 2, [this](int c) { return clockAhead(c); }},
            {"set the clock right", 2, [this](int c) { return clockRight(c); }},
            {"wait for a quiet point", 6,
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
        model = std::make_unique<Model>(kUsers, kComputers);
        byOldId.clear();
        oldIds.clear();
        cardNames.clear();
        for (int u = 0; u < kUsers; ++u) {
            settingsOf[u] = -1;
            const std::string tag = std::string(1, char('a' + u)) + std::to_string(seed);
            people[u][0] = "u" + tag;
            people[u][1] = tag + "@example.com";
        }
        logins.clear();
        for (auto& p : programs) {
            p = Program{};
            p.dir = std::make_unique<QTemporaryDir>();
        }
        for (auto& m : movedAway)
            m.clear();
        raw = Raw{};
        raw.dir = std::make_unique<QTemporaryDir>();
        serviceDir = std::make_unique<QTemporaryDir>();
        counter = 0;
        m_start = now();
        openRaw(0);
        for (int u = 0; u < kUsers; ++u)
            observers[u] = open(cloudUser(u), email(u), serviceDir->path() + "/" + QString::number(u)).first;
    }

    void endRun()
    {
        quit(false);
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
        // Operations that find nothing to act on are tried again, not counted.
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
            const int c = where[pick(int(where.size()))];
            if (c != kRaw && !activate(c))
                break;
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
        const int runs = envNumber("QUILLMERE_SYNC_MODEL_RUNS", 3);
        const int first = envNumber("QUILLMERE_SYNC_MODEL_FIRST_SEED", 1);
        for (int i = 0; i < runs; ++i)
            seeds.push_back(std::uint64_t(first + i));
    }
    for (std::uint64_t seed : seeds)
        playRun(seed, steps);
}
