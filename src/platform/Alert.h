#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace platform {

// A message to the user with a title line, an optional informative text and its
// own buttons. Every text is shown as plain text: error descriptions and server
// answers come from outside and must never be read as markup.
struct Alert
{
    enum class Style { Warning, Informational, Critical };

    QString messageText;
    QString informativeText;
    Style style = Style::Warning;
    // In the order given; the first is the default button. Empty means one "OK".
    QStringList buttons;

    QStringList buttonTitles() const;

    // Application-modal; answers the index of the chosen button, or -1 when the
    // alert was closed without one.
    int runModal() const;
    // Window-modal on the window (a sheet); the completion gets the index later.
    void beginSheet(QWidget* window, std::function<void(int)> completion) const;
};

// Shows alerts. The real one builds message boxes; tests bind a fake that answers
// at once and records what it was asked to show.
class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    virtual int runModal(const Alert& alert) = 0;
    virtual void beginSheet(const Alert& alert, QWidget* window, std::function<void(int)> completion) = 0;

    static AlertPresenter& current();
    // Replaces the process's presenter; nullptr restores the message-box one.
    static void setCurrent(std::unique_ptr<AlertPresenter> presenter);
};

class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    int runModal(const Alert& alert) override;
    void beginSheet(const Alert& alert, QWidget* window, std::function<void(int)> completion) override;

    // The box for the alert, not yet shown; its buttons carry the index in the
    // property "alertButtonIndex".
    static std::unique_ptr<QMessageBox> makeBox(const Alert& alert, QWidget* parent);
    static int chosenIndex(const QMessageBox& box);
};

} // namespace platform
