#pragma once

#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>

class BorderButton;
class QLabel;
class ToggleSwitch;

// The settings pane of the three on/off settings, each stored the moment it
// changes, and of the account deletion.
class GeneralSettingsViewController : public QWidget
{
    Q_OBJECT
public:
    // Answers whether the program is quitting.
    using QuitRequest = std::function<bool()>;

    explicit GeneralSettingsViewController(QWidget* parent = nullptr);

    QMap<ToggleSwitch*, QString> switchMappings;
    BorderButton* deleteAccountButton = nullptr;

    void configureSwitch(const QString& identifier, const QString& key);
    void switchChanged(ToggleSwitch* sender);
    void deleteAccountPressed();
    void deleteAccount();
    // The end of a deletion whose records are gone here: the service's answer
    // (nothing, or why it did not confirm), then the sign-out and quit. Needs no pane.
    static void handleAccountDeletionResult(const std::optional<QString>& error, const QuitRequest& requestQuit);

    // How the quit is asked for (the application delegate's termination check by default).
    void setQuitRequest(QuitRequest requestQuit) { m_requestQuit = std::move(requestQuit); }
    // How long the deletion waits for the sync service's acknowledgement.
    void setUploadTimeout(int milliseconds) { m_uploadTimeoutMs = milliseconds; }
    // Shown while the deletion waits for the service.
    QLabel* deletingLabel() const { return m_deletingLabel; }

private:
    void buildSettingsRows();
    void showDeleting(bool deleting);

    QLabel* m_deletingLabel = nullptr;
    QuitRequest m_requestQuit;
    int m_uploadTimeoutMs = 30000;
};
