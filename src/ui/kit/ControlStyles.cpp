/*
 * Builds style-sheet texts by putting colours or padding into numbered placeholders. The field
 * functions take their colours from the FieldColors passed in, so one call to current() can serve
 * several controls alike. The texts keep the colours they were built with: after a change of theme
 * they must be built and set again.
 */
#include "ui/kit/ControlStyles.h"

#include "services/Theme.h"

namespace ControlStyles {

QString borderlessButton(const QString& padding)
{
    return QStringLiteral("QPushButton { border: none; padding: %1; background: transparent; }").arg(padding);
}

QString borderlessTextButton(const QString& color, const QString& extra)
{
    // Both values go in as one pass, so a percent sign in `extra` is not taken for a placeholder;
    // `extra` lands inside the braces and must hold whole declarations.
    return QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; color: %1; %2}").arg(color, extra);
}

FieldColors FieldColors::current()
{
    const bool dark = Theme::isDarkMode();
    return {Theme::taskItemBackgroundColor().name(), dark ? QStringLiteral("#272728") : QStringLiteral("#D5D9DE"), Theme::themeTextColor().name()};
}

QString fields(const FieldColors& c)
{
    return QStringLiteral(
               "QLineEdit, QComboBox, QDateTimeEdit { background: %1; color: %3; border: 1px solid %2; border-radius: 3px;"
               " padding: 1px 4px; selection-background-color: #FD6246; }"
               "QComboBox QAbstractItemView { background: %1; color: %3; selection-background-color: #FD6246; }"
               "QComboBox:disabled, QLineEdit:disabled { color: #8E8E93; }")
        .arg(c.background, c.border, c.text);
}

QString fieldButton(const FieldColors& c)
{
    // While pressed, the fill takes the border colour, so the frame merges into it.
    return QStringLiteral("QPushButton { background: %1; color: %3; border: 1px solid %2; border-radius: 3px; padding: 2px 10px; }"
                          "QPushButton:pressed { background: %2; }")
        .arg(c.background, c.border, c.text);
}

QString textArea(const FieldColors& c, bool bordered)
{
    return bordered ? QStringLiteral("QTextEdit { background: %1; color: %2; border: 1px solid #272728; }").arg(c.background, c.text)
                    : QStringLiteral("QTextEdit { background: %1; color: %2; border: none; }").arg(c.background, c.text);
}

} // namespace ControlStyles
