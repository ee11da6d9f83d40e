/*
 * Holds a record class's fields and indexes; the constructor finds the primary key and refuses an
 * index over an undeclared field.
 */
#include "store/ObjectSchema.h"

namespace store {

ObjectSchema::ObjectSchema(QString className, std::vector<Property> properties,
                           std::function<std::unique_ptr<Object>()> factory, std::vector<CompositeIndex> indexes)
    : m_className(std::move(className)), m_properties(std::move(properties)), m_indexes(std::move(indexes)),
      m_factory(std::move(factory))
{
    // The key points into m_properties, which must not change afterwards; without a key field it
    // stays null.
    for (const auto& p : m_properties) {
        if (p.primaryKey)
            m_primaryKey = &p;
    }
    for (const auto& index : m_indexes) {
        for (const auto& [name, ascending] : index.fields) {
            if (!property(name))
                throw StoreError(StoreError::Kind::Usage,
                                 QString("The index %1 of %2 names no field '%3'").arg(index.name, m_className, name));
        }
    }
}

// Exact, case-sensitive match in declaration order; null when none fits.
const Property* ObjectSchema::property(const QString& name) const
{
    for (const auto& p : m_properties) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

} // namespace store
