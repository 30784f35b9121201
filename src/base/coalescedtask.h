#pragma once
// A piece of work that may block for a while and only needs to happen once after the latest
// request: it runs on a thread of its own, never on the caller's, and requests that arrive
// while it runs come to one more run after it, however many they are.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvoranth {

class CoalescedTask
{
public:
    explicit CoalescedTask(std::function<void()> work);
    // Waits for a run under way to end; a run only requested is dropped.
    ~CoalescedTask();
    CoalescedTask(const CoalescedTask &) = delete;
    CoalescedTask &operator=(const CoalescedTask &) = delete;

    // Returns at once. The work starts after this call, on the task's thread: now when idle,
    // or right after the run under way.
    void request();
    // Waits up to `timeoutMs` until no run is under way or requested; true when idle.
    bool waitIdle(int timeoutMs);
    // How many runs have ended.
    int runs() const;

private:
    void loop();

    std::function<void()> m_work;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_requested = false;
    bool m_running = false;
    bool m_stopping = false;
    int m_runs = 0;
};

} // namespace kelvoranth
