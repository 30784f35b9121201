#pragma once

#include <QList>

#include <memory>
#include <mutex>
#include <utility>

namespace kelvoranth {

// What one job on the thread pool hands back to the page that started it. The job and the page
// each hold it through a std::shared_ptr: a page that goes while its job runs neither waits for
// the job nor frees what the job still writes, and whichever lets go last frees it. The value
// passes through a lock of its own, so whoever takes it sees everything the job wrote, without
// relying on how the watcher's signal crossed the threads.
//
//   auto handover = std::make_shared<JobHandover<Listing>>();
//   m_listing = handover;
//   m_watcher.setFuture(QtConcurrent::run([handover] { handover->put(list()); }));
//   … and in the watcher's finished slot: const Listing listing = m_listing->take();
template <typename T> class JobHandover
{
public:
    void put(T value)
    {
        const std::lock_guard<std::mutex> held(m_lock);
        m_value = std::move(value);
    }

    // The value the job put (a default one when it put none); it leaves the handover.
    T take()
    {
        const std::lock_guard<std::mutex> held(m_lock);
        return std::exchange(m_value, T{});
    }

private:
    std::mutex m_lock;
    T m_value{};
};

template <typename T> using JobHandoverPtr = std::shared_ptr<JobHandover<T>>;

// The list a QtConcurrent::map job walks in place on the pool, shared by the page and the job
// like JobHandover. The pool's threads take their work through a queue inside Qt, an ordering
// the thread sanitizer cannot see; here the list is filled and each entry read under a lock of
// our own, so every step sees the whole list the page filled.
//
//   auto batch = std::make_shared<MapHandover<QString>>(paths);
//   const auto [first, last] = batch->range();
//   m_watcher.setFuture(QtConcurrent::map(pool, first, last, [batch](const QString &entry) {
//       check(batch->copyOf(entry)); }));
template <typename T> class MapHandover
{
public:
    using Iterator = typename QList<T>::const_iterator;

    explicit MapHandover(QList<T> items)
    {
        const std::lock_guard<std::mutex> held(m_lock);
        m_items = std::move(items);
    }

    std::pair<Iterator, Iterator> range() const
    {
        const std::lock_guard<std::mutex> held(m_lock);
        return {m_items.cbegin(), m_items.cend()};
    }

    qsizetype size() const
    {
        const std::lock_guard<std::mutex> held(m_lock);
        return m_items.size();
    }

    // One entry of the list, as a step of the job receives it.
    T copyOf(const T &entry) const
    {
        const std::lock_guard<std::mutex> held(m_lock);
        return entry;
    }

private:
    mutable std::mutex m_lock;
    QList<T> m_items;
};

template <typename T> using MapHandoverPtr = std::shared_ptr<MapHandover<T>>;

} // namespace kelvoranth
