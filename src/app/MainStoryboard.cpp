#include "app/MainStoryboard.h"

#include "platform/Storyboard.h"
#include "ui/kit/MainViewViewController.h"
#include "ui/leaderboard/LeaderboardViewController.h"
#include "ui/sound/SoundViewController.h"
#include "ui/statistics/StatisticViewController.h"
#include "ui/timer/IntervalMenuController.h"

namespace MainStoryboard {

namespace {

// Each page of the sidebar, each sheet and each settings pane, by identifier.
// Replace a plain page by the real controller when its screen is built.
const QStringList kIdentifiers = {
    QStringLiteral("TaskStoryboardID"),
    QStringLiteral("SettingsStoryboardID"),
    QStringLiteral("FeedbackStoryboardID"),
    QStringLiteral("SignInViewControllerID"),
    QStringLiteral("AddProjectViewControllerID"),
    QStringLiteral("GeneralSettingsViewControllerID"),
    QStringLiteral("IntervalSettingsViewControllerID"),
};

std::unique_ptr<QWidget> plainPage(const QString& identifier)
{
    auto page = std::make_unique<MainViewViewController>();
    page->setObjectName(identifier);
    return page;
}

// A built page, named by its identifier.
template <class Page>
void registerPage(platform::Storyboard& storyboard, const QString& identifier)
{
    storyboard.registerController(identifier, [identifier] {
        auto page = std::make_unique<Page>();
        page->setObjectName(identifier);
        return page;
    });
}

} // namespace

void registerControllers(platform::Storyboard& storyboard)
{
    for (const QString& identifier : kIdentifiers)
        storyboard.registerController(identifier, [identifier] { return plainPage(identifier); });
    registerPage<StatisticViewController>(storyboard, QStringLiteral("StatisticStoryboardID"));
    registerPage<LeaderboardViewController>(storyboard, QStringLiteral("LeaderboardStoryboardID"));
    registerPage<SoundViewController>(storyboard, QStringLiteral("SoundStoryboardID"));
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
