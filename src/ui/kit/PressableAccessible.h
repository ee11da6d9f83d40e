#pragma once

#include <QAccessibleWidget>
#include <QStringList>

#include <functional>
#include <utility>

// A widget that assistive technology presses as the mouse clicks it: its press
// action runs `press`, and the keys that do the same are named with it.
class PressableAccessible : public QAccessibleWidget
{
public:
    PressableAccessible(QWidget* widget, QAccessible::Role role, std::function<void()> press, QStringList keys)
        : QAccessibleWidget(widget, role), m_press(std::move(press)), m_keys(std::move(keys))
    {
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            m_press();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        return action == pressAction() ? m_keys : QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    std::function<void()> m_press;
    QStringList m_keys;
};
