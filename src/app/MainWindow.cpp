#include <QCloseEvent>
#include "app/MainWindow.h"

#include "app/ContentManagerViewController.h"
#include "app/SidebarViewController.h"
#include "ui/sound/SoundItemCell.h"
#include "platform/Anchors.h"
#include "platform/StatusItemMenuBar.h"
#include "platform/Storyboard.h"
#include "platform/DesktopAppearance.h"
#include "services/NotificationNames.h"
#include "services/Theme.h"
#include "services/ThemeChangeAnnouncer.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

using platform::Anchor;

namespace {

QString plainTitle(const QString& text)
{
    QString t = text;
    return t.remove('&');
}

// Whether a window is open over the page: a sheet or dialog, a popup (a menu,
// the timer's popover) or a window of the page's own.
bool windowOverPage(const QWidget* page)
{
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return true;
    for (const QWidget* child : page->findChildren<QWidget*>()) {
        if (child->isWindow() && child->isVisible())
            return true;
    }
    return false;
}

// Whether the page holds text typed into one of its fields.
bool pageHoldsTypedText(const QWidget* page)
{
    for (const QWidget* child : page->findChildren<QWidget*>()) {
        if (const auto* line = qobject_cast<const QLineEdit*>(child); line && line->isModified())
            return true;
        if (const auto* text = qobject_cast<const QTextEdit*>(child); text && text->document()->isModified())
            return true;
        if (const auto* plain = qobject_cast<const QPlainTextEdit*>(child); plain && plain->document()->isModified())
            return true;
    }
    return false;
}

} // namespace

MainWindowViewController::MainWindowViewController(platform::Storyboard* storyboard, QWidget* parent)
    : QWidget(parent)
    , m_storyboard(storyboard)
    , m_sidebar(new SidebarViewController(this))
    , m_content(new ContentManagerViewController(
          storyboard ? storyboard->instantiateController(storyboard->initialControllerIdentifier()) : nullptr, this))
{
    platform::Anchors::make(m_sidebar, {Anchor::left(), Anchor::top(), Anchor::bottom(), Anchor::width(SidebarViewController::sidebarWidth)});
    platform::Anchors::make(m_content, {Anchor::left().to(m_sidebar, Anchor::Attribute::Right), Anchor::top(),
                                        Anchor::right(), Anchor::bottom()});
    m_sidebar->raise(); // its separator line lies over the page's edge

    // Click wiring.
    for (const auto& row : SidebarViewController::sidebarButtonViewIDs()) {
        if (SidebarButtonView* entry = m_sidebar->sidebarButtonViewWithID(row.buttonViewID))
            entry->onClickCallback = [this](SidebarButtonView* clicked) { showMainView(clicked); };
    }
    // Leaving the Sound page stops what it plays.
    m_sidebar->setStopAllSoundsHook(&SoundItemCell::stopAllSounds);
    connect(m_sidebar, &SidebarViewController::preferenceButtonClicked, this, [this] {
        showMainView(m_sidebar->sidebarButtonViewWithID(QStringLiteral("SettingsButtonView")));
    });
    // Most views choose their colours as they are built.
    m_themeObserver = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::appleInterfaceThemeChangedNotification, [this](const QVariant&) {
            m_pageNeedsRecolour = true;
            // Not from inside whatever announced the switch (a palette being handed out).
            QMetaObject::invokeMethod(this, &MainWindowViewController::recolourPage, Qt::QueuedConnection);
        });
}

SidebarButtonView* MainWindowViewController::highlightedEntry() const
{
    for (const auto& row : SidebarViewController::sidebarButtonViewIDs()) {
        if (SidebarButtonView* entry = m_sidebar->sidebarButtonViewWithID(row.buttonViewID); entry && entry->highlighted)
            return entry;
    }
    return nullptr;
}

void MainWindowViewController::recolourPage()
{
    QWidget* shown = m_content->currentViewController();
    if (!m_pageNeedsRecolour || !shown)
        return;
    // Making the page anew would lose what the person is doing.
    if (windowOverPage(shown)) {
        // A popup's closing gives the window no activation change: try again
        // once a window has gone.
        m_windowClosed.watch([this] { recolourPage(); });
        return;
    }
    m_windowClosed.cancel();
    if (pageHoldsTypedText(shown))
        return;
    std::unique_ptr<QWidget> page = makePage(highlightedEntry());
    if (!page)
        return;
    m_pageNeedsRecolour = false;
    // The keyboard stays in the content area rather than going back to the window.
    const bool focusInPage = shown->isAncestorOf(QApplication::focusWidget());
    m_content->setContent(std::move(page));
    if (focusInPage)
        m_content->currentViewController()->setFocus(Qt::OtherFocusReason);
}

void MainWindowViewController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A sheet closed: a recolour that had to wait for it happens now.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        recolourPage();
}

std::unique_ptr<QWidget> MainWindowViewController::makePage(SidebarButtonView* entry) const
{
    if (!m_storyboard || !entry || !entry->mainViewStoryboardID)
        return nullptr;
    return m_storyboard->instantiateController(*entry->mainViewStoryboardID);
}

bool MainWindowViewController::showMainView(SidebarButtonView* entry)
{
    // A page chosen from the keyboard or by assistive technology keeps the
    // keyboard: on the sidebar control that has it, else on the chosen entry,
    // unless the new page takes it itself. A mouse press leaves it to the page.
    QWidget* focused = window()->focusWidget();
    const bool inSidebar = focused && m_sidebar->isAncestorOf(focused);
    QPointer<QWidget> keep;
    if (!m_sidebar->isMousePress())
        keep = inSidebar ? focused : entry;
    // Ends any editing in the page on show.
    if (focused && !inSidebar)
        focused->clearFocus();
    std::unique_ptr<QWidget> page = makePage(entry);
    const bool shown = page != nullptr;
    if (shown) {
        m_sidebar->selectSidebarButton(entry);
        m_content->setContent(std::move(page));
        m_pageNeedsRecolour = false;
    }
    if (keep && !window()->focusWidget())
        keep->setFocus(Qt::OtherFocusReason);
    return shown;
}

void MainWindowViewController::showMainWindow()
{
    QWidget* w = window();
    if (!w)
        return;
    w->show();
    w->raise();
    w->activateWindow();
}

void MainWindowViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyWindowLook();
    addShowMainWindowItem();
}

void MainWindowViewController::applyWindowLook()
{
    QWidget* w = window();
    w->setWindowTitle(windowTitle);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, Qt::white);
    w->setPalette(palette);
    w->setMinimumSize(minimumWindowSize);
}

void MainWindowViewController::addShowMainWindowItem()
{
    auto* mainWindow = qobject_cast<QMainWindow*>(window());
    if (!mainWindow)
        return;
    for (QAction* item : mainWindow->menuBar()->actions()) {
        if (plainTitle(item->text()) != QLatin1String("Window") || !item->menu())
            continue;
        QMenu* submenu = item->menu();
        for (QAction* existing : submenu->actions()) {
            if (plainTitle(existing->text()) == QLatin1String("Show Main Window"))
                return;
        }
        QAction* show = submenu->addAction(QStringLiteral("Show Main Window"), this, &MainWindowViewController::showMainWindow);
        show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
        return;
    }
    addWindowMenu();
}

void MainWindowViewController::addWindowMenu()
{
    auto* mainWindow = qobject_cast<QMainWindow*>(window());
    if (!mainWindow)
        return;
    QMenu* menu = mainWindow->menuBar()->addMenu(QStringLiteral("Window"));
    QAction* show = menu->addAction(QStringLiteral("Show Main Window"), this, &MainWindowViewController::showMainWindow);
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
}

MenuBarColors menuBarColors()
{
    return {Theme::sidebarBackgroundColor(), Theme::themeTextColor(), Theme::themed("#4A5060", "#E6E8F0"),
            Theme::themeTextColor()};
}

MainWindow::MainWindow(platform::Storyboard* storyboard, QWidget* parent)
    : QMainWindow(parent)
    , m_viewController(new MainWindowViewController(storyboard, this))
    , m_themeAnnouncer(new ThemeChangeAnnouncer(platform::DesktopAppearance::shared(), this))
{
    setCentralWidget(m_viewController);
    setWindowTitle(MainWindowViewController::windowTitle);
    setMinimumSize(MainWindowViewController::minimumWindowSize);
    resize(1200, 780);
    applyMenuBarLook();
    m_themeObserver = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::appleInterfaceThemeChangedNotification, [this](const QVariant&) { applyMenuBarLook(); });
    platform::StatusBar::system().setMenuBar(menuBar());
}

MainWindow::~MainWindow()
{
    if (platform::StatusBar::system().menuBar() == menuBar())
        platform::StatusBar::system().setMenuBar(nullptr);
}

void MainWindow::applyMenuBarLook()
{
    const MenuBarColors c = menuBarColors();
    const auto hex = [](const QColor& color) { return color.name(QColor::HexRgb); };
    // A style sheet, since several desktop styles paint the bar natively and
    // ignore its palette; the status item's button in the corner takes its ink
    // from the same sheet.
    menuBar()->setStyleSheet(QStringLiteral("QMenuBar { background: %1; color: %2; }"
                                            "QMenuBar::item { background: transparent; padding: 3px 8px; }"
                                            "QMenuBar::item:selected { background: %3; color: %4; }"
                                            "QMenu { background: %1; color: %2; border: 1px solid %3; }"
                                            "QMenu::item { padding: 4px 24px 4px 16px; }"
                                            "QMenu::item:selected { background: %3; color: %4; }"
                                            "#statusItemButton { color: %2; }")
                                 .arg(hex(c.background), hex(c.text), hex(c.selection), hex(c.selectedText)));
    QPalette palette = menuBar()->palette();
    palette.setColor(QPalette::Window, c.background);
    palette.setColor(QPalette::Button, c.background);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::ButtonText, c.text);
    menuBar()->setPalette(palette);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closeHandler && !m_closeHandler()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
