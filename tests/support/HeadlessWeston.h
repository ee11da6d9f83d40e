#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

class XvfbDisplay;

// A private Wayland compositor for tests that run the real program under
// Wayland: weston with its headless backend, drawing in memory, with its own
// runtime directory and socket; stopped on destruction. Construction throws
// std::runtime_error when it does not come up.
//
// The headless backend offers no seat: clients get neither pointer nor
// keyboard. With `Input::Seat` weston draws into a window of a private Xvfb
// instead, whose pointer and keyboard it offers as its seat, and the test
// clicks and types through that X server (output and X coordinates agree).
class HeadlessWeston
{
public:
    enum class Input { None, Seat };

    // Whether weston and its debug and screenshot clients are installed (and,
    // for a seat, Xvfb and xdotool).
    static bool available(Input input = Input::None);

    explicit HeadlessWeston(QSize output = QSize(1280, 1024), Input input = Input::None);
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
    // The popups of the scene (menus, popovers) as placed on the output.
    std::vector<QRect> popups() const;
    // What the output shows now.
    std::optional<QImage> screenshot() const;

    // With a seat: a click of the pointer at a point of the output, keys by
    // their names ("Return"), and text typed. The click waits until weston's
    // own pointer is there (`pointerSprite`): the X server under weston
    // knowing the pointer's place is not enough, weston hands the button to
    // the surface its pointer has entered.
    bool click(const QPoint& at) const;
    // Where weston draws its pointer now (the cursor surface a client set, as
    // placed on the output): the pointer's hot spot lies within it. Nothing
    // while no client shows a cursor.
    std::optional<QRect> pointerSprite() const;
    // Why a click at the point may not have reached it: weston's pointer is
    // elsewhere (with where it is), or shows nowhere. Nothing when it is there.
    std::optional<QString> pointerMissing(const QPoint& at) const;
    bool pressKeys(const QStringList& keys) const;
    bool type(const QString& text) const;

private:
    std::optional<QByteArray> runClient(const QString& program, const QStringList& arguments, int timeoutMs,
                                        const QString& workingDirectory = {}) const;

    // Where the views of a role ("xdg_popup") are on the output, top first.
    std::vector<QRect> viewsOfRole(const QString& role) const;
    QString writeConfig() const;
    QSize m_output;
    QTemporaryDir m_runtime;
    std::unique_ptr<XvfbDisplay> m_x;
    QString m_socket;
    std::unique_ptr<QProcess> m_server;
};
