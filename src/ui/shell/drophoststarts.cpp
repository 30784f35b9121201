#include "ui/shell/drophoststarts.h"

namespace kelvoranth::drop {

HostStarts::HostStarts(qint64 respawnMs, int maxUnanswered) : m_respawnMs(respawnMs), m_maxUnanswered(maxUnanswered)
{}

HostStarts::Step HostStarts::tick(qint64 nowMs, bool hostConnected)
{
    if (m_gaveUp || hostConnected)
        return Step::Wait;
    if (m_startedOnce && nowMs - m_lastStart < m_respawnMs)
        return Step::Wait;
    // The last start has had its time and no host came of it.
    if (m_unanswered >= m_maxUnanswered) {
        m_gaveUp = true;
        return Step::GiveUp;
    }
    return Step::Start;
}

void HostStarts::started(qint64 nowMs)
{
    m_lastStart = nowMs;
    m_startedOnce = true;
    ++m_unanswered;
}

void HostStarts::connected()
{
    // Also a host that took longer than its time: the road works after all.
    m_unanswered = 0;
    m_gaveUp = false;
}

} // namespace kelvoranth::drop
