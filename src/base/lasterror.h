#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>

namespace kelvoranth {

// The failure text of a service's last listing. Listings may run on several threads at
// once, so the text is set and read under a lock; readers get a copy of whichever listing
// finished last.
class LastError
{
public:
    void set(const QString &text)
    {
        QMutexLocker locker(&m_mutex);
        m_text = text;
    }
    QString get() const
    {
        QMutexLocker locker(&m_mutex);
        return m_text;
    }

private:
    mutable QMutex m_mutex;
    QString m_text;
};

} // namespace kelvoranth
