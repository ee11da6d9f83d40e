#pragma once

#include "ui/settings/IntervalSettingsFields.h"

#include <QWidget>

#include <array>

class BorderButton;
class QLabel;
class QLineEdit;

// The settings pane of the focus timer's five numbers: the daily target, the
// three lengths and the long-break rhythm. Loads them once when made; "Save"
// writes them through the store manager.
class IntervalSettingsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit IntervalSettingsViewController(QWidget* parent = nullptr);

    QLabel* targetIntervalsLabel = nullptr;
    QLineEdit* targetIntervalsTextField = nullptr;
    QLabel* workIntervalLabel = nullptr;
    QLineEdit* workIntervalTextField = nullptr;
    QLabel* shortBreakLabel = nullptr;
    QLineEdit* shortBreakTextField = nullptr;
    QLabel* longBreakLabel = nullptr;
    QLineEdit* longBreakTextField = nullptr;
    QLabel* afterLongBreakLabel = nullptr;
    QLineEdit* afterLongBreakTextField = nullptr;
    BorderButton* saveButton = nullptr;

    QLineEdit* field(IntervalSettingsFields::Index index) const { return m_fields[index]; }

    void loadIntervalSettings();
    void saveButtonClicked();
    // Rewrites the field whose edit ended (number + unit); other texts stay.
    void controlTextDidEndEditing(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupUI();
    void setupConstraints();
    void endEditing(QLineEdit* field);
    void setFieldText(int index, const QString& text);
    void textEdited(int index, const QString& text);

    std::array<QLabel*, IntervalSettingsFields::Count> m_labels{};
    std::array<QLineEdit*, IntervalSettingsFields::Count> m_fields{};
    // Fields changed since their edit began; an edit ends on leaving the field or Return.
    std::array<bool, IntervalSettingsFields::Count> m_editing{};
    // The last text each field took: an edit whose result is not all digits goes back to it.
    std::array<QString, IntervalSettingsFields::Count> m_accepted{};
};
