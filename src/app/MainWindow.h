#pragma once

#include "platform/NotificationCenter.h"
#include "platform/WindowCloseWatch.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class ContentManagerViewController;
class SidebarButtonView;
class SidebarViewController;
class ThemeChangeAnnouncer;

namespace platform {
class Storyboard;
} // namespace platform

// The main window's content: the sidebar beside the content area. A click on a
// sidebar entry makes a new instance of the entry's page; only when the page could
// be made does the highlight move to the entry and the page replace the old one.
class MainWindowViewController : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindowViewController(platform::Storyboard* storyboard, QWidget* parent = nullptr);

    SidebarViewController* sidebarViewController() const { return m_sidebar; }
    ContentManagerViewController* contentManagerViewController() const { return m_content; }

    // Shows the entry's page; false (and nothing changes) when it cannot be made.
    bool showMainView(SidebarButtonView* entry);
    void showMainWindow();
    void addWindowMenu();

    static inline const QString windowTitle = QStringLiteral("Quillmere");
    static constexpr QSize minimumWindowSize{1024, 728};

    // After a theme switch: the page on show is made anew in the new colours,
    // unless that would lose what the person is doing (a sheet, menu or popover
    // open over the window, text typed into the page); then once that window
    // has closed (or at the window's next activation), or when the sidebar next
    // shows a page.
    void recolourPage();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<QWidget> makePage(SidebarButtonView* entry) const;
    SidebarButtonView* highlightedEntry() const;
    void applyWindowLook();
    void addShowMainWindowItem();

    platform::Storyboard* m_storyboard;
    SidebarViewController* m_sidebar;
    ContentManagerViewController* m_content;
    bool m_pageNeedsRecolour = false;
    // A recolour waiting for a popup or sheet over the page.
    platform::WindowCloseWatch m_windowClosed;
    platform::NotificationCenter::Token m_themeObserver;
};

// The colours of the menu bar (and its menus) in the current theme: those of the
// sidebar beside it.
struct MenuBarColors
{
    QColor background;
    QColor text;
    QColor selection;
    QColor selectedText;
};
MenuBarColors menuBarColors();

// The main window: its menu bar and the main window content. The menu bar
// follows the theme, and on desktops without a status area it holds the focus
// timer's status item in its right-hand corner.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(platform::Storyboard* storyboard, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindowViewController* viewController() const { return m_viewController; }

    // Asked when the window is about to close; answering false keeps it open.
    void setCloseHandler(std::function<bool()> handler) { m_closeHandler = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applyMenuBarLook();

    MainWindowViewController* m_viewController;
    std::function<bool()> m_closeHandler;
    ThemeChangeAnnouncer* m_themeAnnouncer;
    platform::NotificationCenter::Token m_themeObserver;
};
