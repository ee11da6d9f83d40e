/*
 * Runs the quillmere-devcloud server as a child process and learns its port from the first line it
 * prints. The constructor starts it with port 0, the address line then fixes the port, and later
 * starts pass that same number, so URLs handed out earlier keep working. Backup and restore go
 * through a full stop, touch the data directory only while no server runs, and end in a restart.
 * Failures in starting or copying are thrown as std::runtime_error.
 */
#include "DevCloudProcess.h"
#include "ScopedEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <stdexcept>

#include <csignal>
#include <sys/prctl.h>

namespace {
constexpr int kStartTimeoutMs = 15000;
// Applies to each wait separately: stop() may wait this long after SIGTERM and again after the
// kill, 20 seconds at most.
constexpr int kStopTimeoutMs = 10000;

void writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(QJsonDocument(object).toJson());
}
} // namespace

DevCloudProcess::DevCloudProcess(QStringList extraArguments) : m_extraArguments(std::move(extraArguments))
{
    if (!m_dataDir.isValid())
        throw std::runtime_error("cannot make a temporary data directory");
    start(0);
}

DevCloudProcess::~DevCloudProcess()
{
    // Runs before the members are destroyed, so the server has been stopped before QTemporaryDir
    // removes its directory.
    stop();
}

QString DevCloudProcess::executablePath()
{
    const QString relative = QStringLiteral("tools/devcloud/quillmere-devcloud");
    const QString buildDir = qEnvironmentVariable("QUILLMERE_BUILD_DIR");
    if (!buildDir.isEmpty())
        return QDir(buildDir).filePath(relative);
    // Test programs live in <build>/tests/.
    return QDir(QCoreApplication::applicationDirPath() + "/..").filePath(relative);
}

QString DevCloudProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

bool DevCloudProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void DevCloudProcess::start(int port)
{
    const QString program = executablePath();
    if (!QFileInfo(program).isExecutable())
        throw std::runtime_error("quillmere-devcloud not found at " + program.toStdString());

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    m_process->setArguments(QStringList{"--port", QString::number(port), "--data", m_dataDir.path()} + m_extraArguments);
    // Its error messages go straight to the test's output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies without unwinding must not leave the stand-in behind:
    // it would hold the test's output open and keep the test runner waiting.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // PR_SET_PDEATHSIG follows the thread that forks, not the whole process, so the thread calling
    // this has to outlive the server.
    m_process->start();
    if (!m_process->waitForStarted(kStartTimeoutMs))
        throw std::runtime_error("cannot start quillmere-devcloud: " + m_process->errorString().toStdString());

    // A fresh allowance for the first line, separate from the wait above: a start can take up to
    // 15 + 15 seconds before it fails.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime())) || deadline.hasExpired()) {
            // The line may have arrived just as the time ran out, which still counts as coming up.
            if (m_process->canReadLine())
                break;
            m_process->kill();
            m_process->waitForFinished(kStopTimeoutMs);
            throw std::runtime_error("quillmere-devcloud did not come up (exit code "
                                     + std::to_string(m_process->exitCode()) + ")");
        }
    }
    const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
    static const QRegularExpression pattern(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"));
    const auto match = pattern.match(line);
    if (!match.hasMatch()) {
        m_process->kill();
        m_process->waitForFinished(kStopTimeoutMs);
        throw std::runtime_error("unexpected first line from quillmere-devcloud: " + line.toStdString());
    }
    m_port = match.captured(1).toInt();
}

int DevCloudProcess::stop()
{
    // Nothing to stop, as on a second call in a row, also gives -1.
    if (!m_process)
        return -1;
    int code = -1;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(kStopTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopTimeoutMs);
        } else if (m_process->exitStatus() == QProcess::NormalExit) {
            // A server ended by a signal, even SIGTERM itself, is a CrashExit and leaves the code
            // at -1.
            code = m_process->exitCode();
        }
    } else if (m_process->exitStatus() == QProcess::NormalExit) {
        code = m_process->exitCode();
    }
    m_process.reset();
    return code;
}

void DevCloudProcess::restart()
{
    const int port = m_port;
    stop();
    start(port);
}

namespace {

// The files of one directory (not its subdirectories) into another.
void copyFiles(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        throw std::runtime_error("cannot make " + to.toStdString());
    for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString target = QDir(to).filePath(file.fileName());
        // QFile::copy refuses to overwrite, so an older file of the same name has to go first.
        QFile::remove(target);
        if (!QFile::copy(file.filePath(), target))
            throw std::runtime_error("cannot copy " + file.filePath().toStdString());
    }
}

} // namespace

void DevCloudProcess::backUpTo(const QString& to)
{
    stop();
    copyFiles(dataDir(), to);
    // The server is already down, so the stop() inside restart() does nothing. If the copy throws,
    // this is not reached and the server stays stopped.
    restart();
}

void DevCloudProcess::restoreFrom(const QString& from)
{
    stop();
    // copyFiles() replaces only files of the same name, so files made since the backup would
    // otherwise survive the restore.
    for (const QFileInfo& file : QDir(dataDir()).entryInfoList(QDir::Files | QDir::Hidden))
        QFile::remove(file.filePath());
    copyFiles(from, dataDir());
    restart();
}

void DevCloudProcess::writeUserSettings(const QString& configHome) const
{
    // Named so that it lives through the call below, where QStandardPaths reads XDG_CONFIG_HOME.
    const testsupport::ScopedEnv config("XDG_CONFIG_HOME", configHome);
    writeUserSettings();
}

void DevCloudProcess::writeUserSettings() const
{
    // The path ends in the calling program's organization and application names, so these must
    // match those of the program meant to read the files.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot make the configuration directory " + dir.toStdString());
    // Holds the current port; the files stay right across restart(), which keeps it.
    const QString base = baseUrl();
    writeJson(dir + "/installation.json",
              QJsonObject{{"syncHost", base}, {"oauthIssuer", base}, {"webServerHost", base}, {"updateFeed", base + "/appcast.xml"}});
    writeJson(dir + "/hosted-services.json",
              QJsonObject{{"DATABASE_URL", base + "/rtdb"}, {"AUTH_HOST", base + "/identitytoolkit"}, {"SECURE_TOKEN_HOST", base + "/securetoken"}});
}
