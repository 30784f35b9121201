#pragma once

#include <QChar>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <atomic>

#include "platform/usnvolumesource.h"
#include "services/alertevent.h"

namespace kelvoranth {

// Watches the change journal of one volume and turns every record written after it started
// into an alert. Runs in a thread of its own: the owner moves it there and starts process()
// from the thread's started signal; cancel() is called directly from the owner's thread
// while process() runs and wakes a read that waits inside the system.
class UsnJournalWorker : public QObject
{
    Q_OBJECT

public:
    explicit UsnJournalWorker(QChar driveLetter, QObject *parent = nullptr);
    ~UsnJournalWorker() override;

    // The failure texts: which drive is not watched and why, in words a user reads.
    enum class Step { Open, Query, Read };
    static QString failureText(QChar driveLetter, Step step, quint32 error);

public slots:
    void process();
    void cancel();

signals:
    // The first thing process() emits.
    void started_();
    void alert(const kelvoranth::AlertEvent &evt);
    void failed(const QString &reason);
    // The last thing process() emits, on every path.
    void stopped();

private:
    // Waits up to `ms` unless cancel() comes first; true when cancelled.
    bool pauseUnlessCancelled(int ms);

    const QChar m_driveLetter;
    std::atomic<bool> m_cancelRequested{false};
    // Owns the volume handle; its cancelRead() and close() are guarded against each other.
    platform::UsnVolumeSource m_volume;
    QMutex m_pauseMutex;
    QWaitCondition m_pauseWake;
};

} // namespace kelvoranth
