// The program's resident memory, measured from outside on a private X display
// against the stand-in: once its start-up has finished (after the notification
// permission answer, the last launch step), and once every page of the sidebar
// has been opened by a click (Statistics, Settings, Feedback, Leaderboard,
// Sound, then Tasks again), each click followed by a wait for its page to
// show. Two stores: an empty
// one (goal: under 65 MB with every page opened) and one whose first project
// holds 8,000 tasks (goal: under 75 MB).
#include "support/ProgramSetting.h"
#include "support/SampleStore.h"
#include "support/WindowWatch.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

namespace {

constexpr int kBigProjectTasks = 8000;

// The sidebar as laid out in the main window: the entries' middles, from the
// top of the window (the menu bar, the logo and its margins above the first).
constexpr int kMenuBarHeight = 22;
constexpr int kFirstEntryMiddle = 28 + 44 + 40 + 22;
constexpr int kEntryStep = 44 + 6;
constexpr int kEntryX = 80;

enum class Entry { Tasks, Statistics, Settings, Feedback, Leaderboard, Sound };

struct Page
{
    Entry entry;
    const char* name;
    // A line the page prints once it shows what it has read, where it has one.
    QByteArray shownLine;
};

// The page area: right of the sidebar and below the menu bar, where neither the
// pointer over an entry nor the selected entry shows.
constexpr int kPageLeft = 200 + 4;

// How long the page area must show another page before that counts as open,
// and how long a click is given to open its page on a loaded machine.
constexpr int kShownMs = 300;
constexpr int kPageTimeoutMs = 30000;

// An empty store, or one whose first project holds the many tasks (with its four
// cards, the tasks spread over them), where the program looks for it.
void prepareStore(const QString& dataHome, bool big)
{
    auto store = bench::openProgramStore(dataHome);
    if (!big)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    store->write([&] {
        const auto [project, toDo] = bench::addProjectWithCards(*store, "Big project", now);
        const QStringList cards = [&] {
            QStringList ids;
            store->objects<QMCard>().filter("project_id == %@", {*project.oldId}).forEach([&](const QMCard& card) {
                ids << *card.oldId;
            });
            return ids;
        }();
        for (int t = 0; t < kBigProjectTasks; ++t) {
            QMTask task;
            task._id = store::ObjectId::generate();
            task.oldId = bench::newUuid();
            task.name = QString("Task number %1 of the big project").arg(t);
            task.task_note = QString("A note of a few words for task %1").arg(t);
            task.due_datetime = QString("12/%1/2030 09:30:00").arg(1 + t % 28, 2, 10, QChar('0'));
            task.order_id_listview = t;
            task.project_id = project.oldId;
            task.card_id = cards[t % cards.size()];
            task.update_datetime = now;
            store->add(task);
        }
        for (int p = 1; p < 20; ++p)
            bench::addProjectWithCards(*store, QString("Project %1").arg(p), now);
    });
}

// Made on first use, gone before the application object.
std::unique_ptr<bench::ProgramSetting> g_settings[2];

bench::ProgramSetting& setting(bool big)
{
    auto& s = g_settings[big ? 1 : 0];
    if (!s)
        s = std::make_unique<bench::ProgramSetting>([big](const QString& dataHome) { prepareStore(dataHome, big); });
    return *s;
}

struct Run
{
    double startRssMb = -1;
    double allPagesRssMb = -1;
    QString failure;
};

// Lets the program run for a while, keeping what it prints.
void settle(QProcess& program, int ms, QByteArray& printed)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        program.waitForReadyRead(int(std::min<qint64>(50, deadline.remainingTime())));
        printed += program.readAll();
    }
}

// Keeps what the program prints until its page area has shown pictures other
// than `before` for a while (and the page has printed `shownLine`, where given):
// the clicked page is up. Not until it holds still: a page may animate (the
// tasks page's guide for an empty store). False when that does not come in time.
bool waitForPage(QProcess& program, bench::WindowWatch& watch, std::size_t before, const QByteArray& shownLine,
                 QByteArray& printed)
{
    const QDeadlineTimer deadline(kPageTimeoutMs);
    const qsizetype searchFrom = printed.size();
    QElapsedTimer shown;
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        program.waitForReadyRead(20);
        printed += program.readAll();
        const auto now = watch.pictureHash(kPageLeft, kMenuBarHeight);
        if (!now || *now == before) {
            shown.invalidate();
            continue;
        }
        if (!shown.isValid())
            shown.start();
        if (shown.elapsed() >= kShownMs && (shownLine.isEmpty() || printed.indexOf(shownLine, searchFrom) >= 0))
            return true;
    }
    return false;
}

Run runOnce(bool big)
{
    bench::ProgramSetting& s = setting(big);
    Run run;
    QProcess program;
    program.setProcessEnvironment(s.env);
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(quillmereExecutablePath(), QStringList{});
    if (!program.waitForStarted(5000)) {
        run.failure = "the program did not start";
        return run;
    }
    const auto window = s.display->waitForWindow("Quillmere", 20000);
    if (!window) {
        run.failure = "the main window did not appear";
        program.kill();
        program.waitForFinished();
        return run;
    }
    QByteArray printed;
    const QDeadlineTimer launched(20000);
    while (!printed.contains("Notification permission ") && !launched.hasExpired()
           && program.state() == QProcess::Running) {
        program.waitForReadyRead(50);
        printed += program.readAll();
    }
    settle(program, 500, printed);
    run.startRssMb = bench::residentMb(program.processId());

    bench::WindowWatch watch(s.display->name());
    watch.follow(window->toUInt());
    const Page pages[] = {{Entry::Statistics, "Statistics", {}},
                          {Entry::Settings, "Settings", {}},
                          {Entry::Feedback, "Feedback", {}},
                          {Entry::Leaderboard, "Leaderboard", "listUserWeekly.count"},
                          {Entry::Sound, "Sound", {}},
                          {Entry::Tasks, "Tasks", {}}};
    for (const Page& page : pages) {
        const auto before = watch.pictureHash(kPageLeft, kMenuBarHeight);
        const int y = kMenuBarHeight + kFirstEntryMiddle + int(page.entry) * kEntryStep;
        s.display->xdotool({"mousemove", "--window", *window, QString::number(kEntryX), QString::number(y)});
        s.display->xdotool({"click", "1"});
        if (!before || !waitForPage(program, watch, *before, page.shownLine, printed)) {
            run.failure = QString("the click did not open the %1 page").arg(page.name);
            program.kill();
            program.waitForFinished();
            return run;
        }
    }
    settle(program, 500, printed);
    run.allPagesRssMb = bench::residentMb(program.processId());
    program.kill();
    program.waitForFinished();
    return run;
}

void measure(benchmark::State& state, bool big)
{
    Run last;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        last = runOnce(big);
        if (!last.failure.isEmpty()) {
            state.SkipWithError(last.failure.toStdString().c_str());
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.counters["start_rss_MB"] = last.startRssMb;
    state.counters["all_pages_rss_MB"] = last.allPagesRssMb;
}

void BM_MemoryEmptyStore(benchmark::State& state)
{
    measure(state, false);
}
BENCHMARK(BM_MemoryEmptyStore)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MemoryProjectOf8000Tasks(benchmark::State& state)
{
    measure(state, true);
}
BENCHMARK(BM_MemoryProjectOf8000Tasks)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runProgramBenchmarks(argc, argv, "memory_bench", [] {
        for (auto& s : g_settings)
            s.reset();
    });
}
