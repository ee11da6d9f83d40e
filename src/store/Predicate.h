#pragma once

#include "store/ObjectSchema.h"
#include "store/Value.h"

#include <QString>

#include <vector>

namespace store {

// A value bound to an SQL parameter, with the type of the field it is compared to.
struct BoundValue
{
    Value value;
    FieldType type;
};

// A predicate string compiled to an SQL condition over one record class.
// Field names map to their columns; every value, argument or literal, is bound
// as a parameter and never pasted into the SQL text.
struct CompiledPredicate
{
    QString sql;
    std::vector<BoundValue> bindings;
};

// Parses predicates such as "project_id == %@ AND parent_id = null",
// "date >= %@ AND date < %@", "is_done == false". Supported: comparisons
// (==, =, !=, <>, <, <=, >, >=) of a field with an argument "%@" or a literal
// (null/nil, true/false/YES/NO, numbers, quoted strings), AND/&&, OR/||, NOT/!,
// parentheses, TRUEPREDICATE and FALSEPREDICATE. Keywords are case-insensitive.
// Throws StoreError (Predicate) on an unknown field, a malformed text, a value of
// the wrong type or a count of arguments that does not match.
CompiledPredicate compilePredicate(const ObjectSchema& schema, const QString& predicate,
                                   const std::vector<Value>& arguments);

} // namespace store
