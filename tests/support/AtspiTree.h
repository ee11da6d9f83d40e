#pragma once

// What a screen reader sees of a program: the accessibility bus of a private
// desktop session and the program's accessible objects read over it, through
// the same D-Bus calls assistive technology makes (org.a11y.atspi.*).
//
// The program runs in a process of its own, so its main thread answers while
// the test waits on the bus.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

// A private session bus whose one service is the accessibility bus launcher,
// and the accessibility bus it starts. Everything it started ends with it.
class AtspiBus
{
public:
    // The running buses, or nothing with the reason in `whyNot` (a missing
    // at-spi2-core or dbus-daemon, a bus that does not come up).
    static std::unique_ptr<AtspiBus> start(QString* whyNot);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // What a program needs to show itself on this bus: the session bus address
    // and the bridge switched on without a screen reader running.
    void addTo(QProcessEnvironment& environment) const;
    const QDBusConnection& accessibilityBus() const { return m_accessibility; }

private:
    AtspiBus() = default;
    bool launch(QString* whyNot);

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_sessionAddress;
    QString m_sessionName;
    QDBusConnection m_accessibility{QString()};
    QString m_accessibilityName;
};

// An accessible object: the bus name of its program and its object path.
struct AtspiObject
{
    QString service;
    QString path;

    bool isNull() const { return service.isEmpty() || path.isEmpty() || path == QLatin1String("/org/a11y/atspi/null"); }
    bool operator==(const AtspiObject& other) const { return service == other.service && path == other.path; }
};

// The calls assistive technology makes on accessible objects. Calls that fail
// (an object gone, a program that does not answer) give empty answers.
class AtspiTree
{
public:
    // State bits of org.a11y.atspi.Accessible.GetState.
    enum State { Checked = 4, Focusable = 11, Focused = 12, Selected = 23, Showing = 25, Visible = 30 };

    explicit AtspiTree(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // The application object of the process, once its bridge is on the bus.
    std::optional<AtspiObject> applicationOf(qint64 pid, int timeoutMs) const;

    QList<AtspiObject> children(const AtspiObject& object) const;
    AtspiObject parent(const AtspiObject& object) const;
    int indexInParent(const AtspiObject& object) const;
    QString name(const AtspiObject& object) const;
    QString description(const AtspiObject& object) const;
    // "push button", "list item", ...
    QString roleName(const AtspiObject& object) const;
    bool hasState(const AtspiObject& object, State state) const;
    // The names of the object's actions, in order.
    QStringList actions(const AtspiObject& object) const;
    bool doAction(const AtspiObject& object, const QString& action) const;
    bool grabFocus(const AtspiObject& object) const;
    // org.a11y.atspi.Value's current value, when the object has one.
    std::optional<double> currentValue(const AtspiObject& object) const;

    // Depth first below the root (included), through showing objects only, as a
    // screen reader walks a window.
    QList<AtspiObject> findAll(const AtspiObject& root, const std::function<bool(const AtspiObject&)>& match) const;
    std::optional<AtspiObject> find(const AtspiObject& root, const std::function<bool(const AtspiObject&)>& match) const;
    std::optional<AtspiObject> find(const AtspiObject& root, const QString& roleName, const QString& name) const;
    // The showing object below the root that holds the keyboard focus.
    std::optional<AtspiObject> focused(const AtspiObject& root) const;
    // The showing objects below the root, one line each ("role: name"), indented
    // by depth: what a failed search had in front of it.
    QString outline(const AtspiObject& root) const;

private:
    QList<AtspiObject> walk(const AtspiObject& root, const std::function<bool(const AtspiObject&)>& match, bool firstOnly) const;

    QDBusConnection m_bus;
};

// The events of the accessibility bus that a screen reader listens to: the
// focus moving, and names and descriptions changing. Made before the program
// starts, it asks the registry for them as assistive technology does, so that
// the program sends them. Each event carries its object's name and description
// as a screen reader knows them when it comes: read once and kept, read anew
// only after an event said it changed.
class AtspiEvents : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QString type; // "focused" (gained), "accessible-name", "accessible-description"
        AtspiObject source;
        QString name;
        QString description;
    };

    AtspiEvents(QDBusConnection bus, const AtspiTree& tree);
    // Whether the registry took every request, once it is up.
    bool isListening() const { return m_listening; }

    const QList<Event>& events() const { return m_events; }
    QList<Event> focusEvents() const;
    void clear() { m_events.clear(); }

private slots:
    void stateChanged(const QDBusMessage& message);
    void propertyChanged(const QDBusMessage& message);

private:
    struct Known
    {
        std::optional<QString> name;
        std::optional<QString> description;
    };
    Event describe(const QString& type, const AtspiObject& source);

    QDBusConnection m_bus;
    const AtspiTree& m_tree;
    bool m_listening = false;
    QList<Event> m_events;
    QHash<QString, Known> m_known; // by service and path
};

} // namespace testsupport
