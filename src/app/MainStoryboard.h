#pragma once

#include <QString>
#include <QStringList>

namespace platform {
class Storyboard;
}

// The "Main" storyboard: every controller identifier the screens instantiate.
namespace MainStoryboard {

inline const QString name = QStringLiteral("Main");

// Registers every identifier; pages not built yet come as a plain main page.
void registerControllers(platform::Storyboard& storyboard);
// The "Main" storyboard, registered on first use.
platform::Storyboard& main();
// The identifiers that still give a plain main page.
QStringList placeholderIdentifiers();

} // namespace MainStoryboard
