/*
 * Folds several settings records into one using two orders of the same list: id text decides which
 * record survives, and update time decides where each field's value comes from.
 */
#include "services/SettingsRecordMerge.h"

#include "models/QMSettings.h"
#include "store/Results.h"
#include "store/Store.h"

#include <algorithm>

namespace {

QString idText(const QMSettings& settings)
{
    return settings._id ? settings._id->toString() : QString();
}

} // namespace

bool SettingsRecordMerge::keepOne(store::Store& store)
{
    QList<QMSettings> all = store.objects<QMSettings>().toList();
    if (all.size() < 2)
        return false;
    std::sort(all.begin(), all.end(), [](const QMSettings& a, const QMSettings& b) { return idText(a) < idText(b); });
    QList<QMSettings> latestFirst = all;
    // A stable sort keeps records with equal times in id order, so ties do not depend on the order
    // the store returned them in.
    std::stable_sort(latestFirst.begin(), latestFirst.end(), [](const QMSettings& a, const QMSettings& b) {
        return a.update_datetime > b.update_datetime;
    });
    QMSettings kept = all.first();
    for (const store::Property& property : QMSettings::schema().properties()) {
        if (property.primaryKey)
            continue;
        for (const QMSettings& settings : latestFirst) {
            store::Value value = property.get(settings);
            // With ids 1 and 2 saved at times 10 and 20, record 1 survives with record 2's values,
            // but a field that is null in 2 keeps the value from 1.
            if (!value.isNull()) {
                property.set(kept, std::move(value));
                break;
            }
        }
    }
    store.update(kept);
    for (qsizetype i = 1; i < all.size(); ++i)
        store.remove(all[i]);
    return true;
}
