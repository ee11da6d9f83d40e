#include "ui/tasks/TaskPaneGuide.h"

#include "platform/UserDefaults.h"

namespace TaskPaneGuide {

Flags Flags::read()
{
    auto& defaults = platform::UserDefaults::standard();
    return Flags{defaults.boolValue(QStringLiteral("isFinishedGuide")), defaults.boolValue(QStringLiteral("isShowingStep2")),
                 defaults.boolValue(QStringLiteral("isShowingStep3"))};
}

void finish()
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(QStringLiteral("isShowingStep3"), false);
    defaults.set(QStringLiteral("isFinishedGuide"), true);
    defaults.sync();
}

} // namespace TaskPaneGuide
