/*
 * Runs a private session bus and accessibility bus, then reads another process's accessible
 * objects over them and records its focus and name changes. A started AtspiBus supplies the
 * environment for the application under test, which has to be launched with it to appear on that
 * accessibility bus. AtspiTree sends blocking calls there, and its searches are built from the
 * child list and state of each object. AtspiEvents receives signals from the same kind of
 * connection and asks the tree for names, keeping them until a change signal makes them stale.
 * Failed queries mostly come back as empty values rather than errors.
 */
#include "support/AtspiTree.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Applies to each single query, not to a whole search: a walk sends several queries per object, so
// a hanging application can cost this much many times over.
constexpr int kCallTimeoutMs = 5000;
// The launcher, the bus it starts and its registry come up slowly on a loaded machine.
constexpr int kStartTimeoutMs = 20000;
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// Numbers the connection names, because QtDBus keeps connections by name and would hand back an
// earlier bus's connection for a repeated one.
int s_connections = 0;

// A short write counts as a failure. The file is closed on return, so its content is on disk
// before the daemon is started.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Each element is a structure of a bus name and an object path. The begin and end calls have to
// mirror that signature exactly; an empty array gives an empty list.
QList<AtspiObject> readObjects(const QDBusArgument& argument)
{
    QList<AtspiObject> objects;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        objects.append({service, path.path()});
    }
    argument.endArray();
    return objects;
}

} // namespace

// --- the buses ----------------------------------------------------------------------

std::unique_ptr<AtspiBus> AtspiBus::start(QString* whyNot)
{
    std::unique_ptr<AtspiBus> bus(new AtspiBus);
    // On failure the half-launched bus is destroyed here, and the destructor undoes whichever
    // steps had been reached.
    if (!bus->launch(whyNot))
        return nullptr;
    return bus;
}

// Each step needs the one before: the configuration files, the daemon that reads them, the address
// it prints, a connection to that address, and over it the address of the accessibility bus. A
// failing step returns at once and leaves the cleaning up to the destructor.
bool AtspiBus::launch(QString* whyNot)
{
    const auto fail = [whyNot](const QString& reason) {
        if (whyNot)
            *whyNot = reason;
        return false;
    };
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return fail(QStringLiteral("dbus-daemon is not installed"));
    if (!QFileInfo(kLauncher).isExecutable())
        return fail(kLauncher + QStringLiteral(" is missing (package at-spi2-core)"));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary directory"));

    // A bus that can start nothing but the accessibility bus: no keyring, portal
    // or notification service of the machine is activated behind the test's back.
    const QString services = m_dir.filePath(QStringLiteral("services"));
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(services);
    QDir().mkpath(runtime);
    // A runtime directory has to be accessible to its owner alone. The daemon's environment points
    // to this one, so what is started there does not use the user's own.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type>"
        "<listen>unix:path=" + m_dir.filePath(QStringLiteral("bus")).toUtf8() + "</listen>"
        "<servicedir>" + services.toUtf8() + "</servicedir>"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // Nothing of the machine's session configuration is included, so the policy has to allow
    // sending and owning names itself. The service file ties org.a11y.Bus to the launcher, which
    // lets the daemon start it on the first call to that name.
    if (!writeFile(m_dir.filePath(QStringLiteral("session.conf")), config)
        || !writeFile(services + QStringLiteral("/org.a11y.Bus.service"),
                      "[D-BUS Service]\nName=org.a11y.Bus\nExec=" + kLauncher.toUtf8() + "\n"))
        return fail(QStringLiteral("cannot write the bus configuration"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Services started by the daemon inherit its environment; without the display variables they
    // stay off the desktop the tests run on.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_daemon.setProcessEnvironment(env);
    // Its own process group: the launcher, the accessibility bus and its
    // registry are started by it and end with the group.
    m_daemon.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    // With --nofork the daemon remains the direct child, so its process id is also the id of the
    // group that the destructor signals. The address goes to descriptor 1, the standard output
    // read below.
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + m_dir.filePath(QStringLiteral("session.conf")),
                            QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(kStartTimeoutMs))
        return fail(QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString());
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Waits in slices of 100 ms so that a daemon that exits early, say over its configuration,
    // ends the loop long before the deadline. No line then means an empty address, which is
    // reported as a failure.
    while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() == QProcess::Running)
        m_daemon.waitForReadyRead(100);
    m_sessionAddress = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_sessionAddress.isEmpty())
        return fail(QStringLiteral("dbus-daemon gave no address"));

    const int serial = ++s_connections;
    // Stored before connecting, so the destructor removes the connection even when the attempt
    // fails. The first bus gets atspi-session-1 and atspi-a11y-1.
    m_sessionName = QStringLiteral("atspi-session-%1").arg(serial);
    QDBusConnection session = QDBusConnection::connectToBus(m_sessionAddress, m_sessionName);
    if (!session.isConnected())
        return fail(QStringLiteral("cannot connect to the private session bus"));
    // This call makes the daemon start the launcher, and the reply comes only once the
    // accessibility bus has an address, hence the long timeout.
    const QDBusMessage reply = session.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, kStartTimeoutMs);
    const QString address = reply.arguments().value(0).toString();
    // An error reply can carry its text as first argument, so a non-empty string alone does not
    // prove that an address arrived.
    if (reply.type() != QDBusMessage::ReplyMessage || address.isEmpty())
        return fail(QStringLiteral("the accessibility bus did not start: ") + reply.errorMessage());
    m_accessibilityName = QStringLiteral("atspi-a11y-%1").arg(serial);
    m_accessibility = QDBusConnection::connectToBus(address, m_accessibilityName);
    if (!m_accessibility.isConnected())
        return fail(QStringLiteral("cannot connect to the accessibility bus at ") + address);
    return true;
}

AtspiBus::~AtspiBus()
{
    if (!m_accessibilityName.isEmpty())
        QDBusConnection::disconnectFromBus(m_accessibilityName);
    if (!m_sessionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_sessionName);
    // Must come before the signals: without a running process the id is 0, and kill with 0 would
    // hit the test's own process group.
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    // Kept in a variable because QProcess forgets the id once the daemon has finished, while the
    // last kill still needs it. The negative number addresses the whole group.
    const pid_t group = pid_t(m_daemon.processId());
    ::kill(-group, SIGTERM);
    if (!m_daemon.waitForFinished(5000)) {
        ::kill(-group, SIGKILL);
        m_daemon.waitForFinished();
    }
    // What the bus started may outlive it by a moment.
    ::kill(-group, SIGKILL);
}

// The application asks the session bus for the accessibility bus, so only the former's address is
// passed on. The second variable makes Qt publish its accessible objects although no screen reader
// is announced.
void AtspiBus::addTo(QProcessEnvironment& environment) const
{
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
}

// --- the objects ---------------------------------------------------------------------

namespace {

// Blocks without running the event loop, so signals for AtspiEvents are not delivered in the
// middle of a query. Errors and timeouts come back as an error message, not as an exception.
QDBusMessage call(const QDBusConnection& bus, const AtspiObject& object, const QString& interface, const QString& method,
                  const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

// The reply wraps the value in a D-Bus variant, which is removed here. A failed call gives an
// invalid QVariant, which the string getters turn into an empty string: there, a missing object
// looks the same as an unnamed one.
QVariant property(const QDBusConnection& bus, const AtspiObject& object, const QString& interface, const QString& name)
{
    const QDBusMessage reply = call(bus, object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

} // namespace

// Polls until a connection of the process has a root with children, since an application may join
// the bus before its windows are up. The deadline is tested only between rounds, so a timeout of 0
// still makes one full round, and slow calls can overrun it.
std::optional<AtspiObject> AtspiTree::applicationOf(qint64 pid, int timeoutMs) const
{
    const AtspiObject bus{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
    const QDeadlineTimer deadline(timeoutMs);
    do {
        const QDBusMessage names = call(m_bus, bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
        for (const QString& name : names.arguments().value(0).toStringList()) {
            // Every connection has a unique name such as :1.5; well-known names are skipped
            // because they would only lead to the same connections again.
            if (!name.startsWith(QLatin1Char(':')))
                continue;
            const QDBusMessage owner = call(m_bus, bus, QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("GetConnectionUnixProcessID"), {name});
            // A connection that has left since the list was made gives an error reply, whose
            // argument reads as 0 and so does not match a real process.
            if (owner.arguments().value(0).toLongLong() != pid)
                continue;
            const AtspiObject root{name, kRootPath};
            if (!children(root).isEmpty())
                return root;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

// An empty list means either no children or a failed call; applicationOf relies on both being
// treated as not ready yet.
QList<AtspiObject> AtspiTree::children(const AtspiObject& object) const
{
    const QDBusMessage reply = call(m_bus, object, kAccessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return readObjects(reply.arguments().value(0).value<QDBusArgument>());
}

// A failed query has no structure to read and gives a default-constructed object.
AtspiObject AtspiTree::parent(const AtspiObject& object) const
{
    const QVariant value = property(m_bus, object, kAccessible, QStringLiteral("Parent"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return {service, path.path()};
}

int AtspiTree::indexInParent(const AtspiObject& object) const
{
    const QDBusMessage reply = call(m_bus, object, kAccessible, QStringLiteral("GetIndexInParent"));
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toInt() : -1;
}

QString AtspiTree::name(const AtspiObject& object) const
{
    return property(m_bus, object, kAccessible, QStringLiteral("Name")).toString();
}

QString AtspiTree::description(const AtspiObject& object) const
{
    return property(m_bus, object, kAccessible, QStringLiteral("Description")).toString();
}

QString AtspiTree::roleName(const AtspiObject& object) const
{
    return call(m_bus, object, kAccessible, QStringLiteral("GetRoleName")).arguments().value(0).toString();
}

bool AtspiTree::hasState(const AtspiObject& object, State state) const
{
    const QDBusMessage reply = call(m_bus, object, kAccessible, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    const QList<uint> words = qdbus_cast<QList<uint>>(reply.arguments().value(0));
    // The states form a bit set in words of 32 bits: state 35 is bit 3 of word 1. A state beyond
    // the words received counts as not set.
    const int word = int(state) / 32;
    return word < words.size() && (words.at(word) & (1u << (int(state) % 32)));
}

// Keeps the order in which the application lists its actions, because doAction uses the position
// in this list as the index to send.
QStringList AtspiTree::actions(const AtspiObject& object) const
{
    const QDBusMessage reply = call(m_bus, object, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
    QStringList names;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return names;
    const QDBusArgument argument = reply.arguments().value(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name, description, keys;
        argument.beginStructure();
        argument >> name >> description >> keys;
        argument.endStructure();
        names.append(name);
    }
    argument.endArray();
    return names;
}

// Actions are triggered by index, so the list is fetched anew each time to match the object's
// present actions. False covers an action not offered, a failed call and a refusal by the
// application.
bool AtspiTree::doAction(const AtspiObject& object, const QString& action) const
{
    const int index = int(actions(object).indexOf(action));
    if (index < 0)
        return false;
    const QDBusMessage reply = call(m_bus, object, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {index});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool AtspiTree::grabFocus(const AtspiObject& object) const
{
    const QDBusMessage reply = call(m_bus, object, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus"));
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

// No value is kept apart from a value of 0, so a caller can tell an object that did not answer
// from one at zero.
std::optional<double> AtspiTree::currentValue(const AtspiObject& object) const
{
    const QVariant value = property(m_bus, object, QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"));
    if (!value.isValid())
        return std::nullopt;
    return value.toDouble();
}

// Depth first, each object before its children. The root is tested whatever its state, but a child
// that is not showing is skipped with everything below it.
QList<AtspiObject> AtspiTree::walk(const AtspiObject& root, const std::function<bool(const AtspiObject&)>& match,
                                   bool firstOnly) const
{
    QList<AtspiObject> found;
    // Bounded: a tree that points back into itself ends the walk.
    int budget = 5000;
    std::function<void(const AtspiObject&, int)> visit = [&](const AtspiObject& object, int depth) {
        // Depths 0 to 40 and at most 5000 objects are visited. Reaching a limit is not reported:
        // the result simply holds what was found until then.
        if (object.isNull() || depth > 40 || --budget < 0 || (firstOnly && !found.isEmpty()))
            return;
        if (match(object))
            found.append(object);
        for (const AtspiObject& child : children(object)) {
            if (hasState(child, Showing))
                visit(child, depth + 1);
        }
    };
    visit(root, 0);
    return found;
}

QList<AtspiObject> AtspiTree::findAll(const AtspiObject& root, const std::function<bool(const AtspiObject&)>& match) const
{
    return walk(root, match, false);
}

std::optional<AtspiObject> AtspiTree::find(const AtspiObject& root, const std::function<bool(const AtspiObject&)>& match) const
{
    const QList<AtspiObject> first = walk(root, match, true);
    if (first.isEmpty())
        return std::nullopt;
    return first.first();
}

std::optional<AtspiObject> AtspiTree::find(const AtspiObject& root, const QString& role, const QString& wanted) const
{
    // The role is compared first, so the name is queried only for objects with the right role.
    // Both have to match exactly, including case.
    return find(root, [&](const AtspiObject& o) { return roleName(o) == role && name(o) == wanted; });
}

std::optional<AtspiObject> AtspiTree::focused(const AtspiObject& root) const
{
    return find(root, [this](const AtspiObject& o) { return hasState(o, Focused); });
}

// One line per object, indented by two spaces per level, as in "  button: OK [focused]". It
// descends by the same rule as walk, but the text length takes the place of the object budget:
// every visit adds at least three characters, so a tree that loops still ends.
QString AtspiTree::outline(const AtspiObject& root) const
{
    QString text;
    std::function<void(const AtspiObject&, int)> visit = [&](const AtspiObject& object, int depth) {
        if (object.isNull() || depth > 40 || text.size() > 200000)
            return;
        text += QString(depth * 2, QLatin1Char(' ')) + roleName(object) + QStringLiteral(": ") + name(object)
                + (hasState(object, Focused) ? QStringLiteral(" [focused]") : QString()) + QLatin1Char('\n');
        for (const AtspiObject& child : children(object)) {
            if (hasState(child, Showing))
                visit(child, depth + 1);
        }
    };
    visit(root, 0);
    return text;
}

// --- the events ------------------------------------------------------------------------

AtspiEvents::AtspiEvents(QDBusConnection bus, const AtspiTree& tree) : m_bus(std::move(bus)), m_tree(tree)
{
    const QString events = QStringLiteral("org.a11y.atspi.Event.Object");
    // Empty service and path accept the signals of any sender. The slots take the whole message
    // because the sender and path in it identify the object.
    m_listening = m_bus.connect(QString(), QString(), events, QStringLiteral("StateChanged"), this,
                                SLOT(stateChanged(QDBusMessage)))
                  && m_bus.connect(QString(), QString(), events, QStringLiteral("PropertyChange"), this,
                                   SLOT(propertyChanged(QDBusMessage)));
    const AtspiObject registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry")};
    for (const char* event : {"object:state-changed:focused", "object:property-change:accessible-name",
                              "object:property-change:accessible-description"}) {
        QDBusMessage message = QDBusMessage::createMethodCall(registry.service, registry.path,
                                                              QStringLiteral("org.a11y.atspi.Registry"),
                                                              QStringLiteral("RegisterEvent"));
        message.setArguments({QString::fromLatin1(event)});
        // Applications may hold events back until the registry knows a listener for them. The
        // registry may still be starting, hence the longer timeout. One failed registration leaves
        // m_listening false for good, though the remaining events are still registered.
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, kStartTimeoutMs);
        m_listening = m_listening && reply.type() == QDBusMessage::ReplyMessage;
    }
}

QList<AtspiEvents::Event> AtspiEvents::focusEvents() const
{
    QList<Event> focus;
    for (const Event& event : m_events) {
        if (event.type == QLatin1String("focused"))
            focus.append(event);
    }
    return focus;
}

// Queries only what is not yet known or was reset by propertyChanged. The text is therefore that
// of the moment the event is handled, not of when it was sent. The key is unambiguous, as a path
// starts with a slash and a bus name contains none.
AtspiEvents::Event AtspiEvents::describe(const QString& type, const AtspiObject& source)
{
    Known& known = m_known[source.service + source.path];
    if (!known.name)
        known.name = m_tree.name(source);
    if (!known.description)
        known.description = m_tree.description(source);
    return {type, source, *known.name, *known.description};
}

void AtspiEvents::stateChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // The second argument is 1 when a state is gained and 0 when it is lost, so moving the focus
    // between two objects records one event, for the object that receives it.
    if (arguments.value(0).toString() != QLatin1String("focused") || arguments.value(1).toInt() != 1)
        return;
    m_events.append(describe(QStringLiteral("focused"), {message.service(), message.path()}));
}

// Forgets the cached text so that the next focus event on this object asks for the new one.
// Without this, describe would go on reporting the old name.
void AtspiEvents::propertyChanged(const QDBusMessage& message)
{
    const QString property = message.arguments().value(0).toString();
    Known& known = m_known[message.service() + message.path()];
    if (property == QLatin1String("accessible-name"))
        known.name.reset();
    else if (property == QLatin1String("accessible-description"))
        known.description.reset();
    else
        return;
    // The property serves as the event type, so focusEvents leaves these out. Name and description
    // stay empty here, since nothing is queried for a change.
    m_events.append({property, {message.service(), message.path()}, {}, {}});
}

} // namespace testsupport
