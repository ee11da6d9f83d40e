#pragma once

#include "models/QMProject.h"
#include "models/QMTask.h"
#include "ui/tasks/TaskDateRows.h"
#include "ui/tasks/TaskFormEdits.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class BorderButton;
class CircularColorWell;
class EnterTextField;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class TabNavigableTextView;

// Told when the add/edit pane is done: after a save, a successful delete, the
// close icon or Cancel. The pane never hides itself.
class AddEditTaskViewDelegate
{
public:
    virtual void addEditTaskViewDidClose() = 0;

protected:
    ~AddEditTaskViewDelegate() = default;
};

// The side pane in which a task is added (no `task`) or edited: name, colour,
// estimate, project, note, due date and reminder time. One pane serves every
// task of a task pane; `reloadFields` fills it each time it opens.
class AddEditTaskView : public QWidget
{
    Q_OBJECT
public:
    explicit AddEditTaskView(QWidget* parent = nullptr);
    ~AddEditTaskView() override;

    // --- Fields ---
    // The containers are plain widgets, one per row, placed by `setupConstraints`;
    // their accessors keep the names the pane has always given them.
    QScrollArea* scrollView() const { return m_scrollView; }
    QWidget* addPaneStackView() const { return m_column; }
    QWidget* titleRowStackView() const { return m_titleRow; }
    QPushButton* closeButton() const { return m_closeButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QWidget* taskNameRowStackView() const { return m_nameRow; }
    QLabel* taskNameLabel() const { return m_taskNameLabel; }
    EnterTextField* taskNameTextField() const { return m_taskNameTextField; }
    QWidget* colorRowStackView() const { return m_colorRow; }
    QLabel* colorLabel() const { return m_colorLabel; }
    CircularColorWell* colorPicker() const { return m_colorPicker; }
    QWidget* intervalComponentsStackView() const { return m_intervalCounts; }
    QWidget* estimatedIntervalStackView() const { return m_estimateRow; }
    QLabel* estimatedIntervalLabel() const { return m_estimatedIntervalLabel; }
    QLineEdit* estimatedIntervalTextField() const { return m_estimatedIntervalTextField; }
    QLabel* completedIntervalLabel() const { return m_completedIntervalLabel; }
    QLabel* pomodoroIcon() const { return m_pomodoroIcon; }
    QLabel* slashLabel() const { return m_slashLabel; }
    QWidget* changeProjectStackView() const { return m_projectRow; }
    QLabel* changeProjectLabel() const { return m_changeProjectLabel; }
    QComboBox* changeProjectDropdown() const { return m_changeProjectDropdown; }
    QWidget* noteStackView() const { return m_noteRow; }
    QLabel* noteLabel() const { return m_noteLabel; }
    TabNavigableTextView* noteTextArea() const { return m_noteTextArea; }
    QWidget* dueDateStackView() const { return m_dueDateRow; }
    QLabel* dueDateLabel() const { return m_dueDateLabel; }
    QDateTimeEdit* dueDatePicker() const { return m_dueDatePicker; }
    QPushButton* calendarIconView() const { return m_calendarIconView; }
    QPushButton* clearDueDateButton() const { return m_clearDueDateButton; }
    QWidget* reminderTimeStackView() const { return m_reminderRow; }
    QLabel* reminderTimeLabel() const { return m_reminderTimeLabel; }
    QDateTimeEdit* reminderTimePicker() const { return m_reminderTimePicker; }
    QPushButton* reminderIconView() const { return m_reminderIconView; }
    bool dateSelected() const { return m_dateRows.dateSelected(); }
    bool reminderTimeSelected() const { return m_dateRows.reminderTimeSelected(); }
    QWidget* buttonRowStackView() const { return m_buttonRow; }
    BorderButton* saveButton() const { return m_saveButton; }
    BorderButton* cancelButton() const { return m_cancelButton; }

    AddEditTaskViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(AddEditTaskViewDelegate* delegate) { m_delegate = delegate; }
    // The task edited; nothing while adding.
    const std::optional<QMTask>& task() const { return m_task; }
    void setTask(const std::optional<QMTask>& task)
    {
        m_task = task;
        m_filled.reset();
    }
    // The project the task pane shows; a new task goes into it.
    const std::optional<QMProject>& project() const { return m_project; }
    void setProject(const std::optional<QMProject>& project) { m_project = project; }

    // --- Operations ---
    void calendarClicked();
    void clearDueDateButtonClicked();
    void datePickerChanged();
    void deleteButtonClicked();
    // Return in the name field: saves.
    void controlTextDidEndEditing();
    void saveTask();
    // The due date to store: the picked day, at the reminder's hour and minute
    // (seconds 0) when a reminder time is set; nothing without a due date.
    std::optional<QDateTime> combinedDueDate() const;
    // Fills the pane from `task` (edit) or empties it (add), at the next turn of the main queue.
    void reloadFields();
    void reminderTimeClicked();
    void closeButtonClicked();

    // The local time `time` on `day`, or the next that exists there (see TaskDateRows).
    static QDateTime nextExistingTime(const QDate& day, const QTime& time)
    {
        return TaskDateRows::nextExistingTime(day, time);
    }

    static inline const QString saveErrorTitle = QStringLiteral("An error occurred while saving the task");
    static inline const QString saveErrorText = QStringLiteral("Please try again");
    // The estimate is a count of intervals: three digits, as many as the field shows.
    static constexpr std::int64_t maximumEstimate = 999;
    static inline const QString estimateErrorTitle = QStringLiteral("The estimate is too large");
    static inline const QString estimateErrorText = QStringLiteral("Please enter at most 999 intervals.");

private:
    class Column;

    void setupUI();
    void applyStyleSheet();
    void setupConstraints();
    void fillFields();
    // What the pane holds now, with the estimate already read.
    TaskForm form(std::int64_t estimate) const;
    // Shows the parts of the date rows that `m_dateRows` says.
    void showDateRows();
    static void showAlert(const QString& title, const QString& text);
    void advanceGuideAfterTaskAdded();

    QScrollArea* m_scrollView;
    QWidget* m_column;
    QWidget* m_titleRow;
    QPushButton* m_closeButton;
    QPushButton* m_deleteButton;
    QLabel* m_titleLabel;
    QWidget* m_nameRow;
    QLabel* m_taskNameLabel;
    EnterTextField* m_taskNameTextField;
    QWidget* m_colorRow;
    QLabel* m_colorLabel;
    CircularColorWell* m_colorPicker;
    QWidget* m_intervalCounts;
    QWidget* m_estimateRow;
    QLabel* m_estimatedIntervalLabel;
    QLineEdit* m_estimatedIntervalTextField;
    QLabel* m_completedIntervalLabel;
    QLabel* m_pomodoroIcon;
    QLabel* m_slashLabel;
    QWidget* m_projectRow;
    QLabel* m_changeProjectLabel;
    QComboBox* m_changeProjectDropdown;
    QWidget* m_noteRow;
    QLabel* m_noteLabel;
    TabNavigableTextView* m_noteTextArea;
    QWidget* m_dueDateRow;
    QLabel* m_dueDateLabel;
    QDateTimeEdit* m_dueDatePicker;
    QPushButton* m_calendarIconView;
    QPushButton* m_clearDueDateButton;
    QWidget* m_reminderRow;
    QLabel* m_reminderTimeLabel;
    QDateTimeEdit* m_reminderTimePicker;
    QPushButton* m_reminderIconView;
    TaskDateRows m_dateRows;
    QWidget* m_buttonRow;
    BorderButton* m_saveButton;
    BorderButton* m_cancelButton;
    AddEditTaskViewDelegate* m_delegate = nullptr;
    std::optional<QMTask> m_task;
    // The edited task as the pane showed it when filled: a save writes only what differs.
    std::optional<TaskForm> m_filled;
    std::optional<QMProject> m_project;
};
