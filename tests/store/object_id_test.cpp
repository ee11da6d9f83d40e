/*
 * Checks that generated ObjectIds are distinct and carry the current time, and that their text
 * form converts back.
 */
#include "store/ObjectId.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using store::ObjectId;

TEST(ObjectIdTest, GeneratedIdsAreUniqueLowerCaseHexWithTheCurrentTime)
{
    std::set<QString> seen;
    const auto now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < 1000; ++i) {
        const ObjectId id = ObjectId::generate();
        const QString text = id.toString();
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{24}$").match(text).hasMatch()) << text.toStdString();
        EXPECT_TRUE(seen.insert(text).second);
        // The clock was read once before the loop, so the two seconds also cover the loop's own
        // running time.
        EXPECT_LE(std::abs(qint64(id.timestamp()) - now), 2);
    }
}

TEST(ObjectIdTest, TextRoundTripsAndBadTextIsRefused)
{
    const ObjectId id = ObjectId::generate();
    EXPECT_EQ(ObjectId::fromString(id.toString()), id);
    EXPECT_EQ(ObjectId::fromString(id.toString().toUpper()), id);
    // The longer texts have 23 digits, 25 digits, and 24 characters starting with two that are not
    // hex.
    for (const char* bad : {"", "abc", "0123456789abcdef0123456", "0123456789abcdef012345678", "zz23456789abcdef01234567"})
        EXPECT_FALSE(ObjectId::fromString(bad).has_value()) << bad;
}
