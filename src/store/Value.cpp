#include "store/Value.h"

#include <QStringList>

namespace store {

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::String: return "string";
    case FieldType::Int: return "int";
    case FieldType::Bool: return "bool";
    case FieldType::Double: return "double";
    case FieldType::Date: return "date";
    case FieldType::ObjectId: return "objectId";
    case FieldType::IntList: return "list<int>";
    }
    return "unknown";
}

QString Value::debugText() const
{
    struct Visitor
    {
        QString operator()(std::monostate) const { return "null"; }
        QString operator()(const QString& s) const { return "\"" + s + "\""; }
        QString operator()(std::int64_t i) const { return QString::number(i); }
        QString operator()(bool b) const { return b ? "true" : "false"; }
        QString operator()(double d) const { return QString::number(d); }
        QString operator()(const QDateTime& d) const { return d.toUTC().toString(Qt::ISODateWithMs); }
        QString operator()(const ObjectId& o) const { return o.toString(); }
        QString operator()(const IntList& l) const
        {
            QStringList parts;
            for (auto i : l)
                parts << QString::number(i);
            return "[" + parts.join(",") + "]";
        }
    };
    return std::visit(Visitor{}, m_v);
}

} // namespace store
