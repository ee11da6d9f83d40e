/*
 * Drives a status item whose click opens or closes a popover. The content is taken from the
 * storyboard when no popover exists yet; the popover built from it is kept and toggled by later
 * clicks. To show it, the one-pixel hidden window is first moved below the item's button, since
 * the popover is placed relative to that window.
 */
#include "ui/timer/MenuBarManager.h"

#include "app/MainStoryboard.h"
#include "platform/Console.h"
#include "platform/Storyboard.h"
#include "ui/timer/IntervalMenuController.h"

#include <QGuiApplication>
#include <QScreen>

MenuBarManager::MenuBarManager() : hiddenWindow(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint))
{
    hiddenWindow->setFixedSize(1, 1);
    statusItem.setAction([this] { statusItemClicked(); });
}

MenuBarManager::~MenuBarManager() = default;

void MenuBarManager::statusItemClicked()
{
    // A failed lookup returns with popover still null, so the next click tries again.
    if (!popover) {
        std::unique_ptr<QWidget> content = MainStoryboard::main().instantiateController("IntervalMenuController");
        if (!dynamic_cast<IntervalMenuController*>(content.get())) {
            platform::Console::print("IntervalMenuController is missing from the Main storyboard.");
            return;
        }
        popover = std::make_unique<platform::Popover>(nullptr, platform::Popover::Behavior::Transient);
        // Read before release() empties content; a plain QWidget without a layout has no valid
        // hint and gets 200 by 100.
        const QSize size = content->sizeHint().isValid() ? content->sizeHint() : QSize(200, 100);
        popover->setContentWidget(content.release());
        popover->setContentSize(size);
    }
    if (popover->isShown()) {
        popover->close();
        return;
    }
    // The item's button on screen; without a tray, the top right corner of the main screen.
    QRect button;
    if (std::optional<QRect> geometry = statusItem.buttonGeometry()) {
        button = *geometry;
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // With height 0, bottom() is top() - 1, so the window lands exactly on area.top().
        button = QRect(area.right() - 22, area.top(), 22, 0);
    }
    hiddenWindow->move(button.x() + button.width() / 2 - 10, button.bottom() + 1);
    hiddenWindow->show();
    hiddenWindow->raise();
    popover->showRelativeTo(hiddenWindow->rect(), hiddenWindow.get(), platform::Popover::Edge::Bottom);
    hiddenWindow->activateWindow();
}
