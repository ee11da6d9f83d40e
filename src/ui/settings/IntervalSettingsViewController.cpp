/*
 * Lets the user edit and save the interval settings, leaving the meaning of the texts to
 * `IntervalSettingsFields`. The fields, their last accepted texts and their editing flags are
 * arrays sharing one index, which is also the order of the stored values. A typed change is either
 * accepted and flagged or put back; Return, loss of focus or hiding the pane then ends the edit
 * and adds the unit. Nothing is stored until Save, which reads all the fields, checks them
 * together and writes them in one call.
 */
#include "ui/settings/IntervalSettingsViewController.h"

#include "platform/Alert.h"
#include "platform/Anchors.h"
#include "platform/Console.h"
#include "platform/Fonts.h"
#include "services/RealmManager.h"
#include "ui/kit/BorderButton.h"
#include "ui/kit/BorderedTextField.h"
#include "ui/kit/OnlyIntegerValueFormatter.h"
#include "ui/kit/ThemeTextColor.h"

#include <QEvent>
#include <QLabel>

using platform::Anchor;
using platform::Anchors::make;
namespace Fields = IntervalSettingsFields;

IntervalSettingsViewController::IntervalSettingsViewController(QWidget* parent)
    : QWidget(parent), saveButton(new BorderButton("Save"))
{
    fillWithThemeBackground(this);
    // The order matters: the constraints and the loading both use the widgets that `setupUI` puts
    // into the arrays.
    setupUI();
    setupConstraints();
    loadIntervalSettings();
    connect(saveButton, &QPushButton::clicked, this, &IntervalSettingsViewController::saveButtonClicked);
}

void IntervalSettingsViewController::setupUI()
{
    for (int i = 0; i < Fields::Count; ++i) {
        const Fields::Field& described = Fields::fields()[i];
        auto* label = new QLabel(described.label, this);
        label->setFont(platform::Fonts::system(13));
        setThemeTextColor(label);

        auto* field = new BorderedTextField(this);
        field->setValidator(new OnlyIntegerValueFormatter(field));
        field->setPlaceholderText(described.placeholder);
        field->setAccessibleName(described.label);
        field->setFont(platform::Fonts::system(13));
        applyThemeFieldColors(field);
        setThemeTextColor(field, QPalette::Text);
        label->setBuddy(field);
        // Routes the field's focus events through `eventFilter`, which ends the edit when focus
        // leaves.
        field->installEventFilter(this);
        // `textEdited` fires for the user's changes but not for `setText`, so loading, rewriting
        // and putting text back do not come round to this handler.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) { textEdited(i, text); });
        connect(field, &QLineEdit::returnPressed, this, [this, field] { endEditing(field); });
        m_labels[i] = label;
        m_fields[i] = field;
    }
    // The named members point to the same widgets as the arrays, so the table order and the
    // `Index` values must stay in step.
    targetIntervalsLabel = m_labels[Fields::TargetIntervals];
    targetIntervalsTextField = m_fields[Fields::TargetIntervals];
    workIntervalLabel = m_labels[Fields::WorkInterval];
    workIntervalTextField = m_fields[Fields::WorkInterval];
    shortBreakLabel = m_labels[Fields::ShortBreak];
    shortBreakTextField = m_fields[Fields::ShortBreak];
    longBreakLabel = m_labels[Fields::LongBreak];
    longBreakTextField = m_fields[Fields::LongBreak];
    afterLongBreakLabel = m_labels[Fields::LongBreakAfter];
    afterLongBreakTextField = m_fields[Fields::LongBreakAfter];
    saveButton->setParent(this);
    saveButton->setAccessibleName("Save");
}

void IntervalSettingsViewController::setupConstraints()
{
    QWidget* above = nullptr;
    for (int i = 0; i < Fields::Count; ++i) {
        QLabel* label = m_labels[i];
        // Only the first label is placed against the pane. Each later one takes its sides from the
        // field above, so the 20-point margins pass down the whole column.
        if (above)
            make(label, {Anchor::top(20).to(above, Anchor::Attribute::Bottom), Anchor::left().to(above), Anchor::right().to(above)});
        else
            make(label, {Anchor::top(20), Anchor::left(20), Anchor::right(-20)});
        make(m_fields[i], {Anchor::top(4).to(label, Anchor::Attribute::Bottom), Anchor::left().to(label),
                           Anchor::right().to(label), Anchor::height(22)});
        above = m_fields[i];
    }
    make(saveButton, {Anchor::top(40).to(above, Anchor::Attribute::Bottom), Anchor::centerX(), Anchor::width(80),
                      Anchor::height(25)});
}

void IntervalSettingsViewController::loadIntervalSettings()
{
    const auto settings = RealmManager::shared().fetchSettings();
    // Without settings the fields stay empty and show their placeholders.
    if (!settings) {
        platform::Console::print("Settings could not be loaded.");
        return;
    }
    // Listed in the order of `Index`, because the loop pairs values with fields by position alone.
    // A setting with no stored value shows its default.
    const std::array<std::optional<std::int64_t>, Fields::Count> stored = {
        settings->target_intervals, settings->work_interval, settings->short_break, settings->long_break,
        settings->long_break_after};
    for (int i = 0; i < Fields::Count; ++i)
        setFieldText(i, Fields::loadedText(Fields::Index(i), stored[i]));
}

void IntervalSettingsViewController::setFieldText(int index, const QString& text)
{
    // Text set by the program counts as accepted too; otherwise the next rejected edit would bring
    // back what stood there before it.
    m_accepted[index] = text;
    m_fields[index]->setText(text);
}

// The validator alone lets any edit through once the text holds a unit (the text
// was not valid before either); the formatter's rule is that an edit is taken
// only when the whole edited text is digits.
void IntervalSettingsViewController::textEdited(int index, const QString& text)
{
    // Once a unit is shown, typing 3 inside "25 minutes" is undone, while selecting the whole text
    // and typing 3 is accepted.
    if (!OnlyIntegerValueFormatter::isPartialStringValid(text)) {
        QLineEdit* field = m_fields[index];
        // Read before `setText`, which moves the cursor to the end, and limited to the length of
        // the text being put back.
        const int cursor = std::min<int>(field->cursorPosition(), int(m_accepted[index].size()));
        field->setText(m_accepted[index]);
        field->setCursorPosition(std::max(0, cursor - 1));
        return;
    }
    m_accepted[index] = text;
    // Only an accepted edit sets the flag, so a field that was merely visited keeps its text as
    // loaded, without a unit.
    m_editing[index] = true;
}

void IntervalSettingsViewController::controlTextDidEndEditing(QLineEdit* field)
{
    for (int i = 0; i < Fields::Count; ++i) {
        if (m_fields[i] != field)
            continue;
        // Text that gives no number, such as an emptied field, stays as it is.
        if (const auto text = Fields::rewrittenText(Fields::Index(i), field->text()))
            setFieldText(i, *text);
        return;
    }
}

void IntervalSettingsViewController::endEditing(QLineEdit* field)
{
    for (int i = 0; i < Fields::Count; ++i) {
        if (m_fields[i] == field && m_editing[i]) {
            // Cleared as the edit ends, so Return followed by the loss of focus rewrites the text
            // once. The second call finds no edit in progress.
            m_editing[i] = false;
            controlTextDidEndEditing(field);
        }
    }
}

bool IntervalSettingsViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and still goes on to the field, which needs it for its own focus
    // handling.
    if (event->type() == QEvent::FocusOut)
        endEditing(qobject_cast<QLineEdit*>(watched));
    return QWidget::eventFilter(watched, event);
}

void IntervalSettingsViewController::hideEvent(QHideEvent* event)
{
    // Leaving the pane ends an edit in progress (and rewrites it); nothing is saved.
    for (QLineEdit* field : m_fields)
        endEditing(field);
    QWidget::hideEvent(event);
}

void IntervalSettingsViewController::saveButtonClicked()
{
    // Texts are taken as they stand, with or without a unit, since `valuesToSave` reads "30" and
    // "30 minutes" alike. An edit still in progress is therefore saved too.
    Fields::Texts texts;
    for (int i = 0; i < Fields::Count; ++i)
        texts[i] = m_fields[i]->text();
    platform::Alert alert;
    alert.style = platform::Alert::Style::Informational;
    const auto values = Fields::valuesToSave(texts);
    // One refused field stops the whole save before the store is touched, and the typed texts stay
    // in place to be corrected.
    if (const auto* refusal = std::get_if<QString>(&values)) {
        alert.messageText = "Error";
        alert.informativeText = *refusal;
        alert.runModal();
        return;
    }
    const auto& v = std::get<Fields::Values>(values);
    // The arguments follow the order of `Index`. A field left empty is passed as an absent value,
    // not as 0 or its default.
    const bool saved = RealmManager::shared().updateIntervalSettings(
        v[Fields::TargetIntervals], v[Fields::WorkInterval], v[Fields::ShortBreak], v[Fields::LongBreak],
        v[Fields::LongBreakAfter]);
    alert.messageText = saved ? "Success" : "Error";
    alert.informativeText = saved ? "Settings updated successfully" : "Failed to update settings";
    alert.runModal();
}
