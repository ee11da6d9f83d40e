/*
 * Builds a row of checkable buttons in an exclusive group and paints a rounded plate behind them.
 * A button's group id is its index in the labels, so the id a click reports, the checked id and
 * the position in the list are the same number. Clicks go out as segmentChanged, while a selection
 * made in code stays silent.
 */
#include "ui/settings/SegmentedControl.h"

#include "platform/Fonts.h"
#include "services/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_group.setExclusive(true);
    const bool dark = Theme::isDarkMode();
    const QString text = dark ? "#FFFFFF" : "#505C6C";
    const QString selected = dark ? "#3A4147" : "#FFFFFF";
    setStyleSheet(QString("QPushButton { border: none; border-radius: 4px; background: transparent; color: %1; }"
                          "QPushButton:checked { background: %2; }"
                          "QPushButton:focus { outline: none; }")
                      .arg(text, selected));
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels[i], this);
        button->setCheckable(true);
        button->setFont(platform::Fonts::system(13));
        button->setAccessibleName(labels[i]);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button, 1); // equal stretch: equal widths
        m_group.addButton(button, i);
        m_segments.append(button);
    }
    // idClicked answers clicks and not setChecked, which keeps setSelectedSegment silent. Clicking
    // the segment already selected reports it again.
    connect(&m_group, &QButtonGroup::idClicked, this, &SegmentedControl::segmentChanged);
}

QString SegmentedControl::label(int segment) const
{
    return segment >= 0 && segment < m_segments.size() ? m_segments[segment]->text() : QString();
}

void SegmentedControl::setSelectedSegment(int segment)
{
    // An index out of range yields a null pointer, and the selection stays as it was.
    if (QPushButton* button = m_segments.value(segment))
        button->setChecked(true);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::themed("#2A2F31", "#E4E8EC"));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}
