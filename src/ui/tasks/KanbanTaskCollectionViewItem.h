#pragma once

#include "models/QMTask.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

class QMenu;
class QMimeData;
class QPushButton;
class TaskItemColorBar;
class TaskItemTextField;

// A card of a kanban column: colour bar, play button (only in "Doing"), the
// task's name and due date. The card is the source of the drag that moves its
// task to another column: a press moved beyond the drag distance drags the
// task's `oldId` as plain text; a plain click is handed to the column. From the
// keyboard the card is reached by Tab and opened with Enter or Space, and
// assistive technology presses it by its task's name; its play button is a tab
// stop of its own. Without a mouse the task goes to another column by
// Ctrl+Left and Ctrl+Right, or by the card's menu (the menu key, Shift+F10, a
// right click), which lists every other column and, in "Doing", "Start
// interval"; assistive technology has each of these as an action of the card.
class KanbanTaskCollectionViewItem : public QWidget
{
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("KanbanTaskCollectionViewItem");
    static inline const QString doingColumn = QStringLiteral("Doing");

    explicit KanbanTaskCollectionViewItem(QWidget* parent = nullptr);
    ~KanbanTaskCollectionViewItem() override;

    TaskItemColorBar* colorIndicatorView() const { return m_colorIndicatorView; }
    QPushButton* playIntervalButton() const { return m_playIntervalButton; }
    TaskItemTextField* projectNameTextField() const { return m_projectNameTextField; }
    TaskItemTextField* dueDateTextField() const { return m_dueDateTextField; }

    const std::optional<QMTask>& task() const { return m_task; }
    void setTask(const std::optional<QMTask>& task) { m_task = task; }
    const std::optional<QString>& columnStatus() const { return m_columnStatus; }
    void setColumnStatus(const std::optional<QString>& status);

    // Shows `task` and `columnStatus`.
    void updateUI();
    void setupConstraints();
    // The play button's action: starts the timer as a row's does.
    void startPomodoroTimer();
    // What a click does: hands the card on to its column, which opens its task.
    void activate();
    // The task's whole name, as assistive technology reads the card.
    QString accessibleText() const;

    // Asks for the task to be put into another column (the board decides).
    void requestMove(const QString& column);
    // Runs one of the card's own actions (KanbanCardMoves::actions); false for another name.
    bool doCardAction(const QString& action);
    // The card's menu of moves and, in "Doing", the start, made anew each time.
    QMenu* makeCardMenu();

    enum class GestureState { Began, Changed, Ended };
    // Begins the drag when the gesture has just begun and a mouse button is down.
    void handleDragGesture(GestureState state);
    // What the card's drag carries: its task's `oldId` (empty without one) as plain text.
    QMimeData* makeDragData() const;

    // While its drag runs the card must outlive its column: a column that goes
    // away meanwhile detaches it, and it deletes itself when the drag ends.
    bool isDragging() const { return m_dragging; }
    void releaseWhenDragEnds();
    // The card whose drag is running, if any.
    static KanbanTaskCollectionViewItem* draggingCard();

signals:
    // A press and release without a drag.
    void clicked(KanbanTaskCollectionViewItem* card);
    // Just before the drag starts.
    void dragWillBegin(KanbanTaskCollectionViewItem* card);
    // The keyboard, the card's menu or assistive technology asks for a move.
    void moveRequested(KanbanTaskCollectionViewItem* card, const QString& column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCardMenu(const QPoint& globalPoint);

    TaskItemColorBar* m_colorIndicatorView;
    QPushButton* m_playIntervalButton;
    TaskItemTextField* m_projectNameTextField;
    TaskItemTextField* m_dueDateTextField;
    std::optional<QMTask> m_task;
    std::optional<QString> m_columnStatus;
    QColor m_background;
    std::optional<QPoint> m_pressPosition;
    bool m_dragging = false;
    bool m_releaseAfterDrag = false;
    QPointer<QMenu> m_menu;
};
