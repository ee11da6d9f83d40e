#pragma once

#include <QString>

// Style sheets that several controls share, each bound to its widget class so
// that a rule never falls through to the controls inside (a rule without a
// selector once painted a button black).
namespace ControlStyles {

// A push button drawn as its icon or title alone: no frame, no background.
// `padding` is CSS padding around the title ("0", "0 2px").
QString borderlessButton(const QString& padding = QStringLiteral("0"));
// The same with its title in `color` (a style-sheet colour text); `extra` adds
// declarations such as "text-align: left;".
QString borderlessTextButton(const QString& color, const QString& extra = QString());

// The theme's colours of an editable field, as style-sheet colour texts.
struct FieldColors
{
    QString background;
    QString border;
    QString text;

    // Dark: "#2A2A2C" on a "#272728" border; light: "#FFFFFF" on "#D5D9DE"; text in the theme text colour.
    static FieldColors current();
};

// Line edits, pop-ups (and their lists) and date pickers in the field colours.
QString fields(const FieldColors& colors);
// A push button that looks like a field beside them.
QString fieldButton(const FieldColors& colors);
// A multi-line text view in the field colours; `bordered` gives it the dark border.
QString textArea(const FieldColors& colors, bool bordered);

} // namespace ControlStyles
