#pragma once

#include "store/Store.h"

#include <QList>

namespace store {

// A live selection of records of one class: every read reflects the store's
// latest commit. Copies are cheap and share nothing mutable.
template <class T>
class Results
{
public:
    Results(std::shared_ptr<Store> store, Query query) : m_store(std::move(store)), m_query(std::move(query)) {}

    // Narrows the selection (AND). Throws StoreError on a malformed predicate.
    Results filter(const QString& predicate, const std::vector<Value>& arguments = {}) const
    {
        CompiledPredicate compiled = m_store->compilePredicate(T::schema(), predicate, arguments);
        Query q = m_query;
        if (q.where.isEmpty()) {
            q.where = std::move(compiled.sql);
            q.bindings = std::move(compiled.bindings);
        } else {
            q.where = "(" + q.where + ") AND (" + compiled.sql + ")";
            q.bindings.insert(q.bindings.end(), compiled.bindings.begin(), compiled.bindings.end());
        }
        return Results(m_store, std::move(q));
    }

    // Sorted by a declared field; later sorts are secondary keys. Equal keys keep
    // the store's order.
    Results sorted(const QString& fieldName, bool ascending = true) const
    {
        const Property* p = T::schema().property(fieldName);
        if (!p)
            throw StoreError(StoreError::Kind::Predicate,
                             QString("Cannot sort on '%1': not a field of %2").arg(fieldName, T::schema().className()));
        Query q = m_query;
        q.sort.emplace_back(p->column, ascending);
        return Results(m_store, std::move(q));
    }

    // The count of the selection and the total of an Int field over it (none:
    // a count only), computed by the store without reading the records.
    AggregateTotals aggregate(const QString& sumField = {}) const
    {
        AggregateTotals totals;
        m_store->aggregate(m_query, aggregation(sumField), [&](const AggregateTotals& t) { totals = t; });
        return totals;
    }

    // The same per consecutive range of a field: result i covers the records
    // with bounds[i] <= field < bounds[i + 1]; ascending bounds, n + 1 for n ranges.
    std::vector<AggregateTotals> aggregateByRange(const QString& sumField, const QString& rangeField,
                                                  const std::vector<Value>& bounds) const
    {
        const Property* range = T::schema().property(rangeField);
        if (!range || range->type == FieldType::IntList || range->type == FieldType::Bool)
            throw StoreError(StoreError::Kind::Predicate,
                             QString("Cannot group by '%1' of %2").arg(rangeField, T::schema().className()));
        Aggregation a = aggregation(sumField);
        a.rangeColumn = range->column;
        for (const Value& bound : bounds) {
            if (bound.isNull())
                throw StoreError(StoreError::Kind::Predicate, "A range bound cannot be null");
            a.bounds.push_back({bound, range->type});
        }
        std::vector<AggregateTotals> out;
        m_store->aggregate(m_query, a, [&](const AggregateTotals& t) { out.push_back(t); });
        return out;
    }

    qsizetype size() const { return qsizetype(rows().size()); }
    bool isEmpty() const { return rows().empty(); }

    T at(qsizetype index) const
    {
        const auto& r = rows();
        if (index < 0 || index >= qsizetype(r.size()))
            throw StoreError(StoreError::Kind::Usage,
                             QString("Index %1 is out of bounds (size %2)").arg(index).arg(r.size()));
        T record;
        m_store->loadObject(T::schema(), r[size_t(index)], record);
        return record;
    }
    T operator[](qsizetype index) const { return at(index); }

    std::optional<T> first() const
    {
        const auto& r = rows();
        if (r.empty())
            return std::nullopt;
        T record;
        m_store->loadObject(T::schema(), r.front(), record);
        return record;
    }

    QList<T> toList() const
    {
        // Each record is read straight into its place in the list.
        QList<T> out;
        m_store->loadObjects(
            m_query, [&]() -> Object& { return out.emplace_back(); }, [](Object&) {});
        return out;
    }

    // Each record in order, read afresh in one pass.
    template <class F>
    void forEach(F&& f) const
    {
        T record;
        m_store->loadObjects(
            m_query, [&]() -> Object& { return record = T(), record; },
            [&](Object&) { f(static_cast<const T&>(record)); });
    }

    // The handler is called on the store's thread: first with the initial list
    // (soon after, from the event loop), then after each commit that changed it.
    ObserverToken observe(std::function<void(const ObservedChange&, const Results<T>&)> handler) const
    {
        Results<T> self = *this;
        return m_store->observe(m_query, [self, handler = std::move(handler)](const ObservedChange& change) {
            handler(change, self);
        });
    }

    const Query& query() const { return m_query; }
    const std::shared_ptr<Store>& store() const { return m_store; }

private:
    Aggregation aggregation(const QString& sumField) const
    {
        Aggregation a;
        if (!sumField.isEmpty()) {
            const Property* sum = T::schema().property(sumField);
            if (!sum || sum->type != FieldType::Int)
                throw StoreError(StoreError::Kind::Predicate,
                                 QString("Cannot sum '%1' of %2: not an Int field").arg(sumField, T::schema().className()));
            a.sumColumn = sum->column;
        }
        return a;
    }

    const std::vector<std::int64_t>& rows() const
    {
        if (!m_cache || m_cacheVersion != m_store->version() || m_cacheStore != m_store.get()) {
            m_cache = std::make_shared<std::vector<std::int64_t>>(m_store->selectRows(m_query));
            m_cacheVersion = m_store->version();
            m_cacheStore = m_store.get();
        }
        return *m_cache;
    }

    std::shared_ptr<Store> m_store;
    Query m_query;
    mutable std::shared_ptr<std::vector<std::int64_t>> m_cache;
    mutable std::uint64_t m_cacheVersion = 0;
    mutable const Store* m_cacheStore = nullptr;
};

template <class T>
Results<T> Store::objects()
{
    requireOpen();
    return Results<T>(shared_from_this(), Query{&T::schema(), {}, {}, {}});
}

template <class T>
void Store::remove(const Results<T>& results)
{
    removeWhere(results.query());
}

} // namespace store
