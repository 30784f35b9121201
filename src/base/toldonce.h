#pragma once
// Why something could not be done, said once in a run for each cause: a folder another program
// keeps swapping refuses most writes for the same cause, and saying it at every write (every
// clip, every log line) would bury it. Where in the way down the swap is met decides which of
// its true reasons a refusal gives (a link there, the folder moved or replaced, being renamed
// right then): the first one met is said, and the others of the same folder are the same cause
// (platform::refusalCause), however the race falls. Any thread.
#include <QMutex>
#include <QSet>
#include <QString>

#include "platform/linkfreepath.h"

namespace kelvoranth {

class ToldOnce
{
public:
    // True the first time `reason`, or another reason of the same cause, comes; false every
    // time after.
    bool first(const QString &reason)
    {
        const QString cause = platform::refusalCause(reason);
        QMutexLocker lock(&m_mutex);
        if (m_told.contains(cause))
            return false;
        m_told.insert(cause);
        return true;
    }

private:
    QMutex m_mutex;
    QSet<QString> m_told;
};

} // namespace kelvoranth
