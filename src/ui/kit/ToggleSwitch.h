#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a sliding knob, the accent colour when on.
// A checkable button, so the keyboard (Space) and screen readers work as with any button.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
