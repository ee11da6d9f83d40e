/*
 * Switches between two settings panes under a segmented control. The control is made first,
 * because a pane is anchored to its bottom edge when shown; then the panes are created hidden and
 * the second is shown. A segment's number is the index into the pane list, so a click leads
 * straight to showChildViewController, which hides the old pane and shows the new one.
 */
#include "ui/settings/SettingViewController.h"

#include "app/MainStoryboard.h"
#include "platform/Anchors.h"
#include "platform/Console.h"
#include "platform/Storyboard.h"
#include "ui/kit/SegmentedControl.h"

using platform::Anchor;

SettingViewController::SettingViewController(QWidget* parent) : MainViewViewController(parent)
{
    setupSegmentedControl();
    loadChildViewControllers();
}

void SettingViewController::setupSegmentedControl()
{
    segmentedControl = new SegmentedControl({"General Settings", "Interval Settings"}, this);
    connect(segmentedControl, &SegmentedControl::segmentClicked, this, &SettingViewController::segmentChanged);
    platform::Anchors::make(segmentedControl, {Anchor::top(20), Anchor::left(20), Anchor::right(-20), Anchor::height(30)});
    // Selected before the panes exist, so it shows nothing yet.
    segmentedControl->setSelectedSegment(1);
}

void SettingViewController::loadChildViewControllers()
{
    const platform::Storyboard& storyboard = MainStoryboard::main();
    // The order here must follow the segment titles, since only the index links the two.
    for (const char* identifier : {"GeneralSettingsViewControllerID", "IntervalSettingsViewControllerID"}) {
        std::unique_ptr<QWidget> pane = storyboard.instantiateController(identifier);
        if (pane) {
            pane->setParent(this);
            pane->hide();
        } else {
            platform::Console::print(QString("The storyboard gives no controller for ") + identifier);
        }
        // The Qt parent set above owns the pane from here on; the list holds plain pointers.
        customChildViewControllers.append(pane.release()); // a missing pane keeps its segment's place
    }
    showChildViewController(1);
}

void SettingViewController::segmentChanged(int segment)
{
    showChildViewController(segment);
}

void SettingViewController::showChildViewController(int index)
{
    // An index out of range and a missing pane both give null, and the pane shown before stays.
    QWidget* pane = customChildViewControllers.value(index);
    if (!pane)
        return;
    if (m_shown && m_shown != pane)
        m_shown->hide(); // the pane stays a child; only its view leaves
    platform::Anchors::remake(pane, {Anchor::top(20).to(segmentedControl, Anchor::Attribute::Bottom), Anchor::left(),
                                     Anchor::right(), Anchor::bottom()});
    pane->show();
    pane->raise();
    m_shown = pane;
}
