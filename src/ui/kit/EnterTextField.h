#pragma once

#include <QLineEdit>

#include <functional>

// A text field that reports the Return key through onEnter and never passes the
// key on (so no default button fires).
class EnterTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit EnterTextField(QWidget* parent = nullptr);

    std::function<void()> onEnter;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
