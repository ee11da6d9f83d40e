/*
 * Checks typed text digit by digit and turns it into a number; validate() relies on number() for
 * the comparison with the maximum.
 */
#include "ui/kit/OnlyIntegerValueFormatter.h"

#include <QChar>

#include <limits>

OnlyIntegerValueFormatter::OnlyIntegerValueFormatter(QObject* parent, std::optional<qint64> maximum)
    : QValidator(parent), m_maximum(maximum)
{
}

bool OnlyIntegerValueFormatter::isPartialStringValid(const QString& text)
{
    // Whole code points are read, since some scripts' digits take two QChars.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::category(c) != QChar::Number_DecimalDigit)
            return false;
    }
    return true;
}

QValidator::State OnlyIntegerValueFormatter::validate(QString& input, int&) const
{
    if (!isPartialStringValid(input))
        return Invalid;
    if (m_maximum && !input.isEmpty()) {
        const auto value = number(input);
        // No value here means the digits overflow qint64, which is above any maximum.
        if (!value || *value > *m_maximum)
            return Invalid;
    }
    return Acceptable;
}

std::optional<qint64> OnlyIntegerValueFormatter::number(const QString& text)
{
    if (text.isEmpty() || !isPartialStringValid(text))
        return std::nullopt;
    qint64 value = 0;
    for (const char32_t c : text.toUcs4()) {
        const int digit = QChar::digitValue(c);
        // Tested before multiplying: after 922337203685477580 a 7 still fits, while an 8 lowers
        // the limit to 922337203685477579 and is refused.
        if (digit < 0 || value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}
