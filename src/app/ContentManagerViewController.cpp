/*
 * Keeps one page widget filling this widget: a page passed in becomes a Qt child, replaces the one
 * before it and is refitted on every resize.
 */
#include "app/ContentManagerViewController.h"

#include "platform/Anchors.h"

ContentManagerViewController::ContentManagerViewController(std::unique_ptr<QWidget> initialPage, QWidget* parent)
    : QWidget(parent)
{
    if (initialPage)
        setContent(std::move(initialPage));
}

void ContentManagerViewController::setContent(std::unique_ptr<QWidget> page)
{
    if (m_current) {
        QWidget* old = m_current;
        m_current = nullptr;
        old->hide();
        old->setParent(nullptr);
        // Later, so a page may ask for its own replacement from one of its handlers.
        old->deleteLater();
    }
    // A null page leaves the area empty, as the old one has already been detached above.
    if (!page)
        return;
    QWidget* view = page.release();
    view->setParent(this);
    platform::Anchors::pinEdges(view);
    view->setGeometry(rect());
    view->show();
    m_current = view;
}

void ContentManagerViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Null without a page, and also once the page was deleted elsewhere, since m_current is a
    // QPointer.
    if (m_current)
        m_current->setGeometry(rect());
}
