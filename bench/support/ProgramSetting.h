#pragma once

// What the benchmarks that run the program itself share: a private X display,
// a stand-in of the hosted services, private homes (the store written in
// advance where the program looks for it) and the main() that runs them.
#include "models/Records.h"
#include "services/RealmManager.h"
#include "support/DevCloudProcess.h"
#include "support/SampleStore.h"
#include "support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <iostream>
#include <memory>

namespace bench {

// The program's store file under a data home, opened with its own classes
// (made when missing).
inline std::shared_ptr<store::Store> openProgramStore(const QString& dataHome)
{
    const QString dir = dataHome + "/Quillmere";
    QDir().mkpath(dir);
    store::StoreConfiguration c;
    c.path = dir + "/default.realm";
    c.schemaVersion = RealmManager::schemaVersion;
    c.schema = models::allRecordSchemas();
    return store::Store::open(c);
}

// The program's surroundings: its display, its stand-in (named in its user
// configuration) and its homes. Without a session bus, as on a server;
// QUILLMERE_BENCH_BUS keeps the caller's.
struct ProgramSetting
{
    QTemporaryDir home;
    QTemporaryDir runtime;
    std::unique_ptr<XvfbDisplay> display = std::make_unique<XvfbDisplay>();
    std::unique_ptr<DevCloudProcess> cloud = std::make_unique<DevCloudProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // `prepareData` writes what the program finds in its data home.
    explicit ProgramSetting(const std::function<void(const QString& dataHome)>& prepareData)
    {
        cloud->writeUserSettings(home.filePath("config"));
        prepareData(home.filePath("data"));

        env.insert("DISPLAY", display->name());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        if (qEnvironmentVariableIsEmpty("QUILLMERE_BENCH_BUS"))
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.filePath("no-bus"));
    }
};

// The main() of a benchmark of the program: skipped without Xvfb and xdotool;
// `finish` frees the settings while the application object still stands.
inline int runProgramBenchmarks(int argc, char** argv, const char* name, const std::function<void()>& finish = {})
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillmere");
    benchmark::Initialize(&argc, argv);
    if (!XvfbDisplay::available()) {
        std::cout << name << ": skipped, Xvfb or xdotool is not installed" << std::endl;
        return 0;
    }
    return runInitializedBenchmarks(nullptr, finish);
}

} // namespace bench
