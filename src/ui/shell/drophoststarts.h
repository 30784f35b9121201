#pragma once
// When the drop broker starts the drop host again, and when it stops trying. Pure: the broker
// hands in a monotonic clock's time and what happened; the tests hand in a sequence of events.
//
// A host that cannot reach the channel (its user may not open the pipe, the broker refuses it,
// the program is missing) would otherwise be started again every few seconds for as long as
// the program runs. After kMaxUnanswered starts in a row that never brought a connected host,
// the broker gives up once, says so, and starts nothing more.
#include <QtGlobal>

namespace kelvoranth::drop {

class HostStarts
{
public:
    enum class Step {
        Wait,   // nothing to do now
        Start,  // start the host (again)
        GiveUp, // the last starts all came to nothing: say so once; from here on always Wait
    };

    static constexpr int kMaxUnanswered = 3;

    // `respawnMs`: the least time between two starts, which is also how long a started host
    // has to connect before its start counts as unanswered.
    explicit HostStarts(qint64 respawnMs, int maxUnanswered = kMaxUnanswered);

    // What to do at `nowMs`, when the supervision looks; `hostConnected`: a host is connected
    // now.
    Step tick(qint64 nowMs, bool hostConnected);
    // A start was attempted at `nowMs`, whether or not the program could be started.
    void started(qint64 nowMs);
    // A host this broker started connected and was taken on: the count begins again, and a
    // broker that had given up supervises again.
    void connected();

    // Starts in a row since the last connected host.
    int unanswered() const { return m_unanswered; }
    bool gaveUp() const { return m_gaveUp; }

private:
    qint64 m_respawnMs;
    int m_maxUnanswered;
    qint64 m_lastStart = 0;
    bool m_startedOnce = false;
    int m_unanswered = 0;
    bool m_gaveUp = false;
};

} // namespace kelvoranth::drop
