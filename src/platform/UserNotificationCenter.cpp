/*
 * Holds the one notification centre of the process in a slot that is filled on first use and can
 * be swapped.
 */
#include "platform/UserNotificationCenter.h"

#include "platform/DesktopNotificationCenter.h"
#include "platform/UserDefaults.h"

namespace platform {

namespace {

std::unique_ptr<UserNotificationCenter>& centerSlot()
{
    static std::unique_ptr<UserNotificationCenter> center;
    return center;
}

} // namespace

UserNotificationCenter& UserNotificationCenter::current()
{
    auto& slot = centerSlot();
    if (!slot) {
        slot = std::make_unique<DesktopNotificationCenter>(QDBusConnection::sessionBus(),
                                                           DesktopNotificationCenter::defaultPendingFilePath(),
                                                           UserDefaults::standard());
    }
    return *slot;
}

// The previous centre is destroyed here, so references obtained earlier from current() dangle. An
// empty slot makes the next current() build the desktop centre again.
void UserNotificationCenter::setCurrent(std::unique_ptr<UserNotificationCenter> center)
{
    centerSlot() = std::move(center);
}

} // namespace platform
