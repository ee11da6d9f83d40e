#pragma once

#include "platform/NotificationCenter.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QToolButton;

// One entry of the sidebar: an icon and a title in a container. The entry's
// user-interface identifier is its object name. It is a button named by its
// title, so that assistive technology and the keyboard (Space, Return, Enter)
// can press it as a mouse does; to assistive technology it reads as checked
// while its page is on show.
class SidebarButtonView : public QAbstractButton
{
    Q_OBJECT
public:
    SidebarButtonView(const QString& identifier, const QString& title, QWidget* parent = nullptr);

    std::optional<QString> mainViewStoryboardID;
    std::optional<QString> iconName;
    bool highlighted = false;
    bool hovered = false;
    std::function<void(SidebarButtonView*)> onClickCallback;
    std::optional<QImage> buttonIcon; // loaded once by name

    QLabel* iconImageView() const;
    QLabel* titleTextField() const;

    void updateIcon(const QColor& color, double opacity);
    // The colours and opacities of the current mode and state.
    void updateAppearance();

    static constexpr int iconSize = 20;

    // Whether the press being handled is the mouse's (its callback runs inside it).
    bool isMousePress() const { return m_mousePress; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* container() const;
    void activate();

    bool m_mousePress = false;
};

// The sidebar's background.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    static QColor backgroundColor(); // "#303440" dark, "#FFFFFF" light

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The sidebar: the logo, the six entries and the preference button; it keeps one
// entry highlighted and recolours itself when the appearance changes.
class SidebarViewController : public QWidget
{
    Q_OBJECT
public:
    struct SidebarButtonIDs
    {
        QString buttonViewID;
        QString mainViewStoryboardID;
        QString buttonIconID;
    };
    static const std::vector<SidebarButtonIDs>& sidebarButtonViewIDs();

    explicit SidebarViewController(QWidget* parent = nullptr);

    QWidget* sidebarButtonStackView() const { return m_stackView; }
    QToolButton* preferenceButton() const { return m_preferenceButton; }
    QLabel* logoImage() const { return m_logoImage; }
    QWidget* separatorLine() const { return m_separator; }

    SidebarButtonView* sidebarButtonViewWithID(const QString& identifier) const;
    // Whether the press being handled, of an entry or of the preference button,
    // is the mouse's: the keyboard's and assistive technology's keep the focus.
    bool isMousePress() const;
    void selectSidebarButton(SidebarButtonView* entry);
    void onThemeChange();
    void updatePreferenceButtonImage();

    // Called 0.1 s after a switch to any page but Sound: stops the Sound page's
    // ambient sounds. The start-up binds it to the Sound page's stopAllSounds.
    void setStopAllSoundsHook(std::function<void()> hook) { m_stopAllSounds = std::move(hook); }
    static constexpr int stopSoundsDelayMs = 100;

    static constexpr int sidebarWidth = 200;

signals:
    // The preference button was clicked.
    void preferenceButtonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SidebarView* m_background;
    QLabel* m_logoImage;
    QWidget* m_stackView;
    QToolButton* m_preferenceButton;
    QImage m_preferenceImage;
    QWidget* m_separator = nullptr;
    std::function<void()> m_stopAllSounds;
    platform::NotificationCenter::Token m_themeObserver;
};
