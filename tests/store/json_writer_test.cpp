/*
 * Writes each sample text through JsonWriter as a member and as a list element, then parses the
 * result with Qt's own JSON reader, so that the writer is judged by an independent parser.
 */
#include "store/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Whatever a text holds, it reads back the same, and members and elements
// are separated however they nest.
TEST(JsonWriterTest, WritesTextsAndNestingThatReadBackTheSame)
{
    // The fifth text holds the control characters 1 and 0x1f, which JSON allows in a string only
    // as escapes.
    const QString texts[] = {QString(), "plain", "quote \" and backslash \\", "line\nbreak\ttab\rreturn",
                             QString(QChar(1)) + QChar(0x1f), "accents é ü and 漢字 and 😀", "slash / stays"};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        store::JsonWriter json;
        json.beginObject()
            .member("text", text)
            .member("n", std::int64_t(-9007199254740992))
            .key("list")
            .beginArray()
            .string(text)
            .null()
            .beginObject()
            .endObject()
            .raw("{\"a\":[1,2]}")
            .endArray()
            .member("op", "upsert")
            .endObject();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json.text(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.text().toStdString();
        const QJsonObject read = doc.object();
        EXPECT_EQ(read.value("text").toString(), text);
        EXPECT_EQ(read.value("n").toInteger(), -9007199254740992);
        // The object passed to raw as finished JSON must come back as one element, after the text,
        // the null and the empty object.
        EXPECT_EQ(read.value("list").toArray(),
                  (QJsonArray{text, QJsonValue::Null, QJsonObject{}, QJsonObject{{"a", QJsonArray{1, 2}}}}));
        EXPECT_EQ(read.value("op").toString(), "upsert");
    }
}

} // namespace
