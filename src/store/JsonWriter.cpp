/*
 * Builds JSON text by appending to m_text. Values and keys go through beforeValue, which decides
 * on the comma from m_hasValue, a stack with one flag per open container, and m_afterKey. Pairing
 * each begin with its end, and each key with one value, is up to the caller.
 */
#include "store/JsonWriter.h"

namespace store {

void JsonWriter::beforeValue()
{
    // The key already wrote its member's comma, so the value adds none: in {"a":1,"b":2} the comma
    // comes from the key b.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasValue.empty()) {
        if (m_hasValue.back())
            m_text += ',';
        m_hasValue.back() = true;
    }
}

JsonWriter& JsonWriter::beginObject()
{
    // Runs before the push, so that the comma and the mark go to the enclosing container.
    beforeValue();
    m_text += '{';
    m_hasValue.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject()
{
    m_hasValue.pop_back();
    m_text += '}';
    return *this;
}

JsonWriter& JsonWriter::beginArray()
{
    beforeValue();
    m_text += '[';
    m_hasValue.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    m_hasValue.pop_back();
    m_text += ']';
    return *this;
}

JsonWriter& JsonWriter::key(const char* name)
{
    beforeValue();
    appendEscaped(QByteArray(name));
    m_text += ':';
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::string(const QString& text)
{
    beforeValue();
    appendEscaped(text.toUtf8());
    return *this;
}

JsonWriter& JsonWriter::string(const char* text)
{
    beforeValue();
    appendEscaped(QByteArray(text));
    return *this;
}

JsonWriter& JsonWriter::number(std::int64_t value)
{
    beforeValue();
    m_text += QByteArray::number(qint64(value));
    return *this;
}

JsonWriter& JsonWriter::null()
{
    beforeValue();
    m_text += "null";
    return *this;
}

JsonWriter& JsonWriter::raw(const QByteArray& json)
{
    beforeValue();
    m_text += json;
    return *this;
}

// Quotes, backslashes and control characters escaped; everything else as UTF-8.
void JsonWriter::appendEscaped(const QByteArray& utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    m_text += '"';
    // Start of the bytes not yet copied. For a"b the quote copies a, writes its escape and moves
    // run to b, which the last append copies.
    qsizetype run = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        m_text.append(utf8.constData() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': m_text += "\\\""; break;
        case '\\': m_text += "\\\\"; break;
        case '\n': m_text += "\\n"; break;
        case '\r': m_text += "\\r"; break;
        case '\t': m_text += "\\t"; break;
        default:
            m_text += "\\u00";
            m_text += hex[c >> 4];
            m_text += hex[c & 0xF];
        }
    }
    m_text.append(utf8.constData() + run, utf8.size() - run);
    m_text += '"';
}

} // namespace store
