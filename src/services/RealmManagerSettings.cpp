// Settings, finished intervals and the statistics over them.
#include "services/DateTexts.h"
#include "services/RealmManager.h"

#include "platform/Console.h"

#include <QTimeZone>
#include <QUuid>

using platform::Console::print;
using store::StoreError;

std::optional<QMSettings> RealmManager::fetchSettings()
{
    std::optional<QMSettings> settings;
    if (realm) {
        try {
            settings = realm->objects<QMSettings>().first();
        } catch (const StoreError&) {
            settings.reset();
        }
    }
    if (!settings)
        print("Could not load settings from Realm");
    return settings;
}

QMSettings RealmManager::defaultSettings()
{
    QMSettings settings;
    settings._id = store::ObjectId::generate();
    settings.update_datetime = QDateTime::currentDateTimeUtc();
    settings.target_intervals = 10;
    settings.work_interval = 25;
    settings.short_break = 5;
    settings.long_break = 15;
    settings.long_break_after = 4;
    return settings;
}

void RealmManager::createDefaultSettingsIfNeeded()
{
    if (!realm) {
        print("Unable to initialize Realm");
        return;
    }
    // The first write into a file waits for the check of the whole file; the
    // record is made once that answered, while the window paints and reads
    // go on (the settings' readers take their defaults until then).
    realm->whenChecked([this, opened = std::weak_ptr(realm)] {
        const auto store = opened.lock();
        if (!store || realm != store) {
            if (!realm)
                print("Unable to initialize Realm"); // the check refused the file
            return;
        }
        createDefaultSettingsNow();
    });
}

void RealmManager::createDefaultSettingsNow()
{
    try {
        if (!realm->objects<QMSettings>().isEmpty())
            return;
        QMSettings settings = defaultSettings();
        realm->write([&] { realm->add(settings); });
        print("Default QMSettings created successfully.");
    } catch (const StoreError& error) {
        print("Failed to create default QMSettings: " + error.description());
    }
}

namespace {

// A read that fails (a closed or damaged store) answers the caller's empty
// result and prints the error instead of ending the program.
template <class Result, class Read>
Result readOr(Result fallback, Read read)
{
    try {
        return read();
    } catch (const StoreError& error) {
        print("Unable to read from Realm: " + error.description());
        return fallback;
    }
}

std::optional<QMSettings> firstSettings(store::Store* realm)
{
    if (!realm)
        return std::nullopt;
    return readOr<std::optional<QMSettings>>(std::nullopt, [&] { return realm->objects<QMSettings>().first(); });
}

} // namespace

std::optional<bool> RealmManager::boolSetting(const QString& key)
{
    const std::optional<QMSettings> settings = firstSettings(realm.get());
    if (!settings) {
        print("Failed to initialize Realm or fetch settings");
        return std::nullopt;
    }
    return settings->boolValue(key);
}

QMSettings RealmManager::settingsForWrite(store::Store& store)
{
    if (auto existing = store.objects<QMSettings>().first())
        return *existing;
    QMSettings settings = defaultSettings();
    settings.partition_key = signedInEmail();
    store.add(settings);
    return settings;
}

bool RealmManager::setBoolSetting(const QString& key, bool value)
{
    if (!realm) {
        print("Failed to initialize Realm or fetch settings");
        return false;
    }
    try {
        // A switch turned before the default record was made (or after the
        // account's records were deleted elsewhere) makes it: the change is kept.
        realm->write([&] {
            QMSettings settings = settingsForWrite(*realm);
            if (!settings.setBoolValue(key, value))
                throw StoreError(StoreError::Kind::Usage, "'" + key + "' is not a Bool setting");
            settings.update_datetime = QDateTime::currentDateTimeUtc();
            realm->update(settings);
        });
    } catch (const StoreError& error) {
        print("An error occurred while updating the settings: " + error.description());
        return false;
    }
    return true;
}

bool RealmManager::updateIntervalSettings(std::optional<std::int64_t> targetIntervals,
                                          std::optional<std::int64_t> workInterval,
                                          std::optional<std::int64_t> shortBreak, std::optional<std::int64_t> longBreak,
                                          std::optional<std::int64_t> longBreakAfter)
{
    if (!realm) {
        print("Unable to initialize Realm");
        return false;
    }
    const QString email = signedInEmail();
    try {
        realm->write([&] {
            auto existing = realm->objects<QMSettings>().first();
            QMSettings settings = existing ? *existing : QMSettings();
            settings.target_intervals = targetIntervals;
            settings.work_interval = workInterval;
            settings.short_break = shortBreak;
            settings.long_break = longBreak;
            settings.long_break_after = longBreakAfter;
            settings.update_datetime = QDateTime::currentDateTimeUtc();
            if (existing) {
                realm->update(settings);
            } else {
                settings.partition_key = email; // and no _id
                realm->add(settings);
            }
        });
        return true;
    } catch (const StoreError& error) {
        print("An error occurred while updating the settings: " + error.description());
        return false;
    }
}

std::optional<QMInterval> RealmManager::addInterval(const QMTask& task, std::int64_t minutes, std::int64_t pauseCount)
{
    if (!realm)
        return std::nullopt;
    QMInterval interval;
    interval.task = task.name;
    interval.firebase_key = "none";
    interval.date = QDateTime::currentDateTimeUtc();
    interval.timestamp = minutes;
    interval.task_id = task.oldId;
    interval.partition_key = signedInEmail();
    interval.click_pause = pauseCount;
    interval.oldId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    interval._id = store::ObjectId::generate();
    try {
        realm->write([&] { realm->add(interval); });
    } catch (const StoreError& error) {
        print(error.description());
        return std::nullopt;
    }
    print("CountClickPause: " + QString::number(pauseCount));
    return interval;
}

namespace {

// The computer's zone, looked up once per question. Qt keeps the parsed zone
// rules, where every conversion through local time would read the zone file
// again; a zone Qt cannot name falls back to local time.
class LocalZone
{
public:
    LocalZone() : m_zone(QTimeZone::systemTimeZone()) {}

    QDate dateOf(const QDateTime& instant) const
    {
        return (m_zone.isValid() ? instant.toTimeZone(m_zone) : instant.toLocalTime()).date();
    }
    QDateTime startOfDay(QDate day) const { return m_zone.isValid() ? day.startOfDay(m_zone) : day.startOfDay(); }
    qint64 offsetAt(qint64 secs) const
    {
        const QDateTime instant = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
        return m_zone.isValid() ? m_zone.offsetFromUtc(instant) : instant.toLocalTime().offsetFromUtc();
    }

private:
    QTimeZone m_zone;
};

// Consecutive ranges of instants, each with the key its intervals count under.
struct KeyedRanges
{
    std::vector<store::Value> bounds; // n + 1 bounds for n keys
    QStringList keys;
};

// [start, end) cut at each local midnight; keyed by the local day.
KeyedRanges localDayRanges(const LocalZone& zone, const QDateTime& start, const QDateTime& end)
{
    KeyedRanges out;
    if (!(start < end))
        return out;
    QDate day = zone.dateOf(start);
    out.bounds.push_back(start);
    while (true) {
        out.keys << day.toString(QStringLiteral("yyyy-MM-dd"));
        day = day.addDays(1);
        const QDateTime next = zone.startOfDay(day);
        if (!(next < end))
            break;
        out.bounds.push_back(next);
    }
    out.bounds.push_back(end);
    return out;
}

// [start, end) cut where the local hour changes; keyed by the UTC text of the
// local hour's start. The hour is floored in local time, so the repeated hour
// of the day the clocks go back keeps its own key.
KeyedRanges localHourRanges(const LocalZone& zone, const QDateTime& start, const QDateTime& end)
{
    KeyedRanges out;
    qint64 at = start.toSecsSinceEpoch();
    const qint64 last = end.toSecsSinceEpoch();
    while (at < last) {
        const qint64 offset = zone.offsetAt(at);
        const qint64 local = at + offset;
        const qint64 hourStart = local - (((local % 3600) + 3600) % 3600) - offset;
        qint64 next = hourStart + 3600;
        if (zone.offsetAt(next - 1) != offset) {
            // The clocks change within this hour: the range ends where they do.
            qint64 low = at, high = next - 1; // offset(low) == offset, offset(high) != offset
            while (high - low > 1) {
                const qint64 mid = low + (high - low) / 2;
                (zone.offsetAt(mid) == offset ? low : high) = mid;
            }
            next = high;
        }
        next = std::min(next, last);
        out.bounds.push_back(QDateTime::fromSecsSinceEpoch(at, Qt::UTC));
        out.keys << DateTexts::internetDateTimeString(QDateTime::fromSecsSinceEpoch(hourStart, Qt::UTC));
        at = next;
    }
    if (!out.keys.isEmpty())
        out.bounds.push_back(QDateTime::fromSecsSinceEpoch(last, Qt::UTC));
    return out;
}

// Count and total of the intervals per range, as the store computes them; keys
// met twice add up, and ranges without intervals have no key.
QMap<QString, RealmManager::IntervalStats> intervalsPerRange(store::Store& realm, const KeyedRanges& ranges)
{
    QMap<QString, RealmManager::IntervalStats> out;
    if (ranges.keys.isEmpty())
        return out;
    const auto totals = realm.objects<QMInterval>().aggregateByRange("timestamp", "date", ranges.bounds);
    for (qsizetype i = 0; i < ranges.keys.size(); ++i) {
        const store::AggregateTotals& t = totals[size_t(i)];
        if (t.count == 0)
            continue;
        auto& stats = out[ranges.keys[i]];
        stats.count += t.count;
        stats.total += t.sum;
    }
    return out;
}

} // namespace

std::pair<std::int64_t, std::int64_t> RealmManager::todayIntervalTotals()
{
    if (!realm)
        return {0, 0};
    const LocalZone zone;
    const QDate today = zone.dateOf(QDateTime::currentDateTimeUtc());
    const QDateTime start = zone.startOfDay(today);
    const QDateTime end = zone.startOfDay(today.addDays(1));
    return readOr<std::pair<std::int64_t, std::int64_t>>({0, 0}, [&] {
        const auto totals =
            realm->objects<QMInterval>().filter("date >= %@ AND date < %@", {start, end}).aggregate("timestamp");
        return std::pair{totals.sum, totals.count};
    });
}

std::int64_t RealmManager::intervalCountForTask(const QString& taskId)
{
    if (!realm)
        return 0;
    return readOr<std::int64_t>(0, [&] { return realm->objects<QMInterval>().filter(QStringLiteral("task_id == %@"), {taskId}).aggregate().count; });
}

QMap<QString, RealmManager::IntervalStats> RealmManager::intervalsPerDay(const QString& startText, const QString& endText)
{
    const auto start = DateTexts::parseInternetDateTime(startText);
    const auto end = DateTexts::parseInternetDateTime(endText + "T23:59:59Z");
    if (!realm || !start || !end) {
        print("Error with Realm initialization or date parsing");
        return {};
    }
    // Both bounds are in: the end is a whole second, the dates are exact to the millisecond.
    return readOr<QMap<QString, IntervalStats>>({}, [&] { return intervalsPerRange(*realm, localDayRanges(LocalZone(), *start, end->addMSecs(1))); });
}

QMap<QString, RealmManager::IntervalStats> RealmManager::intervalsPerHour(const QString& dayText)
{
    if (!realm) {
        print("Realm instance not available");
        return {};
    }
    const auto instant = DateTexts::parseInternetDateTime(dayText);
    if (!instant) {
        print("Error parsing selectedDate");
        return {};
    }
    const LocalZone zone;
    const QDate day = zone.dateOf(*instant);
    const QDateTime start = zone.startOfDay(day);
    const QDateTime end = zone.startOfDay(day.addDays(1));
    return readOr<QMap<QString, IntervalStats>>({}, [&] { return intervalsPerRange(*realm, localHourRanges(zone, start, end)); });
}
