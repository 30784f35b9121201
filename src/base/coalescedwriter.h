#pragma once

#include <QTimer>

#include <functional>
#include <mutex>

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
    // A write that has run, handed back to this thread under m_finishedLock and let go of
    // here: the data it holds is shared with the data this thread changes in place once it
    // holds the only reference, so that reference is never dropped on the file's thread, and
    // every read of the write happens before such a change.
    std::mutex m_finishedLock;
    Write m_finished;
};

} // namespace kelvoranth
