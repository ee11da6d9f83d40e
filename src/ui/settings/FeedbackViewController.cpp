/*
 * Builds a page with two settings tabs from panes that the storyboard makes by identifier. Both
 * panes must exist with the expected class before either is added, so the page has two tabs or
 * none.
 */
#include "ui/settings/FeedbackViewController.h"

#include "app/MainStoryboard.h"
#include "platform/Anchors.h"
#include "platform/Storyboard.h"
#include "ui/settings/CustomTabView.h"
#include "ui/settings/GeneralSettingsViewController.h"
#include "ui/settings/IntervalSettingsViewController.h"

namespace {

template <class Pane>
std::unique_ptr<Pane> instantiate(const char* identifier)
{
    std::unique_ptr<QWidget> made = MainStoryboard::main().instantiateController(identifier);
    // Checked while `made` still owns the widget, so one of the wrong class is destroyed on
    // return.
    if (!qobject_cast<Pane*>(made.get()))
        return nullptr;
    return std::unique_ptr<Pane>(static_cast<Pane*>(made.release()));
}

} // namespace

FeedbackViewController::FeedbackViewController(QWidget* parent) : MainViewViewController(parent)
{
    tabView = new CustomTabView(this);
    // Added to the page whatever comes of the panes; an empty tab view shows nothing.
    platform::Anchors::pinEdges(tabView, 20);
    auto general = instantiate<GeneralSettingsViewController>("GeneralSettingsViewControllerID");
    if (!general)
        return;
    auto interval = instantiate<IntervalSettingsViewController>("IntervalSettingsViewControllerID");
    if (!interval)
        return;
    generalSettingsTab = general.get();
    intervalSettingsTab = interval.get();
    // The tab view takes ownership here; until then an early return destroys the panes already
    // made.
    tabView->addTab(interval.release(), "Interval Settings");
    tabView->addTab(general.release(), "General Settings");
    tabView->setCurrentIndex(0);
}
