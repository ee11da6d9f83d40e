#pragma once

#include "models/QMCard.h"
#include "models/QMTask.h"
#include "store/Store.h"
#include "ui/tasks/TaskRows.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// What the kanban board shows, without widgets: the shown project's four
// cards (one a column, by name) and the tasks each card holds.
class TaskBoardColumns
{
public:
    static constexpr int count = 4;

    // The column names, left to right.
    static const QStringList& names();

    // Reads the project's cards from the store; a card that is missing stays empty.
    void loadCards(store::Store& store, const QString& projectId);
    // Each column's tasks out of the shown tasks, by the card that holds them.
    void setTasks(const store::Results<QMTask>& tasks);
    // No cards and no tasks.
    void clear();
    void clearTasks();

    const std::optional<QMCard>& card(int column) const { return m_cards.at(size_t(column)); }
    // The `oldId` of the column's card; empty for a missing card or an unknown name.
    QString cardIdForColumn(const QString& column) const;
    // The same, as the drop reads it: nothing for a missing card, an unknown name or no name.
    std::optional<QString> cardIdOf(const std::optional<QString>& column) const;
    // The tasks of one column, in the list's order; nothing for an unknown name.
    std::optional<TaskRows> tasksInColumn(const QString& column) const;

private:
    std::array<std::optional<QMCard>, count> m_cards;
    std::array<TaskRows, count> m_tasks;
};

// Where the board's columns go in a board of a given size: four equal columns
// over the width, or over the width the add pane leaves when it shows beside
// them. A column never gets narrower than its title and a card's name and date
// need: then the columns keep that width and the board scrolls sideways, its
// scroller taking `scrollBarHeight` off the columns' height.
struct TaskBoardGeometry
{
    static constexpr double addPaneWidthMultiplier = 0.4;
    static constexpr int minimumColumnWidth = 190;

    TaskBoardGeometry(QSize board, bool besideAddPane, int scrollBarHeight = 0);

    // The add pane's width beside the board, whether it shows or not.
    int addPaneWidth() const;
    // The width the columns are seen in: the board's, less the add pane's when it shows.
    int visibleWidth() const;
    // The width of the four columns side by side; wider than the visible width: the board scrolls.
    int contentWidth() const;
    bool scrolls() const { return contentWidth() > visibleWidth(); }
    QRect columnFrame(int column) const;
    int cardWidth() const;

private:
    QSize m_board;
    bool m_besideAddPane;
    int m_scrollBarHeight;
    double m_column;
};
