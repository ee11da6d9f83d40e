#include "ui/kit/FocusRingHost.h"

#include "ui/kit/FocusRing.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QWidget>

FocusRingHost::FocusRingHost(QWidget* host) : QObject(host), m_host(host)
{
    setObjectName(QStringLiteral("focusRingHost"));
    host->installEventFilter(this);
}

void FocusRingHost::ring(QWidget* control, QWidget* host, int margin)
{
    Q_ASSERT(host && host->isAncestorOf(control));
    // One painter per host: a second filter taking the host's paint events would
    // keep them from the first.
    auto* rings = host->findChild<FocusRingHost*>(QStringLiteral("focusRingHost"), Qt::FindDirectChildrenOnly);
    if (!rings)
        rings = new FocusRingHost(host);
    rings->add(control, margin);
}

void FocusRingHost::add(QWidget* control, int margin)
{
    // A screen that sets its controls up again rings each once.
    const auto same = [control](const Ringed& ringed) { return ringed.control == control; };
    if (const auto found = std::find_if(m_controls.begin(), m_controls.end(), same); found != m_controls.end()) {
        found->margin = margin;
        return;
    }
    m_controls.push_back({control, margin, {}});
    // The control's own moves and the moves of what lies between it and the host
    // both move the ring.
    for (QWidget* w = control; w && w != m_host; w = w->parentWidget())
        w->installEventFilter(this);
}

QRect FocusRingHost::ringRect(const QWidget* control, int margin) const
{
    const QRect area(control->mapTo(m_host, QPoint(0, 0)), control->size());
    return area.adjusted(-margin, -margin, margin, margin);
}

bool FocusRingHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host) {
        if (event->type() != QEvent::Paint)
            return false;
        // The host paints itself first; the rings go on top, under its children.
        static_cast<QObject*>(m_host)->event(event);
        QPainter painter(m_host);
        for (const Ringed& ringed : m_controls) {
            if (ringed.control && ringed.control->hasFocus() && ringed.control->isVisibleTo(m_host))
                FocusRing::draw(painter, QRectF(ringRect(ringed.control, ringed.margin)));
        }
        return true;
    }
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        refresh();
        break;
    default:
        break;
    }
    return false;
}

void FocusRingHost::refresh()
{
    for (Ringed& ringed : m_controls) {
        if (!ringed.control)
            continue;
        m_host->update(ringed.shown);
        ringed.shown = ringRect(ringed.control, ringed.margin);
        m_host->update(ringed.shown);
    }
}
