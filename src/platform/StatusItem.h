#pragma once

#include "platform/StatusItemCarrier.h"
#include "platform/TitleMetrics.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

class StatusNotifierItem;

// An item of the desktop's status area: an icon followed by a text label, with
// a length in points and one action for a click. It shows through one carrier
// at a time, chosen from what the desktop offers and changed when that
// changes (a panel restarted, the main window opened): our own
// StatusNotifierItem where a watcher is on the session bus (the label beside
// the icon), else the system tray (the icon; the label as its tool tip), else
// the right-hand corner of the main window's menu bar (icon and label). The
// label's text, visibility and width are plain state, the same whichever
// carrier shows them.
class StatusItem : public QObject
{
    Q_OBJECT

public:
    // The thickness of the status bar the item is drawn for, in points.
    static constexpr double thickness = 22;
    // Space between the icon and the label, in points.
    static constexpr double iconLabelGap = 5;

    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    void setIcon(const QImage& image, bool isTemplate);
    const QImage& icon() const { return m_icon; }
    bool iconIsTemplate() const { return m_iconIsTemplate; }
    double iconWidth() const;
    // The icon as a square picture of the given side in pixels; a template
    // icon painted in the colour given.
    QImage iconImage(int pixels, const QColor& templateInk) const;

    // The label. Its width is fitted to the first text given to `fitTitle` and
    // grows when a later text would not fit, so no digit is ever cut off.
    void setTitleFont(const QFont& font);
    const QFont& titleFont() const { return m_titleFont; }
    void fitTitle(const QString& text);
    void setTitle(const QString& text);
    const QString& title() const { return m_title; }
    void setTitleHidden(bool hidden);
    bool isTitleHidden() const { return m_titleHidden; }
    double titleWidth() const { return m_titleWidth; }
    // The widest text the label has been fitted to.
    const QString& titleGuide() const { return m_titleGuide; }
    // The label as shown: its text, or nothing while hidden.
    QString visibleTitle() const { return m_titleHidden ? QString() : m_title; }

    void setLength(double points);
    double length() const { return m_length; }

    // What a click on the item does.
    void setAction(std::function<void()> action);
    void performClick();
    // A click whose carrier knows only where it happened (screen coordinates).
    void performClick(const QPoint& at);

    // Where the popover of a click belongs: the item on the screen when its
    // carrier knows that, else the point of the last click, else nothing.
    std::optional<QRect> buttonGeometry() const;

    StatusItemCarrierKind carrier() const { return m_carrierKind; }
    // The item on the session bus (null without a session bus).
    StatusNotifierItem* statusNotifierItem() const { return m_statusNotifier.get(); }
    static bool isTrayAvailable();

    QString toolTip() const;
    // Shows the current state through the carrier.
    void setNeedsDisplay();
    // Chooses the carrier again from what the desktop offers now.
    void chooseCarrier();

signals:
    void carrierChanged(platform::StatusItemCarrierKind carrier);

private:
    double fittedWidth(const QString& text);
    std::unique_ptr<StatusItemCarrier> makeCarrier(StatusItemCarrierKind kind);

    std::function<void()> m_action;
    QImage m_icon;
    bool m_iconIsTemplate = false;
    QFont m_titleFont;
    // Made with the first width asked for in the font.
    std::optional<TitleMetrics> m_titleMetrics;
    QString m_title;
    QString m_titleGuide;
    bool m_titleHidden = false;
    double m_titleWidth = 0;
    double m_length = 0;
    std::optional<QPoint> m_lastClickPoint;

    // Always kept up to date, so that it shows the current state the moment a
    // watcher takes it.
    std::unique_ptr<StatusNotifierItem> m_statusNotifier;
    // The tray or menu-bar carrier while one of them shows the item.
    std::unique_ptr<StatusItemCarrier> m_localCarrier;
    StatusItemCarrierKind m_carrierKind = StatusItemCarrierKind::None;
};

} // namespace platform
