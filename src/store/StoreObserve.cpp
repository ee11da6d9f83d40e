/*
 * Tells observers their query's first result and later its changes, from a zero-delay timer rather
 * than inside the call that caused them. observe() and markChanged() only record state;
 * scheduleDelivery() queues one deliver(), which drains the changed class names, reruns the
 * affected queries and compares row versions with those kept from the last round.
 */
#include "store/StoreInternal.h"

#include <QTimer>

// Observers of queries: told the initial list, then after each commit what
// changed in it (a diff of the rows and their revisions).

namespace store {

void ObserverToken::invalidate()
{
    // The flag also stops a delivery round that already holds its own strong pointer to this
    // observer.
    if (m_observer)
        m_observer->active = false;
    m_observer.reset();
}

ObserverToken Store::observe(const Query& query, std::function<void(const ObservedChange&)> handler)
{
    requireOpen();
    auto observer = std::make_shared<Observer>();
    observer->query = query;
    observer->handler = std::move(handler);
    // The list holds weak pointers, so an observer lives only as long as its token or a running
    // round keeps it.
    m_observers.push_back(observer);
    scheduleDelivery();
    return ObserverToken(observer);
}

void Store::markChanged(const QString& className)
{
    m_changedSinceDelivery.insert(className);
}

void Store::scheduleDelivery()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QTimer::singleShot(0, m_notifier.get(), [this] { deliver(); });
}

void Store::deliver()
{
    m_deliveryScheduled = false;
    if (!m_db)
        return;
    if (m_write) {
        // Told after the commit that ends this transaction.
        return;
    }
    // A handler may drop the last outside reference to the store while the loop still uses it.
    auto keepAlive = shared_from_this();
    // Emptied before any handler runs, so classes marked by a handler count for the next round.
    const std::set<QString> changed = std::move(m_changedSinceDelivery);
    m_changedSinceDelivery.clear();

    std::vector<std::shared_ptr<Observer>> observers;
    for (const auto& weak : m_observers) {
        if (auto o = weak.lock(); o && o->active)
            observers.push_back(std::move(o));
    }
    std::erase_if(m_observers, [](const std::weak_ptr<Observer>& w) {
        auto o = w.lock();
        return !o || !o->active;
    });

    for (const auto& o : observers) {
        // Checked again for each observer, since an earlier handler may have invalidated it or
        // closed the store.
        if (!o->active || !m_db)
            continue;
        const bool initial = !o->initialDelivered;
        if (!initial && !changed.count(o->query.schema->className()))
            continue;
        ObservedChange change;
        try {
            std::vector<RowVersion> now = selectRowVersions(o->query);
            if (initial) {
                change.kind = ObservedChange::Kind::Initial;
            } else {
                change.kind = ObservedChange::Kind::Update;
                change.diff = diffRows(o->last, now);
                if (change.diff.isEmpty()) {
                    o->last = std::move(now);
                    continue;
                }
            }
            o->last = std::move(now);
            o->initialDelivered = true;
        } catch (const StoreError& e) {
            change.kind = ObservedChange::Kind::Error;
            change.error = e;
            // A failed read is reported once and ends the observation; the next round drops it
            // from the list.
            o->active = false;
        }
        o->handler(change);
    }
}

} // namespace store
