/*
 * Reads the guide's flags from the user defaults and records there that the guide is over.
 */
#include "ui/tasks/TaskPaneGuide.h"

#include "platform/UserDefaults.h"
#include "ui/tasks/OnboardingGuide.h"

namespace TaskPaneGuide {

Flags Flags::read()
{
    auto& defaults = platform::UserDefaults::standard();
    return Flags{defaults.boolValue(GuideFlags::isFinishedGuide), defaults.boolValue(GuideFlags::isShowingStep2),
                 defaults.boolValue(GuideFlags::isShowingStep3)};
}

void finish()
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(GuideFlags::isShowingStep3, false);
    // Both show decisions refuse once this is set, so isShowingStep2 can stay as it is.
    defaults.set(GuideFlags::isFinishedGuide, true);
    defaults.sync();
}

} // namespace TaskPaneGuide
