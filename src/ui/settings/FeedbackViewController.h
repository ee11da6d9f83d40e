#pragma once

#include "ui/kit/MainViewViewController.h"

class CustomTabView;

// The Settings page in another form: the interval and the general settings
// panes as two tabs. (Not the support form, whatever the name says.)
class FeedbackViewController : public MainViewViewController
{
    Q_OBJECT
public:
    explicit FeedbackViewController(QWidget* parent = nullptr);

    CustomTabView* tabView = nullptr;
    // The tabs' pages; null when the storyboard gave no pane of the right class.
    QWidget* generalSettingsTab = nullptr;
    QWidget* intervalSettingsTab = nullptr;
};
