#pragma once

// What assistive technology reads of a screen: the accessible objects under a
// widget with their roles, names and states, as the accessibility bridge hands
// them to a screen reader, and the faults a screen reader user would meet.

#include "support/WidgetChecks.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QList>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <functional>

namespace testsupport {

struct AccessibleNode
{
    QAccessible::Role role;
    QString name;
    QString description;
    QAccessible::State state;
    QObject* object;
    QStringList actions;
};

// The accessible objects under the root (the root included), depth first; only
// the visible ones, as a screen reader finds them.
inline QList<AccessibleNode> accessibleTree(QWidget* root)
{
    QList<AccessibleNode> nodes;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 64 || node->state().invisible)
            return;
        QStringList actions;
        if (QAccessibleActionInterface* action = node->actionInterface())
            actions = action->actionNames();
        nodes.append({node->role(), node->text(QAccessible::Name), node->text(QAccessible::Description), node->state(),
                      node->object(), actions});
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return nodes;
}

inline QStringList accessibleNames(QWidget* root)
{
    QStringList names;
    for (const AccessibleNode& node : accessibleTree(root))
        if (!node.name.isEmpty())
            names << node.name;
    return names;
}

// What a screen reader user would meet that a sighted user does not: a control
// without a name, a control that offers no action, and a label that is named
// otherwise than it reads.
inline QStringList accessibilityFaults(QWidget* root)
{
    static const QList<QAccessible::Role> controls{QAccessible::Button, QAccessible::CheckBox, QAccessible::RadioButton,
                                                   QAccessible::PageTab, QAccessible::ComboBox, QAccessible::Slider,
                                                   QAccessible::SpinBox, QAccessible::ButtonMenu};
    QStringList faults;
    for (const AccessibleNode& node : accessibleTree(root)) {
        const QString what = node.object ? QString::fromLatin1(node.object->metaObject()->className()) + " "
                + node.object->objectName()
                                         : QStringLiteral("?");
        if (controls.contains(node.role)) {
            if (node.name.trimmed().isEmpty())
                faults << "unnamed control: " + what;
            if (node.actions.isEmpty() && !node.state.disabled)
                faults << "control without an action: " + what;
        }
        const auto* label = qobject_cast<const QLabel*>(node.object);
        if (label && !label->text().isEmpty()) {
            QString text = label->text();
            if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text)) {
                QTextDocument document;
                document.setHtml(text);
                text = document.toPlainText();
            }
            if (node.name != text)
                faults << "label \"" + text + "\" named \"" + node.name + "\": " + what;
        }
    }
    return faults;
}

// Does what a screen reader does when its user asks for an action: through the
// accessible object, as the accessibility bridge would. False when the object
// does not offer it.
inline bool doAccessibleAction(QObject* object, const QString& action)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(object);
    QAccessibleActionInterface* actions = node ? node->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

// The ways a person acts on a button: the mouse, the keyboard's Space, and
// assistive technology's toggle (of a button that holds a state) or press.
enum class Way { Mouse, Space, Assistive };

inline const char* wayName(Way way)
{
    switch (way) {
    case Way::Mouse: return "mouse";
    case Way::Space: return "Space";
    case Way::Assistive: return "assistive technology";
    }
    return "?";
}

constexpr Way allWays[] = {Way::Mouse, Way::Space, Way::Assistive};

// Acts on the button the given way and lets what follows happen (a press from
// assistive technology clicks a moment later, as a visible click does).
inline bool actOn(QAbstractButton* button, Way way)
{
    switch (way) {
    case Way::Mouse: {
        const QPointF at = QRectF(button->rect()).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, button->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(button, &event);
        }
        break;
    }
    case Way::Space:
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(button, &event);
        }
        break;
    case Way::Assistive: {
        const QString action = button->isCheckable() ? QAccessibleActionInterface::toggleAction()
                                                     : QAccessibleActionInterface::pressAction();
        if (!doAccessibleAction(button, action))
            return false;
        break;
    }
    }
    processEventsFor(150);
    return true;
}

} // namespace testsupport
