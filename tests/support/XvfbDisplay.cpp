/*
 * Starts an Xvfb process, learns its display number from its standard output and keeps it as the
 * name that xdotool calls are pointed at. waitForWindow is built on xdotool and repeats a search
 * until a window turns up. The server lives as long as the object.
 */
#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <stdexcept>

namespace {
// Applied twice, to starting the process and to waiting for its number, so construction can take
// about 20 seconds before it throws.
constexpr int kStartTimeoutMs = 10000;
}

bool XvfbDisplay::available()
{
    return !QStandardPaths::findExecutable("Xvfb").isEmpty() && !QStandardPaths::findExecutable("xdotool").isEmpty();
}

XvfbDisplay::XvfbDisplay(const QString& screen) : m_server(std::make_unique<QProcess>())
{
    // "-displayfd 1": the server picks a free display and writes its number to
    // standard output once it accepts connections.
    m_server->setProgram(QStandardPaths::findExecutable("Xvfb"));
    // With -noreset the server does not reset when its last client leaves, as each short xdotool
    // run may be.
    m_server->setArguments({"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardErrorFile(QProcess::nullDevice());
    m_server->start();
    if (!m_server->waitForStarted(kStartTimeoutMs))
        throw std::runtime_error("cannot start Xvfb: " + m_server->errorString().toStdString());
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Also ends when the server exits early, instead of sitting out the deadline.
    while (!m_server->canReadLine() && !deadline.hasExpired() && m_server->state() == QProcess::Running)
        m_server->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    const QString number = QString::fromLatin1(m_server->readLine()).trimmed();
    bool ok = false;
    number.toInt(&ok);
    // A timeout, an early exit and unreadable output all end here, since an empty line is no
    // number either.
    if (!ok) {
        // The destructor does not run when the constructor throws, so the server is ended here.
        m_server->kill();
        m_server->waitForFinished();
        throw std::runtime_error("Xvfb did not report its display");
    }
    m_name = ":" + number;
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished();
        }
    }
}

std::optional<QString> XvfbDisplay::xdotool(const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child only; the test's own DISPLAY stays as it was.
    env.insert("DISPLAY", m_name);
    process.setProcessEnvironment(env);
    process.start(QStandardPaths::findExecutable("xdotool"), arguments);
    // Also false when xdotool could not be started.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

std::optional<QString> XvfbDisplay::waitForWindow(const QString& title, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    // Searches at least once, even with a timeout of 0.
    do {
        // The name is a regular expression, so the title is escaped and anchored: "a.b" does not
        // match "axb" or "a.b c".
        const auto found = xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"});
        if (found && !found->isEmpty())
            return found->section('\n', 0, 0);
        QThread::msleep(2);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

QString quillmereExecutablePath()
{
    const QString buildDir = qEnvironmentVariable("QUILLMERE_BUILD_DIR");
    if (!buildDir.isEmpty())
        return QDir(buildDir).filePath("quillmere");
    return QDir(QCoreApplication::applicationDirPath() + "/..").filePath("quillmere");
}
