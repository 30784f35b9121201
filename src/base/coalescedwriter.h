#pragma once

#include <QTimer>

#include <functional>

class QThreadPool;

namespace kelvoranth {

// Saves a file of the program's own data without holding the window: a burst of changes
// costs one write of the latest state (after a short delay, or once the running write has
// ended), the writes run in order on the file's own thread (the one that read it), and
// nothing is written before the file has been read, since a write would replace what it
// holds. GUI thread only.
class CoalescedWriter
{
public:
    // Takes the data as it is now (on the GUI thread) and returns the write to run.
    using Write = std::function<void()>;
    CoalescedWriter(QThreadPool &io, int delayMs, std::function<Write()> snapshot);

    CoalescedWriter(const CoalescedWriter &) = delete;
    CoalescedWriter &operator=(const CoalescedWriter &) = delete;

    // The file has been read: a change made meanwhile is written now.
    void setReady();
    // The data changed.
    void schedule();
    // Writes what is still due here, on the caller's thread: at exit, once the file's
    // thread has been waited for.
    void writeNow();
    // A change is not yet written: waiting for its write, or being written.
    bool isPending() const { return m_dirty || m_writing; }

private:
    void start();
    void done();

    QThreadPool &m_io;
    std::function<Write()> m_snapshot;
    QTimer m_timer;
    bool m_ready = false;
    // Changes not yet handed to a write; a write in flight.
    bool m_dirty = false;
    bool m_writing = false;
};

} // namespace kelvoranth
