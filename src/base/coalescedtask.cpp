#include "base/coalescedtask.h"

#include <chrono>

namespace kelvoranth {

CoalescedTask::CoalescedTask(std::function<void()> work) : m_work(std::move(work))
{}

CoalescedTask::~CoalescedTask()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CoalescedTask::request()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_requested = true;
        // The thread is made on the first request and then waits for the next ones.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
    }
    m_changed.notify_all();
}

bool CoalescedTask::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                              [this] { return !m_requested && !m_running; });
}

int CoalescedTask::runs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_runs;
}

void CoalescedTask::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_requested || m_stopping; });
        if (m_stopping)
            return;
        // Every request up to here is served by this run.
        m_requested = false;
        m_running = true;
        lock.unlock();
        m_work();
        lock.lock();
        m_running = false;
        ++m_runs;
        m_changed.notify_all();
    }
}

} // namespace kelvoranth
