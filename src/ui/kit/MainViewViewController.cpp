/*
 * Keeps one child widget, pinned to the page's edges, filled with the theme background through its
 * palette. Resize, layout and show events all lead to the same colour check, after the base class
 * has handled them.
 */
#include "ui/kit/MainViewViewController.h"

#include "platform/Anchors.h"
#include "services/Theme.h"

#include <QEvent>

MainViewViewController::MainViewViewController(QWidget* parent) : QWidget(parent)
{
    // Made first, so every view a page adds afterwards lies in front of it.
    m_backgroundView = new QWidget(this);
    m_backgroundView->setObjectName("backgroundView");
    m_backgroundView->setAutoFillBackground(true);
    platform::Anchors::pinEdges(m_backgroundView);
    // During construction this runs the version here, not a subclass's override.
    applyThemeBackground();
}

void MainViewViewController::applyThemeBackground()
{
    if (!m_backgroundView)
        return;
    const QColor color = Theme::themeBackgroundColor();
    QPalette palette = m_backgroundView->palette();
    // The check runs often, so an unchanged colour leaves the palette alone.
    if (palette.color(QPalette::Window) == color)
        return;
    palette.setColor(QPalette::Window, color);
    m_backgroundView->setPalette(palette);
}

bool MainViewViewController::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::Show:
        applyThemeBackground(); // a layout pass
        break;
    default:
        break;
    }
    return handled;
}
