#pragma once

#include <QObject>

namespace platform {

// Reports, while it lives, each change of the application's palette (the
// desktop switched between light and dark, or the palette was replaced).
class ThemeChangeMonitor : public QObject
{
    Q_OBJECT
public:
    explicit ThemeChangeMonitor(QObject* parent = nullptr);
    ~ThemeChangeMonitor() override;

signals:
    void paletteChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace platform
