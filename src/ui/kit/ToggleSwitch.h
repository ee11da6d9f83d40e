#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a sliding knob, the accent colour when
// on. A checkable button, toggled by a click or the space bar, so the keyboard and
// screen readers work as with any button.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
