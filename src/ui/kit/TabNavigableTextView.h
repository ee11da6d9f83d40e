#pragma once

#include <QTextEdit>

// A text area in which Tab moves the keyboard focus on (Shift-Tab back) instead of
// inserting a tab character.
class TabNavigableTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit TabNavigableTextView(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool handleTab(QKeyEvent* event);
};
