#pragma once

#include <QString>

namespace platform {
class Storyboard;
}

// The "Main" storyboard: every controller identifier the screens instantiate.
namespace MainStoryboard {

inline const QString name = QStringLiteral("Main");

// Registers every identifier: the pages, the sheets and the settings panes.
void registerControllers(platform::Storyboard& storyboard);
// The "Main" storyboard, registered on first use.
platform::Storyboard& main();

} // namespace MainStoryboard
