#pragma once

#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/StatusItem.h"

#include <QWidget>

#include <memory>
#include <optional>

// An alternative status-item design that the program does not use: its own
// status item opens a popover with the storyboard's "IntervalMenuController",
// shown under a small hidden window placed below the item's button.
class MenuBarManager
{
public:
    MenuBarManager();
    ~MenuBarManager();
    MenuBarManager(const MenuBarManager&) = delete;
    MenuBarManager& operator=(const MenuBarManager&) = delete;

    void statusItemClicked();

    std::unique_ptr<platform::Popover> popover;
    std::unique_ptr<QWidget> hiddenWindow;
    platform::StatusItem statusItem;
    std::optional<platform::NotificationCenter::Token> trackDataDidChangeObserver;
};
