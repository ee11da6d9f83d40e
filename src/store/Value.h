#pragma once

#include "store/ObjectId.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace store {

enum class FieldType { String, Int, Bool, Double, Date, ObjectId, IntList };

QString fieldTypeName(FieldType type);

using IntList = QList<std::int64_t>;

// One field value, or null. Constructible from every field type and from the
// optional of each, so that record fields and predicate arguments convert alike.
class Value
{
public:
    using Storage = std::variant<std::monostate, QString, std::int64_t, bool, double, QDateTime, ObjectId, IntList>;

    Value() = default;
    Value(std::nullopt_t) {}
    Value(const QString& v) : m_v(v) {}
    Value(const char* v) : m_v(QString::fromUtf8(v)) {}
    Value(std::int64_t v) : m_v(v) {}
    Value(int v) : m_v(std::int64_t(v)) {}
    Value(bool v) : m_v(v) {}
    Value(double v) : m_v(v) {}
    Value(const QDateTime& v) : m_v(v) {}
    Value(const ObjectId& v) : m_v(v) {}
    Value(const IntList& v) : m_v(v) {}
    template <class T>
    Value(const std::optional<T>& v)
    {
        if (v)
            *this = Value(*v);
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_v); }
    template <class T>
    bool holds() const { return std::holds_alternative<T>(m_v); }
    template <class T>
    const T& get() const { return std::get<T>(m_v); }
    // The value itself, moved out.
    template <class T>
    T&& take() && { return std::get<T>(std::move(m_v)); }
    const Storage& storage() const { return m_v; }

    // A short readable form for error texts.
    QString debugText() const;

    bool operator==(const Value& other) const { return m_v == other.m_v; }

private:
    Storage m_v;
};

} // namespace store
