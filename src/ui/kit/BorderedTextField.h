#pragma once

#include <QLineEdit>

// A text field with a fixed 1-point border in the border line colour.
class BorderedTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit BorderedTextField(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
