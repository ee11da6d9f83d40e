// Settings, finished intervals and the statistics over them.
#include "services/DateTexts.h"
#include "services/RealmManager.h"

#include "platform/Console.h"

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

void RealmManager::createDefaultSettingsIfNeeded()
{
    if (!realm) {
        print("Unable to initialize Realm");
        return;
    }
    try {
        if (!realm->objects<QMSettings>().isEmpty())
            return;
        QMSettings settings;
        settings._id = store::ObjectId::generate();
        settings.update_datetime = QDateTime::currentDateTimeUtc();
        settings.target_intervals = 10;
        settings.work_interval = 25;
        settings.short_break = 5;
        settings.long_break = 15;
        settings.long_break_after = 4;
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

bool RealmManager::setBoolSetting(const QString& key, bool value)
{
    std::optional<QMSettings> settings = firstSettings(realm.get());
    if (!settings) {
        print("Failed to initialize Realm or fetch settings");
        return false;
    }
    try {
        realm->write([&] {
            realm->refresh(*settings);
            if (!settings->setBoolValue(key, value))
                throw StoreError(StoreError::Kind::Usage, "'" + key + "' is not a Bool setting");
            settings->update_datetime = QDateTime::currentDateTimeUtc();
            realm->update(*settings);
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

// Count and total of the intervals of the selection, grouped by a key of their date.
template <class KeyOf>
QMap<QString, RealmManager::IntervalStats> groupIntervals(const store::Results<QMInterval>& intervals, KeyOf keyOf)
{
    QMap<QString, RealmManager::IntervalStats> out;
    intervals.forEach([&](const QMInterval& interval) {
        const std::optional<QString> key = keyOf(interval.date);
        if (!key)
            return;
        auto& stats = out[*key];
        stats.count += 1;
        stats.total += interval.timestamp;
    });
    return out;
}

} // namespace

std::pair<std::int64_t, std::int64_t> RealmManager::todayIntervalTotals()
{
    if (!realm)
        return {0, 0};
    const QDate today = QDate::currentDate();
    const QDateTime start = today.startOfDay();
    const QDateTime end = today.addDays(1).startOfDay();
    return readOr<std::pair<std::int64_t, std::int64_t>>({0, 0}, [&] {
        std::int64_t total = 0;
        std::int64_t count = 0;
        realm->objects<QMInterval>().filter("date >= %@ AND date < %@", {start, end}).forEach([&](const QMInterval& i) {
            total += i.timestamp;
            ++count;
        });
        return std::pair{total, count};
    });
}

std::int64_t RealmManager::intervalCountForTask(const QString& taskId)
{
    if (!realm)
        return 0;
    return readOr<std::int64_t>(0, [&] { return realm->objects<QMInterval>().filter("task_id == %@", {taskId}).size(); });
}

QMap<QString, RealmManager::IntervalStats> RealmManager::intervalsPerDay(const QString& startText, const QString& endText)
{
    const auto start = DateTexts::parseInternetDateTime(startText);
    const auto end = DateTexts::parseInternetDateTime(endText + "T23:59:59Z");
    if (!realm || !start || !end) {
        print("Error with Realm initialization or date parsing");
        return {};
    }
    // Local-time conversion is costly; sorted intervals mostly share the day of
    // the one before, so the current day's bounds are kept.
    qint64 dayStart = 1, dayEnd = 0;
    QString dayKey;
    return readOr<QMap<QString, IntervalStats>>({}, [&] {
    const auto intervals =
        realm->objects<QMInterval>().filter("date >= %@ AND date <= %@", {*start, *end}).sorted("date", true);
    return groupIntervals(intervals, [&](const QDateTime& date) -> std::optional<QString> {
        if (!date.isValid())
            return std::nullopt;
        const qint64 ms = date.toMSecsSinceEpoch();
        if (ms < dayStart || ms >= dayEnd) {
            const QDate day = date.toLocalTime().date();
            dayStart = day.startOfDay().toMSecsSinceEpoch();
            dayEnd = day.addDays(1).startOfDay().toMSecsSinceEpoch();
            dayKey = day.toString(QStringLiteral("yyyy-MM-dd"));
        }
        return dayKey;
    });
    });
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
    const QDate day = instant->toLocalTime().date();
    const QDateTime start = day.startOfDay();
    const QDateTime end = day.addDays(1).startOfDay();
    qint64 hourStart = 1, hourEnd = 0;
    QString hourKey;
    return readOr<QMap<QString, IntervalStats>>({}, [&] {
    const auto intervals = realm->objects<QMInterval>().filter("date >= %@ AND date < %@", {start, end});
    return groupIntervals(intervals, [&](const QDateTime& date) -> std::optional<QString> {
        if (!date.isValid())
            return std::nullopt;
        const qint64 secs = date.toSecsSinceEpoch();
        if (secs < hourStart || secs >= hourEnd) {
            // The start of the local hour: floor in local time, so the repeated
            // hour of the day the clocks go back keeps its own key.
            const qint64 offset = date.toLocalTime().offsetFromUtc();
            const qint64 local = secs + offset;
            hourStart = local - (((local % 3600) + 3600) % 3600) - offset;
            hourEnd = hourStart + 3600;
            hourKey = DateTexts::internetDateTimeString(QDateTime::fromSecsSinceEpoch(hourStart, Qt::UTC));
        }
        return hourKey;
    });
    });
}
