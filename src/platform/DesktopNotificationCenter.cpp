/*
 * Keeps a list of notification requests with their next fire dates and hands them to the desktop's
 * notification service over D-Bus when due. add() and removePendingRequests() change m_pending,
 * write it to a JSON file and set one shared timer for the earliest date; fireDue() takes what is
 * due, saves, rearms and passes each request to deliver(), which leads to notify(). The
 * constructor loads the file first, so requests outlive a restart. Permission is the user's answer
 * kept in the defaults, looked up again at delivery. Bus replies arrive through watchers, not by
 * waiting.
 */
#include "platform/DesktopNotificationCenter.h"

#include "platform/Alert.h"
#include "platform/Console.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace platform {

namespace {

constexpr qint64 kLongestWaitMs = 60 * 60 * 1000; // look again at least hourly (clock changes, sleep)
const QString kAllowed = QStringLiteral("authorized");
const QString kRefused = QStringLiteral("denied");

// The fire date is stored beside the trigger because a repeating interval moves on: the seconds
// give the period, the date the next moment, and a restart resumes from there.
QJsonObject toJson(const NotificationRequest& request, const QDateTime& fireDate)
{
    QJsonObject o;
    o["identifier"] = request.identifier;
    o["title"] = request.content.title;
    o["subtitle"] = request.content.subtitle;
    o["body"] = request.content.body;
    o["sound"] = request.content.sound;
    o["fireDate"] = fireDate.toUTC().toString(Qt::ISODateWithMs);
    if (const auto* interval = std::get_if<TimeIntervalTrigger>(&request.trigger)) {
        o["trigger"] = "timeInterval";
        o["seconds"] = interval->seconds;
        o["repeats"] = interval->repeats;
    } else {
        const auto& calendar = std::get<CalendarTrigger>(request.trigger);
        o["trigger"] = "calendar";
        // Milliseconds since the epoch go in as a JSON number, which holds whole numbers exactly
        // up to 2^53, far beyond present dates.
        o["dateTime"] = double(calendar.dateTime.toMSecsSinceEpoch());
        o["repeats"] = calendar.repeats;
    }
    return o;
}

// Reads back what toJson() wrote. Missing texts become empty and missing flags false, but an
// unknown trigger, an empty identifier or a bad fire date gives nullopt, which load() counts as
// skipped.
std::optional<std::pair<NotificationRequest, QDateTime>> fromJson(const QJsonObject& o)
{
    NotificationRequest request;
    request.identifier = o["identifier"].toString();
    request.content.title = o["title"].toString();
    request.content.subtitle = o["subtitle"].toString();
    request.content.body = o["body"].toString();
    request.content.sound = o["sound"].toBool();
    const QDateTime fireDate = QDateTime::fromString(o["fireDate"].toString(), Qt::ISODateWithMs);
    const QString kind = o["trigger"].toString();
    if (kind == "timeInterval" && o["seconds"].isDouble()) {
        request.trigger = TimeIntervalTrigger{o["seconds"].toDouble(), o["repeats"].toBool()};
    } else if (kind == "calendar" && o["dateTime"].isDouble()) {
        request.trigger = CalendarTrigger{QDateTime::fromMSecsSinceEpoch(qint64(o["dateTime"].toDouble())),
                                          o["repeats"].toBool()};
    } else {
        return std::nullopt;
    }
    if (request.identifier.isEmpty() || !fireDate.isValid())
        return std::nullopt;
    return std::make_pair(request, fireDate.toUTC());
}

} // namespace

DesktopNotificationCenter::DesktopNotificationCenter(QDBusConnection bus, QString pendingFilePath,
                                                     UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_filePath(std::move(pendingFilePath)), m_defaults(defaults)
{
    // Single shot, since the wait differs each time: fireDue() calls rearm() to set the next one.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DesktopNotificationCenter::fireDue);
    // Loading comes before rearm(), which needs the list to find the earliest date. Requests that
    // fell due while the program was not running get a wait of 0 and fire once the event loop
    // runs.
    load();
    rearm();
}

DesktopNotificationCenter::~DesktopNotificationCenter() = default;

QString DesktopNotificationCenter::defaultPendingFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/pending-notifications.json";
}

// --- permission ---------------------------------------------------------------

DesktopNotificationCenter::UserAnswer DesktopNotificationCenter::userAnswer() const
{
    const auto value = m_defaults.string(authorizationKey);
    if (value == kAllowed)
        return UserAnswer::Allowed;
    if (value == kRefused)
        return UserAnswer::Refused;
    // A stored text other than the two known words counts as no answer, so requestAuthorization()
    // puts the question again.
    return UserAnswer::None;
}

void DesktopNotificationCenter::setUserAnswer(bool allowed)
{
    m_defaults.set(authorizationKey, allowed ? kAllowed : kRefused);
    m_defaults.sync();
}

bool DesktopNotificationCenter::askUser()
{
    Alert question;
    question.messageText = QStringLiteral("Allow notifications from Quillmere?");
    question.informativeText = QStringLiteral(
        "Quillmere tells you when a focus interval ends and reminds you of tasks that are due.");
    question.style = Alert::Style::Informational;
    // The order matters: askUser() takes result 0, the first button, as consent and every other
    // result as a refusal.
    question.buttons = {QStringLiteral("Allow"), QStringLiteral("Don't Allow")};
    return question.runModal() == 0;
}

// Passes nullopt to `then` when the service replies, or else the reason as text. The content of
// the reply is not used; GetServerInformation only shows that someone answers. The watcher is a
// child of this object, so `then` is not called if the object goes before the reply.
void DesktopNotificationCenter::whenServiceAnswers(std::function<void(std::optional<QString>)> then)
{
    if (!m_bus.isConnected()) {
        MainQueue::async([then = std::move(then)] {
            then(QStringLiteral("The desktop notification service cannot be reached: no session bus"));
        });
        return;
    }
    const QDBusMessage message
        = QDBusMessage::createMethodCall(serviceName, servicePath, serviceName, QStringLiteral("GetServerInformation"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, m_serviceTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
        // Deleted later because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        if (watcher->isError()) {
            then(QStringLiteral("The desktop notification service does not answer: ") + watcher->error().message());
            return;
        }
        then(std::nullopt);
    });
}

// The service is tried before the user is asked. When it fails, no answer is recorded, so a later
// call can still ask; once an answer is stored, it is reported without a new question.
void DesktopNotificationCenter::requestAuthorization(
    std::function<void(bool granted, std::optional<QString> error)> completion)
{
    whenServiceAnswers([this, completion = std::move(completion)](std::optional<QString> error) {
        if (error) {
            if (completion)
                completion(false, error);
            return;
        }
        UserAnswer answer = userAnswer();
        if (answer == UserAnswer::None) {
            const bool allowed = askUser();
            setUserAnswer(allowed);
            answer = allowed ? UserAnswer::Allowed : UserAnswer::Refused;
        }
        if (completion)
            completion(answer == UserAnswer::Allowed, std::nullopt);
    });
}

// Never asks the user. Without a stored consent the status is known from the defaults alone and
// the bus is left out of it.
void DesktopNotificationCenter::getAuthorizationStatus(std::function<void(AuthorizationStatus)> completion)
{
    const UserAnswer answer = userAnswer();
    if (answer != UserAnswer::Allowed) {
        const auto status = answer == UserAnswer::None ? AuthorizationStatus::NotDetermined : AuthorizationStatus::Denied;
        MainQueue::async([completion = std::move(completion), status] {
            if (completion)
                completion(status);
        });
        return;
    }
    // Allowed by the user, but nothing can be shown while the service is away.
    whenServiceAnswers([completion = std::move(completion)](std::optional<QString> error) {
        if (completion)
            completion(error ? AuthorizationStatus::Denied : AuthorizationStatus::Authorized);
    });
}

// Asks whatever was answered before and overwrites it, which lets a user take back a refusal that
// requestAuthorization() would only repeat.
void DesktopNotificationCenter::openNotificationSettings()
{
    setUserAnswer(askUser());
}

// --- requests -----------------------------------------------------------------

void DesktopNotificationCenter::add(const NotificationRequest& request,
                                    std::function<void(std::optional<QString> error)> completion)
{
    // Each outcome of add(), early refusals included, goes through the main queue, so callers get
    // their answer in the same way for success and failure.
    auto answer = [completion = std::move(completion)](std::optional<QString> error) {
        MainQueue::async([completion, error] {
            if (completion)
                completion(error);
        });
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime fireDate;
    if (const auto* interval = std::get_if<TimeIntervalTrigger>(&request.trigger)) {
        // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, but so is
        // NaN <= 0.
        if (!(interval->seconds > 0))
            return answer(QStringLiteral("The time interval of a notification must be greater than 0"));
        if (interval->repeats && interval->seconds < 60)
            return answer(QStringLiteral("The time interval of a repeating notification must be at least 60 seconds"));
        // 1.5 seconds become 1500 ms. A fraction of a millisecond is cut off, so 0.0004 s gives a
        // fire date equal to now; the test on the trigger type below still keeps such a request.
        fireDate = now.addMSecs(qint64(interval->seconds * 1000.0));
    } else {
        const auto& calendar = std::get<CalendarTrigger>(request.trigger);
        if (!calendar.dateTime.isValid())
            return answer(QStringLiteral("The date of a calendar notification is not valid"));
        fireDate = calendar.dateTime.toUTC();
    }

    // Copy to go back to if the file cannot be written.
    const QList<Pending> before = m_pending;
    // An identifier is pending at most once, so a new request replaces the old one. This happens
    // even when the new calendar date is past: the old request goes, nothing is added and the
    // caller hears success.
    m_pending.removeIf([&](const Pending& p) { return p.request.identifier == request.identifier; });
    // A moment already past has no next occurrence: the request would never fire.
    if (fireDate > now || std::holds_alternative<TimeIntervalTrigger>(request.trigger))
        m_pending.append(Pending{request, fireDate});
    // A request that could not be kept would be lost at the next start: the
    // caller hears so, and the pending list stays as the file has it.
    if (const auto error = save()) {
        // The timer has not been touched yet, so it still fits the restored list.
        m_pending = before;
        return answer(error);
    }
    rearm();
    answer(std::nullopt);
}

void DesktopNotificationCenter::removePendingRequests(const QStringList& identifiers)
{
    const auto removed
        = m_pending.removeIf([&](const Pending& p) { return identifiers.contains(p.request.identifier); });
    // Unknown identifiers are ignored; if none matched, file and timer stay as they are.
    if (removed > 0) {
        save();
        rearm();
    }
}

QList<NotificationRequest> DesktopNotificationCenter::pendingRequests() const
{
    QList<NotificationRequest> requests;
    for (const auto& p : m_pending)
        requests.append(p.request);
    return requests;
}

// --- scheduler ----------------------------------------------------------------

void DesktopNotificationCenter::rearm()
{
    if (m_pending.isEmpty()) {
        m_timer.stop();
        return;
    }
    // The list is in order of adding, not of date, so the earliest has to be searched for.
    QDateTime next = m_pending.first().fireDate;
    for (const auto& p : m_pending)
        next = std::min(next, p.fireDate);
    // With the next date 90 minutes away the timer runs 60 minutes, fireDue() finds nothing due
    // and rearms for the other 30. A date 5 seconds past gives -5000, raised to 0. The upper bound
    // also keeps the value well within int.
    const qint64 wait = std::clamp(QDateTime::currentDateTimeUtc().msecsTo(next), qint64(0), kLongestWaitMs);
    m_timer.start(int(wait));
}

// Also runs with nothing due, after the hourly cap; then it only sets the timer again.
void DesktopNotificationCenter::fireDue()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Pending> due;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->fireDate > now) {
            ++it;
            continue;
        }
        // Copied before the date moves on, so the sort below sees the moment that was actually
        // due.
        due.append(*it);
        const auto* interval = std::get_if<TimeIntervalTrigger>(&it->request.trigger);
        if (interval && interval->repeats) {
            const qint64 step = qint64(interval->seconds * 1000.0);
            // Steps from the old date rather than from now, which keeps the rhythm and merges
            // missed rounds. With a 60 s period due at 12:00:00 and a wake-up at 12:02:30, the
            // date goes to 12:03:00 and one notification is shown, not three.
            while (it->fireDate <= now)
                it->fireDate = it->fireDate.addMSecs(step);
            ++it;
        } else {
            it = m_pending.erase(it);
        }
    }
    // Stable, so requests with the same date keep their list order.
    std::stable_sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.fireDate < b.fireDate; });
    if (!due.isEmpty())
        save();
    // List, file and timer are settled before delivery: deliver() can emit delivered() at once,
    // and a slot that then calls add() or removePendingRequests() changes m_pending, not the local
    // list being walked.
    rearm();
    for (const auto& p : due)
        deliver(p.request);
}

void DesktopNotificationCenter::deliver(const NotificationRequest& request)
{
    // Checked when the request fires, not when it is added, so a refusal given in between holds
    // back what was already pending.
    if (userAnswer() != UserAnswer::Allowed) {
        emit delivered(request.identifier, false);
        return;
    }
    if (m_bodyMarkup) {
        notify(request, *m_bodyMarkup);
        return;
    }
    // Ask once whether the service reads markup in bodies, so plain text can be escaped.
    const QDBusMessage message
        = QDBusMessage::createMethodCall(serviceName, servicePath, serviceName, QStringLiteral("GetCapabilities"));
    // The lambda holds its own copy of the request, because the list in fireDue() is gone when the
    // reply comes. Requests due together may each send this call, as none waits for another's
    // reply.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, m_serviceTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        QDBusPendingReply<QStringList> reply = *watcher;
        // After an error the value stays unset, so the next delivery asks again.
        if (!reply.isError())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        notify(request, m_bodyMarkup.value_or(false));
    });
}

void DesktopNotificationCenter::notify(const NotificationRequest& request, bool markup)
{
    QVariantMap hints;
    hints["desktop-entry"] = QStringLiteral("quillmere");
    if (request.content.sound)
        hints["sound-name"] = QStringLiteral("message-new-instant");
    else
        hints["suppress-sound"] = true;
    // The service has a summary and a body only: the subtitle opens the body.
    const auto& content = request.content;
    // The line break is put in only when both parts have text, so a lone subtitle or body gets no
    // empty line.
    const QString text = content.subtitle.isEmpty() ? content.body
        : content.body.isEmpty()                    ? content.subtitle
                                                    : content.subtitle + "\n" + content.body;
    // Titles and bodies come from the user's tasks: never let them be read as markup.
    const QString body = markup ? text.toHtmlEscaped() : text;
    QDBusMessage message
        = QDBusMessage::createMethodCall(serviceName, servicePath, serviceName, QStringLiteral("Notify"));
    // The argument types form the D-Bus signature, hence 0u and int(-1). The second argument is
    // the id to replace: 0 opens a new notification, a known id updates the one shown earlier for
    // this identifier. -1 leaves the display time to the service.
    message << QCoreApplication::applicationName() << m_shownIds.value(request.identifier, 0u) << QString()
            << request.content.title << body << QStringList() << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, m_serviceTimeout), this);
    const QString identifier = request.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, identifier] {
        watcher->deleteLater();
        QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            Console::print(QStringLiteral("Could not show the notification \"%1\": %2")
                               .arg(identifier, reply.error().message()));
            emit delivered(identifier, false);
            return;
        }
        // Kept in memory only, so after a restart the same identifier opens a new notification.
        m_shownIds.insert(identifier, reply.value());
        // True means the service accepted the notification, not that the user saw it.
        emit delivered(identifier, true);
    });
}

// --- the file -----------------------------------------------------------------

void DesktopNotificationCenter::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    QString problem;
    QJsonArray entries;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        file.close();
        if (error.error != QJsonParseError::NoError)
            problem = error.errorString();
        else if (!document.isArray())
            problem = QStringLiteral("not a list of requests");
        else
            entries = document.array();
    }
    if (!problem.isEmpty()) {
        // Keep the unreadable file for the user; start with no pending requests.
        const QString kept = m_filePath + ".unreadable-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        // Moved aside because the next save() would replace whatever lies at this path.
        QFile::rename(m_filePath, kept);
        Console::print(QStringLiteral("Pending notifications could not be read (%1); the file was kept as %2")
                           .arg(problem, kept));
        return;
    }
    int skipped = 0;
    for (const auto& value : entries) {
        // An entry that is not an object becomes an empty one here, which fromJson() rejects, so
        // one bad entry does not cost the others.
        auto entry = fromJson(value.toObject());
        if (!entry) {
            ++skipped;
            continue;
        }
        // If the file repeats an identifier, the later entry wins, as with add().
        m_pending.removeIf([&](const Pending& p) { return p.request.identifier == entry->first.identifier; });
        m_pending.append(Pending{entry->first, entry->second});
    }
    if (skipped > 0)
        Console::print(QStringLiteral("Skipped %1 unreadable pending notification(s) in %2").arg(skipped).arg(m_filePath));
}

// Writes the whole list anew. Returns nullopt on success, otherwise the message it has also
// printed, so a failure is seen even where the caller drops the result.
std::optional<QString> DesktopNotificationCenter::save() const
{
    QJsonArray entries;
    for (const auto& p : m_pending)
        entries.append(toJson(p.request, p.fireDate));
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place only on commit(). A failed write
    // leaves the former file whole, which is what lets add() restore its old list and still match
    // the disk.
    QSaveFile file(m_filePath);
    if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(entries).toJson()) >= 0 && file.commit())
        return std::nullopt;
    // One argument at a time: a path holding "%1" stays as it is.
    const QString error = QStringLiteral("Could not save the pending notifications to %1").arg(m_filePath) + ": "
        + file.errorString();
    Console::print(error);
    return error;
}

} // namespace platform
