#pragma once

#include <QString>

// The names of the notifications by which the program's parts tell each other of changes.
namespace NotificationNames {

inline const QString didSignInNotification = QStringLiteral("didSignInNotification");
inline const QString firebaseAuthInitializationCompleted = QStringLiteral("firebaseAuthInitializationCompleted");
inline const QString localRealmInitializationCompleted = QStringLiteral("localRealmInitializationCompleted");
inline const QString connectedToCloudRealm = QStringLiteral("connectedToCloudRealm");
inline const QString projectAddEdit = QStringLiteral("projectAddEdit");
inline const QString projectDeleted = QStringLiteral("projectDeleted");
inline const QString intervalAdded = QStringLiteral("intervalAdded");
// Posted when the desktop switches between light and dark appearance.
inline const QString appleInterfaceThemeChangedNotification = QStringLiteral("AppleInterfaceThemeChangedNotification");

} // namespace NotificationNames
