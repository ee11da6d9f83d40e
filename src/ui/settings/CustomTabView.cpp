#include "ui/settings/CustomTabView.h"

#include "services/Theme.h"

CustomTabView::CustomTabView(QWidget* parent) : QTabWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setDocumentMode(true);
    const QString text = Theme::themeTextColor().name();
    setStyleSheet(QString("QTabWidget::pane { background: transparent; border: none; }"
                          "QTabBar::tab { color: %1; padding: 4px 12px; }"
                          "QTabBar::tab:selected { border-bottom: 2px solid %2; }")
                      .arg(text, Theme::accentColor().name()));
}
