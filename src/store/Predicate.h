#pragma once

#include "store/ObjectSchema.h"
#include "store/Value.h"

#include <QString>

#include <unordered_map>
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

// A predicate text parsed once: its SQL condition and where each value bound
// to it comes from (the next argument, or a literal of the text). Each use binds
// its own arguments, checked as parsing checked them.
//
// Parses predicates such as "project_id == %@ AND parent_id = null",
// "date >= %@ AND date < %@", "is_done == false". Supported: comparisons
// (==, =, !=, <>, <, <=, >, >=) of a field with an argument "%@" or a literal
// (null/nil, true/false/YES/NO, numbers, quoted strings), AND/&&, OR/||, NOT/!,
// parentheses, TRUEPREDICATE and FALSEPREDICATE. Keywords are case-insensitive.
// Throws StoreError (Predicate) on an unknown field, a malformed text, a value of
// the wrong type or a count of arguments that does not match.
class ParsedPredicate
{
public:
    // One compared value, in the order of the text.
    struct Slot
    {
        const Property* property = nullptr;
        const char* op = "=="; // "==", "!=", "<", "<=", ">" or ">="
        bool argument = false; // the next argument; else `literal`
        Value literal;
    };

    // Parses the text, checking the arguments of its first use on the way so
    // that the first fault of the text or of its arguments is the one reported.
    ParsedPredicate(const ObjectSchema& schema, const QString& text, const std::vector<Value>& arguments);

    // The condition with these arguments bound.
    CompiledPredicate compile(const std::vector<Value>& arguments) const;

private:
    QString m_text;
    QString m_sql;
    std::vector<Slot> m_slots;
};

// Predicates parsed once per record class and text, for the life of a store:
// a program asks the same few texts over and over with other arguments.
class PredicateCache
{
public:
    CompiledPredicate compile(const ObjectSchema& schema, const QString& text, const std::vector<Value>& arguments);

private:
    struct Key
    {
        const ObjectSchema* schema;
        QString text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash
    {
        size_t operator()(const Key& key) const;
    };
    std::unordered_map<Key, ParsedPredicate, KeyHash> m_parsed;
};

} // namespace store
