#pragma once

#include <cstdint>

namespace store {

class Store;

// The base of every record class. A record is a plain value; once added to or
// read from a store it remembers which row of which open store it is.
class Object
{
public:
    virtual ~Object() = default;

    // Whether this value came from (or was added to) a store.
    bool isManaged() const { return m_rowId != 0; }
    std::int64_t rowId() const { return m_rowId; }
    std::uint64_t storeSerial() const { return m_storeSerial; }

protected:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;

private:
    friend class Store;
    template <class T>
    friend T unsavedCopy(const T& record);

    std::int64_t m_rowId = 0;
    std::uint64_t m_storeSerial = 0;
};

// An unsaved copy of a record: every field, the primary key included, lists
// element by element, and no link to any store.
template <class T>
T unsavedCopy(const T& record)
{
    T copy = record;
    copy.Object::m_rowId = 0;
    copy.Object::m_storeSerial = 0;
    return copy;
}

} // namespace store
