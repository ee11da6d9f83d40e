/*
 * Ties the string identifiers used to ask for a screen to factories that build the matching
 * controller. Filling the storyboard creates no controller; each factory runs when its identifier
 * is instantiated and hands over a new object through a unique_ptr. The page identifiers have to
 * match those in the sidebar's table, since the main window passes the table's strings to the
 * storyboard.
 */
#include "app/MainStoryboard.h"

#include "platform/Storyboard.h"
#include "ui/feedback/FeedbackFormController.h"
#include "ui/leaderboard/LeaderboardViewController.h"
#include "ui/sound/SoundViewController.h"
#include "ui/statistics/StatisticViewController.h"
#include "ui/signin/SignInViewController.h"
#include "ui/tasks/AddProjectViewController.h"
#include "ui/tasks/TaskViewController.h"
#include "ui/settings/GeneralSettingsViewController.h"
#include "ui/settings/IntervalSettingsViewController.h"
#include "ui/settings/SettingViewController.h"
#include "ui/timer/IntervalMenuController.h"

namespace MainStoryboard {

namespace {

// A controller known by its identifier, as a storyboard's are.
template <class Controller>
void registerNamed(platform::Storyboard& storyboard, const QString& identifier)
{
    // The lambda captures the identifier by value because it outlives this call and the reference
    // passed in.
    storyboard.registerController(identifier, [identifier] {
        auto controller = std::make_unique<Controller>();
        controller->setObjectName(identifier);
        return controller;
    });
}

} // namespace

void registerControllers(platform::Storyboard& storyboard)
{
    registerNamed<SignInViewController>(storyboard, QStringLiteral("SignInViewControllerID"));
    registerNamed<AddProjectViewController>(storyboard, QStringLiteral("AddProjectViewControllerID"));
    registerNamed<TaskViewController>(storyboard, QStringLiteral("TaskStoryboardID"));
    registerNamed<SettingViewController>(storyboard, QStringLiteral("SettingsStoryboardID"));
    registerNamed<FeedbackFormController>(storyboard, QStringLiteral("FeedbackStoryboardID"));
    registerNamed<GeneralSettingsViewController>(storyboard, QStringLiteral("GeneralSettingsViewControllerID"));
    registerNamed<IntervalSettingsViewController>(storyboard, QStringLiteral("IntervalSettingsViewControllerID"));
    registerNamed<StatisticViewController>(storyboard, QStringLiteral("StatisticStoryboardID"));
    registerNamed<LeaderboardViewController>(storyboard, QStringLiteral("LeaderboardStoryboardID"));
    registerNamed<SoundViewController>(storyboard, QStringLiteral("SoundStoryboardID"));
    // Registered directly rather than through registerNamed, so this controller gets no object
    // name here.
    storyboard.registerController(QStringLiteral("IntervalMenuController"),
                                  [] { return std::make_unique<IntervalMenuController>(); });
    // Has to agree with the first row of the sidebar's table, which starts highlighted while this
    // page is shown.
    storyboard.setInitialControllerIdentifier(QStringLiteral("TaskStoryboardID"));
}

platform::Storyboard& main()
{
    platform::Storyboard& storyboard = platform::Storyboard::named(name);
    // An empty identifier list marks the first use; later calls find the list filled and skip
    // registration.
    if (storyboard.identifiers().isEmpty())
        registerControllers(storyboard);
    return storyboard;
}

} // namespace MainStoryboard
