#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A quillmere-devcloud of its own for a test: started on a free port with a
// temporary data directory, stopped (and killed if need be) on destruction.
// Construction throws std::runtime_error when the server does not come up.
class DevCloudProcess
{
public:
    // `extraArguments` are passed on ("--seed", FILE, ...).
    explicit DevCloudProcess(QStringList extraArguments = {});
    ~DevCloudProcess();
    DevCloudProcess(const DevCloudProcess&) = delete;
    DevCloudProcess& operator=(const DevCloudProcess&) = delete;

    // "http://127.0.0.1:PORT"
    QString baseUrl() const;
    int port() const { return m_port; }
    QString dataDir() const { return m_dataDir.path(); }
    bool isRunning() const;

    // Asks the server to stop (SIGTERM) and waits; its exit code, -1 when it had to be killed.
    int stop();
    // Starts it again on the same port and data directory.
    void restart();
    // A backup: the data directory's files copied into `to` while the server
    // is stopped; it is started again afterwards.
    void backUpTo(const QString& to);
    // The server put back to a backup: stopped, its data directory's files
    // replaced by those of `from`, started again on the same port.
    void restoreFrom(const QString& from);

    // Points the program's user configuration at this server: overrides of
    // installation.json and hosted-services.json in the configuration directory.
    void writeUserSettings() const;
    // The same for a program whose configuration home (XDG_CONFIG_HOME) is the one given.
    void writeUserSettings(const QString& configHome) const;

    // The program: $QUILLMERE_BUILD_DIR/tools/devcloud/quillmere-devcloud, else
    // found from the test program's place in the build tree.
    static QString executablePath();

private:
    void start(int port);

    QTemporaryDir m_dataDir;
    QStringList m_extraArguments;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};
