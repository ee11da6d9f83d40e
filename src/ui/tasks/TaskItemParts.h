#pragma once

#include "models/QMTask.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class TaskItemColorBar;
class TaskItemTextField;

// What the task row and the kanban card share: their look, their text fields,
// the colour bar, the play button and what a press on it does.
namespace TaskItemLook {

// Their colours are Theme::taskItemBackgroundColor() and Theme::themeTextColor().
// The colour bar of a task without a colour.
QColor systemGray();
// "SegoeUI" 13, else the system font of 13.
QFont textFont();

// "MM/dd/yyyy" of the task's `due_datetime`, empty when there is none or it does not read.
QString dueDateText(const std::optional<QMTask>& task);
// Shows the task's due date in the field, with "MM/dd" as its shorter form.
void showDueDate(TaskItemTextField* field, const std::optional<QMTask>& task);
// The bar colour of the task: its `color`, or grey when it has none.
QColor barColor(const std::optional<QMTask>& task);

// Lays out a row or a card, each centred vertically: the colour bar 5 wide at 5,
// the check box (a row's only) 5 after it, the play button 18 x 18 15 after
// that, the name 15 after the button (after the check box or the bar when the
// button is hidden), the due date ending 10 before the right edge. The name and
// the date share the room between as TaskTextRoom decides.
void layoutItem(QWidget* item, TaskItemColorBar* bar, QWidget* checkBox, QSize checkBoxSize, QWidget* play,
                TaskItemTextField* name, TaskItemTextField* due);

// The play button: "icon_play_interval" at 18 x 18, borderless (no image when missing).
QPushButton* makePlayButton(QWidget* parent);

// A press on a task's play button after its row told its delegate: the first
// press ever ("hasPromptedForNotification" unset) asks whether notifications are
// allowed and sets the flag at once, before the answer; refused shows the
// "Enable Notifications" alert and starts nothing. Later presses start at once.
void pressPlay(const std::optional<QMTask>& task, bool prompted);
inline const QString promptedKey = QStringLiteral("hasPromptedForNotification");
// Hands the task to the focus timer ("Unnamed Task" for no task or no name).
void startTimer(const std::optional<QMTask>& task);

} // namespace TaskItemLook

// A label-like text field of a row or card: plain text (markup shows as typed),
// not editable, no background, left-aligned, elided at its right edge when the
// text does not fit; `text()` keeps the whole text.
class TaskItemTextField : public QLabel
{
    Q_OBJECT
public:
    explicit TaskItemTextField(QWidget* parent = nullptr);

    void setTextColor(const QColor& color);
    QColor textColor() const;
    void setStrikethrough(bool on);
    bool strikethrough() const { return font().strikeOut(); }
    // A shorter form drawn when the whole text does not fit (empty: none).
    void setShorterText(const QString& text);
    // The widths the whole text and its shorter form need; none for no text.
    QList<int> formWidths() const;
    // The text as drawn now: whole, else the shorter form when that fits, else elided.
    QString shownText() const;
    // The whole text on one line.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_shorterText;
};

// The play button of a row or card: its icon alone, with no frame or background
// in any state. It draws itself rather than take a style sheet, which every row
// made would parse and resolve again.
class TaskItemPlayButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The colour bar at the left edge of a row or card.
class TaskItemColorBar : public QWidget
{
    Q_OBJECT
public:
    explicit TaskItemColorBar(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
