#pragma once

#include <windows.h>

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

#include "services/alertevent.h"

namespace kelvoranth {

// Watches one registry key for values and sub-keys that appear or disappear, and reports
// each as an alert. Runs in a thread of its own: the owner moves it there and starts
// process() from the thread's started signal; cancel() is called directly from the owner's
// thread while process() runs.
class RegistryWatchWorker : public QObject
{
    Q_OBJECT

public:
    enum class HiveRoot { Hklm = 0, Hkcu = 1 };

    RegistryWatchWorker(AlertSource source, HiveRoot root, const QString &keyPath, QObject *parent = nullptr);
    ~RegistryWatchWorker() override;

    // "HKLM" or "HKCU".
    static QString rootLabel(HiveRoot root);

    // One key whose changes are alerts.
    struct WatchedKey {
        AlertSource source;
        HiveRoot root;
        QString keyPath;
    };
    // What the alert service watches: every Run key Windows starts programs from (the
    // machine's, the machine's for 32-bit programs, the user's), then the machine's
    // Uninstall and Services keys.
    static QList<WatchedKey> watchedKeys();

public slots:
    void process();
    void cancel();

signals:
    void alert(const kelvoranth::AlertEvent &evt);
    void failed(const QString &reason);
    // The last thing process() emits, on every path.
    void stopped();

private:
    AlertEvent makeAlert(bool added, const QString &name) const;

    const AlertSource m_source;
    const HiveRoot m_root;
    const QString m_keyPath;
    std::atomic<bool> m_cancelRequested{false};
    // The notification event while process() waits on it. cancel() signals it from another
    // thread, so it is read and cleared under m_eventMutex: cancel never touches an event
    // that is being closed.
    QMutex m_eventMutex;
    HANDLE m_notifyEvent = nullptr;
};

} // namespace kelvoranth
