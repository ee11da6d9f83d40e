#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

// A private Wayland compositor for tests that run the real program under
// Wayland: weston with its headless backend, drawing in memory, with its own
// runtime directory and socket; stopped on destruction. Construction throws
// std::runtime_error when it does not come up.
class HeadlessWeston
{
public:
    // Whether weston and its debug and screenshot clients are installed.
    static bool available();

    explicit HeadlessWeston(QSize output = QSize(1280, 1024));
    ~HeadlessWeston();
    HeadlessWeston(const HeadlessWeston&) = delete;
    HeadlessWeston& operator=(const HeadlessWeston&) = delete;

    // For the clients: XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
    QString runtimeDirectory() const { return m_runtime.path(); }
    const QString& socketName() const { return m_socket; }

    // A top-level window as the compositor shows it.
    struct Window
    {
        QString title;
        QRect rect;       // on the output
        bool drawn = false; // it has a buffer
    };
    // The top-level windows of the compositor's scene, top first.
    std::vector<Window> windows() const;
    // The first drawn window of that title, waiting for it up to the time given.
    std::optional<Window> waitForWindow(const QString& title, int timeoutMs) const;
    // What the output shows now.
    std::optional<QImage> screenshot() const;

private:
    std::optional<QByteArray> runClient(const QString& program, const QStringList& arguments, int timeoutMs,
                                        const QString& workingDirectory = {}) const;

    QTemporaryDir m_runtime;
    QString m_socket;
    std::unique_ptr<QProcess> m_server;
};
