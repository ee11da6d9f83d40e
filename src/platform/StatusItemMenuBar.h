#pragma once

#include "platform/StatusItemCarrier.h"

#include <QAbstractButton>
#include <QMenuBar>
#include <QImage>
#include <QObject>
#include <QPointer>


namespace platform {

// The system status bar of a desktop without a status area: the right-hand
// corner of the main window's menu bar. The main window lends its menu bar
// here; status items that find no tray show in it.
class StatusBar : public QObject
{
    Q_OBJECT

public:
    static StatusBar& system();

    // The menu bar that holds status items from now on (null: none).
    void setMenuBar(QMenuBar* menuBar);
    QMenuBar* menuBar() const { return m_menuBar; }
    // The corner widget that holds the items' buttons, while there is a menu bar.
    QWidget* corner() const { return m_corner; }
    // Lays the menu bar out again after the corner's size changed.
    void relayout();

signals:
    void menuBarChanged();

private:
    QPointer<QMenuBar> m_menuBar;
    QPointer<QWidget> m_corner;
};

// A status item's button in the menu bar's corner: the icon, then the label in
// its fixed width while shown. Its accessible name says what it is and, while
// an interval runs, the time left. Tab reaches it; Space, Enter and the
// accessible press act as a click.
class StatusItemButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit StatusItemButton(QWidget* parent = nullptr);

    void show(const StatusItem& item);
    const QString& shownTitle() const { return m_title; }
    QSize sizeHint() const override;
    // Where the label is drawn (empty without one).
    QRect titleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage m_icon;
    qint64 m_iconKey = 0;
    bool m_iconTemplate = false;
    QString m_title;
    QFont m_font;
    double m_iconWidth = 0;
    double m_titleWidth = 0;
};

// The carrier that puts a status item's button into the status bar's menu bar.
class StatusItemMenuBar : public StatusItemCarrier
{
public:
    explicit StatusItemMenuBar(std::function<void()> onClick);
    ~StatusItemMenuBar() override;

    void update(const StatusItem& item) override;
    std::optional<QRect> geometry() const override;

    StatusItemButton* button() const { return m_button; }

private:
    QPointer<StatusItemButton> m_button;
};

} // namespace platform
