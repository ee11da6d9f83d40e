/*
 * Draws its text cut to the present width while QLabel keeps the whole string. shownText computes
 * the cut form afresh, and both painting and the tooltip use it, so they agree. Whatever can
 * change the cut, a new text, width, font or contents rectangle, leads to updateToolTip.
 */
#include "ui/tasks/ElidingLabel.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QStyle>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Over a list's base background Qt would pick the Text role; the label's colour is WindowText.
    setForegroundRole(QPalette::WindowText);
}

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidingLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout squeeze the label below its text; the height stays
    // QLabel's.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

void ElidingLabel::setText(const QString& text)
{
    // The base call comes first because the tooltip is worked out from text().
    QLabel::setText(text);
    updateToolTip();
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidingLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange)
        updateToolTip();
}

void ElidingLabel::updateToolTip()
{
    // An empty tip means the text fits, and setting it removes an earlier tooltip.
    const QString tip = shownText() == text() ? QString() : text();
    if (tip == toolTip())
        return;
    setToolTip(tip);
    // Without a description of its own the label is described by its tooltip.
    if (accessibleDescription().isEmpty() && QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}
