// The task views on a large project: a row and a card refilled for 2,000 tasks,
// the add pane's project list of 1,000 projects, and the task pane showing one
// project of 2,000 tasks (500 per column): filled until painted, a commit until
// shown, scrolling, the board, a resize step, a drop until repainted, memory.
#include "services/RealmManager.h"
#include "support/SampleStore.h"
#include "ui/tasks/AddEditTaskView.h"
#include "ui/tasks/KanbanColumnView.h"
#include "ui/tasks/KanbanTaskCollectionViewItem.h"
#include "ui/tasks/RightPaneView.h"
#include "ui/tasks/TaskCollectionViewItem.h"
#include "ui/tasks/TaskDrop.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

// Divisible by four, so that dealing tasks out by `t % 4` gives each of the four cards 500.
constexpr int kTasks = 2000;
constexpr int kProjects = 1000;

// One store for all benchmarks of the process, so commits and drops made by one are seen by the
// next. `dir` is declared before `store` because the store's file is created inside it.
struct Sample
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    QMProject project;
    QList<QMTask> tasks;

    Sample()
    {
        store::StoreConfiguration c;
        c.path = dir.filePath("bench.realm");
        c.schemaVersion = RealmManager::schemaVersion;
        c.schema = models::allRecordSchemas();
        store = store::Store::open(c);
        auto& manager = RealmManager::shared();
        // Set before `addProject`, which works through the manager: the cards looked up below in
        // `store` are those of the project it adds.
        manager.realm = store;
        manager.createDefaultSettingsIfNeeded();
        project = *manager.addProject("Big");
        QStringList cards;
        // Keeps the order of `cardNames()`, so an index into `cards` stands for the same column
        // throughout. Each lookup is dereferenced unchecked and relies on the card being there.
        for (const QString& name : RealmManager::cardNames())
            cards << *store->objects<QMCard>().filter("project_id == %@ AND name == %@", {*project.oldId, name}).first()->oldId;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store->write([&] {
            for (int t = 0; t < kTasks; ++t) {
                QMTask task;
                task._id = store::ObjectId::generate();
                task.oldId = bench::newUuid();
                task.name = QString("Task number %1 of the big project").arg(t);
                // Tasks 0, 3, 6 and so on get no colour, so refills go through both the coloured
                // and the plain case.
                task.color = t % 3 ? QString("#F19B9B") : QString();
                // The day stays within 01 to 28, which December has in full: task 27 gets 28 and
                // task 28 starts again at 01.
                task.due_datetime = QString("12/%1/2030 09:30:00").arg(1 + t % 28, 2, 10, QChar('0'));
                task.project_id = project.oldId;
                task.card_id = cards[t % 4];
                task.update_datetime = now;
                store->add(task);
                tasks << task;
            }
            // Starts at 1 because "Big" is already a project: 1 + 999 makes the 1,000 that the add
            // pane's benchmark checks for.
            for (int p = 1; p < kProjects; ++p) {
                QMProject other;
                other._id = store::ObjectId::generate();
                other.oldId = bench::newUuid();
                other.name = QString("Project %1").arg(p);
                other.update_datetime = now;
                store->add(other);
            }
        });
    }
};

Sample& sample()
{
    static Sample s;
    return s;
}

// Median per call of the row's and the card's refill over every task.
void BM_RowConfigurePerTask(benchmark::State& state)
{
    TaskCollectionViewItem row;
    row.resize(600, 40);
    const auto& tasks = sample().tasks;
    for (auto _ : state) {
        for (const QMTask& task : tasks) {
            row.setTask(task);
            row.configure();
        }
    }
    // The rate is calls per second over all iterations, and `kInvert` turns it into seconds per
    // call: a pass of 20 ms over 2,000 tasks gives 0.00001 s, printed with a prefix as 10u.
    state.counters["per_call_us"]
        = benchmark::Counter(double(tasks.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                             benchmark::Counter::kIs1000);
}

void BM_CardUpdateUIPerTask(benchmark::State& state)
{
    KanbanTaskCollectionViewItem card;
    card.resize(230, 50);
    card.setColumnStatus(QString("Doing"));
    const auto& tasks = sample().tasks;
    for (auto _ : state) {
        for (const QMTask& task : tasks) {
            card.setTask(task);
            card.updateUI();
        }
    }
    state.counters["per_call_us"]
        = benchmark::Counter(double(tasks.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                             benchmark::Counter::kIs1000);
}

void BM_AddPaneReloadWith1000Projects(benchmark::State& state)
{
    AddEditTaskView pane;
    pane.resize(400, 700);
    pane.setProject(sample().project);
    for (auto _ : state) {
        pane.reloadFields();
        // Handles the events the reload has posted inside the timed part, so that work put off to
        // the event loop is counted too.
        QApplication::processEvents();
    }
    if (pane.changeProjectDropdown()->count() != kProjects)
        state.SkipWithError("the pop-up does not list every project once");
}

// Gives a pane already filled and painted, so that the first paint falls outside the timed loop.
// The switch is clicked only after the project is shown; a new pane starts with the list.
std::unique_ptr<RightPaneView> shownPane(bool kanban)
{
    auto pane = std::make_unique<RightPaneView>();
    pane->resize(1200, 800);
    pane->show();
    pane->showProject(sample().project);
    if (kanban)
        pane->viewModeSwitch()->click();
    pane->repaint();
    return pane;
}

void BM_PaneFilledUntilPainted(benchmark::State& state)
{
    RightPaneView pane;
    pane.resize(1200, 800);
    pane.show();
    for (auto _ : state) {
        pane.showProject(sample().project);
        // Paints before it returns, unlike `update()`, so the painting is part of the measured
        // time.
        pane.repaint();
    }
}

void BM_PaneCommitUntilShown(benchmark::State& state)
{
    auto pane = shownPane(false);
    auto& s = sample();
    int n = 0;
    for (auto _ : state) {
        // A new name each time, since the one from the iteration before is already on screen and
        // would end the wait at once.
        const QString name = QString("Renamed %1").arg(++n);
        s.store->write([&] {
            // Read afresh from the store, as `tasks` holds the records as they were at set-up;
            // only the name then differs in the update.
            QMTask task = *s.store->objects<QMTask>().filter("oldId == %@", {*s.tasks.first().oldId}).first();
            task.name = name;
            s.store->update(task);
        });
        QElapsedTimer waited;
        waited.start();
        // The renamed task is the first row, in sight.
        auto shown = [&] {
            const QList<QWidget*> rows = pane->taskCollectionView()->visibleItems();
            return std::any_of(rows.begin(), rows.end(), [&](QWidget* row) {
                // The cast is unchecked and holds only while every visible item of this list is a
                // `TaskCollectionViewItem`. A row may have no task yet, hence the test before its
                // name is read.
                const auto& task = static_cast<TaskCollectionViewItem*>(row)->task();
                return task && task->name == name;
            });
        };
        // Looks before turning the event loop, so a commit already shown costs no extra turn.
        // After 5 seconds the benchmark ends with an error instead of hanging.
        while (!shown()) {
            QApplication::processEvents();
            if (waited.elapsed() > 5000) {
                state.SkipWithError("the commit never reached the pane");
                return;
            }
        }
        pane->repaint();
    }
}

void BM_PaneTwentyScrollSteps(benchmark::State& state)
{
    auto pane = shownPane(false);
    QScrollBar* bar = pane->taskCollectionView()->verticalScrollBar();
    for (auto _ : state) {
        for (int step = 0; step < 20; ++step) {
            // Moves by 315 and wraps at the end: with a maximum of 1000 the bar goes 315, 630,
            // 945, 260. `std::max` keeps the remainder from dividing by zero when there is nothing
            // to scroll.
            bar->setValue((bar->value() + 45 * 7) % std::max(1, bar->maximum()));
            pane->repaint();
        }
    }
    // Each iteration makes 20 steps, so one of 40 ms gives 0.002 s per step, printed as 2m.
    state.counters["per_step_ms"] = benchmark::Counter(20, benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
}

void BM_BoardBuilt(benchmark::State& state)
{
    auto pane = shownPane(true);
    for (auto _ : state) {
        pane->buildKanbanBoard(false);
        pane->repaint();
    }
}

void BM_BoardResizeStep(benchmark::State& state)
{
    auto pane = shownPane(true);
    int width = 1200;
    for (auto _ : state) {
        // Alternates between two widths because resizing to the present size would do nothing; the
        // pane starts at 1200, so the first step goes to 1190.
        width = width == 1200 ? 1190 : 1200;
        pane->resize(width, 800);
        pane->repaint();
    }
}

// What a drop does once its decision is taken: the store written, the board rebuilt and painted.
void BM_DropUntilRepainted(benchmark::State& state)
{
    auto pane = shownPane(true);
    auto& s = sample();
    int n = 0;
    for (auto _ : state) {
        // `n` is raised here and used again for the target column, so task 0 is dropped on column
        // 1 and task 3 on column 0. That moves each task one column on from the card it got at
        // set-up, if the columns keep the order of the cards.
        const QMTask& task = s.tasks[n++ % s.tasks.size()];
        QMimeData data;
        data.setText(*task.oldId);
        TaskDrop::Input input;
        input.source = {TaskDrop::Source::Kind::Card, QString("To Do")};
        input.data = &data;
        // Collected anew for each drop, because the reload at the end of the previous one rebuilt
        // the board and its columns.
        for (KanbanColumnView* column : pane->columnViews())
            input.columns.append({column->geometry(), column->name(), pane->cardIdForColumn(column->name())});
        input.point = pane->columnViews()[n % 4]->geometry().center();
        input.isProjectTask = [&](const QString& id) { return pane->tasks().contains(id); };
        const auto decision = TaskDrop::decide(input);
        // The order matters: the ids are dereferenced only once the decision is known to be
        // accepted.
        if (!decision.accepted() || !RealmManager::shared().updateTaskCard(*decision.taskId, *decision.cardId)) {
            state.SkipWithError("the drop was refused");
            break;
        }
        pane->reloadTasks();
        pane->repaint();
    }
}

// Takes the second field of statm, the resident pages, times the page size: 25,000 pages of 4 KiB
// give 100,000. Answers 0 when the file cannot be read.
long residentKiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

void BM_PaneMemoryAboveEmpty(benchmark::State& state)
{
    for (auto _ : state) {
        RightPaneView pane;
        pane.resize(1200, 800);
        pane.show();
        pane.repaint();
        // Taken after the empty pane has been painted, so that its own widgets and window buffer
        // are left out of the difference.
        const long before = residentKiB();
        pane.showProject(sample().project);
        // Goes to the board and back to the list, painting each, so that what both views allocate
        // is counted while the pane still lives.
        pane.viewModeSwitch()->click();
        pane.repaint();
        pane.viewModeSwitch()->click();
        pane.repaint();
        state.counters["above_empty_MiB"] = double(residentKiB() - before) / 1024.0;
    }
}

} // namespace

BENCHMARK(BM_RowConfigurePerTask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardUpdateUIPerTask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddPaneReloadWith1000Projects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneFilledUntilPainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneCommitUntilShown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneTwentyScrollSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardBuilt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardResizeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropUntilRepainted)->Unit(benchmark::kMillisecond);
// A single iteration, because memory freed by one pane can stay with the process and would make a
// second pane seem to cost less.
BENCHMARK(BM_PaneMemoryAboveEmpty)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Builds the sample ahead of the benchmarks, so that the first one to use it does not bear its
    // cost.
    return bench::runBenchmarks(argc, argv, [] { sample(); });
}
