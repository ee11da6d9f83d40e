/*
 * Builds the switches from one table, stores each change at once and starts the account deletion.
 * The constructor first creates the rows and then finds each switch by its object name, to show
 * its stored state and map it to its settings key. A later toggle looks up that key and writes
 * through `RealmManager`; a failed write turns the switch back. Deletion goes from the button
 * through a confirmation sheet to `AccountDeletion`, which reports the wait back to the pane.
 */
#include "ui/settings/GeneralSettingsViewController.h"

#include "app/AppDelegate.h"
#include "platform/Alert.h"
#include "platform/Anchors.h"
#include "platform/Console.h"
#include "platform/Fonts.h"
#include "platform/Sheet.h"
#include "services/RealmManager.h"
#include "services/Theme.h"
#include "ui/kit/BorderButton.h"
#include "ui/kit/DefaultLabelColor.h"
#include "ui/kit/ThemeTextColor.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/settings/AccountDeletion.h"

#include <QLabel>
#include <QPointer>

using platform::Anchor;
using platform::Anchors::make;
using platform::Console::print;

namespace {

// `identifier` becomes the switch's object name and `key` names the stored setting. They can
// differ, as in the first row, so neither can stand in for the other.
struct Row
{
    const char* identifier;
    const char* label;
    const char* key;
};

const Row kRows[] = {
    {"submitStatsSwitch", "Submit stats to leaderboard", "isSubmitLeaderboard"},
    {"isTickSound", "Enable Tick Sound", "isTickSound"},
    {"hide_task_completed", "Hide Completed Tasks", "hide_task_completed"},
};

// Without a current delegate the answer is false, which the deletion takes as the program going
// on.
bool askDelegateToQuit()
{
    AppDelegate* delegate = AppDelegate::current();
    return delegate && delegate->requestQuit();
}

void showAlert(const QString& message, const QString& text, platform::Alert::Style style)
{
    platform::Alert alert;
    alert.messageText = message;
    alert.informativeText = text;
    alert.style = style;
    alert.runModal();
}

} // namespace

GeneralSettingsViewController::GeneralSettingsViewController(QWidget* parent)
    : QWidget(parent), deleteAccountButton(new BorderButton("Delete Account", Theme::colorFromHex("#5D6672"))),
      m_requestQuit(askDelegateToQuit)
{
    // The rows must exist before `configureSwitch` runs, since it searches the pane's children by
    // name.
    buildSettingsRows();
    for (const Row& row : kRows)
        configureSwitch(row.identifier, row.key);
}

void GeneralSettingsViewController::buildSettingsRows()
{
    fillWithThemeBackground(this);

    const QColor labelColor = defaultLabelColor();
    QWidget* above = nullptr;
    QLabel* lastLabel = nullptr;
    for (const Row& row : kRows) {
        auto* toggle = new ToggleSwitch(this);
        // Set before the signal is connected, so this provisional state never reaches
        // `switchChanged`. `configureSwitch` replaces it with the stored one.
        toggle->setChecked(true);
        toggle->setObjectName(row.identifier);
        toggle->setAccessibleName(row.label);
        connect(toggle, &QAbstractButton::toggled, this, [this, toggle] { switchChanged(toggle); });

        auto* label = new QLabel(row.label, this);
        label->setFont(platform::Fonts::system(13));
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, labelColor);
        label->setPalette(labelPalette);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setBuddy(toggle);

        // Each switch hangs from the one above it, and only the first is placed from the top of
        // the pane. The delete button in turn hangs from the last label, so a row added to the
        // table moves it down.
        if (above)
            make(toggle, {Anchor::top(20).to(above, Anchor::Attribute::Bottom), Anchor::left(20)});
        else
            make(toggle, {Anchor::top(20), Anchor::left(20)});
        make(label, {Anchor::centerY().to(toggle), Anchor::left(10).to(toggle, Anchor::Attribute::Right)});
        above = toggle;
        lastLabel = label;
    }

    deleteAccountButton->setParent(this);
    deleteAccountButton->setAccessibleName("Delete Account");
    connect(deleteAccountButton, &QPushButton::clicked, this, &GeneralSettingsViewController::deleteAccountPressed);
    make(deleteAccountButton, {Anchor::top(40).to(lastLabel, Anchor::Attribute::Bottom), Anchor::left(20),
                               Anchor::width(120), Anchor::height(25)});

    // Created hidden beside the button; `showDeleting` alone changes its visibility afterwards.
    m_deletingLabel = new QLabel(QStringLiteral("Deleting\u2026"), this);
    m_deletingLabel->setFont(platform::Fonts::system(13));
    m_deletingLabel->setPalette(lastLabel->palette());
    m_deletingLabel->hide();
    make(m_deletingLabel, {Anchor::centerY().to(deleteAccountButton),
                           Anchor::left(12).to(deleteAccountButton, Anchor::Attribute::Right)});
}

void GeneralSettingsViewController::configureSwitch(const QString& identifier, const QString& key)
{
    ToggleSwitch* toggle = nullptr;
    for (QObject* child : children()) {
        if (child->objectName() == identifier) {
            toggle = qobject_cast<ToggleSwitch*>(child);
            break;
        }
    }
    if (!toggle) {
        print("Switch with identifier " + identifier + " not found");
        return;
    }
    // With nothing stored, only the leaderboard setting starts on; the other two start off.
    const bool on = RealmManager::shared().boolSetting(key).value_or(key == "isSubmitLeaderboard");
    // Showing the stored state is not a change to store.
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(on);
    // Without this entry `switchChanged` could not tell which setting to write and would store
    // nothing.
    switchMappings.insert(toggle, key);
}

void GeneralSettingsViewController::switchChanged(ToggleSwitch* sender)
{
    const auto found = switchMappings.constFind(sender);
    if (found == switchMappings.constEnd()) {
        print("Failed to find the setting key for the switch");
        return;
    }
    if (RealmManager::shared().setBoolSetting(*found, sender->isChecked()))
        return;
    // Not stored: the switch goes back to what the store still holds.
    {
        // Turning the switch back would otherwise emit `toggled` again and start another write.
        // The block ends the silence before the alert runs, so the switch reports changes again by
        // then.
        const QSignalBlocker quiet(sender);
        sender->setChecked(!sender->isChecked());
    }
    showAlert("Error", "Failed to update settings", platform::Alert::Style::Warning);
}

void GeneralSettingsViewController::deleteAccountPressed()
{
    if (!isVisible())
        return; // in no window: nothing to show a sheet on
    platform::Alert alert;
    alert.messageText = "Delete Account";
    alert.informativeText = "Are you sure you want to delete your account? This action cannot be undone.";
    alert.style = platform::Alert::Style::Warning;
    alert.buttons = {"Cancel", "Delete"};
    // The sheet can be answered after the pane is gone, hence the guarded pointer. Only answer 1
    // deletes, the place of "Delete" in the button list counted from 0; any other answer does
    // nothing.
    alert.beginSheet(window(), [self = QPointer(this)](int answer) {
        if (self && answer == 1)
            self->deleteAccount();
    });
}

void GeneralSettingsViewController::deleteAccount()
{
    // The `AccountDeletion` is a temporary that ends with this statement, while the wait may go
    // on. The callback therefore guards the pane itself, and the deletion can finish after the
    // pane has been destroyed.
    AccountDeletion(m_requestQuit, m_uploadTimeoutMs).run([self = QPointer(this)](bool waiting) {
        if (self)
            self->showDeleting(waiting);
    });
}

void GeneralSettingsViewController::showDeleting(bool deleting)
{
    // The label and the button change together: while the wait is shown, the button cannot start a
    // second deletion, and the end of the wait enables it again whether or not the service
    // confirmed.
    m_deletingLabel->setVisible(deleting);
    deleteAccountButton->setEnabled(!deleting);
}

void GeneralSettingsViewController::handleAccountDeletionResult(const std::optional<QString>& error,
                                                                const QuitRequest& requestQuit)
{
    AccountDeletion::finish(error, requestQuit);
}
