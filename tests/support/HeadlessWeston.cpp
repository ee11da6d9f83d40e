#include "HeadlessWeston.h"

#include "XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <stdexcept>

namespace {
constexpr int kStartTimeoutMs = 10000;
}

bool HeadlessWeston::available(Input input)
{
    for (const char* tool : {"weston", "weston-debug", "weston-screenshooter"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    }
    return input == Input::None || XvfbDisplay::available();
}

HeadlessWeston::HeadlessWeston(QSize output, Input input)
    : m_output(output), m_socket("wayland-test"), m_server(std::make_unique<QProcess>())
{
    if (!m_runtime.isValid())
        throw std::runtime_error("cannot make a runtime directory for weston");
    // Clients refuse a runtime directory that others may enter.
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", m_runtime.path());
    env.remove("WAYLAND_DISPLAY");
    env.remove("DISPLAY");
    QString backend = "--backend=headless-backend.so";
    if (input == Input::Seat) {
        m_x = std::make_unique<XvfbDisplay>(QString("%1x%2x24").arg(output.width()).arg(output.height()));
        env.insert("DISPLAY", m_x->name());
        backend = "--backend=x11-backend.so";
    }
    m_server->setProcessEnvironment(env);
    m_server->setProgram(QStandardPaths::findExecutable("weston"));
    // "--debug" opens the scene-graph and screenshot interfaces to clients;
    // the pixman renderer draws the output in memory.
    m_server->setArguments({backend, "--use-pixman", "--socket=" + m_socket, "--idle-time=0", "--debug",
                            QString("--width=%1").arg(output.width()), QString("--height=%1").arg(output.height()),
                            "--config=" + writeConfig()});
    m_server->setStandardOutputFile(QProcess::nullDevice());
    m_server->setStandardErrorFile(m_runtime.filePath("weston.log"));
    m_server->start();
    if (!m_server->waitForStarted(kStartTimeoutMs))
        throw std::runtime_error("cannot start weston: " + m_server->errorString().toStdString());
    // Up once a client is answered on its socket.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!runClient("weston-debug", {"--list"}, 2000)) {
        if (deadline.hasExpired() || m_server->state() != QProcess::Running) {
            QFile log(m_runtime.filePath("weston.log"));
            log.open(QIODevice::ReadOnly);
            throw std::runtime_error("weston did not come up: " + log.readAll().right(2000).toStdString());
        }
        QThread::msleep(20);
    }
}

HeadlessWeston::~HeadlessWeston()
{
    if (m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished();
        }
    }
}

std::optional<QByteArray> HeadlessWeston::runClient(const QString& program, const QStringList& arguments, int timeoutMs,
                                                    const QString& workingDirectory) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", m_runtime.path());
    env.insert("WAYLAND_DISPLAY", m_socket);
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStandardPaths::findExecutable(program), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        // weston-debug streams until it is stopped: what it wrote is the answer.
        const QByteArray out = process.readAllStandardOutput();
        return out.isEmpty() ? std::nullopt : std::optional<QByteArray>(out);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

std::vector<HeadlessWeston::Window> HeadlessWeston::windows() const
{
    // One dump of the scene graph: "View N (role xdg_toplevel, ..., top-level
    // window 'TITLE' of APP-ID, ...):" followed by its "position: (x, y) -> (x2, y2)"
    // and a line naming its buffer.
    std::vector<Window> found;
    const auto graph = runClient("weston-debug", {"scene-graph"}, 1000);
    if (!graph)
        return found;
    static const QRegularExpression view(R"(^\s*View \d+ \(role xdg_toplevel.*top-level window '(.*)'(?: of [^,]*)?, 0x)");
    static const QRegularExpression position(R"(^\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
    std::optional<Window> current;
    const auto flush = [&] {
        if (current)
            found.push_back(*current);
        current.reset();
    };
    for (const QString& line : QString::fromUtf8(*graph).split('\n')) {
        if (line.trimmed().startsWith("View ") || line.startsWith("Layer ") || line.startsWith("Output ")) {
            flush();
            if (const auto m = view.match(line); m.hasMatch())
                current = Window{m.captured(1), {}, false};
        } else if (current) {
            if (const auto m = position.match(line); m.hasMatch())
                current->rect = QRect(QPoint(m.captured(1).toInt(), m.captured(2).toInt()),
                                      QPoint(m.captured(3).toInt() - 1, m.captured(4).toInt() - 1));
            else if (line.contains("buffer") && !line.contains("not available"))
                current->drawn = true;
        }
    }
    flush();
    return found;
}

std::vector<QRect> HeadlessWeston::popups() const
{
    return viewsOfRole("xdg_popup");
}

std::vector<QRect> HeadlessWeston::viewsOfRole(const QString& role) const
{
    // Each view's "View N (role ROLE, ...)" line, followed by its "position:" line.
    std::vector<QRect> found;
    const auto graph = runClient("weston-debug", {"scene-graph"}, 1000);
    if (!graph)
        return found;
    static const QRegularExpression position(R"(^\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
    bool inView = false;
    for (const QString& line : QString::fromUtf8(*graph).split('\n')) {
        if (line.trimmed().startsWith("View ") || line.startsWith("Layer ") || line.startsWith("Output ")) {
            inView = line.contains("role " + role + ",");
        } else if (inView) {
            if (const auto m = position.match(line); m.hasMatch()) {
                found.emplace_back(QPoint(m.captured(1).toInt(), m.captured(2).toInt()),
                                   QPoint(m.captured(3).toInt() - 1, m.captured(4).toInt() - 1));
                inView = false;
            }
        }
    }
    return found;
}

// No panel: a click that goes astray on a busy machine starts nothing (the
// panel's launcher would open a terminal over the program's window).
QString HeadlessWeston::writeConfig() const
{
    const QString path = m_runtime.filePath("weston.ini");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("[shell]\npanel-position=none\n");
    return path;
}

bool HeadlessWeston::click(const QPoint& at) const
{
    if (!m_x)
        return false;
    // The move first, on its own, until weston's pointer is there: weston
    // hands the button to the surface its pointer has entered.
    //
    // Weston's X11 backend moves its pointer by the steps between the X
    // positions it reads (x11.c, x11_backend_deliver_motion_event), taking an
    // absolute place only when the pointer enters its window. Once the two
    // disagree (seen under load: weston's pointer held at the output's top
    // edge, 65 points above the X server's), every later move keeps the
    // difference. Pushed into one corner and then the opposite one, weston's
    // pointer is held at each edge as the X server's is, and both agree again.
    const QString where = QString("x:%1 y:%2 ").arg(at.x()).arg(at.y());
    const auto move = [this](int x, int y) {
        m_x->xdotool({"mousemove", "--sync", QString::number(x), QString::number(y)});
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) {
            move(0, 0);
            move(m_output.width() - 1, m_output.height() - 1);
        }
        move(at.x(), at.y());
        const auto location = m_x->xdotool({"getmouselocation"});
        if (!location || !location->startsWith(where))
            continue;
        const QDeadlineTimer deadline(3000);
        while (pointerMissing(at) && !deadline.hasExpired())
            QThread::msleep(50);
        if (!pointerMissing(at))
            return m_x->xdotool({"click", "1"}).has_value();
    }
    // Clicked all the same: the caller tells a click that went nowhere by what
    // follows, and `pointerMissing` says why.
    return m_x->xdotool({"click", "1"}).has_value();
}

std::optional<QRect> HeadlessWeston::pointerSprite() const
{
    const std::vector<QRect> cursors = viewsOfRole("wl_pointer-cursor");
    return cursors.empty() ? std::nullopt : std::optional<QRect>(cursors.front());
}

std::optional<QString> HeadlessWeston::pointerMissing(const QPoint& at) const
{
    const auto sprite = pointerSprite();
    const QString target = QString("(%1, %2)").arg(at.x()).arg(at.y());
    if (!sprite)
        return "weston shows no pointer (no client has set a cursor); the X server's pointer is at " +
               (m_x ? m_x->xdotool({"getmouselocation"}).value_or("?") : QString("?")) + ", the click was for " +
               target;
    if (sprite->contains(at))
        return std::nullopt;
    return QString("weston's pointer is drawn at (%1, %2, %3x%4), not at %5 where the X server's pointer is: "
                   "weston took no pointer move from its X server")
        .arg(sprite->x())
        .arg(sprite->y())
        .arg(sprite->width())
        .arg(sprite->height())
        .arg(target);
}

bool HeadlessWeston::pressKeys(const QStringList& keys) const
{
    return m_x && m_x->xdotool(QStringList{"key", "--delay", "60"} + keys).has_value();
}

bool HeadlessWeston::type(const QString& text) const
{
    return m_x && m_x->xdotool({"type", "--delay", "60", text}).has_value();
}

std::optional<HeadlessWeston::Window> HeadlessWeston::waitForWindow(const QString& title, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        for (const Window& window : windows()) {
            if (window.title == title && window.drawn)
                return window;
        }
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

std::optional<QImage> HeadlessWeston::screenshot() const
{
    // The client writes "wayland-screenshot-<time>.png" into its working directory.
    QTemporaryDir shots;
    if (!shots.isValid() || !runClient("weston-screenshooter", {}, 5000, shots.path()))
        return std::nullopt;
    const QStringList files = QDir(shots.path()).entryList({"*.png"}, QDir::Files);
    if (files.isEmpty())
        return std::nullopt;
    QImage image(shots.filePath(files.first()));
    if (image.isNull())
        return std::nullopt;
    return image;
}
