/*
 * Feeds a QSystemTrayIcon from a status item and reports its clicks. Each update compares the
 * picture's cache key and the tool tip with the last ones sent and passes on only what differs.
 * Clicks go the other way, through the callback given at construction.
 */
#include "platform/StatusItemTray.h"

#include "platform/StatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace platform {

namespace {
// The sizes trays ask for; drawn from the icon so each stays sharp.
constexpr int kTraySizes[] = {16, 22, 24, 32, 48};
} // namespace

StatusItemTray::StatusItemTray(std::function<void(const std::optional<QPoint>& at)> onClick)
    : m_tray(std::make_unique<QSystemTrayIcon>())
{
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this, onClick = std::move(onClick)](QSystemTrayIcon::ActivationReason reason) {
                // Trigger is the plain click; double clicks, middle clicks and requests for a
                // context menu end here.
                if (reason != QSystemTrayIcon::Trigger)
                    return;
                // An empty point means geometry() can be asked for the place. Otherwise the
                // pointer is read now, before it moves on.
                if (geometry())
                    onClick(std::nullopt);
                else
                    onClick(QCursor::pos());
            });
}

StatusItemTray::~StatusItemTray() = default;

void StatusItemTray::update(const StatusItem& item)
{
    if (item.icon().cacheKey() != m_iconKey) {
        m_iconKey = item.icon().cacheKey();
        QIcon icon;
        const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
        for (int size : kTraySizes)
            icon.addPixmap(QPixmap::fromImage(item.iconImage(size, ink)));
        m_tray->setIcon(icon);
    }
    const QString toolTip = item.toolTip();
    if (toolTip != m_toolTip) {
        m_toolTip = toolTip;
        m_tray->setToolTip(toolTip);
    }
    // The icon appears with its first picture, since a tray entry without one would be blank;
    // until then geometry() gives nothing.
    if (!m_tray->isVisible() && !item.icon().isNull())
        m_tray->show();
}

std::optional<QRect> StatusItemTray::geometry() const
{
    if (!m_tray->isVisible())
        return std::nullopt;
    const QRect r = m_tray->geometry();
    // Some trays show the icon without telling where, which arrives as an empty rectangle and
    // counts as unknown.
    if (r.isEmpty())
        return std::nullopt;
    return r;
}

} // namespace platform
