#pragma once

#include <QString>

#include <stdexcept>

namespace store {

// Every failure of the object store: opening, a malformed predicate, a failed write.
// `description()` is the readable text that callers print.
class StoreError : public std::runtime_error
{
public:
    enum class Kind { Open, SchemaMismatch, Predicate, Write, Constraint, Usage, Sync };

    StoreError(Kind kind, const QString& description)
        : std::runtime_error(description.toStdString()), m_kind(kind), m_description(description)
    {
    }

    Kind kind() const { return m_kind; }
    const QString& description() const { return m_description; }
    // The error's full text: its kind and description.
    QString fullText() const;

private:
    Kind m_kind;
    QString m_description;
};

inline QString StoreError::fullText() const
{
    static const char* names[] = {"OpenError", "SchemaMismatch", "PredicateError", "WriteError",
                                  "ConstraintViolation", "UsageError", "SyncError"};
    return QStringLiteral("Error Domain=io.quillmere.store Code=%1 \"%2\" (%3)")
        .arg(static_cast<int>(m_kind))
        .arg(m_description, QString::fromLatin1(names[static_cast<int>(m_kind)]));
}

} // namespace store
