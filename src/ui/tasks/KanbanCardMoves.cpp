/*
 * Works out from a card's column which moves and actions it has and which keys ask for them. The
 * order in TaskBoardColumns::names() decides what lies left or right. actions builds its names
 * from targets, and targetOfAction and keysOf check a name against those lists before they answer.
 * No state is kept, and a card without a column gets no target and no action.
 */
#include "ui/tasks/KanbanCardMoves.h"

#include "ui/tasks/TaskBoardColumns.h"

namespace KanbanCardMoves {

namespace {

qsizetype indexOf(const std::optional<QString>& column)
{
    // A missing column and an unknown name both give -1, so callers test one case.
    return column ? TaskBoardColumns::names().indexOf(*column) : -1;
}

} // namespace

QStringList targets(const std::optional<QString>& column)
{
    if (indexOf(column) < 0)
        return {};
    QStringList result = TaskBoardColumns::names();
    result.removeAll(*column);
    return result;
}

std::optional<QString> neighbour(const std::optional<QString>& column, int step)
{
    const qsizetype i = indexOf(column);
    const QStringList& names = TaskBoardColumns::names();
    // In a board of three columns, index 2 with step +1 gives 3, which is past the end, so there
    // is no neighbour.
    if (i < 0 || i + step < 0 || i + step >= names.size())
        return std::nullopt;
    return names[i + step];
}

QString actionName(const QString& target)
{
    return movePrefix + target;
}

std::optional<QString> targetOfAction(const std::optional<QString>& column, const QString& action)
{
    if (!action.startsWith(movePrefix))
        return std::nullopt;
    const QString target = action.mid(movePrefix.size());
    // The prefix alone is not enough: the card's own column or an unknown name is refused here.
    if (!targets(column).contains(target))
        return std::nullopt;
    return target;
}

bool offersStartInterval(const std::optional<QString>& column)
{
    return column == QStringLiteral("Doing");
}

QStringList actions(const std::optional<QString>& column)
{
    QStringList result;
    for (const QString& target : targets(column))
        result.append(actionName(target));
    if (offersStartInterval(column))
        result.append(startIntervalAction);
    return result;
}

QStringList keysOf(const std::optional<QString>& column, const QString& action)
{
    if (!actions(column).contains(action))
        return {};
    QStringList keys;
    // At the edge the missing neighbour becomes an empty name, leaving the bare prefix, which
    // matches no real action.
    if (action == actionName(neighbour(column, -1).value_or(QString())))
        keys.append(QStringLiteral("Ctrl+Left"));
    if (action == actionName(neighbour(column, +1).value_or(QString())))
        keys.append(QStringLiteral("Ctrl+Right"));
    // Every action is in the card's menu.
    keys.append(QStringLiteral("Shift+F10"));
    return keys;
}

KeyRequest forKey(const std::optional<QString>& column, int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad's arrows carry their own modifier; they count as the arrows.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+Left asks for nothing.
    if (held == Qt::ControlModifier && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        const auto target = neighbour(column, key == Qt::Key_Left ? -1 : +1);
        return target ? KeyRequest{KeyRequest::Kind::Move, target} : KeyRequest{};
    }
    if ((key == Qt::Key_Menu && held == Qt::NoModifier) || (key == Qt::Key_F10 && held == Qt::ShiftModifier))
        return actions(column).isEmpty() ? KeyRequest{} : KeyRequest{KeyRequest::Kind::Menu, std::nullopt};
    return {};
}

} // namespace KanbanCardMoves
