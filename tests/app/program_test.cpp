// The whole program on a private X display: it starts against a stand-in of the
// hosted services, prints its launch lines in order, shows the main window,
// follows the desktop portal's switches between light and dark, and ends
// cleanly when asked to quit.
#include "support/DevCloudProcess.h"
#include "support/PortalStandIn.h"
#include "support/ProgramEnvironment.h"
#include "support/XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include <csignal>

#include <sqlite3.h>

namespace {

// Index of the first line at or after `from` that starts with the prefix, or -1.
int indexOfPrefix(const QStringList& lines, const QString& prefix, int from = 0)
{
    for (int i = qMax(0, from); i < lines.size(); ++i)
        if (lines[i].startsWith(prefix))
            return i;
    return -1;
}

// The window as the X server shows it; kept as a PNG when QUILLMERE_SCREENSHOT_DIR is set.
QImage windowPicture(const XvfbDisplay& display, const QString& window, const QString& name)
{
    QProcess import;
    import.start("import", {"-display", display.name(), "-window", window, "png:-"});
    if (!import.waitForFinished(10000))
        return {};
    QImage image = QImage::fromData(import.readAllStandardOutput(), "PNG");
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    if (!dir.isEmpty() && !image.isNull()) {
        QDir().mkpath(dir);
        image.save(dir + "/" + name + ".png");
    }
    return image;
}

// Looks at the window until the colours at the points are those given; `seen`
// tells what the last look found.
bool waitForColours(const XvfbDisplay& display, const QString& window, const QList<std::pair<QPoint, QString>>& expected,
                    const QString& name, QString& seen)
{
    const QDeadlineTimer deadline(8000);
    for (;;) {
        const QImage image = windowPicture(display, window, name);
        seen.clear();
        bool all = !image.isNull();
        for (const auto& [point, colour] : expected) {
            const QString at = image.isNull() ? QString() : image.pixelColor(point).name();
            seen += at + " ";
            all = all && at == colour;
        }
        if (all || deadline.hasExpired())
            return all;
        QThread::msleep(200);
    }
}

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!XvfbDisplay::available())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps installs them)";
        ASSERT_TRUE(QFileInfo(quillmereExecutablePath()).isExecutable()) << quillmereExecutablePath().toStdString();
        ASSERT_TRUE(home.isValid());
        display = std::make_unique<XvfbDisplay>();
        cloud = std::make_unique<DevCloudProcess>();
        cloud->writeUserSettings(home.filePath("config"));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    // The program's private session, with no session bus: nothing of the
    // desktop it was started from leaks in.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = testsupport::programEnvironment(*display, QDir(home.path()), runtime.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", sessionBus.value_or("unix:path=" + runtime.filePath("no-bus")));
        return env;
    }

    void start()
    {
        program.setProcessEnvironment(environment());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(quillmereExecutablePath(), QStringList{});
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    // What a run that reads the window's colours beside a portal lacks here, if anything.
    static std::optional<std::string> missingForColours(const testsupport::PortalBus& portal)
    {
        if (QStandardPaths::findExecutable("import").isEmpty())
            return "imagemagick is not installed (scripts/install-deps installs it)";
        if (!portal.isUp())
            return "dbus-daemon is not installed";
        return std::nullopt;
    }

    // Starts the program on the portal's bus, the desktop light, and waits
    // for its window and first paints.
    std::optional<QString> startLightOnPortal(testsupport::PortalBus& portal)
    {
        portal.portal().scheme = 2; // light
        sessionBus = portal.address();
        start();
        const auto window = display->waitForWindow("Quillmere", 20000);
        if (window)
            QThread::msleep(2000);
        return window;
    }

    // Reads the program's printed lines until one starts with the prefix or the time is up.
    bool waitForLine(const QString& prefix, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (program.canReadLine())
                lines.append(QString::fromUtf8(program.readLine()).trimmed());
            if (indexOfPrefix(lines, prefix) >= 0)
                return true;
            if (deadline.hasExpired() || program.state() == QProcess::NotRunning)
                return false;
            program.waitForReadyRead(50);
        }
    }

    QTemporaryDir home;
    QTemporaryDir runtime;
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<DevCloudProcess> cloud;
    QProcess program;
    QStringList lines;
    // A session bus for the program, where a test gives it one.
    std::optional<QString> sessionBus;
};

TEST_F(ProgramTest, StartsShowsTheMainWindowAndQuitsCleanly)
{
    start();
    const auto window = display->waitForWindow("Quillmere", 20000);
    ASSERT_TRUE(window.has_value()) << "no main window appeared";

    // The permission answer is printed last, once the event loop runs.
    ASSERT_TRUE(waitForLine("Notification permission ", 10000)) << lines.join('\n').toStdString();
    const int font1 = indexOfPrefix(lines, "Font loaded: ");
    const int font2 = indexOfPrefix(lines, "Font loaded: ", font1 + 1);
    const int store = indexOfPrefix(lines, "Realm Database Path: ");
    const int settings = lines.indexOf("Default QMSettings created successfully.");
    const int appPath = indexOfPrefix(lines, "App Path: ");
    const int permission = indexOfPrefix(lines, "Notification permission ");
    const std::vector<int> order{font1, font2, store, settings, appPath, permission};
    for (int i : order)
        EXPECT_GE(i, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[store].endsWith(home.filePath("data/Quillmere/default.realm"))) << lines[store].toStdString();
    EXPECT_TRUE(lines[permission] == "Notification permission granted."
                || lines[permission] == "Notification permission denied.")
        << lines[permission].toStdString();

    // Quit from the keyboard (there is no window manager to close windows).
    ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", *window}).has_value());
    ASSERT_TRUE(display->xdotool({"key", "--clearmodifiers", "ctrl+q"}).has_value());
    ASSERT_TRUE(program.waitForFinished(5000)) << "the program did not end after ctrl+q";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(display->xdotool({"search", "--name", "^Quillmere$"}).has_value()); // the window is gone
}

// From `make run` in a private data home: the program registers itself for the
// sign-in redirect's scheme, and the desktop's `xdg-open` of a redirect starts
// it again, which hands the URL to the running program and ends.
TEST_F(ProgramTest, ARedirectOpenedByTheDesktopReachesTheRunningProgram)
{
    if (QStandardPaths::findExecutable("xdg-open").isEmpty() || QStandardPaths::findExecutable("gio").isEmpty())
        GTEST_SKIP() << "xdg-utils or gio is not installed (scripts/install-deps installs them)";
    start();
    ASSERT_TRUE(display->waitForWindow("Quillmere", 20000).has_value()) << "no main window appeared";
    ASSERT_TRUE(waitForLine("Registered ", 10000)) << lines.join('\n').toStdString();
    const QString desktopFile = home.filePath("data/applications/quillmere.desktop");
    EXPECT_TRUE(lines[indexOfPrefix(lines, "Registered ")].contains(desktopFile)) << lines.join('\n').toStdString();
    QFile file(desktopFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\nExec=" + QFileInfo(quillmereExecutablePath()).canonicalFilePath().toUtf8() + " %u\n"));

    // As on GNOME, where xdg-open asks gio: xdg-utils 1.1 on its own takes a
    // scheme with a digit, as the client's is, for a file name.
    const auto windowsBefore = display->xdotool({"search", "--name", "^Quillmere$"});
    ASSERT_TRUE(windowsBefore.has_value());
    QProcess open;
    QProcessEnvironment env = environment();
    env.insert("XDG_CURRENT_DESKTOP", "GNOME");
    open.setProcessEnvironment(env);
    open.start("xdg-open", {"com.googleusercontent.apps.000000000000-quillmeredev:/oauthredirect?code=4%2F0Ab&state=not-ours"});
    ASSERT_TRUE(open.waitForFinished(20000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();

    QProcess query;
    query.setProcessEnvironment(env);
    query.start("xdg-mime", {"query", "default", "x-scheme-handler/com.googleusercontent.apps.000000000000-quillmeredev"});
    ASSERT_TRUE(query.waitForFinished(10000));
    EXPECT_EQ(query.readAllStandardOutput().trimmed(), "quillmere.desktop");

    // The second start hands the URL over and ends (the router's own tests
    // show it arriving): no window comes or goes.
    QThread::msleep(2000);
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(display->xdotool({"search", "--name", "^Quillmere$"}), windowsBefore);
}

// A stand-in of the desktop portal on the program's session bus switches
// between light and dark while the program runs: the sidebar and the page on
// show follow every switch.
TEST_F(ProgramTest, EverySwitchOfTheDesktopRecoloursTheSidebarAndThePageOnShow)
{
    testsupport::PortalBus portal;
    if (const auto missing = missingForColours(portal))
        GTEST_SKIP() << *missing;
    const auto window = startLightOnPortal(portal);
    ASSERT_TRUE(window.has_value()) << "no main window appeared";

    // A point of the sidebar's background and one of the Tasks page's (its
    // empty project list, in the guide's yellow).
    const QPoint sidebar(20, 420);
    const QPoint page(260, 420);
    const QList<std::pair<QPoint, QString>> light = {{sidebar, "#ffffff"}, {page, "#ffcc00"}};
    const QList<std::pair<QPoint, QString>> dark = {{sidebar, "#303440"}, {page, "#ffd60a"}};
    QString seen;
    EXPECT_TRUE(waitForColours(*display, *window, light, "theme-tasks-light", seen)) << seen.toStdString();
    for (int round = 0; round < 2; ++round) {
        portal.change(1);
        EXPECT_TRUE(waitForColours(*display, *window, dark, QString("theme-tasks-dark-%1").arg(round), seen))
            << "round " << round << ": " << seen.toStdString();
        portal.change(2);
        EXPECT_TRUE(waitForColours(*display, *window, light, QString("theme-tasks-light-%1").arg(round), seen))
            << "round " << round << ": " << seen.toStdString();
    }

    // Another page, then a switch while it is on show: the Feedback page.
    display->xdotool({"mousemove", "--window", *window, "80", "306"});
    display->xdotool({"click", "1"});
    QThread::msleep(1000);
    portal.change(1);
    EXPECT_TRUE(waitForColours(*display, *window, {{sidebar, "#303440"}, {QPoint(700, 700), "#1c2021"}}, "theme-feedback-dark", seen))
        << seen.toStdString();
}

// A switch while the timer popover is open over the window: the sidebar
// follows at once, the page once the popover has been closed with Escape (the
// window under a popup gets no activation change when it closes).
TEST_F(ProgramTest, ASwitchWhileThePopoverIsOpenReachesThePageOnceItCloses)
{
    testsupport::PortalBus portal;
    if (const auto missing = missingForColours(portal))
        GTEST_SKIP() << *missing;
    const auto window = startLightOnPortal(portal);
    ASSERT_TRUE(window.has_value()) << "no main window appeared";

    const QPoint sidebar(20, 420);
    const QPoint page(260, 420);
    QString seen;
    ASSERT_TRUE(waitForColours(*display, *window, {{sidebar, "#ffffff"}, {page, "#ffcc00"}}, "popover-light", seen))
        << seen.toStdString();

    // The countdown at the right-hand end of the menu bar opens the popover.
    const int width = windowPicture(*display, *window, "popover-width").width();
    display->xdotool({"mousemove", "--window", *window, QString::number(width - 19), "11"});
    display->xdotool({"click", "1"});
    QThread::msleep(1000);
    portal.change(1);
    EXPECT_TRUE(waitForColours(*display, *window, {{sidebar, "#303440"}, {page, "#ffcc00"}}, "popover-open-dark", seen))
        << "the sidebar follows, the page waits for the popover: " << seen.toStdString();

    display->xdotool({"key", "Escape"});
    EXPECT_TRUE(waitForColours(*display, *window, {{sidebar, "#303440"}, {page, "#ffd60a"}}, "popover-closed-dark", seen))
        << "the page follows once the popover has closed: " << seen.toStdString();
}

// Ended by the desktop or a terminal (SIGTERM at a logout or shutdown,
// SIGINT, SIGHUP), the program quits as from its menu: it ends normally, the
// store's log is moved into the file and its mark of a clean close is
// written; so too for a store still being checked when the signal comes.
TEST_F(ProgramTest, EndedBySignalsTheProgramClosesItsStore)
{
    const QString storePath = home.filePath("data/Quillmere/default.realm");
    for (const bool large : {false, true}) {
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(QString("%1 store, signal %2").arg(large ? "a large" : "an empty").arg(signalNumber).toStdString());
            for (const char* suffix : {"", "-wal", "-shm", "-closed"})
                QFile::remove(storePath + suffix);
            if (large) {
                // Written by another program, so the program checks it whole at start.
                QDir().mkpath(QFileInfo(storePath).absolutePath());
                sqlite3* db = nullptr;
                ASSERT_EQ(sqlite3_open(storePath.toUtf8().constData(), &db), SQLITE_OK);
                sqlite3_exec(db,
                             "PRAGMA journal_mode=WAL; CREATE TABLE QMGoal (_row INTEGER PRIMARY KEY AUTOINCREMENT);"
                             "CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
                             " INSERT INTO filler SELECT randomblob(400) FROM n;",
                             nullptr, nullptr, nullptr);
                sqlite3_close(db);
            }
            lines.clear();
            start();
            ASSERT_TRUE(waitForLine("Realm Database Path: ", 20000)) << lines.join('\n').toStdString();
            ASSERT_TRUE(display->waitForWindow("Quillmere", 20000).has_value());
            ASSERT_TRUE(waitForLine("Notification permission ", 10000)) << lines.join('\n').toStdString();
            ::kill(pid_t(program.processId()), signalNumber);
            ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end";
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0);
            EXPECT_TRUE(QFile::exists(storePath + "-closed"));
            EXPECT_EQ(QFileInfo(storePath + "-wal").size(), 0);
        }
    }
}

// The desktop session's end takes the display away: Qt ends the program
// with exit() when its connection breaks, and the store is closed cleanly
// on the way out all the same.
TEST_F(ProgramTest, TheDisplayGoneTheProgramStillClosesItsStore)
{
    const QString storePath = home.filePath("data/Quillmere/default.realm");
    start();
    ASSERT_TRUE(display->waitForWindow("Quillmere", 20000).has_value());
    ASSERT_TRUE(waitForLine("Notification permission ", 10000)) << lines.join('\n').toStdString();
    ASSERT_GT(QFileInfo(storePath + "-wal").size(), 0) << "the start's writes are in the log";
    display.reset(); // the X server ends
    ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end";
    EXPECT_TRUE(QFile::exists(storePath + "-closed"));
    EXPECT_EQ(QFileInfo(storePath + "-wal").size(), 0);
}

} // namespace
