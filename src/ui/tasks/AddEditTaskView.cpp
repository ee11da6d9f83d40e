#include "ui/tasks/AddEditTaskView.h"

#include "platform/Alert.h"
#include "platform/Anchors.h"
#include "platform/Console.h"
#include "platform/Fonts.h"
#include "platform/Images.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "services/RealmManager.h"
#include "services/Theme.h"
#include "ui/kit/BorderButton.h"
#include "ui/kit/ControlStyles.h"
#include "ui/kit/EnterTextField.h"
#include "ui/kit/FocusRingHost.h"
#include "ui/kit/OnlyIntegerValueFormatter.h"
#include "ui/kit/TabNavigableTextView.h"
#include "ui/kit/ThemeTextColor.h"
#include "ui/kit/UIUtils.h"
#include "ui/tasks/CircularColorWell.h"
#include "ui/tasks/OnboardingGuide.h"
#include "ui/tasks/TaskReminders.h"

#include <QApplication>
#include <QComboBox>
#include <functional>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

constexpr int kInset = 10;
constexpr int kRowSpacing = 8; // between a row's label and its value
constexpr int kRowGap = 20;

QColor columnColor()
{
    return Theme::taskPaneFillColor();
}

QLabel* makeLabel(const QString& text, QWidget* parent, double size = 13)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), size));
    setThemeTextColor(label);
    label->setAutoFillBackground(false);
    return label;
}

QPushButton* makeIconButton(const QString& image, const QString& name, QWidget* parent,
                            std::optional<QColor> tint = std::nullopt)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(name);
    if (auto picture = platform::Images::named(image, QSize(14, 14), parent ? parent->devicePixelRatioF() : 1.0)) {
        button->setIcon(QIcon(QPixmap::fromImage(tint ? Theme::tintedImage(*picture, *tint) : *picture)));
        button->setIconSize(QSize(14, 14));
    }
    button->setFixedSize(14, 14);
    return button;
}

// A borderless button whose title is an emoji.
QPushButton* makeEmojiButton(const QString& emoji, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(emoji, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(name);
    button->setFont(platform::Fonts::system(15));
    return button;
}

// Names the button and binds the kit's push-button rules to that name, so that
// the pane's one style sheet styles it as a sheet of its own did.
QString boundTo(QPushButton* button, const QString& name, QString rules)
{
    button->setObjectName(name);
    return rules.replace(QStringLiteral("QPushButton"), QStringLiteral("QPushButton#") + name);
}

// Shows or hides a part only when that changes: showing a part that is not
// hidden would polish and size it again for nothing.
void setShown(QWidget* part, bool shown)
{
    if (part->isHidden() == shown)
        part->setVisible(shown);
}

void place(QWidget* w, int x, int rowHeight, QSize size)
{
    w->setGeometry(x, (rowHeight - size.height()) / 2, size.width(), size.height());
}

} // namespace

// The column of rows: its background and rounded corners.
class AddEditTaskView::Column : public QWidget
{
public:
    explicit Column(QWidget* parent) : QWidget(parent), m_color(columnColor()) {}
    std::function<void()> onResize;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(path, m_color);
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (onResize)
            onResize();
    }

private:
    QColor m_color;
};

AddEditTaskView::AddEditTaskView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AddEditTaskView"));
    m_scrollView = new QScrollArea(this);
    // Tab goes to the fields, which the scroll view brings into sight; it is no stop itself.
    m_scrollView->setFocusPolicy(Qt::NoFocus);
    auto* column = new Column(nullptr);
    m_column = column;

    m_titleRow = new QWidget(m_column);
    // The black close icon is drawn in the text colour on a dark pane.
    m_closeButton = makeIconButton(QStringLiteral("close_black"), QStringLiteral("Close"), m_titleRow,
                                   Theme::isDarkMode() ? std::optional<QColor>(Theme::themeTextColor()) : std::nullopt);
    m_deleteButton = makeIconButton(QStringLiteral("icon_delete"), QStringLiteral("Delete"), m_titleRow);
    m_titleLabel = makeLabel(QStringLiteral("Add task"), m_titleRow, 18);
    m_titleLabel->setAlignment(Qt::AlignCenter);

    m_nameRow = new QWidget(m_column);
    m_taskNameLabel = makeLabel(QStringLiteral("Task name :"), m_nameRow);
    m_taskNameTextField = new EnterTextField(m_nameRow);

    m_colorRow = new QWidget(m_column);
    m_colorLabel = makeLabel(QStringLiteral("Color selected :"), m_colorRow);
    m_colorPicker = new CircularColorWell(m_colorRow);

    m_estimateRow = new QWidget(m_column);
    m_estimatedIntervalLabel = makeLabel(QStringLiteral("Estimated:"), m_estimateRow);
    m_intervalCounts = new QWidget(m_estimateRow);
    m_pomodoroIcon = new QLabel(m_intervalCounts);
    m_completedIntervalLabel = makeLabel(QStringLiteral("0"), m_intervalCounts);
    m_slashLabel = makeLabel(QStringLiteral("/"), m_intervalCounts);
    m_estimatedIntervalTextField = new QLineEdit(QStringLiteral("0"), m_intervalCounts);

    m_projectRow = new QWidget(m_column);
    m_changeProjectLabel = makeLabel(QStringLiteral("Project :"), m_projectRow);
    m_changeProjectDropdown = new QComboBox(m_projectRow);

    m_noteRow = new QWidget(m_column);
    m_noteLabel = makeLabel(QStringLiteral("Note :"), m_noteRow);
    m_noteTextArea = new TabNavigableTextView(m_noteRow);

    m_dueDateRow = new QWidget(m_column);
    m_dueDateLabel = makeLabel(QStringLiteral("Due Date:"), m_dueDateRow);
    m_dueDatePicker = new QDateTimeEdit(QDateTime::currentDateTime(), m_dueDateRow);
    m_calendarIconView = makeEmojiButton(QStringLiteral("📅"), QStringLiteral("Set a due date"), m_dueDateRow);
    m_clearDueDateButton = new QPushButton(QStringLiteral("Clear"), m_dueDateRow);

    m_reminderRow = new QWidget(m_column);
    m_reminderTimeLabel = makeLabel(QStringLiteral("Reminder Time:"), m_reminderRow);
    m_reminderTimePicker = new QDateTimeEdit(QDateTime::currentDateTime(), m_reminderRow);
    m_reminderIconView
        = makeEmojiButton(QStringLiteral("⏰"), QStringLiteral("Set a reminder time"), m_reminderRow);

    m_buttonRow = new QWidget(m_column);
    m_saveButton = new BorderButton(QStringLiteral("Save"), Theme::accentColor(), m_buttonRow);
    m_cancelButton = new BorderButton(QStringLiteral("Cancel"), Theme::colorFromHex("#5D6672"), m_buttonRow);

    // The borderless buttons draw no focus of their own: the column, which has room
    // around them, rings the one with the keyboard on it.
    FocusRingHost::ring(m_closeButton, m_column);
    FocusRingHost::ring(m_deleteButton, m_column);
    FocusRingHost::ring(m_calendarIconView, m_column, 1);
    FocusRingHost::ring(m_reminderIconView, m_column, 1);

    setupUI();
    setupConstraints();
    // The title row's parts: the icons at its ends, the title in its middle.
    using platform::Anchor;
    platform::Anchors::make(m_closeButton, {Anchor::left(), Anchor::centerY(), Anchor::width(14), Anchor::height(14)});
    platform::Anchors::make(m_deleteButton, {Anchor::right(), Anchor::centerY(), Anchor::width(14), Anchor::height(14)});
    // Centred half a point up and left: an odd leftover point falls right of and below the title.
    platform::Anchors::make(m_titleLabel, {Anchor::centerX(-0.5), Anchor::centerY(-0.5)});
    // The counts, 2 apart: tomato icon, completed count, slash, estimate.
    platform::Anchors::make(m_pomodoroIcon, {Anchor::left(), Anchor::centerY(), Anchor::width(16), Anchor::height(16)});
    QWidget* previous = m_pomodoroIcon;
    for (const auto& [part, width] : std::initializer_list<std::pair<QWidget*, int>>{
             {m_completedIntervalLabel, 20}, {m_slashLabel, 8}, {m_estimatedIntervalTextField, 30}}) {
        platform::Anchors::make(part, {Anchor::left(2).to(previous, Anchor::Attribute::Right), Anchor::top(),
                                       Anchor::width(width), Anchor::height(20)});
        previous = part;
    }
    column->onResize = [this] { setupConstraints(); };
    m_taskNameTextField->onEnter = [this] { controlTextDidEndEditing(); };
}

AddEditTaskView::~AddEditTaskView() = default;

void AddEditTaskView::setupUI()
{
    // Title row.
    connect(m_closeButton, &QPushButton::clicked, this, &AddEditTaskView::closeButtonClicked);
    connect(m_deleteButton, &QPushButton::clicked, this, &AddEditTaskView::deleteButtonClicked);

    m_clearDueDateButton->setCursor(Qt::PointingHandCursor);

    m_taskNameTextField->setAccessibleName(QStringLiteral("Task name"));
    m_estimatedIntervalTextField->setAccessibleName(QStringLiteral("Estimated intervals"));
    m_completedIntervalLabel->setAccessibleDescription(QStringLiteral("Completed intervals"));
    m_changeProjectDropdown->setAccessibleName(QStringLiteral("Project"));
    m_noteTextArea->setAccessibleName(QStringLiteral("Note"));
    m_dueDatePicker->setAccessibleName(QStringLiteral("Due date"));
    m_reminderTimePicker->setAccessibleName(QStringLiteral("Reminder time"));
    m_clearDueDateButton->setAccessibleName(QStringLiteral("Clear"));

    // Name and note take plain text only.
    m_taskNameTextField->setFont(platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 13));
    m_noteTextArea->setAcceptRichText(false);
    m_noteTextArea->setFont(platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 13));

    // Estimate row.
    if (auto icon = platform::Images::named(QStringLiteral("icon_focus"), QSize(16, 16), devicePixelRatioF()))
        m_pomodoroIcon->setPixmap(QPixmap::fromImage(*icon));
    m_pomodoroIcon->setAlignment(Qt::AlignCenter);
    m_completedIntervalLabel->setAlignment(Qt::AlignCenter);
    m_slashLabel->setAlignment(Qt::AlignCenter);
    m_estimatedIntervalTextField->setValidator(
        new OnlyIntegerValueFormatter(m_estimatedIntervalTextField, maximumEstimate));
    m_estimatedIntervalTextField->setFont(platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 13));

    // Due date: day, month and year, British order, with a calendar.
    const QLocale british(QStringLiteral("en_GB"));
    m_dueDatePicker->setLocale(british);
    m_dueDatePicker->setDisplayFormat(british.dateFormat(QLocale::ShortFormat));
    m_dueDatePicker->setCalendarPopup(true);
    connect(m_dueDatePicker, &QDateTimeEdit::dateChanged, this, [this] { datePickerChanged(); });
    connect(m_calendarIconView, &QPushButton::clicked, this, &AddEditTaskView::calendarClicked);
    connect(m_clearDueDateButton, &QPushButton::clicked, this, &AddEditTaskView::clearDueDateButtonClicked);

    // Reminder: hour and minute.
    m_reminderTimePicker->setDisplayFormat(QStringLiteral("HH:mm"));
    connect(m_reminderIconView, &QPushButton::clicked, this, &AddEditTaskView::reminderTimeClicked);
    showDateRows();

    // Buttons.
    m_saveButton->setFixedSize(80, 25);
    m_cancelButton->setFixedSize(80, 25);
    connect(m_saveButton, &QPushButton::clicked, this, &AddEditTaskView::saveTask);
    connect(m_cancelButton, &QPushButton::clicked, this, &AddEditTaskView::closeButtonClicked);

    // The scroll view: the column as its document, background in the column's colours.
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setWidget(m_column);
    // The scroll area fills its document with the palette's window colour, which
    // would show (light, in either theme) outside the column's rounded corners:
    // the page behind the pane shows there instead.
    m_column->setAutoFillBackground(false);
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->viewport()->setAutoFillBackground(false);
    platform::Anchors::pinEdges(m_scrollView);
    m_scrollView->viewport()->setObjectName(QStringLiteral("addPaneViewport"));
    applyStyleSheet();
}

// One sheet on the scroll view, which holds every control of the pane: set last,
// it styles the pane's widgets in one pass (a sheet per control restyled them
// once for each).
void AddEditTaskView::applyStyleSheet()
{
    const auto colors = ControlStyles::FieldColors::current();
    // The pane's line edits, pop-up and date pickers are all fields, and the note its only text area.
    QString sheet = ControlStyles::fields(colors);
    // Dark mode gives the note its own border.
    sheet += ControlStyles::textArea(colors, Theme::isDarkMode());
    sheet += boundTo(m_closeButton, QStringLiteral("closeButton"), ControlStyles::borderlessButton());
    sheet += boundTo(m_deleteButton, QStringLiteral("deleteButton"), ControlStyles::borderlessButton());
    for (const auto& [button, name] : {std::pair{m_calendarIconView, QStringLiteral("calendarButton")},
                                       std::pair{m_reminderIconView, QStringLiteral("reminderButton")}})
        sheet += boundTo(button, name, ControlStyles::borderlessButton(QStringLiteral("0 2px")));
    // "Clear" looks like the fields beside it.
    sheet += boundTo(m_clearDueDateButton, QStringLiteral("clearDueDateButton"), ControlStyles::fieldButton(colors));
    // The viewport by its name, so that the rule leaves the controls inside their own look.
    sheet += QStringLiteral("QScrollArea { background: transparent; }"
                            "#addPaneViewport { background: transparent; }");
    m_scrollView->setStyleSheet(sheet);
}

// The one place the rows get their frames: each row is as tall as its tallest
// part, so their places follow from what they hold. What stays put within a row
// (the title row's parts, the counts) follows its anchors instead.
void AddEditTaskView::setupConstraints()
{
    const int width = m_column->width();
    // Every value starts where the colour well does: after the widest row label.
    int labelWidth = 0;
    for (QLabel* label : {m_taskNameLabel, m_colorLabel, m_changeProjectLabel, m_noteLabel, m_dueDateLabel,
                          m_reminderTimeLabel})
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    const int valueX = labelWidth + kRowSpacing;
    const int rowWidth = std::max(0, width - 2 * kInset);

    // Places a row at `top` with its label and returns the row's height.
    auto layoutRow = [&](QWidget* row, QLabel* label, int top, int height) {
        row->setGeometry(kInset, top, rowWidth, height);
        if (label)
            place(label, 0, height, QSize(labelWidth, label->sizeHint().height()));
        return top + height;
    };

    // Title row, 30 high; its icons and title follow it by their anchors.
    int bottom = layoutRow(m_titleRow, nullptr, kInset, 30);

    // Name row.
    const int fieldWidth = std::max(0, rowWidth - valueX);
    const QSize nameField(fieldWidth, m_taskNameTextField->sizeHint().height());
    int h = std::max(nameField.height(), m_taskNameLabel->sizeHint().height());
    bottom = layoutRow(m_nameRow, m_taskNameLabel, bottom + 30, h);
    place(m_taskNameTextField, valueX, h, nameField);

    // Colour row.
    h = std::max(16, m_colorLabel->sizeHint().height());
    bottom = layoutRow(m_colorRow, m_colorLabel, bottom + kRowGap, h);
    place(m_colorPicker, valueX, h, QSize(16, 16));

    // Estimate row: the label, then the counts (their parts follow by their anchors).
    h = std::max(20, m_estimatedIntervalLabel->sizeHint().height());
    bottom = layoutRow(m_estimateRow, nullptr, bottom + kRowGap, h);
    const QSize estimateLabel = m_estimatedIntervalLabel->sizeHint();
    place(m_estimatedIntervalLabel, 0, h, estimateLabel);
    place(m_intervalCounts, estimateLabel.width() + 4, h, QSize(16 + 20 + 8 + 30 + 3 * 2, 20));

    // Project row: the pop-up as wide as the name field.
    const QSize popup(fieldWidth, m_changeProjectDropdown->sizeHint().height());
    h = std::max(popup.height(), m_changeProjectLabel->sizeHint().height());
    bottom = layoutRow(m_projectRow, m_changeProjectLabel, bottom + kRowGap, h);
    place(m_changeProjectDropdown, valueX, h, popup);

    // Note row: at least 100 high.
    h = 100;
    bottom = layoutRow(m_noteRow, nullptr, bottom + kRowGap, h);
    place(m_noteLabel, 0, m_noteLabel->sizeHint().height() + 8, QSize(labelWidth, m_noteLabel->sizeHint().height()));
    m_noteTextArea->setGeometry(valueX, 0, fieldWidth, h);

    // Due-date row: the picker and "📅" share one place; "Clear" follows the picker,
    // inside the row: the picker gives up width before "Clear" would leave the pane.
    const QSize clear = m_clearDueDateButton->sizeHint();
    const QSize picker(std::max(0, std::min(m_dueDatePicker->sizeHint().width(),
                                            rowWidth - valueX - kRowSpacing - clear.width())),
                       m_dueDatePicker->sizeHint().height());
    const QSize calendar = m_calendarIconView->sizeHint();
    h = std::max({picker.height(), calendar.height(), clear.height(), m_dueDateLabel->sizeHint().height()});
    bottom = layoutRow(m_dueDateRow, m_dueDateLabel, bottom + kRowGap, h);
    place(m_dueDatePicker, valueX, h, picker);
    place(m_calendarIconView, valueX, h, calendar);
    place(m_clearDueDateButton, valueX + picker.width() + kRowSpacing, h, clear);

    // Reminder row, in its place even while hidden.
    const QSize time = m_reminderTimePicker->sizeHint();
    const QSize alarm = m_reminderIconView->sizeHint();
    h = std::max({time.height(), alarm.height(), m_reminderTimeLabel->sizeHint().height()});
    bottom = layoutRow(m_reminderRow, m_reminderTimeLabel, bottom + kRowGap, h);
    place(m_reminderTimePicker, valueX, h, time);
    place(m_reminderIconView, valueX, h, alarm);

    // Buttons: Save and Cancel centred between two equal spacers.
    bottom = layoutRow(m_buttonRow, nullptr, bottom + 30, 25);
    const int spacer = std::max(0, (rowWidth - 2 * 80 - kRowSpacing) / 2);
    m_saveButton->setGeometry(spacer, 0, 80, 25);
    m_cancelButton->setGeometry(spacer + 80 + kRowSpacing, 0, 80, 25);

    // The column fills the scroll view, and scrolls when its rows need more height.
    m_column->setMinimumHeight(bottom + kInset);
}

void AddEditTaskView::showDateRows()
{
    const bool date = m_dateRows.dateSelected();
    const bool reminder = m_dateRows.reminderTimeSelected();
    // A focused part that hides hands the keyboard on to the next part in sight.
    // The part that takes its place takes the focus instead: "📅" gives it to the
    // due-date field, "⏰" to the time, "Clear" (or a field it hides) back to "📅";
    // Tab then goes through what has just come into sight.
    const QWidget* focused = QApplication::focusWidget();
    const auto holdsFocus = [focused](const QWidget* part) {
        return focused && (part == focused || part->isAncestorOf(focused));
    };
    QWidget* successor = nullptr;
    if (date && holdsFocus(m_calendarIconView))
        successor = m_dueDatePicker;
    else if (reminder && holdsFocus(m_reminderIconView))
        successor = m_reminderTimePicker;
    else if (!date && (holdsFocus(m_dueDatePicker) || holdsFocus(m_clearDueDateButton) || holdsFocus(m_reminderRow)))
        successor = m_calendarIconView;

    const std::pair<QWidget*, bool> parts[] = {
        {m_dueDatePicker, date},
        {m_calendarIconView, !date},
        {m_clearDueDateButton, date},
        {m_reminderRow, m_dateRows.reminderRowShown()},
        {m_reminderTimePicker, reminder},
        {m_reminderIconView, !reminder},
    };
    for (const auto& [part, shown] : parts)
        if (shown)
            setShown(part, true);
    if (successor)
        successor->setFocus(Qt::TabFocusReason); // a date field starts at its first section
    for (const auto& [part, shown] : parts)
        if (!shown)
            setShown(part, false);
}

void AddEditTaskView::calendarClicked()
{
    m_dateRows.pickDueDate();
    showDateRows();
}

void AddEditTaskView::clearDueDateButtonClicked()
{
    m_dateRows.clearDueDate();
    showDateRows();
}

void AddEditTaskView::datePickerChanged()
{
    // Comes with every digit typed: only the reminder row can change, and the
    // field being typed into is left alone.
    m_dateRows.dueDateChanged();
    setShown(m_reminderRow, m_dateRows.reminderRowShown());
    platform::Console::print("Date selected: " + m_dueDatePicker->dateTime().toString(Qt::ISODate));
}

void AddEditTaskView::reminderTimeClicked()
{
    m_dateRows.pickReminderTime();
    showDateRows();
}

void AddEditTaskView::closeButtonClicked()
{
    if (m_delegate)
        m_delegate->addEditTaskViewDidClose();
}

void AddEditTaskView::controlTextDidEndEditing()
{
    saveTask();
    platform::Console::print("controlTextDidEndEditing");
}

std::optional<QDateTime> AddEditTaskView::combinedDueDate() const
{
    return m_dateRows.combined(m_dueDatePicker->dateTime(), m_reminderTimePicker->time());
}

void AddEditTaskView::reloadFields()
{
    QPointer<AddEditTaskView> self(this);
    platform::MainQueue::async([self] {
        if (self)
            self->fillFields();
    });
}

void AddEditTaskView::fillFields()
{
    m_taskNameTextField->setText(m_task ? m_task->name.value_or(QString()) : QString());
    m_noteTextArea->setPlainText(m_task ? m_task->task_note.value_or(QString()) : QString());

    auto& manager = RealmManager::shared();
    if (manager.realm) {
        m_changeProjectDropdown->clear();
        try {
            manager.realm->objects<QMProject>().forEach([this](const QMProject& p) {
                m_changeProjectDropdown->addItem(p.name.value_or(QString()), p.oldId ? QVariant(*p.oldId) : QVariant());
            });
        } catch (const store::StoreError& error) {
            platform::Console::print("Error loading projects: " + error.description());
        }
        // The task's own project when editing, the shown one when adding; by id,
        // since two projects may share a name.
        const std::optional<QString> selected = m_task ? m_task->project_id : (m_project ? m_project->oldId : std::nullopt);
        m_changeProjectDropdown->setCurrentIndex(selected ? m_changeProjectDropdown->findData(*selected) : -1);
    }

    if (m_task) {
        m_titleLabel->setText(QStringLiteral("Edit task"));
        m_colorPicker->setColor(m_task->color ? Theme::colorFromHex(*m_task->color) : QColor(Qt::transparent));
        m_changeProjectDropdown->setEnabled(true);
        m_estimatedIntervalTextField->setText(QString::number(m_task->estimate_interval));
        m_completedIntervalLabel->setText(
            QString::number(manager.intervalCountForTask(m_task->oldId.value_or(QString()))));
        const auto due = UIUtils::parseDateTime(m_task->due_datetime);
        if (due) {
            m_dueDatePicker->blockSignals(true);
            m_dueDatePicker->setDateTime(*due);
            m_dueDatePicker->blockSignals(false);
            if (m_task->enable_reminder)
                m_reminderTimePicker->setDateTime(*due);
        }
        m_dateRows.load(due.has_value(), m_task->enable_reminder);
        m_filled = form(m_task->estimate_interval);
        m_filled->dueUnreadable = !due && !m_task->due_datetime.value_or(QString()).isEmpty();
    } else {
        m_filled.reset();
        m_titleLabel->setText(QStringLiteral("Add task"));
        m_colorPicker->setColor(Qt::transparent);
        m_estimatedIntervalTextField->setText(QStringLiteral("0"));
        m_completedIntervalLabel->setText(QStringLiteral("0"));
        m_changeProjectDropdown->setEnabled(false);
        m_dateRows.reset();
    }
    showDateRows();
    setupConstraints();
    // The title's anchors size it to its new text.
    platform::Anchors::apply(m_titleLabel);
}

void AddEditTaskView::showAlert(const QString& title, const QString& text)
{
    platform::Alert alert;
    alert.messageText = title;
    alert.informativeText = text;
    alert.style = platform::Alert::Style::Warning;
    alert.runModal();
}

TaskForm AddEditTaskView::form(std::int64_t estimate) const
{
    TaskForm form;
    form.name = m_taskNameTextField->text();
    form.color = Theme::hexString(m_colorPicker->color()).value_or(QStringLiteral("clear"));
    form.note = m_noteTextArea->toPlainText();
    form.due = combinedDueDate();
    form.remind = m_dateRows.dateSelected() && m_dateRows.reminderTimeSelected();
    form.estimate = estimate;
    const QVariant selected = m_changeProjectDropdown->currentData();
    if (selected.typeId() == QMetaType::QString)
        form.projectId = selected.toString();
    else if (m_task)
        form.projectId = m_task->project_id.value_or(QString());
    return form;
}

void AddEditTaskView::saveTask()
{
    // The estimate first: a number too large is never stored as another. The
    // bound holds for what was typed: a stored estimate left as it was filled
    // (one written elsewhere may exceed it) is kept and blocks no other edit.
    const QString estimateText = m_estimatedIntervalTextField->text();
    std::int64_t estimate = 0;
    if (m_filled && estimateText == QString::number(m_filled->estimate)) {
        estimate = m_filled->estimate;
    } else if (!estimateText.isEmpty()) {
        const auto number = OnlyIntegerValueFormatter::number(estimateText);
        if (!number || *number > maximumEstimate) {
            showAlert(estimateErrorTitle, estimateErrorText);
            return;
        }
        estimate = *number;
    }
    const TaskForm now = form(estimate);
    const QString& name = now.name;
    const QString& color = now.color;
    const QString& note = now.note;
    const std::optional<QDateTime>& due = now.due;
    const bool remind = now.remind;
    auto& manager = RealmManager::shared();

    if (m_task) {
        if (due)
            platform::Console::print("Due Date 1: " + due->toString(Qt::ISODate));
        QMTask edited = *m_task;
        if (!manager.editTask(edited, TaskFormEdits::changes(m_filled, now))) {
            showAlert(saveErrorTitle, saveErrorText);
            return;
        }
        m_task = edited;
        m_filled = now;
        if (remind && due) {
            UIUtils::checkNotificationPermission(
                [edited, date = *due](bool granted) { rescheduleTaskReminder(granted, edited, date); });
        } else if (edited._id) {
            removeTaskReminder(edited._id->toString());
        }
    } else {
        QMTask task;
        task.name = name;
        task.color = color;
        task.project_id = m_project ? m_project->oldId : std::nullopt;
        task.task_note = note;
        task.estimate_interval = estimate;
        if (due) {
            task.enable_reminder = remind;
            task.due_datetime = UIUtils::dateTimeString(due);
        }
        const auto stored = manager.addTask(task);
        if (!stored) {
            showAlert(saveErrorTitle, saveErrorText);
            return;
        }
        const auto storedDue = UIUtils::parseDateTime(stored->due_datetime);
        if (storedDue && remind) {
            UIUtils::checkNotificationPermission([stored = *stored, date = *storedDue](bool granted) {
                if (granted)
                    scheduleTaskReminder(stored, date);
                else
                    UIUtils::showEnableNotificationsAlert();
            });
        }
        advanceGuideAfterTaskAdded();
    }
    if (m_delegate)
        m_delegate->addEditTaskViewDidClose();
}

void AddEditTaskView::advanceGuideAfterTaskAdded()
{
    auto& manager = RealmManager::shared();
    if (!manager.realm)
        return;
    try {
        if (manager.realm->objects<QMTask>().isEmpty())
            return;
    } catch (const store::StoreError&) {
        return;
    }
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(GuideFlags::isShowingStep2, false);
    defaults.set(GuideFlags::isShowingStep3, true);
    defaults.sync();
}

void AddEditTaskView::deleteButtonClicked()
{
    const QString taskId = m_task ? m_task->oldId.value_or(QString()) : QString();
    const std::optional<store::ObjectId> objectId = m_task ? m_task->_id : std::nullopt;
    QPointer<AddEditTaskView> self(this);
    RealmManager::shared().deleteTask(taskId, [self, objectId](bool success, std::optional<QString> message) {
        platform::MainQueue::async([self, objectId, success, message] {
            if (success) {
                // A deleted task is reminded of no more.
                if (objectId)
                    removeTaskReminder(objectId->toString());
                if (self && self->m_delegate)
                    self->m_delegate->addEditTaskViewDidClose();
                return;
            }
            if (message)
                showAlert(QStringLiteral("Error"), *message);
        });
    });
}
