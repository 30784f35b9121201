#pragma once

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

} // namespace kelvoranth
