/*
 * Points a URL scheme at one executable through a desktop entry file. registerIfNeeded gets the
 * wanted bytes from entry, which rewrites a template, compares them with the file on disk, and
 * writes only when that file is absent or is ours and differs. The default handler is set after
 * such a write and at no other time. registerInBackground runs the same steps on a copy of the
 * object in a pool thread and posts the result back to the main thread.
 */
#include "platform/DesktopRegistration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>

namespace platform {

namespace {

// Applies to the start and to the finish separately, so one call can block its thread for about
// twice this long.
constexpr int kProcessTimeoutMs = 10000;

// One argument of an Exec value (the desktop-entry quoting rules): quoted when it
// holds a reserved character, then written as a string value.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString text = argument;
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return reserved.contains(c); })) {
        QString quoted;
        for (const QChar c : text) {
            // Inside double quotes these four characters keep a special meaning, so each gets a
            // backslash; the other reserved ones need only the quotes.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        text = u'"' + quoted + u'"';
    }
    // A lone percent sign would be read as a field code: a folder named 50%off is written 50%%off.
    text.replace(u'%', QStringLiteral("%%"));
    // The second layer of escaping, for the string value: /opt/a$b was quoted as "/opt/a\$b" and
    // now becomes "/opt/a\\$b". Newlines are replaced after this step, or the backslash of their
    // \n would be doubled as well.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
}

// Ours: it carries our marker, or it is no desktop entry at all (damaged).
bool isOurs(const QByteArray& content)
{
    const QByteArrayList lines = content.split('\n');
    const auto has = [&lines](const QByteArray& wanted) {
        return std::any_of(lines.cbegin(), lines.cend(), [&wanted](const QByteArray& line) { return line.trimmed() == wanted; });
    };
    // An empty file counts as ours through the second test; one with the group header but no
    // marker does not.
    return has(DesktopRegistration::marker) || !has("[Desktop Entry]");
}

} // namespace

std::optional<QString> DesktopRegistration::xdgMimeDefault(const QString& desktopFileName, const QString& mimeType)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), {QStringLiteral("default"), desktopFileName, mimeType});
    if (!process.waitForStarted(kProcessTimeoutMs))
        return QStringLiteral("xdg-mime could not be started (it comes with xdg-utils)");
    if (!process.waitForFinished(kProcessTimeoutMs)) {
        process.kill();
        // Collects the killed process, so that the QProcess is not destroyed while it still runs.
        process.waitForFinished();
        return QStringLiteral("xdg-mime did not finish");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Only the first line of the error output goes into the message; with no output, the exit
        // code stands in.
        const QString output = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().section(u'\n', 0, 0);
        return QStringLiteral("xdg-mime failed (%1)").arg(output.isEmpty() ? QString::number(process.exitCode()) : output);
    }
    return std::nullopt;
}

QString DesktopRegistration::userApplicationsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

DesktopRegistration::DesktopRegistration(QString desktopFileName, QString executable, QString scheme, QString templatePath,
                                         QString applicationsDirectory, DefaultHandlerSetter setDefaultHandler)
    : m_desktopFileName(std::move(desktopFileName))
    , m_executable(std::move(executable))
    , m_scheme(std::move(scheme))
    , m_templatePath(std::move(templatePath))
    , m_applicationsDirectory(std::move(applicationsDirectory))
    , m_setDefaultHandler(std::move(setDefaultHandler))
{
}

QString DesktopRegistration::filePath() const
{
    return QDir(m_applicationsDirectory).filePath(m_desktopFileName);
}

std::optional<QByteArray> DesktopRegistration::entry() const
{
    QFile file(m_templatePath);
    if (m_templatePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArrayList lines{"# Written by Quillmere at start-up for the executable below; rewritten when it points elsewhere."};
    bool exec = false;
    bool mimeType = false;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.startsWith('#') || line.trimmed().isEmpty())
            continue;
        if (line.startsWith("Exec=")) {
            // The %u is added after the escaping, so it stays a field code, which the launcher
            // replaces with the URL.
            line = "Exec=" + execArgument(m_executable).toUtf8() + " %u";
            exec = true;
        } else if (line.startsWith("MimeType=")) {
            line = "MimeType=" + this->mimeType().toUtf8() + ";";
            mimeType = true;
        }
        lines << line;
        // The marker goes directly below the group header, so it belongs to that group. The match
        // is exact: a header with trailing blanks gets no marker, and the check below then rejects
        // the template.
        if (line == "[Desktop Entry]")
            lines << marker;
    }
    if (!exec || !mimeType || !lines.contains(marker))
        return std::nullopt;
    return lines.join('\n') + '\n';
}

DesktopRegistration::Result DesktopRegistration::registerIfNeeded() const
{
    const QString path = filePath();
    const auto wanted = entry();
    if (!wanted)
        return {Outcome::Failed, QStringLiteral("Unable to register the sign-in redirect: the desktop entry %1 cannot be read.").arg(m_templatePath)};

    QFile existing(path);
    if (existing.exists()) {
        // Without its content there is no telling whose file it is, so an unreadable one is not
        // overwritten.
        if (!existing.open(QIODevice::ReadOnly))
            return {Outcome::Failed, QStringLiteral("Unable to register the sign-in redirect: %1 cannot be read (%2).").arg(path, existing.errorString())};
        const QByteArray content = existing.readAll();
        // Compared byte for byte, so a new executable path, scheme or template leads to a rewrite.
        if (content == *wanted)
            return {Outcome::AlreadyRegistered, {}};
        if (!isOurs(content))
            return {Outcome::OtherProgramsFile,
                    QStringLiteral("%1 belongs to another program and is left as it is; the sign-in redirect may not reach this one.").arg(path)};
    }

    QDir().mkpath(m_applicationsDirectory);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the earlier entry whole. A failed mkpath shows up here as a failed open.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*wanted) != wanted->size() || !file.commit())
        return {Outcome::Failed, QStringLiteral("Unable to register the sign-in redirect: %1 cannot be written (%2).").arg(path, file.errorString())};
    // The handler is named by file name, so the entry is in place first. A failure here still
    // counts as Registered, since the file was written; the message carries the error.
    if (const auto error = m_setDefaultHandler(m_desktopFileName, mimeType()))
        return {Outcome::Registered, QStringLiteral("Registered %1 for %2, but it could not be made the default for %3: %4.")
                                         .arg(path, m_executable, mimeType(), *error)};
    return {Outcome::Registered,
            QStringLiteral("Registered %1: the sign-in redirect (%2) now starts %3.").arg(path, mimeType(), m_executable)};
}

void DesktopRegistration::registerInBackground(QObject* receiver, std::function<void(const Result&)> done) const
{
    // The pool's threads are waited for when the application ends.
    QThreadPool::globalInstance()->start([registration = *this, receiver = QPointer<QObject>(receiver), done = std::move(done)] {
        // Works on the captured copy, so the original object may be destroyed in the meantime.
        // With a null receiver the registration still runs, but done is never called.
        const Result result = registration.registerIfNeeded();
        // Queued to the main thread, where the receiver is known to be alive or gone.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [receiver, done, result] {
            if (receiver)
                done(result);
        }, Qt::QueuedConnection);
    });
}

} // namespace platform
