#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace store {

// Writes JSON text (RFC 8259) straight into a byte array, one value at a time:
// the commas, quotes and escapes come from here, never from joined strings.
// Members are written as `key` then the value. Text already written as JSON
// (a stored change, a record) goes in whole with `raw`.
class JsonWriter
{
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // Names and texts given as `const char*` are ASCII.
    JsonWriter& key(const char* name);
    JsonWriter& string(const QString& text);
    JsonWriter& string(const char* text);
    JsonWriter& number(std::int64_t value);
    JsonWriter& null();
    // One whole JSON value, written as it is.
    JsonWriter& raw(const QByteArray& json);

    JsonWriter& member(const char* name, const QString& text) { return key(name).string(text); }
    JsonWriter& member(const char* name, const char* text) { return key(name).string(text); }
    JsonWriter& member(const char* name, std::int64_t value) { return key(name).number(value); }

    qsizetype size() const { return m_text.size(); }
    void reserve(qsizetype bytes) { m_text.reserve(bytes); }
    const QByteArray& text() const { return m_text; }
    QByteArray take() { return std::move(m_text); }

private:
    void beforeValue();
    void appendEscaped(const QByteArray& utf8);

    QByteArray m_text;
    // Per open object or array: whether a value was written in it yet.
    std::vector<bool> m_hasValue;
    bool m_afterKey = false;
};

} // namespace store
