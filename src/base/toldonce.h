#pragma once
// Why something could not be done, said once in a run: a folder another program keeps swapping
// refuses most writes for the same reason, and saying it at every write (every clip, every log
// line) would bury it. Any thread.
#include <QMutex>
#include <QSet>
#include <QString>

namespace kelvoranth {

class ToldOnce
{
public:
    // True the first time `reason` comes, false every time after.
    bool first(const QString &reason)
    {
        QMutexLocker lock(&m_mutex);
        if (m_told.contains(reason))
            return false;
        m_told.insert(reason);
        return true;
    }

private:
    QMutex m_mutex;
    QSet<QString> m_told;
};

} // namespace kelvoranth
