#pragma once

#include <QRect>

#include <optional>

namespace platform {

class StatusItem;

// Where a status item shows: our own StatusNotifierItem on the session bus,
// the desktop's system tray, the main window's menu bar, or nowhere.
enum class StatusItemCarrierKind { None, StatusNotifier, Tray, MenuBar };

// What the desktop offers a status item right now.
struct StatusItemSurroundings
{
    // Our StatusNotifierItem is registered with a watcher.
    bool statusNotifierRegistered = false;
    // A watcher owns its name on the bus, or we are still asking (the answer
    // comes within two seconds); the system tray is not asked meanwhile.
    bool statusNotifierPending = false;
    bool trayAvailable = false;
    bool menuBarAvailable = false;
};

// The carrier for the surroundings: the bus item first, then the tray, then
// the menu bar.
StatusItemCarrierKind chooseStatusItemCarrier(const StatusItemSurroundings& surroundings);

// One way of showing a status item. The item tells its carrier after each
// change; the carrier compares with what it shows and sends only what changed.
class StatusItemCarrier
{
public:
    virtual ~StatusItemCarrier() = default;
    virtual void update(const StatusItem& item) = 0;
    // The item's place on the screen, when the carrier knows it.
    virtual std::optional<QRect> geometry() const = 0;
};

} // namespace platform
