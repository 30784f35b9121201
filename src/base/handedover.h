#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <type_traits>
#include <utility>

namespace kelvoranth {

// A function handed to another thread through one of Qt's queues: a job for the thread pool, or
// a call queued to an object of the GUI thread from a thread of ours. Qt orders the hand-over
// with a lock inside its own libraries, which the thread sanitizer does not see; it then takes
// the function's captured values, written by the first thread and read by the second, for a
// race. Each copy of the function here is published with a release store made after its values
// were written, and every copy or call first loads that flag with acquire, so the ordering is
// one the C++ memory model (and so the sanitizer) sees, whatever carried the function across.
template <typename F> class HandedOver
{
public:
    explicit HandedOver(F function) : m_function(std::move(function)) { publish(); }

    HandedOver(HandedOver &&other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : m_function((other.received(), std::move(other.m_function)))
    {
        publish();
    }

    HandedOver(const HandedOver &other) : m_function((other.received(), other.m_function)) { publish(); }

    HandedOver &operator=(const HandedOver &) = delete;
    HandedOver &operator=(HandedOver &&) = delete;

    ~HandedOver() { received(); }

    template <typename... Args> decltype(auto) operator()(Args &&...args)
    {
        received();
        return m_function(std::forward<Args>(args)...);
    }

    template <typename... Args> decltype(auto) operator()(Args &&...args) const
    {
        received();
        return m_function(std::forward<Args>(args)...);
    }

private:
    void publish() { m_published.store(true, std::memory_order_release); }
    void received() const { (void)m_published.load(std::memory_order_acquire); }

    F m_function;
    std::atomic<bool> m_published{false};
};

template <typename F> HandedOver<std::decay_t<F>> handedOver(F &&function)
{
    return HandedOver<std::decay_t<F>>(std::forward<F>(function));
}

// QtConcurrent::run of a function on `pool`, handed over as above.
template <typename F> auto runOnPool(QThreadPool *pool, F &&function)
{
    return QtConcurrent::run(pool, handedOver(std::forward<F>(function)));
}

template <typename F> auto runOnPool(F &&function)
{
    return runOnPool(QThreadPool::globalInstance(), std::forward<F>(function));
}

} // namespace kelvoranth
