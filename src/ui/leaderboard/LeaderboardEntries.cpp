/*
 * Turns a JSON node from the database into an ordered list of users. The node's children are first
 * put in key order, then each is checked and converted, and those that fail are left out. The
 * ordering matters because it becomes the order of the rows on screen. The functions keep no
 * state.
 */
#include "ui/leaderboard/LeaderboardEntries.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace LeaderboardEntries {

namespace {

// The key as a 32-bit integer in its canonical form ("0", "-5", "42"; not "07" or "-0").
std::optional<qint64> integerKey(const QString& key)
{
    // Eleven characters are enough for "-2147483648", and so short a text can't overflow the
    // 64-bit conversion below.
    if (key.isEmpty() || key.size() > 11)
        return std::nullopt;
    const bool negative = key.startsWith('-');
    const QStringView digits = QStringView(key).mid(negative ? 1 : 0);
    if (digits.isEmpty() || (digits.size() > 1 && digits.front() == u'0') || (negative && digits == u"0"))
        return std::nullopt;
    // Checked by hand because toLongLong() would also accept a leading plus sign or surrounding
    // spaces.
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const qint64 value = key.toLongLong();
    // "2147483648" is one above the range, so it counts as a text key and sorts after the
    // integers.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> wholeNumber(const QJsonValue& value)
{
    // A number without a fraction that fits 64 bits (7 and 7.0 alike); any other
    // answers the default, so two different defaults tell them apart.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        return std::nullopt;
    return value.toInteger();
}

} // namespace

bool keyLessThan(const QString& a, const QString& b)
{
    const auto ia = integerKey(a);
    const auto ib = integerKey(b);
    if (ia && ib)
        return *ia < *ib;
    // Just one key is an integer here, and it goes first. The keys "10", "a", "9" and "07"
    // therefore end up as "9", "10", "07", "a".
    if (ia || ib)
        return bool(ia);
    return a < b;
}

QList<QJsonValue> orderedChildren(const QJsonValue& node)
{
    // A node that is neither array nor object, such as null for an empty path, gives an empty
    // list. Null gaps in an array are kept here and dropped later by userFromChild().
    QList<QJsonValue> children;
    if (node.isArray()) {
        for (const QJsonValue& child : node.toArray())
            children.append(child);
    } else if (node.isObject()) {
        const QJsonObject object = node.toObject();
        QStringList keys = object.keys();
        std::stable_sort(keys.begin(), keys.end(), keyLessThan);
        for (const QString& key : keys)
            children.append(object.value(key));
    }
    return children;
}

std::optional<User> userFromChild(const QJsonValue& child)
{
    if (!child.isObject())
        return std::nullopt;
    const QJsonObject entry = child.toObject();
    // A missing key reads as an undefined value, which fails the type checks below just as a wrong
    // type does.
    const QJsonValue name = entry.value("name");
    const QJsonValue profileUrl = entry.value("profileUrl");
    if (!name.isString() || !profileUrl.isString())
        return std::nullopt;
    const auto interval = wholeNumber(entry.value("interval"));
    const auto time = wholeNumber(entry.value("time"));
    if (!interval || !time)
        return std::nullopt;
    return User{name.toString(), profileUrl.toString(), *interval, *time};
}

QList<User> parseLeaderboardEntries(const QJsonValue& node)
{
    QList<User> users;
    for (const QJsonValue& child : orderedChildren(node)) {
        if (auto user = userFromChild(child))
            users.append(std::move(*user));
    }
    return users;
}

} // namespace LeaderboardEntries
