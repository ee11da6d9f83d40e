#include "ui/settings/CustomTabView.h"

#include "services/Theme.h"

#include <QTabBar>

CustomTabView::CustomTabView(QWidget* parent) : QTabWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setDocumentMode(true);
    const QString text = Theme::themeTextColor().name();
    // Styled on the tab bar alone: a style sheet on the tab view would reach the
    // panes inside and replace their own colours.
    tabBar()->setStyleSheet(QString("QTabBar { background: transparent; }"
                                    "QTabBar::tab { color: %1; background: transparent; border: none;"
                                    " border-bottom: 2px solid transparent; padding: 4px 12px; }"
                                    "QTabBar::tab:selected { border-bottom: 2px solid %2; }")
                                .arg(text, Theme::accentColor().name()));
}
