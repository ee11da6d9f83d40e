// The whole program under Wayland, in a headless compositor: it starts as a
// native Wayland client (the platform plugin is there), shows its main window,
// and, with neither a status area nor a tray on such a desktop, puts the
// timer's status item into the right-hand corner of the menu bar.
#include "support/DevCloudProcess.h"
#include "support/HeadlessWeston.h"
#include "support/XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// How far two colours are apart, channel by channel.
int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// The columns of a band of rows that hold something other than the colour given.
std::vector<int> markedColumns(const QImage& image, int top, int bottom, QRgb background)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = top; y < bottom; ++y) {
            if (distance(image.pixel(x, y), background) > 60) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

class WaylandProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // scripts/install-deps installs weston with the Qt Wayland plugin: the
        // test runs wherever the suite does.
        ASSERT_TRUE(HeadlessWeston::available(HeadlessWeston::Input::Seat))
            << "weston, Xvfb or xdotool is not installed (scripts/install-deps installs them)";
        ASSERT_TRUE(QFileInfo(quillmereExecutablePath()).isExecutable()) << quillmereExecutablePath().toStdString();
        ASSERT_TRUE(home.isValid());
        cloud = std::make_unique<DevCloudProcess>();
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
        cloud->writeUserSettings();
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    // A private session on the compositor: no X display, no session bus, no
    // desktop of the one the tests were started from.
    void start(bool decorations, HeadlessWeston::Input input = HeadlessWeston::Input::None)
    {
        compositor = std::make_unique<HeadlessWeston>(QSize(1280, 1024), input);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                "GNOME_DESKTOP_SESSION_ID", "BROWSER", "QT_QPA_PLATFORM"})
            env.remove(var);
        env.insert("QT_QPA_PLATFORM", "wayland");
        env.insert("XDG_RUNTIME_DIR", compositor->runtimeDirectory());
        env.insert("WAYLAND_DISPLAY", compositor->socketName());
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.insert(var, home.filePath(QString::fromLatin1(var).mid(4).toLower().remove("_home")));
        if (!decorations)
            env.insert("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(quillmereExecutablePath(), QStringList{});
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    QString output()
    {
        return QString::fromUtf8(program.readAll());
    }

    // The marked columns of the window's menu bar once its menu and status
    // item are drawn (empty when they were not within the time).
    std::vector<int> drawnMenuBar(const HeadlessWeston::Window& window)
    {
        std::vector<int> marks;
        const QDeadlineTimer deadline(10000);
        do {
            QThread::msleep(100);
            const auto shot = compositor->screenshot();
            if (!shot)
                continue;
            const QImage bar = shot->copy(window.rect.adjusted(0, 0, 0, -(window.rect.height() - 22)));
            marks = markedColumns(bar, 3, bar.height() - 3, bar.pixel(bar.width() / 2, 2));
            if (!marks.empty() && marks.front() < 100 && marks.back() >= bar.width() - 60)
                return marks;
        } while (!deadline.hasExpired());
        return {};
    }

    void saveScreenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_BUILD_DIR");
        if (const auto shot = compositor->screenshot(); shot && !dir.isEmpty())
            shot->save(dir + "/" + name);
    }

    QTemporaryDir home;
    std::unique_ptr<HeadlessWeston> compositor;
    std::unique_ptr<DevCloudProcess> cloud;
    QProcess program;
};

TEST_F(WaylandProgramTest, StartsNativelyWithTheTimerInTheMenuBarsCorner)
{
    // Without window decorations the window's top row is its menu bar.
    start(false);
    const auto window = compositor->waitForWindow("Quillmere", 20000);
    ASSERT_TRUE(window.has_value()) << "no main window appeared:\n" << output().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_GE(window->rect.width(), 1024);
    EXPECT_GE(window->rect.height(), 728);

    // Once drawn, the menu bar holds the application's menu at its left end
    // and the status item at its right end, with empty bar between them.
    std::vector<int> marks;
    int middle = 0;
    const QDeadlineTimer deadline(10000);
    do {
        QThread::msleep(100);
        const auto shot = compositor->screenshot();
        ASSERT_TRUE(shot.has_value());
        const QImage bar = shot->copy(window->rect.adjusted(0, 0, 0, -(window->rect.height() - 22)));
        const QRgb background = bar.pixel(bar.width() / 2, 2);
        marks = markedColumns(bar, 3, bar.height() - 3, background);
        middle = bar.width() / 2;
        if (!marks.empty() && marks.front() < 100 && marks.back() >= bar.width() - 60)
            break;
    } while (!deadline.hasExpired());
    ASSERT_FALSE(marks.empty());
    EXPECT_LT(marks.front(), 100) << "the application's menu at the left";
    EXPECT_GE(marks.back(), window->rect.width() - 60) << "the status item at the right";
    EXPECT_TRUE(std::none_of(marks.begin(), marks.end(), [&](int x) { return qAbs(x - middle) < 200; }))
        << "nothing in the middle of the bar";
    EXPECT_FALSE(output().contains("Could not find the Qt platform plugin"));
}

// A popup is placed beside a window of its own only: the timer's popover,
// which the main window carries, opens right under the countdown that was
// clicked (a real click, through the compositor's seat), within the window.
TEST_F(WaylandProgramTest, TheTimersPopoverOpensUnderItsCountdown)
{
    start(false, HeadlessWeston::Input::Seat);
    const auto window = compositor->waitForWindow("Quillmere", 20000);
    ASSERT_TRUE(window.has_value()) << "no main window appeared:\n" << output().toStdString();
    const std::vector<int> marks = drawnMenuBar(*window);
    ASSERT_FALSE(marks.empty());
    // The status item: the last run of marked columns at the bar's right end.
    int first = marks.back();
    for (auto it = marks.rbegin(); it != marks.rend() && *it >= first - 3; ++it)
        first = *it;
    const int countdownX = window->rect.left() + (first + marks.back()) / 2;
    // On a busy machine the first click may reach the window before it takes
    // input: clicked again while no popover shows (a click on a shown one closes it).
    std::vector<QRect> popups;
    for (int attempt = 0; attempt < 3 && popups.empty(); ++attempt) {
        ASSERT_TRUE(compositor->click(QPoint(countdownX, window->rect.top() + 11)));
        const QDeadlineTimer deadline(8000);
        while (popups.empty() && !deadline.hasExpired()) {
            QThread::msleep(100);
            popups = compositor->popups();
        }
    }
    saveScreenshot("wayland_timer_popover.png");
    if (popups.empty()) {
        if (const auto missing = compositor->pointerMissing(QPoint(countdownX, window->rect.top() + 11)))
            GTEST_SKIP() << missing->toStdString();
    }
    ASSERT_EQ(popups.size(), 1u) << output().toStdString();
    const QRect popover = popups.front();
    EXPECT_EQ(popover.width(), 250);
    EXPECT_GE(popover.top(), window->rect.top() + 20) << "under the menu bar";
    EXPECT_LE(popover.top(), window->rect.top() + 40) << "right under the countdown, not in the middle of the window";
    EXPECT_LE(popover.left(), countdownX);
    EXPECT_GE(popover.right(), countdownX);
    // The program cannot learn where weston put its window: the popover keeps
    // within the window, so that it is on the output wherever the window is
    // (weston places a window of this size anywhere up to 256 points from
    // the left edge, so centred under the countdown it would often run past
    // the right one).
    EXPECT_GE(popover.left(), window->rect.left());
    EXPECT_LE(popover.right(), window->rect.right());
    EXPECT_LE(popover.right(), 1279) << "on the output";
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The project sheet's name field, drawn and typed into under Wayland.
TEST_F(WaylandProgramTest, TheProjectSheetTakesATypedName)
{
    start(false, HeadlessWeston::Input::Seat);
    const auto window = compositor->waitForWindow("Quillmere", 20000);
    ASSERT_TRUE(window.has_value()) << "no main window appeared:\n" << output().toStdString();
    ASSERT_FALSE(drawnMenuBar(*window).empty());
    // Once shown, a window may have handed its buffer back: all windows count.
    const auto toplevels = [&] { return int(compositor->windows().size()); };
    ASSERT_EQ(toplevels(), 1);

    // "Add project" at the foot of the project pane.
    // Clicked again while no sheet shows: on a busy machine the first click
    // may come before the window takes input.
    for (int attempt = 0; attempt < 3 && toplevels() < 2; ++attempt) {
        ASSERT_TRUE(compositor->click(QPoint(window->rect.left() + 260, window->rect.bottom() - 21)));
        const QDeadlineTimer deadline(8000);
        while (toplevels() < 2 && !deadline.hasExpired())
            QThread::msleep(100);
    }
    if (toplevels() < 2) {
        if (const auto missing = compositor->pointerMissing(QPoint(window->rect.left() + 260, window->rect.bottom() - 21)))
            GTEST_SKIP() << missing->toStdString();
    }
    ASSERT_EQ(toplevels(), 2) << "the sheet did not open:\n" << output().toStdString();
    // The sheet takes the keyboard once weston has shown it; typing that came
    // too early (the sheet stays, its name empty) is typed again.
    for (int attempt = 0; attempt < 3 && toplevels() > 1; ++attempt) {
        QThread::msleep(1000);
        ASSERT_TRUE(compositor->type("Errands"));
        if (attempt == 0)
            saveScreenshot("wayland_project_sheet.png");
        ASSERT_EQ(program.state(), QProcess::Running) << output().toStdString();
        ASSERT_TRUE(compositor->pressKeys({"Return"}));
        // Saved: the sheet goes and the program runs on.
        const QDeadlineTimer deadline(8000);
        while (toplevels() > 1 && !deadline.hasExpired())
            QThread::msleep(100);
    }
    EXPECT_EQ(toplevels(), 1);
    EXPECT_EQ(program.state(), QProcess::Running) << output().toStdString();
}

// As a user sees it: the decorations the toolkit draws itself.
TEST_F(WaylandProgramTest, StartsWithItsOwnDecorations)
{
    start(true);
    const auto window = compositor->waitForWindow("Quillmere", 20000);
    ASSERT_TRUE(window.has_value()) << "no main window appeared:\n" << output().toStdString();
    EXPECT_GE(window->rect.width(), 1024);
    EXPECT_GE(window->rect.height(), 728);
    EXPECT_EQ(program.state(), QProcess::Running);
}

} // namespace
