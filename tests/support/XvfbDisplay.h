#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A private X display (Xvfb on a free display number) for tests and benchmarks
// that run the real program; stopped on destruction. Construction throws
// std::runtime_error when the server does not come up.
class XvfbDisplay
{
public:
    // Whether Xvfb and xdotool are installed.
    static bool available();

    explicit XvfbDisplay(const QString& screen = QStringLiteral("1280x1024x24"));
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N"
    const QString& name() const { return m_name; }

    // Runs xdotool on this display; its standard output, or nothing when it failed.
    std::optional<QString> xdotool(const QStringList& arguments, int timeoutMs = 5000) const;
    // The id of the first visible window with exactly this title, waiting for it up to the time given.
    std::optional<QString> waitForWindow(const QString& title, int timeoutMs) const;

private:
    std::unique_ptr<QProcess> m_server;
    QString m_name;
};

// The program: $QUILLMERE_BUILD_DIR/quillmere, else found from the calling
// program's place in the build tree (<build>/tests or <build>/bench).
QString quillmereExecutablePath();
