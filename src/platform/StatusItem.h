#pragma once

#include <QFont>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace platform {

// An item of the desktop's status area (the system tray): an icon followed by a
// text label, with a length in points and one action for a left click. Trays
// show a single picture, so the item draws its icon and visible label into one
// image and shows the label's text as the tool tip; the label's text,
// visibility and width stay plain state that callers and tests can read.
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

    // The label. Its width is fitted to the first text given to `fitTitle` and
    // grows when a later text would not fit, so no digit is ever cut off.
    void setTitleFont(const QFont& font);
    void fitTitle(const QString& text);
    void setTitle(const QString& text);
    const QString& title() const { return m_title; }
    void setTitleHidden(bool hidden);
    bool isTitleHidden() const { return m_titleHidden; }
    double titleWidth() const { return m_titleWidth; }

    void setLength(double points);
    double length() const { return m_length; }

    // What a left click on the item does.
    void setAction(std::function<void()> action);
    void performClick();

    // Where the tray shows the item, when a tray shows it at all.
    std::optional<QRect> buttonGeometry() const;
    static bool isTrayAvailable();

    // The picture handed to the tray and the tool tip.
    const QImage& renderedImage() const { return m_rendered; }
    QString toolTip() const;
    // Draws the item again.
    void setNeedsDisplay();

private:
    double fittedWidth(const QString& text) const;

    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::function<void()> m_action;
    QImage m_icon;
    bool m_iconIsTemplate = false;
    QFont m_titleFont;
    QString m_title;
    bool m_titleHidden = false;
    double m_titleWidth = 0;
    double m_length = 0;
    QImage m_rendered;
};

} // namespace platform
