#pragma once

#include <QObject>
#include <QPointer>

class QPushButton;
class QWidget;
class TaskCollectionView;
class TaskCollectionViewItem;

// The guide's steps 2 and 3 on the task pane: the red frame on "ADD NEW TASK"
// with its instruction box below the button, and the red frame on the first
// row's play button with its box below the row. When each shows is
// `TaskPaneGuide`'s decision; this puts the boxes and frames up and takes them down.
class TaskGuideSteps : public QObject
{
    Q_OBJECT
public:
    // The boxes are children of `pane`, placed in its coordinates.
    TaskGuideSteps(QWidget* pane, QPushButton* addNewTaskButton, TaskCollectionView* list);

    QWidget* instructionView() const { return m_instructionView; }
    bool shouldDisplayAddTaskOverlay() const { return m_shouldDisplayAddTaskOverlay; }

    // Shows the steps the user defaults and the list call for.
    void showOverlays();
    void showOverlayForAddTask();
    void showOverlayForStartInterval();
    // "ADD NEW TASK" was clicked: no step 2 again in this pane, and the box and the button's frame go.
    void removeTaskOverlay();
    // "ADD NEW TASK" without the guide's red frame.
    void showPlainButton();
    // The box goes (the frames stay).
    void removeBox();
    // Step 3 points at a row's play button: on the board there is none to point at.
    void removeStartIntervalBox();
    // A row's play button was pressed: the box and every row's frames go and the guide is over.
    void finish(TaskCollectionViewItem* item);
    // Step 2's box follows the button.
    void followButton();

private:
    QWidget* m_pane;
    QPushButton* m_button;
    TaskCollectionView* m_list;
    QPointer<QWidget> m_instructionView;
    bool m_shouldDisplayAddTaskOverlay = true;
};
