#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a knob, checkable, toggled by a click
// or the space bar.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
