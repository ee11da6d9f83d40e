// A change the sync service cannot take never holds back the rest of the
// queue: it is set aside, said once, and its record takes the service's value.
#include "SyncFixture.h"
#include "platform/Console.h"

#include <QRegularExpression>

#include <functional>

namespace {

// Two stores of one user stand for two computers. In each case a task with one spoiled field is
// written first and a sound project after it. The project's arrival on the second computer shows
// that the queue moved on, and the task is then compared in both stores with what the service
// holds.
TEST_F(SyncFixture, AChangeTheServiceCannotTakeIsSetAsideAndTheRestIsSent)
{
    const auto user = *login(idTokenFor("u1", "one@example.com")).user;
    auto [here, error] = open(user, "one@example.com", computerA.path());
    ASSERT_TRUE(here) << (error ? error->description().toStdString() : "");
    auto [other, otherError] = open(user, "one@example.com", computerB.path());
    ASSERT_TRUE(other);

    // 2^53 + 1 is the smallest positive whole number a double cannot hold: it would round to
    // 9007199254740992.
    const std::int64_t beyond = (std::int64_t(1) << 53) + 1;
    // 9,437,184 characters in a single field, so dividing the queue into smaller uploads cannot
    // help.
    const QString huge(9 * 1024 * 1024, QLatin1Char('x'));
    struct Case
    {
        const char* what;
        const char* field; // left out of the upload
        bool uploadedBefore;
        std::function<void(QMTask&)> spoil;
        std::function<bool(const QMTask&)> holdsServicesValue;
    };
    // A task never uploaded has no estimate at the service, so it falls back to 0. An edited one
    // falls back to what was uploaded before: 3 or "short".
    const Case cases[] = {
        {"an added task's estimate past 2^53", "estimate_interval", false, [&](QMTask& t) { t.estimate_interval = beyond; },
         [](const QMTask& t) { return t.estimate_interval == 0; }},
        {"an edited estimate past 2^53", "estimate_interval", true, [&](QMTask& t) { t.estimate_interval = beyond; },
         [](const QMTask& t) { return t.estimate_interval == 3; }},
        {"a note too large for any upload", "task_note", true, [&](QMTask& t) { t.task_note = huge; },
         [](const QMTask& t) { return t.task_note == QString("short"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Console::Capture out;
        QMTask task;
        task._id = store::ObjectId::generate();
        task.oldId = c.what;
        task.name = c.what;
        task.estimate_interval = 3;
        task.task_note = "short";
        task.update_datetime = QDateTime::currentDateTimeUtc();
        if (c.uploadedBefore) {
            here->write([&] { here->add(task); });
            // The service must hold the sound values before the edit, or there would be nothing to
            // fall back to.
            ASSERT_TRUE(waitUntil([&] { return session(here)->queuedChanges() == 0; }, 10000));
            here->write([&] {
                here->refresh(task);
                c.spoil(task);
                here->update(task);
            });
        } else {
            c.spoil(task);
            here->write([&] { here->add(task); });
        }
        QMProject after = project(QString(c.what) + ", made after");
        here->write([&] { here->add(after); });

        const auto taskIn = [&](store::Store& s) { return s.objects<QMTask>().filter("oldId == %@", {c.what}).first(); };
        ASSERT_TRUE(waitUntil([&] { return session(here)->queuedChanges() == 0; }, 20000)) << "the queue is not held back";
        ASSERT_TRUE(waitUntil([&] { return other->objects<QMProject>().filter("oldId == %@", {after.oldId}).size() == 1; }, 20000));
        // An empty queue does not yet mean that the service's value has come back, so this is
        // awaited separately.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto mine = taskIn(*here);
                return mine && c.holdsServicesValue(*mine);
            },
            20000))
            << "the record takes the service's value";
        const auto theirs = taskIn(*other);
        ASSERT_TRUE(theirs) << "the rest of the record is uploaded";
        EXPECT_TRUE(c.holdsServicesValue(*theirs));
        EXPECT_EQ(theirs->name, QString(c.what));
        // The capture is new in each case, so a change reported twice would count 2 here.
        const QStringList lines = out.lines().filter(QRegularExpression("^Sync error \\(upload\\)"));
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.first().contains(QString("the field '%1' of QMTask").arg(c.field))) << lines.first().toStdString();
    }
}

} // namespace
