#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// Makes the desktop hand the program's own URLs (the sign-in redirect) to this
// executable: a desktop entry in the user's applications directory whose Exec
// is the executable and whose MimeType is the URL scheme, made the scheme's
// default handler. A browser then starts the program with the URL, and that
// start hands it to the running one (UrlEventRouter).
class DesktopRegistration
{
public:
    // Makes the file the default handler of the MIME type; an error text when that failed.
    using DefaultHandlerSetter = std::function<std::optional<QString>(const QString& desktopFileName, const QString& mimeType)>;

    enum class Outcome {
        AlreadyRegistered, // the file is ours and points here: nothing done
        Registered,        // written (missing, damaged or pointing at another build)
        OtherProgramsFile, // a file of that name that is not ours: left alone
        Failed,
    };
    struct Result
    {
        Outcome outcome;
        // The line to print; empty when nothing was done.
        QString message;
    };

    // `xdg-mime default FILE MIMETYPE`.
    static std::optional<QString> xdgMimeDefault(const QString& desktopFileName, const QString& mimeType);
    // $XDG_DATA_HOME/applications.
    static QString userApplicationsDirectory();

    // `templatePath`: the program's desktop entry, whose Exec and MimeType are replaced.
    DesktopRegistration(QString desktopFileName, QString executable, QString scheme, QString templatePath,
                        QString applicationsDirectory = userApplicationsDirectory(),
                        DefaultHandlerSetter setDefaultHandler = &DesktopRegistration::xdgMimeDefault);

    QString filePath() const;
    QString mimeType() const { return QStringLiteral("x-scheme-handler/") + m_scheme; }
    // The entry this executable needs; nothing when the template cannot be read.
    std::optional<QByteArray> entry() const;

    // Writes the entry when it is missing or is ours but differs, then makes it
    // the scheme's default handler.
    Result registerIfNeeded() const;
    // The same on a worker thread, since making the default handler waits on
    // another process; `done` gets the result on the main thread, unless the
    // receiver (an object of the main thread) is gone by then.
    void registerInBackground(QObject* receiver, std::function<void(const Result&)> done) const;

    // The marker line that makes a file ours.
    static constexpr const char* marker = "X-Quillmere-Registered=true";

private:
    QString m_desktopFileName;
    QString m_executable;
    QString m_scheme;
    QString m_templatePath;
    QString m_applicationsDirectory;
    DefaultHandlerSetter m_setDefaultHandler;
};

} // namespace platform
