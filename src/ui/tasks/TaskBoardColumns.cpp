/*
 * Pairs columns, cards and tasks by position: entry i of names(), m_cards and m_tasks belongs to
 * the same column. loadCards() has to run before setTasks(), which filters by the ids of the
 * loaded cards. TaskBoardGeometry is independent of that data: its constructor fixes one unrounded
 * column width, and the frame and width methods round from it.
 */
#include "ui/tasks/TaskBoardColumns.h"

#include "platform/Console.h"
#include "services/RealmManager.h"

#include <algorithm>
#include <cmath>

const QStringList& TaskBoardColumns::names()
{
    return RealmManager::cardNames();
}

void TaskBoardColumns::loadCards(store::Store& store, const QString& projectId)
{
    const auto cards = store.objects<QMCard>().filter("project_id == %@", {projectId});
    // names() has to hold exactly four names: this loop reads that many, and the look-ups by name
    // index m_cards with whatever position they find.
    for (int i = 0; i < count; ++i)
        m_cards[size_t(i)] = cards.filter("name == %@", {names()[i]}).first();
}

void TaskBoardColumns::setTasks(const store::Results<QMTask>& tasks)
{
    for (int i = 0; i < count; ++i) {
        const auto& card = m_cards[size_t(i)];
        const QString cardId = card ? card->oldId.value_or(QString()) : QString();
        m_tasks[size_t(i)] = TaskRows(tasks.filter("card_id == %@", {cardId}));
    }
}

void TaskBoardColumns::clear()
{
    clearTasks();
    for (auto& card : m_cards)
        card.reset();
}

// Keeps the cards, so setTasks() can fill the columns again without another loadCards().
void TaskBoardColumns::clearTasks()
{
    for (auto& column : m_tasks)
        column = {};
}

QString TaskBoardColumns::cardIdForColumn(const QString& column) const
{
    const qsizetype i = names().indexOf(column);
    if (i < 0) {
        platform::Console::print("Warning: Unknown column status '" + column + "'");
        return {};
    }
    const auto& card = m_cards[size_t(i)];
    return card ? card->oldId.value_or(QString()) : QString();
}

std::optional<QString> TaskBoardColumns::cardIdOf(const std::optional<QString>& column) const
{
    const qsizetype i = column ? names().indexOf(*column) : -1;
    if (i < 0 || !m_cards[size_t(i)])
        return std::nullopt;
    return m_cards[size_t(i)]->oldId;
}

std::optional<TaskRows> TaskBoardColumns::tasksInColumn(const QString& column) const
{
    const qsizetype i = names().indexOf(column);
    if (i < 0)
        return std::nullopt;
    return m_tasks[size_t(i)];
}

TaskBoardGeometry::TaskBoardGeometry(QSize board, bool besideAddPane, int scrollBarHeight)
    : m_board(board), m_besideAddPane(besideAddPane), m_scrollBarHeight(scrollBarHeight)
{
    const double w = board.width();
    // A board 1000 wide beside the pane gives (1000 - 400) * 0.25 = 150, raised to 190; the
    // content is then 760 wide against 600 visible, so it scrolls.
    m_column = std::max(besideAddPane ? (w - w * addPaneWidthMultiplier) * 0.25 : w * 0.25,
                        double(minimumColumnWidth));
}

int TaskBoardGeometry::addPaneWidth() const
{
    return int(std::lround(m_board.width() * addPaneWidthMultiplier));
}

int TaskBoardGeometry::visibleWidth() const
{
    return std::max(0, m_besideAddPane ? m_board.width() - addPaneWidth() : m_board.width());
}

int TaskBoardGeometry::contentWidth() const
{
    return int(std::lround(TaskBoardColumns::count * m_column));
}

QRect TaskBoardGeometry::columnFrame(int column) const
{
    const int height = m_board.height() - 20 - (scrolls() ? m_scrollBarHeight : 0);
    // Each edge is rounded from the exact width, so errors do not add up: at 250, column 1 starts
    // at 255 and is 240 wide.
    return QRect(int(std::lround(column * m_column + 5)), 10, std::max(1, int(std::lround(m_column - 10))),
                 std::max(1, height));
}

int TaskBoardGeometry::cardWidth() const
{
    return std::max(1, int(std::lround(m_column - 20)));
}
