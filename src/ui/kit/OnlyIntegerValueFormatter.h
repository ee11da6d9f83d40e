#pragma once

#include <QValidator>

#include <optional>

// Admits texts made of decimal digits only, of any script; the empty text too.
// Given a maximum, it also refuses a text whose number is larger, as it refuses
// a letter: a field then never holds a value its record cannot keep.
class OnlyIntegerValueFormatter : public QValidator
{
    Q_OBJECT
public:
    explicit OnlyIntegerValueFormatter(QObject* parent = nullptr, std::optional<qint64> maximum = std::nullopt);

    static bool isPartialStringValid(const QString& text);
    State validate(QString& input, int& pos) const override;

    // The number the digits write (digits of any script), or nothing for an empty
    // text, another character or a number too large.
    static std::optional<qint64> number(const QString& text);

private:
    std::optional<qint64> m_maximum;
};
