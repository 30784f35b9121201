#pragma once
// Helpers of the page benchmarks: how long the GUI thread is held while a page works, and a
// wait that keeps the event loop running.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>

namespace krbench {

// Records the gaps between the ticks of a 1 ms timer: every gap beyond a tick is time the
// GUI thread spent on something else.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 gap = now - m_last - 1000000;
            if (gap > 0) {
                m_longest = std::max(m_longest, gap);
                m_total += gap;
            }
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_total = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return static_cast<double>(m_longest) / 1e6; }
    double totalMs() const { return static_cast<double>(m_total) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_total = 0;
};

// Runs the event loop for `ms` milliseconds.
inline void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

} // namespace krbench
