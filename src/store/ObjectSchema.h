#pragma once

#include "store/Object.h"
#include "store/StoreError.h"
#include "store/Value.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace store {


// One declared field of a record class.
struct Property
{
    QString name;   // the field's declared name, used in predicates
    QString column; // the column it is stored under
    FieldType type = FieldType::String;
    bool optional = false;
    bool primaryKey = false;
    // A storage detail: the engine keeps a lookup index on the column. It changes
    // no result, only the cost of predicates over the field.
    bool lookupIndex = false;
    std::function<Value(const Object&)> get;
    std::function<void(Object&, Value&&)> set; // the value is moved into the field
};

// A storage detail: an index over several fields, each in ascending or
// descending order, named for the list it serves. A list whose filter is its
// leading fields and whose sort is the rest is read in index order, and an
// aggregate over its fields is read from the index alone.
struct CompositeIndex
{
    QString name;
    std::vector<std::pair<QString, bool>> fields; // field name, ascending
};

// The declaration of one record class: its table name and its fields in order.
class ObjectSchema
{
public:
    ObjectSchema(QString className, std::vector<Property> properties,
                 std::function<std::unique_ptr<Object>()> factory, std::vector<CompositeIndex> indexes = {});

    const QString& className() const { return m_className; }
    const std::vector<Property>& properties() const { return m_properties; }
    const Property* property(const QString& name) const;
    const Property* primaryKey() const { return m_primaryKey; }
    std::unique_ptr<Object> makeObject() const { return m_factory(); }
    const std::vector<CompositeIndex>& indexes() const { return m_indexes; }

private:
    QString m_className;
    std::vector<Property> m_properties;
    std::vector<CompositeIndex> m_indexes;
    const Property* m_primaryKey = nullptr;
    std::function<std::unique_ptr<Object>()> m_factory;
};

namespace detail {

template <class M>
struct FieldTraits;

template <class M>
struct FieldTraits<std::optional<M>>
{
    static constexpr FieldType type = FieldTraits<M>::type;
    static constexpr bool optional = true;
};

template <> struct FieldTraits<QString> { static constexpr FieldType type = FieldType::String; static constexpr bool optional = false; };
template <> struct FieldTraits<std::int64_t> { static constexpr FieldType type = FieldType::Int; static constexpr bool optional = false; };
template <> struct FieldTraits<bool> { static constexpr FieldType type = FieldType::Bool; static constexpr bool optional = false; };
template <> struct FieldTraits<double> { static constexpr FieldType type = FieldType::Double; static constexpr bool optional = false; };
template <> struct FieldTraits<QDateTime> { static constexpr FieldType type = FieldType::Date; static constexpr bool optional = false; };
template <> struct FieldTraits<ObjectId> { static constexpr FieldType type = FieldType::ObjectId; static constexpr bool optional = false; };
template <> struct FieldTraits<IntList> { static constexpr FieldType type = FieldType::IntList; static constexpr bool optional = false; };

template <class M>
void assign(M& member, Value&& value, const QString& fieldName)
{
    if constexpr (FieldTraits<M>::optional) {
        using Inner = typename M::value_type;
        if (value.isNull()) {
            member.reset();
            return;
        }
        Inner inner{};
        assign(inner, std::move(value), fieldName);
        member = std::move(inner);
    } else if constexpr (std::is_same_v<M, double>) {
        if (value.holds<double>())
            member = value.get<double>();
        else if (value.holds<std::int64_t>())
            member = static_cast<double>(value.get<std::int64_t>());
        else if (value.isNull())
            member = 0.0;
        else
            throw StoreError(StoreError::Kind::Usage, "Field '" + fieldName + "' cannot hold " + value.debugText());
    } else {
        if (value.isNull()) {
            member = M{};
            return;
        }
        if (!value.holds<M>())
            throw StoreError(StoreError::Kind::Usage, "Field '" + fieldName + "' cannot hold " + value.debugText());
        member = std::move(value).template take<M>();
    }
}

} // namespace detail

struct FieldOptions
{
    QString column;        // empty: the field's name
    bool primaryKey = false;
    bool lookupIndex = false;
};

// Declares a field from a member pointer; its type and optionality follow the member's C++ type.
template <class R, class M>
Property field(const QString& name, M R::*member, FieldOptions options = {})
{
    Property p;
    p.name = name;
    p.column = options.column.isEmpty() ? name : options.column;
    p.type = detail::FieldTraits<M>::type;
    p.optional = detail::FieldTraits<M>::optional;
    p.primaryKey = options.primaryKey;
    p.lookupIndex = options.lookupIndex;
    p.get = [member](const Object& o) { return Value(static_cast<const R&>(o).*member); };
    p.set = [member, name](Object& o, Value&& v) { detail::assign(static_cast<R&>(o).*member, std::move(v), name); };
    return p;
}

template <class R>
std::function<std::unique_ptr<Object>()> factoryOf()
{
    return [] { return std::make_unique<R>(); };
}

} // namespace store
