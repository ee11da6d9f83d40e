#pragma once

#include "ui/kit/MainViewViewController.h"

#include <QList>

class SegmentedControl;

// The Settings page: a segmented control over the general and the interval
// settings panes, one pane shown at a time. The two panes live as long as the page.
class SettingViewController : public MainViewViewController
{
    Q_OBJECT
public:
    explicit SettingViewController(QWidget* parent = nullptr);

    SegmentedControl* segmentedControl = nullptr;
    // General pane first, interval pane second: the order of the segments.
    QList<QWidget*> customChildViewControllers;

    void segmentChanged(int segment);
    void showChildViewController(int index);

private:
    void setupSegmentedControl();
    void loadChildViewControllers();

    QWidget* m_shown = nullptr;
};
