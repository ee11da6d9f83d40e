#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

#include <optional>

// What a kanban card offers without a mouse, free of widgets: the columns its
// task can be put into (each an action "Move to " and the column's name), the
// "Start interval" of a "Doing" card, and which key asks for what. A move goes
// on to the drop's decision (`TaskDrop`), so it changes the store as a drag does.
namespace KanbanCardMoves {

inline const QString startIntervalAction = QStringLiteral("Start interval");
inline const QString movePrefix = QStringLiteral("Move to ");

// The columns a card shown in `column` can be moved to: every other column, in
// the board's order; none for a card that shows no column.
QStringList targets(const std::optional<QString>& column);
// The column beside `column`, one step left (-1) or right (+1); nothing at the
// board's edge or for a card that shows no column.
std::optional<QString> neighbour(const std::optional<QString>& column, int step);

QString actionName(const QString& target);
// The target column an action names, when it is one of the card's targets.
std::optional<QString> targetOfAction(const std::optional<QString>& column, const QString& action);
// Only a "Doing" card shows the play button, so only it offers the start.
bool offersStartInterval(const std::optional<QString>& column);
// The card's own actions, in the order its menu lists them.
QStringList actions(const std::optional<QString>& column);
// The keys that do an action on a focused card, as assistive technology names them.
QStringList keysOf(const std::optional<QString>& column, const QString& action);

struct KeyRequest
{
    enum class Kind { None, Move, Menu };
    Kind kind = Kind::None;
    std::optional<QString> target; // for a move
    bool operator==(const KeyRequest&) const = default;
};
// What a key pressed on a focused card asks for: Ctrl+Left and Ctrl+Right move
// the task to the column beside; the menu key and Shift+F10 open the card's menu.
KeyRequest forKey(const std::optional<QString>& column, int key, Qt::KeyboardModifiers modifiers);

} // namespace KanbanCardMoves
