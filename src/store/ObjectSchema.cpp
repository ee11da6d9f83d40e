#include "store/ObjectSchema.h"

namespace store {

ObjectSchema::ObjectSchema(QString className, std::vector<Property> properties,
                           std::function<std::unique_ptr<Object>()> factory)
    : m_className(std::move(className)), m_properties(std::move(properties)), m_factory(std::move(factory))
{
    for (const auto& p : m_properties) {
        if (p.primaryKey)
            m_primaryKey = &p;
    }
}

const Property* ObjectSchema::property(const QString& name) const
{
    for (const auto& p : m_properties) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

} // namespace store
