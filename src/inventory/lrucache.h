#pragma once
// A map with a fixed number of entries that forgets the least recently used ones, made for a
// cache that many threads read under a shared lock: a look-up marks its entry as used with
// an atomic stamp and changes nothing else, so readers never need the exclusive lock.
#include <QHashFunctions>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvoranth {

// Qt's hash with the process's random seed: keys may come from outside (paths an MCP client
// names), and a predictable hash would let them all collide.
template <typename Key> struct SeededQtHash {
    size_t operator()(const Key &key) const { return qHash(key, QHashSeed::globalSeed()); }
};

template <typename Key, typename Value, typename Hash = SeededQtHash<Key>> class LruCache
{
public:
    explicit LruCache(qsizetype capacity) : m_capacity(qMax<qsizetype>(1, capacity)) {}
    LruCache(const LruCache &) = delete;
    LruCache &operator=(const LruCache &) = delete;

    // Reading: callers may hold a shared lock only. Null when absent.
    const Value *find(const Key &key) const
    {
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return nullptr;
        it->second.lastUse.store(nextStamp(), std::memory_order_relaxed);
        return &it->second.value;
    }

    // Writing: callers hold the exclusive lock. When the cache is full, the least recently
    // used eighth goes at once, so the cost of finding it is shared by many insertions.
    void insert(const Key &key, Value value)
    {
        const auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            it->second.value = std::move(value);
            it->second.lastUse.store(nextStamp(), std::memory_order_relaxed);
            return;
        }
        if (static_cast<qsizetype>(m_entries.size()) >= m_capacity)
            evict(m_capacity - qMax<qsizetype>(1, m_capacity / 8));
        m_entries.try_emplace(key, std::move(value), nextStamp());
    }

    void clear() { m_entries.clear(); }
    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    qsizetype capacity() const { return m_capacity; }

private:
    struct Entry {
        Entry(Value v, quint64 stamp) : value(std::move(v)), lastUse(stamp) {}
        Value value;
        mutable std::atomic<quint64> lastUse;
    };

    quint64 nextStamp() const { return m_clock.fetch_add(1, std::memory_order_relaxed); }

    // Keeps the `keep` most recently used entries.
    void evict(qsizetype keep)
    {
        std::vector<quint64> stamps;
        stamps.reserve(m_entries.size());
        for (const auto &entry : m_entries)
            stamps.push_back(entry.second.lastUse.load(std::memory_order_relaxed));
        const auto drop = static_cast<std::ptrdiff_t>(stamps.size()) - keep;
        if (drop <= 0)
            return;
        if (drop >= static_cast<std::ptrdiff_t>(stamps.size())) {
            m_entries.clear();
            return;
        }
        // Stamps are unique, so everything below the drop-th smallest goes, and nothing else.
        std::nth_element(stamps.begin(), stamps.begin() + drop, stamps.end());
        const quint64 threshold = stamps[static_cast<size_t>(drop)];
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.lastUse.load(std::memory_order_relaxed) < threshold)
                it = m_entries.erase(it);
            else
                ++it;
        }
    }

    qsizetype m_capacity;
    std::unordered_map<Key, Entry, Hash> m_entries;
    mutable std::atomic<quint64> m_clock{0};
};

} // namespace kelvoranth
