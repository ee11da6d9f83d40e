#pragma once

#include <QWidget>

class QLabel;

// One instruction box of the guide on the task pane: a red-framed box with a
// bouncing arrow pointing up, the step's title and its message, centred one
// below the other.
class GuideInstructionBox : public QWidget
{
    Q_OBJECT
public:
    GuideInstructionBox(const QString& title, const QString& message, QSize size, QWidget* parent);

private:
    void layoutLabels();

    QLabel* m_arrow;
    QLabel* m_title;
    QLabel* m_message;
};
