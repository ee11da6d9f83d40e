#pragma once

#include "ui/leaderboard/User.h"

#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <optional>

// Reading the leaderboard lists of the realtime database.
namespace LeaderboardEntries {

// The children of a node in the database's own order: keys that are 32-bit
// integers first, by number, then every other key by text; an array's by index.
// (The parsed JSON object has lost the order the service sent.)
QList<QJsonValue> orderedChildren(const QJsonValue& node);
// The database's order of two keys.
bool keyLessThan(const QString& a, const QString& b);

// The entry a child holds, or none when it breaks the reading rules: an object
// with "name" and "profileUrl" texts and "interval" and "time" numbers that are
// whole (7.0 counts, 3.5 and "7" do not). Other keys are ignored.
std::optional<User> userFromChild(const QJsonValue& child);

// Every acceptable child in order; the rest are skipped silently.
QList<User> parseLeaderboardEntries(const QJsonValue& node);

} // namespace LeaderboardEntries
