/*
 * Lays checkable buttons in a row and lets an exclusive button group keep the selection, with each
 * button's id equal to its label's index. User input reaches segmentClicked by two paths, the
 * group's toggles and its clicks, and m_pressedWasChosen keeps one click from reporting twice.
 * Colours are written into a style sheet, which is built again when the palette changes.
 */
#include "ui/kit/SegmentedControl.h"

#include "platform/Fonts.h"
#include "services/Theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels[i], this);
        button->setCheckable(true);
        button->setAccessibleName(labels[i]);
        button->setFocusPolicy(Qt::TabFocus);
        button->setFont(platform::Fonts::system(13));
        // The style sheet picks the end segments by these names to round their outer corners.
        button->setObjectName(i == 0 ? "first" : i == labels.size() - 1 ? "last" : "middle");
        // The buttons take the control's height, whatever its owner gives it.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_group->addButton(button, i);
        row->addWidget(button, 1); // equal stretch: equal widths
    }
    // A segment newly chosen reports through its toggle, which a click, Space and
    // assistive technology all make; a click on the chosen one toggles nothing
    // and reports through the click.
    connect(m_group, &QButtonGroup::idPressed, this, [this](int id) { m_pressedWasChosen = id == selectedSegment(); });
    // With 0 chosen, a click on 2 presses (flag false), toggles 2 on and reports it here; the
    // click that follows adds nothing. The toggle that switches 0 off is dropped.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            emit segmentClicked(id);
    });
    // With 2 chosen, a click on 2 sets the flag at the press and toggles nothing, so the report
    // comes from here.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_pressedWasChosen && id == selectedSegment())
            emit segmentClicked(id);
        m_pressedWasChosen = false;
    });
    applyStyle();
}

int SegmentedControl::selectedSegment() const
{
    // Gives -1 while no segment is checked.
    return m_group->checkedId();
}

void SegmentedControl::setSelectedSegment(int index)
{
    // Only the group's signals are muted; the buttons still change and the group still unchecks
    // the earlier one. An index without a button leaves the selection as it was.
    const QSignalBlocker quiet(m_group);
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}

int SegmentedControl::segmentCount() const
{
    return int(m_group->buttons().size());
}

QString SegmentedControl::label(int index) const
{
    const QAbstractButton* button = m_group->button(index);
    return button ? button->text() : QString();
}

QAbstractButton* SegmentedControl::segment(int index) const
{
    return m_group->button(index);
}

QSize SegmentedControl::sizeHint() const
{
    return {QWidget::sizeHint().width(), 24};
}

void SegmentedControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

void SegmentedControl::applyStyle()
{
    const bool dark = Theme::isDarkMode();
    const QString text = Theme::themeTextColor().name();
    const QString border = dark ? "#4A5058" : "#C9CED4";
    const QString fill = dark ? "#2A2F33" : "#FFFFFF";
    const QString selected = dark ? "#505C6C" : "#E3E6EA";
    // Segments have no left border except the first, so neighbours share a single line.
    setStyleSheet(QStringLiteral(
                      "QPushButton { color: %1; background: %2; border: 1px solid %3; border-left: none;"
                      " padding: 0 12px; }"
                      "QPushButton#first { border-left: 1px solid %3; border-top-left-radius: 5px;"
                      " border-bottom-left-radius: 5px; }"
                      "QPushButton#last { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }"
                      "QPushButton:checked { background: %4; font-weight: 500; }"
                      "QPushButton:focus { border-color: %5; }")
                      .arg(text, fill, border, selected, Theme::accentColor().name()));
}
