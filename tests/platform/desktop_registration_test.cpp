#include "support/WaitFor.h"

#include "platform/DesktopRegistration.h"
#include "platform/UrlEventRouter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <unistd.h>

using platform::DesktopRegistration;
using testsupport::waitFor;

namespace {

const QString kScheme = "com.googleusercontent.apps.123-abc";
// The template is read from the source tree, whose path the build passes in as a macro.
const QString kTemplate = QStringLiteral(QUILLMERE_SOURCE_DIR "/resources/quillmere.desktop");

// Gives an empty array for a file that cannot be opened as well as for an empty one, so tests that
// care about the difference check for existence themselves.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folder first, since a fresh temporary home has no applications folder. The ASSERT
// leaves only this helper when it fails; the calling test goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The value of a key in the [Desktop Entry] group, as written.
QString entryValue(const QByteArray& content, const QByteArray& key)
{
    // The first line that starts with the key and "=" wins, and the rest of it is returned
    // untouched: for "Type=Application" the value starts at index 4 + 1. A missing key gives a
    // null string.
    for (const QByteArray& line : content.split('\n')) {
        if (line.startsWith(key + "="))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return {};
}

class DesktopRegistrationTest : public ::testing::Test
{
protected:
    // Must stay above applications, whose initializer asks it for a path; members are initialized
    // in the order of their declaration.
    QTemporaryDir home;
    QString applications = home.filePath("applications");
    QStringList defaultsSet;
    std::optional<QString> defaultFailure;

    // Makes a new object per call, so nothing is remembered between two calls except what is on
    // disk. Another executable gives the entry that a different build would write. The setter
    // captures the fixture and notes file and MIME type as one string.
    DesktopRegistration registration(const QString& executable = "/opt/build/quillmere")
    {
        return DesktopRegistration("quillmere.desktop", executable, kScheme, kTemplate, applications,
                                   [this](const QString& file, const QString& mimeType) {
                                       defaultsSet << file + " " + mimeType;
                                       return defaultFailure;
                                   });
    }
    QString path() const { return applications + "/quillmere.desktop"; }
};

} // namespace

TEST_F(DesktopRegistrationTest, WritesTheEntryOnceAndMakesItTheSchemesDefault)
{
    const auto first = registration().registerIfNeeded();
    EXPECT_EQ(first.outcome, DesktopRegistration::Outcome::Registered);
    EXPECT_TRUE(first.message.contains(path())) << first.message.toStdString();
    EXPECT_TRUE(first.message.contains("/opt/build/quillmere"));
    EXPECT_EQ(defaultsSet, QStringList({"quillmere.desktop x-scheme-handler/" + kScheme}));

    const QByteArray content = readFile(path());
    EXPECT_TRUE(content.startsWith('#'));
    EXPECT_EQ(entryValue(content, "Exec"), "/opt/build/quillmere %u");
    EXPECT_EQ(entryValue(content, "MimeType"), "x-scheme-handler/" + kScheme + ";");
    EXPECT_EQ(entryValue(content, "Name"), "Quillmere");
    EXPECT_EQ(entryValue(content, "Type"), "Application");
    EXPECT_EQ(content.count("[Desktop Entry]"), 1);

    // Nothing to do the next time: no line, no second default.
    const auto again = registration().registerIfNeeded();
    // This is a second object, so it can only know from the file that the entry is already there.
    EXPECT_EQ(again.outcome, DesktopRegistration::Outcome::AlreadyRegistered);
    EXPECT_TRUE(again.message.isEmpty());
    EXPECT_EQ(defaultsSet.size(), 1);
}

// Start-up registers on a worker thread: the handler is set there (it waits on
// xdg-mime), the result comes back on the main thread, and nothing comes back
// to a receiver that is gone.
TEST_F(DesktopRegistrationTest, RegisteringInTheBackgroundNeverWaitsOnTheMainThread)
{
    // Written on the worker thread and read here only after the result has arrived, by which time
    // the setter has returned.
    QThread* setterThread = nullptr;
    const DesktopRegistration background("quillmere.desktop", "/opt/build/quillmere", kScheme, kTemplate, applications,
                                         [&setterThread](const QString&, const QString&) -> std::optional<QString> {
                                             setterThread = QThread::currentThread();
                                             return std::nullopt;
                                         });
    QObject receiver;
    std::optional<DesktopRegistration::Result> result;
    QThread* resultThread = nullptr;
    background.registerInBackground(&receiver, [&](const DesktopRegistration::Result& r) {
        result = r;
        resultThread = QThread::currentThread();
    });
    // The result is handed to this thread, so waiting has to let events run; simply blocking here
    // would keep it from arriving.
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, DesktopRegistration::Outcome::Registered);
    EXPECT_NE(setterThread, QThread::currentThread());
    EXPECT_EQ(resultThread, QThread::currentThread());

    // With the entry still in place the second run would find nothing to do, and the file check at
    // the end would prove nothing.
    QFile::remove(path());
    bool called = false;
    {
        // Destroyed at the end of this block, right after the work was started, so the result
        // finds no receiver whether the worker is already done or not.
        QObject shortLived;
        background.registerInBackground(&shortLived, [&](const DesktopRegistration::Result&) { called = true; });
    }
    // First the worker has to finish, then a result posted by mistake gets time to be delivered.
    // Checking without both waits could pass merely because it was too early.
    QThreadPool::globalInstance()->waitForDone();
    testsupport::spin(50);
    EXPECT_FALSE(called);
    EXPECT_TRUE(QFile::exists(path())); // the work itself was done
}

TEST_F(DesktopRegistrationTest, OursIsRewrittenWhenDamagedOrElsewhereAnotherProgramsNever)
{
    struct Row
    {
        const char* what;
        // A function, so that the old content is made when its row runs.
        std::function<QByteArray()> existing;
        DesktopRegistration::Outcome outcome;
    };
    // The shortened entry ends three characters after its first "Exec=", and the damaged one has
    // an opening quote that is never closed. In the binary row the literal is split after \x7f
    // because the E that follows would be read as another hex digit; its 14 bytes include the
    // closing zero. What separates the last row from the others is that it is a complete entry
    // that starts another program.
    const std::vector<Row> rows{
        {"ours for another build", [&] { return *registration("/elsewhere/build/quillmere").entry(); },
         DesktopRegistration::Outcome::Registered},
        {"ours, cut short", [&] { const auto entry = *registration().entry(); return entry.left(entry.indexOf("Exec=") + 8); },
         DesktopRegistration::Outcome::Registered},
        {"ours, its Exec damaged",
         [&] { return registration().entry()->replace("Exec=/opt/build/quillmere %u", "Exec=\"/opt/bu"); },
         DesktopRegistration::Outcome::Registered},
        {"empty", [] { return QByteArray(); }, DesktopRegistration::Outcome::Registered},
        {"no desktop entry at all", [] { return QByteArray("\x7f" "ELF\x02\x01garbage", 14); }, DesktopRegistration::Outcome::Registered},
        {"another program's",
         [] { return QByteArray("[Desktop Entry]\nType=Application\nName=Other\nExec=other %u\nMimeType=x-scheme-handler/other;\n"); },
         DesktopRegistration::Outcome::OtherProgramsFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray existing = row.existing();
        writeFile(path(), existing);
        // The setter's record is kept for the whole test, so it is emptied to count the calls of
        // this row alone.
        defaultsSet.clear();
        const auto result = registration().registerIfNeeded();
        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_FALSE(result.message.isEmpty());
        if (row.outcome == DesktopRegistration::Outcome::Registered) {
            // The whole file is compared, so leftovers of the old content would show.
            EXPECT_EQ(readFile(path()), *registration().entry());
            EXPECT_EQ(defaultsSet.size(), 1);
        } else {
            EXPECT_EQ(readFile(path()), existing) << "never another program's file";
            EXPECT_TRUE(defaultsSet.isEmpty());
            EXPECT_TRUE(result.message.contains("another program")) << result.message.toStdString();
        }
    }
}

TEST_F(DesktopRegistrationTest, TheExecutableIsQuotedAsTheDesktopExpectsAndFailuresAreSaid)
{
    // Reserved characters: the argument is quoted and escaped; "%" doubled; then string escaping.
    const auto entry = registration("/home/ada/my builds/q\"x%$/quillmere").entry();
    ASSERT_TRUE(entry);
    // Traced for the part q"x%$: quoting puts a backslash before the quote and the dollar sign,
    // the percent sign is doubled, and string escaping then doubles each backslash, which gives
    // q\\"x%%\\$. The %u stays outside the quotes, or it would not be replaced by the URL.
    EXPECT_EQ(entryValue(*entry, "Exec"), R"("/home/ada/my builds/q\\"x%%\\$/quillmere" %u)");

    defaultFailure = "xdg-mime could not be started";
    const auto result = registration().registerIfNeeded();
    // The entry was written before the default could not be set, so the outcome is still
    // Registered and only the message tells of the failure.
    EXPECT_EQ(result.outcome, DesktopRegistration::Outcome::Registered);
    EXPECT_TRUE(result.message.contains("xdg-mime could not be started")) << result.message.toStdString();

    // Uses a folder of its own, because the entry written above would otherwise already be in
    // place. A template that cannot be read must fail without leaving a file behind.
    const DesktopRegistration noTemplate("quillmere.desktop", "/opt/build/quillmere", kScheme, home.filePath("missing.desktop"),
                                         home.filePath("other-applications"), [](const QString&, const QString&) { return std::nullopt; });
    EXPECT_EQ(noTemplate.registerIfNeeded().outcome, DesktopRegistration::Outcome::Failed);
    EXPECT_FALSE(QFile::exists(home.filePath("other-applications/quillmere.desktop")));
}

namespace {

// Sets (or, with a null value, removes) environment variables for the scope.
class ScopedEnvironment
{
public:
    // A null string removes the variable, while an empty but non-null one sets it to nothing. List
    // a name only once: the old values are put back in the order they were saved, so a second
    // entry for the same name would restore the first one's override.
    explicit ScopedEnvironment(const std::vector<std::pair<const char*, QString>>& values)
    {
        for (const auto& [name, value] : values) {
            // Saved before the change. The extra flag is needed because the value alone does not
            // tell an empty variable from one that was not set.
            m_old.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value.toLocal8Bit());
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& old : m_old) {
            if (old.wasSet)
                qputenv(old.name, old.value);
            else
                qunsetenv(old.name);
        }
    }

private:
    struct Old
    {
        // Only the pointer is kept, so the name must outlive this object, as a string literal
        // does.
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Old> m_old;
};

} // namespace

// The desktop's own tools, in a private data and configuration home: the entry
// written at start-up makes `xdg-open` of a redirect start the built program,
// which hands the URL to the running instance. On GNOME (and its relatives)
// xdg-open asks gio; in a desktop-neutral session it reads the handlers
// itself, but xdg-utils 1.1 there takes a scheme with a digit (as every Google
// client's is) for a file name, so that session is tried with a scheme without one.
TEST(DesktopRegistrationXdgTest, XdgOpenOfARedirectReachesTheRunningInstance)
{
    if (QStandardPaths::findExecutable("xdg-open").isEmpty() || QStandardPaths::findExecutable("xdg-mime").isEmpty())
        GTEST_SKIP() << "xdg-utils is not installed (scripts/install-deps installs it)";
    struct Session
    {
        const char* what;
        QString desktop; // XDG_CURRENT_DESKTOP; null: none
        QString scheme;
    };
    std::vector<Session> sessions{{"desktop-neutral", QString(), "com.example.quillmeredev"}};
    if (!QStandardPaths::findExecutable("gio").isEmpty())
        sessions.push_back({"GNOME, through gio", "GNOME", kScheme});
    else
        ADD_FAILURE() << "gio is not installed (scripts/install-deps installs libglib2.0-bin): the GNOME session is not tried";

    for (const Session& session : sessions) {
        SCOPED_TRACE(session.what);
        QTemporaryDir home;
        QTemporaryDir runtime;
        // Has to come before the router and the registration, which take their default places from
        // these variables, and the child processes inherit them too. No bus listens at the D-Bus
        // address, so the tools cannot reach the user's real session, and the removed variables
        // would otherwise let the real desktop or browser choice decide. Being declared after the
        // two folders, it restores the environment before they are deleted.
        const ScopedEnvironment environment({
            {"XDG_DATA_HOME", home.filePath("data")},
            {"XDG_CONFIG_HOME", home.filePath("config")},
            {"XDG_RUNTIME_DIR", runtime.path()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.filePath("no-bus")},
            {"XDG_CURRENT_DESKTOP", session.desktop},
            {"DESKTOP_SESSION", QString()},
            {"KDE_FULL_SESSION", QString()},
            {"GNOME_DESKTOP_SESSION_ID", QString()},
            {"BROWSER", QString()},
        });

        platform::UrlEventRouter router(runtime.filePath(QStringLiteral("quillmere-url-events-%1").arg(geteuid())));
        ASSERT_EQ(router.socketName(), platform::UrlEventRouter::defaultSocketName()) << "the program finds it by its default name";
        // This process plays the running instance, so it must hold the socket before xdg-open
        // starts the program.
        ASSERT_EQ(router.start({}), platform::UrlEventRouter::Role::Primary);
        QStringList received;
        QObject::connect(&router, &platform::UrlEventRouter::urlReceived, [&](const QString& url) { received << url; });

        // No applications folder and no setter are passed, so the defaults are used: the folder
        // under XDG_DATA_HOME and the real tool.
        const DesktopRegistration registration("quillmere.desktop", QUILLMERE_EXECUTABLE, session.scheme, kTemplate);
        EXPECT_EQ(registration.filePath(), home.filePath("data/applications/quillmere.desktop"));
        const auto result = registration.registerIfNeeded();
        ASSERT_EQ(result.outcome, DesktopRegistration::Outcome::Registered) << result.message.toStdString();
        EXPECT_TRUE(result.message.startsWith("Registered ")) << result.message.toStdString();

        // Asks the tool itself, so that the check does not rest on what the registration says of
        // its own work.
        QProcess query;
        query.start("xdg-mime", {"query", "default", "x-scheme-handler/" + session.scheme});
        ASSERT_TRUE(query.waitForFinished(10000));
        EXPECT_EQ(query.readAllStandardOutput().trimmed(), "quillmere.desktop");

        // The percent-encoded slash is there to show that the URL passes through the entry, the
        // shell tools and the socket without being decoded; the last check compares it whole.
        const QString redirect = session.scheme + ":/oauthredirect?code=4%2F0Ab-code&state=xyz";
        QProcess open;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", ":0"); // xdg-open asks for the scheme's handler only with a display
        // Nothing needs to be listening on the display named above, so the program that gets
        // started must not try to connect to it.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        open.setProcessEnvironment(env);
        open.start("xdg-open", {redirect});
        // Events have to run while xdg-open is working, because the router that takes the URL
        // lives in this same thread.
        ASSERT_TRUE(waitFor([&] { return open.state() == QProcess::NotRunning; }, 20000)) << "xdg-open did not end";
        EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
        // The end of xdg-open does not mean that the URL has been handed over, so its arrival is
        // waited for separately.
        ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }, 10000));
        EXPECT_EQ(received, QStringList({redirect}));
    }
}
