#pragma once

#include <QValidator>

#include <optional>

// Admits texts made of decimal digits only, of any script; the empty text too.
class OnlyIntegerValueFormatter : public QValidator
{
    Q_OBJECT
public:
    explicit OnlyIntegerValueFormatter(QObject* parent = nullptr);

    static bool isPartialStringValid(const QString& text);
    State validate(QString& input, int& pos) const override;

    // The number the digits write (digits of any script), or nothing for an empty
    // text, another character or a number too large.
    static std::optional<qint64> number(const QString& text);
};
