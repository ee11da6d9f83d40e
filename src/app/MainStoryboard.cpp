#include "app/MainStoryboard.h"

#include "platform/Storyboard.h"
#include "ui/kit/MainViewViewController.h"
#include "ui/signin/SignInViewController.h"
#include "ui/tasks/AddProjectViewController.h"
#include "ui/timer/IntervalMenuController.h"

namespace MainStoryboard {

namespace {

// Each page of the sidebar, each sheet and each settings pane, by identifier.
// Replace a plain page by the real controller when its screen is built.
const QStringList kIdentifiers = {
    QStringLiteral("TaskStoryboardID"),
    QStringLiteral("StatisticStoryboardID"),
    QStringLiteral("SettingsStoryboardID"),
    QStringLiteral("FeedbackStoryboardID"),
    QStringLiteral("LeaderboardStoryboardID"),
    QStringLiteral("SoundStoryboardID"),
    QStringLiteral("GeneralSettingsViewControllerID"),
    QStringLiteral("IntervalSettingsViewControllerID"),
};

std::unique_ptr<QWidget> plainPage(const QString& identifier)
{
    auto page = std::make_unique<MainViewViewController>();
    page->setObjectName(identifier);
    return page;
}

} // namespace

void registerControllers(platform::Storyboard& storyboard)
{
    for (const QString& identifier : kIdentifiers)
        storyboard.registerController(identifier, [identifier] { return plainPage(identifier); });
    storyboard.registerController(QStringLiteral("SignInViewControllerID"),
                                  [] { return std::make_unique<SignInViewController>(); });
    storyboard.registerController(QStringLiteral("AddProjectViewControllerID"),
                                  [] { return std::make_unique<AddProjectViewController>(); });
    storyboard.registerController(QStringLiteral("IntervalMenuController"),
                                  [] { return std::make_unique<IntervalMenuController>(); });
    storyboard.setInitialControllerIdentifier(QStringLiteral("TaskStoryboardID"));
}

platform::Storyboard& main()
{
    platform::Storyboard& storyboard = platform::Storyboard::named(name);
    if (storyboard.identifiers().isEmpty())
        registerControllers(storyboard);
    return storyboard;
}

QStringList placeholderIdentifiers()
{
    return kIdentifiers;
}

} // namespace MainStoryboard
