// The Tasks page on a store of 500 projects, the first with 2,000 tasks: a
// sidebar click until the page shows the first project's tasks, a switch to
// another project until its tasks show, and the resident memory after 20 round
// trips between the Tasks and Statistic pages (pages and observers freed). Each
// switch of page is followed by a turn of a running event loop, as in the
// program, so the page it replaced is deleted then and not left to pile up.
#include "app/MainStoryboard.h"
#include "app/MainWindow.h"
#include "app/SidebarViewController.h"
#include "services/RealmManager.h"
#include "support/SampleStore.h"
#include "ui/tasks/LeftPaneView.h"
#include "ui/tasks/ProjectListView.h"
#include "ui/tasks/RightPaneView.h"
#include "ui/tasks/TaskViewController.h"
#include "app/ContentManagerViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace {

constexpr int kProjects = 500;
constexpr int kFirstProjectTasks = 2000;

void fill(store::Store& store)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    store.write([&] {
        for (int p = 0; p < kProjects; ++p) {
            const auto [project, toDo] = bench::addProjectWithCards(store, QString("Project %1").arg(p), now);
            const int tasks = p == 0 ? kFirstProjectTasks : (p == 1 ? 20 : 0);
            for (int t = 0; t < tasks; ++t)
                bench::addTask(store, *project.oldId, toDo, QString("Task %1.%2").arg(p).arg(t), now);
        }
    });
}

// One turn of a running event loop: queued calls run, and so does the deferred
// deletion of a page that was replaced outside any loop (processEvents alone
// leaves it for a loop that never comes).
void turnEventLoop()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Page
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    std::unique_ptr<MainWindow> window;

    Page()
    {
        store::StoreConfiguration c;
        c.path = dir.filePath("bench.realm");
        c.schemaVersion = RealmManager::schemaVersion;
        c.schema = models::allRecordSchemas();
        store = store::Store::open(c);
        fill(*store);
        RealmManager::shared().realm = store;
        window = std::make_unique<MainWindow>(&MainStoryboard::main());
        window->resize(1280, 800);
        window->show();
        turnEventLoop();
    }

    ~Page()
    {
        window.reset();
        turnEventLoop();
        RealmManager::shared().realm.reset();
    }

    MainWindowViewController& content() { return *window->viewController(); }

    bool show(const QString& buttonId)
    {
        const bool shown = content().showMainView(content().sidebarViewController()->sidebarButtonViewWithID(buttonId));
        turnEventLoop();
        return shown;
    }

    TaskViewController* tasksPage()
    {
        return content().contentManagerViewController()->findChild<TaskViewController*>();
    }

    // Runs the event loop until the task pane shows `count` tasks.
    bool waitForTasks(qsizetype count)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QApplication::processEvents();
            TaskViewController* page = tasksPage();
            if (page && page->rightPane()->tasks().size() == count)
                return true;
        }
        return false;
    }
};

// Made by the first benchmark that needs it; gone before the application object.
std::unique_ptr<Page> g_page;

Page& page()
{
    if (!g_page)
        g_page = std::make_unique<Page>();
    return *g_page;
}

void BM_SidebarClickUntilTasksShow(benchmark::State& state)
{
    Page& p = page();
    for (auto _ : state) {
        state.PauseTiming();
        p.show("StatisticButtonView");
        turnEventLoop();
        state.ResumeTiming();
        if (!p.show("TaskButtonView") || !p.waitForTasks(kFirstProjectTasks))
            state.SkipWithError("the Tasks page did not show the first project's tasks");
    }
}
BENCHMARK(BM_SidebarClickUntilTasksShow)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ProjectSwitch(benchmark::State& state)
{
    Page& p = page();
    p.show("TaskButtonView");
    p.waitForTasks(kFirstProjectTasks);
    int next = 1;
    for (auto _ : state) {
        LeftPaneView* pane = p.tasksPage()->leftPane();
        pane->projectsCollectionView()->selectItem(next);
        pane->handleProjectSelection(next);
        if (!p.waitForTasks(next == 1 ? 20 : kFirstProjectTasks))
            state.SkipWithError("the switch did not show the project's tasks");
        next = 1 - next;
    }
}
BENCHMARK(BM_ProjectSwitch)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MemoryAfterRoundTrips(benchmark::State& state)
{
    Page& p = page();
    auto roundTrip = [&] {
        p.show("TaskButtonView");
        p.waitForTasks(kFirstProjectTasks);
        p.show("StatisticButtonView");
    };
    for (int i = 0; i < 3; ++i)
        roundTrip(); // caches and first-use allocations
    double growth = 0;
    for (auto _ : state) {
        const double before = bench::residentMb(QCoreApplication::applicationPid());
        for (int i = 0; i < 20; ++i)
            roundTrip();
        growth = bench::residentMb(QCoreApplication::applicationPid()) - before;
    }
    state.counters["rss_growth_mb"] = growth;
    state.counters["rss_mb"] = bench::residentMb(QCoreApplication::applicationPid());
}
BENCHMARK(BM_MemoryAfterRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The page prints a line per project on every reload; those go to /dev/null,
    // the results to the terminal.
    const int results = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    std::ofstream out("/proc/self/fd/" + std::to_string(results));
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular); // no colours: read by scripts
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&std::cerr);
    return bench::runBenchmarks(argc, argv, {}, &reporter, [] { g_page.reset(); });
}
