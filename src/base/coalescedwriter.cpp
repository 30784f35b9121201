#include "base/coalescedwriter.h"

#include <QThreadPool>

#include "base/handedover.h"

namespace kelvoranth {

CoalescedWriter::CoalescedWriter(QThreadPool &io, int delayMs, std::function<Write()> snapshot)
    : m_io(io), m_snapshot(std::move(snapshot))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { start(); });
}

void CoalescedWriter::setReady()
{
    m_ready = true;
    if (m_dirty)
        schedule();
}

void CoalescedWriter::schedule()
{
    m_dirty = true;
    if (m_ready && !m_writing && !m_timer.isActive())
        m_timer.start();
}

void CoalescedWriter::start()
{
    if (!m_ready || m_writing || !m_dirty)
        return;
    m_dirty = false;
    m_writing = true;
    Write write = m_snapshot();
    // The timer is the receiver: a writer gone meanwhile gets no call.
    m_io.start(handedOver([this, write = std::move(write)]() mutable {
        write();
        {
            const std::lock_guard<std::mutex> held(m_finishedLock);
            m_finished = std::move(write);
        }
        QMetaObject::invokeMethod(&m_timer, handedOver([this] { done(); }), Qt::QueuedConnection);
    }));
}

void CoalescedWriter::done()
{
    Write finished;
    {
        const std::lock_guard<std::mutex> held(m_finishedLock);
        finished = std::move(m_finished);
    }
    if (!m_writing)
        return; // writeNow has taken it over
    m_writing = false;
    if (m_dirty)
        schedule();
}

void CoalescedWriter::writeNow()
{
    m_writing = false;
    m_timer.stop();
    if (m_dirty && m_ready) {
        m_dirty = false;
        // The file's thread is idle: this write comes after the earlier ones.
        m_snapshot()();
    }
}

} // namespace kelvoranth
