#pragma once
// The stand-in's process-wide tables live to the end of the process on purpose. A handle kept
// open to the end (the data folder's, for one) and threads still inside a stand-in call while
// the process exits reach the tables of other files; destroyed at exit in whatever order the
// files' objects were made, one of them would be gone before its last user. A Lasting<T> is
// made on first use, from any thread, at any time (also while other files' objects are still
// being made), and never destroyed: the system takes its memory back with the process.
#include <atomic>

namespace krstandin {

template <typename T> class Lasting
{
public:
    constexpr Lasting() = default;
    Lasting(const Lasting &) = delete;
    Lasting &operator=(const Lasting &) = delete;

    T &operator*() const { return get(); }
    T *operator->() const { return &get(); }

private:
    T &get() const
    {
        T *value = m_value.load(std::memory_order_acquire);
        if (value)
            return *value;
        T *made = new T();
        if (m_value.compare_exchange_strong(value, made, std::memory_order_acq_rel))
            return *made;
        delete made; // another thread's came first
        return *value;
    }

    mutable std::atomic<T *> m_value{nullptr};
};

} // namespace krstandin
