#include "ui/kit/DefaultLabelColor.h"

#include "services/Theme.h"

#include <QLabel>

QColor defaultLabelColor()
{
    return Theme::isDarkMode() ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

void applyDefaultLabelStyle(QLabel* label)
{
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Inside a scroll view's viewport a label would draw in the Text role otherwise.
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, defaultLabelColor());
    label->setPalette(palette);
}
