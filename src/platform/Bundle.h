#pragma once

#include <QString>

namespace platform {

// The application's bundled resources: the installed share directory, or the
// source tree's resources when the program runs from its build tree.
namespace Bundle {

// The application's reverse-DNS identifier (keychain item names and the like).
QString identifier();

QString resourceDirectory();
// The path of a resource by relative name ("sounds/Alarm_1.wav"); empty when missing.
QString resourcePath(const QString& relativeName);
// The application's own path (the executable's directory).
QString applicationPath();

} // namespace Bundle
} // namespace platform
