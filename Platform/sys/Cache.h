#pragma once

#include <QHash>
#include <QString>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace sys {

// A thread-safe key-value cache with an optional count limit and an optional total-cost limit (0 means no
// limit), as the platform's cache object offers. Storing past a limit evicts the least recently used
// entries; an entry whose cost alone passes the total-cost limit is not kept at all. Any thread may call.
template<typename Value, typename Key = QString>
class Cache final {
public:
    explicit Cache(qsizetype countLimit = 0, qint64 totalCostLimit = 0)
        : m_countLimit(countLimit)
        , m_totalCostLimit(totalCostLimit)
    {
    }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    std::optional<Value> object(const Key& key)
    {
        std::lock_guard guard(m_lock);
        auto found = m_index.find(key);
        if (found == m_index.end())
            return std::nullopt;
        m_order.splice(m_order.begin(), m_order, found.value());
        return found.value()->value;
    }

    void setObject(const Key& key, Value value, qint64 cost = 0)
    {
        std::lock_guard guard(m_lock);
        removeLocked(key);
        if (m_totalCostLimit > 0 && cost > m_totalCostLimit)
            return;
        m_order.push_front(Entry { key, std::move(value), cost });
        m_index.insert(key, m_order.begin());
        m_totalCost += cost;
        while (!m_order.empty()
            && ((m_countLimit > 0 && m_order.size() > size_t(m_countLimit))
                || (m_totalCostLimit > 0 && m_totalCost > m_totalCostLimit)))
            removeLocked(m_order.back().key);
    }

    void removeObject(const Key& key)
    {
        std::lock_guard guard(m_lock);
        removeLocked(key);
    }

    void removeAllObjects()
    {
        std::lock_guard guard(m_lock);
        m_order.clear();
        m_index.clear();
        m_totalCost = 0;
    }

    qsizetype count() const
    {
        std::lock_guard guard(m_lock);
        return qsizetype(m_order.size());
    }
    qint64 totalCost() const
    {
        std::lock_guard guard(m_lock);
        return m_totalCost;
    }
    qsizetype countLimit() const { return m_countLimit; }
    qint64 totalCostLimit() const { return m_totalCostLimit; }

private:
    struct Entry {
        Key key;
        Value value;
        qint64 cost { 0 };
    };
    using Iterator = typename std::list<Entry>::iterator;

    void removeLocked(const Key& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            return;
        m_totalCost -= found.value()->cost;
        m_order.erase(found.value());
        m_index.erase(found);
    }

    const qsizetype m_countLimit;
    const qint64 m_totalCostLimit;
    mutable std::mutex m_lock;
    // Most recently used first.
    std::list<Entry> m_order;
    QHash<Key, Iterator> m_index;
    qint64 m_totalCost { 0 };
};

}
