// The whole program on a private X display and a session bus of the test's
// own, where a stand-in of the desktop portal switches between light and dark
// while the program runs: the sidebar and the page on show follow every
// switch. Pictures of the window are kept when
// QUILLMERE_SCREENSHOT_DIR is set.
#include "support/DevCloudProcess.h"
#include "support/PortalStandIn.h"
#include "support/XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

class ProgramThemeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!XvfbDisplay::available() || QStandardPaths::findExecutable("import").isEmpty())
            GTEST_SKIP() << "Xvfb, xdotool or imagemagick is not installed (scripts/install-deps installs them)";
        if (!portal.isUp())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(home.isValid() && runtime.isValid());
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

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display->name());
        env.insert("QT_QPA_PLATFORM", "xcb");
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.insert(var, home.filePath(QString::fromLatin1(var).mid(4).toLower().remove("_home")));
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", portal.address());
        for (const char* var : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME"})
            env.remove(var);
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(quillmereExecutablePath(), QStringList{});
        ASSERT_TRUE(program.waitForStarted(5000));
        window = display->waitForWindow("Quillmere", 20000);
        ASSERT_TRUE(window.has_value()) << "no main window appeared";
    }

    // The window as the X server shows it.
    QImage picture(const QString& name) const
    {
        QProcess import;
        import.start("import", {"-display", display->name(), "-window", *window, "png:-"});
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

    // Looks at the window until the colours at the points are those given.
    bool waitForColours(const QList<std::pair<QPoint, QString>>& expected, const QString& name, QString& seen)
    {
        const QDeadlineTimer deadline(8000);
        for (;;) {
            const QImage image = picture(name);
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

    void click(int x, int y)
    {
        display->xdotool({"mousemove", "--window", *window, QString::number(x), QString::number(y)});
        display->xdotool({"click", "1"});
    }

    testsupport::PortalBus portal;
    QTemporaryDir home;
    QTemporaryDir runtime;
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<DevCloudProcess> cloud;
    QProcess program;
    std::optional<QString> window;
};

TEST_F(ProgramThemeTest, EverySwitchOfTheDesktopRecoloursTheSidebarAndThePageOnShow)
{
    portal.portal().scheme = 2; // light
    start();
    QThread::msleep(2000); // the first paints

    // A point of the sidebar's background and one of the Tasks page's (its
    // empty project list, in the guide's yellow).
    const QPoint sidebar(20, 420);
    const QPoint page(260, 420);
    const QString light[] = {"#ffffff", "#ffcc00"};
    const QString dark[] = {"#303440", "#ffd60a"};
    QString seen;
    EXPECT_TRUE(waitForColours({{sidebar, light[0]}, {page, light[1]}}, "theme-tasks-light", seen)) << seen.toStdString();

    for (int round = 0; round < 2; ++round) {
        portal.change(1);
        EXPECT_TRUE(waitForColours({{sidebar, dark[0]}, {page, dark[1]}}, QString("theme-tasks-dark-%1").arg(round), seen))
            << "round " << round << ": " << seen.toStdString();
        portal.change(2);
        EXPECT_TRUE(waitForColours({{sidebar, light[0]}, {page, light[1]}}, QString("theme-tasks-light-%1").arg(round), seen))
            << "round " << round << ": " << seen.toStdString();
    }

    // Another page, then a switch while it is on show: the Feedback page.
    click(80, 306);
    QThread::msleep(1000);
    portal.change(1);
    EXPECT_TRUE(waitForColours({{sidebar, dark[0]}, {QPoint(700, 700), "#1c2021"}}, "theme-feedback-dark", seen))
        << seen.toStdString();
}

} // namespace
