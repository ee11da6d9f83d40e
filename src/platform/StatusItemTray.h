#pragma once

#include "platform/StatusItemCarrier.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QPoint;
class QSystemTrayIcon;

namespace platform {

// A status item in the desktop's system tray: the icon alone (a tray gives it a
// small square), the label as its tool tip. A click reports the icon's place
// when the tray tells it, else the pointer's position at the time of the click.
class StatusItemTray : public QObject, public StatusItemCarrier
{
    Q_OBJECT

public:
    explicit StatusItemTray(std::function<void(const std::optional<QPoint>& at)> onClick);
    ~StatusItemTray() override;

    void update(const StatusItem& item) override;
    std::optional<QRect> geometry() const override;

    QSystemTrayIcon& trayIcon() const { return *m_tray; }

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
    qint64 m_iconKey = 0;
    QString m_toolTip;
};

} // namespace platform
