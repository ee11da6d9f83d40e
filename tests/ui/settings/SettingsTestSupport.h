#pragma once

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace settingstest {

// Keys as a person types them, each through the widget's own key handling.
inline void type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

inline void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Light or dark for the life of the object.
class ThemeMode
{
public:
    explicit ThemeMode(bool dark)
    {
        if (dark)
            platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
        else
            platform::UserDefaults::standard().remove("AppleInterfaceStyle");
    }
    ~ThemeMode() { platform::UserDefaults::standard().remove("AppleInterfaceStyle"); }
};

} // namespace settingstest
