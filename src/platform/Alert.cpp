/*
 * Shows alerts through one replaceable presenter for the whole process. An Alert is a plain
 * description that passes itself to the current presenter; the default one turns it into a
 * QMessageBox. Every button is tagged with its position in the alert's list, and that tag becomes
 * the answer, whether the call blocks or reports later through a completion.
 */
#include "platform/Alert.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace platform {

namespace {

const char* const kIndexProperty = "alertButtonIndex";

// A static inside a function, so the slot exists before its first use, even from another static's
// initialiser.
std::unique_ptr<AlertPresenter>& presenterSlot()
{
    static std::unique_ptr<AlertPresenter> presenter;
    return presenter;
}

QMessageBox::Icon iconFor(Alert::Style style)
{
    switch (style) {
    case Alert::Style::Warning:
        return QMessageBox::Warning;
    case Alert::Style::Informational:
        return QMessageBox::Information;
    case Alert::Style::Critical:
        return QMessageBox::Critical;
    }
    // Reached only by a value outside the enumeration.
    return QMessageBox::NoIcon;
}

} // namespace

// Guarantees at least one title, so makeBox() always has a button 0 to make the default.
QStringList Alert::buttonTitles() const
{
    return buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
}

int Alert::runModal() const
{
    return AlertPresenter::current().runModal(*this);
}

void Alert::beginSheet(QWidget* window, std::function<void(int)> completion) const
{
    AlertPresenter::current().beginSheet(*this, window, std::move(completion));
}

// Creates the message-box presenter on first use, and again after setCurrent(nullptr) has emptied
// the slot.
AlertPresenter& AlertPresenter::current()
{
    auto& slot = presenterSlot();
    if (!slot)
        slot = std::make_unique<MessageBoxAlertPresenter>();
    return *slot;
}

// Destroys the previous presenter, so a reference from current() must not be used past this call.
void AlertPresenter::setCurrent(std::unique_ptr<AlertPresenter> presenter)
{
    presenterSlot() = std::move(presenter);
}

std::unique_ptr<QMessageBox> MessageBoxAlertPresenter::makeBox(const Alert& alert, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QCoreApplication::applicationName());
    box->setIcon(iconFor(alert.style));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    if (!alert.informativeText.isEmpty()) {
        box->setInformativeText(alert.informativeText);
        // The informative label does not follow setTextFormat; make it plain too.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    const QStringList titles = alert.buttonTitles();
    for (int i = 0; i < titles.size(); ++i) {
        // The first button is the default one; a "Cancel" answers the Escape key.
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        // With {"Delete", "Cancel"}, Delete gets index 0 and is the default, and Cancel gets index
        // 1 and answers Escape. The match is on the exact text, and a "Cancel" in first place
        // stays the accepting button.
        if (i == 0)
            role = QMessageBox::AcceptRole;
        else if (titles[i] == QLatin1String("Cancel"))
            role = QMessageBox::RejectRole;
        QPushButton* button = box->addButton(titles[i], role);
        // The platform may arrange buttons by role, so their place on screen does not tell the
        // caller's index.
        button->setProperty(kIndexProperty, i);
        if (i == 0)
            box->setDefaultButton(button);
        if (role == QMessageBox::RejectRole)
            box->setEscapeButton(button);
    }
    return box;
}

int MessageBoxAlertPresenter::chosenIndex(const QMessageBox& box)
{
    const QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return -1;
    const QVariant index = clicked->property(kIndexProperty);
    return index.isValid() ? index.toInt() : -1;
}

int MessageBoxAlertPresenter::runModal(const Alert& alert)
{
    auto box = makeBox(alert, nullptr);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    // The value of exec() is not meaningful for custom buttons, so the index is read from the
    // clicked button while the box still exists.
    return chosenIndex(*box);
}

void MessageBoxAlertPresenter::beginSheet(const Alert& alert, QWidget* window, std::function<void(int)> completion)
{
    // Ownership passes to the box itself, which WA_DeleteOnClose deletes once it closes; open()
    // returns at once, so a local owner would destroy it too early.
    QMessageBox* box = makeBox(alert, window).release();
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, completion = std::move(completion)](int) {
        if (completion)
            completion(chosenIndex(*box));
    });
    box->open();
}

} // namespace platform
