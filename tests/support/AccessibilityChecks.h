#pragma once

// What assistive technology reads of a screen: the accessible objects under a
// widget with their roles, names and states, as the accessibility bridge hands
// them to a screen reader, and the faults a screen reader user would meet.

#include <QAccessible>
#include <QLabel>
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

} // namespace testsupport
