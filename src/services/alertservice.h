#pragma once
// The hub of the anomaly alerts: while the alert page is shown it runs the change-journal
// watcher of drive C: and the four registry watchers, each in a thread of its own, relays
// their alerts and failures to the GUI thread and keeps the most recent alerts in a ring.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "base/singleton.h"
#include "services/alertevent.h"
#include "services/alertinbox.h"

namespace kelvoranth {

class SettingsService;

// GUI thread only. Alerts and failures reach this thread in the order each watcher sent them,
// in batches of at most one short turn of the event loop each, so that a burst of thousands
// of file changes never freezes the window; none is dropped, and each alert is announced
// (alertReceived) just before it is kept in the ring.
class AlertService : public QObject, public Singleton<AlertService>
{
    Q_OBJECT

public:
    // Launches the watchers of one start (through launchWorker).
    using Launcher = std::function<void(AlertService &)>;

    // The program's service: the settings singleton and the five watchers.
    AlertService();
    // `launcher` empty: the five watchers.
    explicit AlertService(SettingsService &settings, Launcher launcher = Launcher(), QObject *parent = nullptr);
    ~AlertService() override;

    // Launches the watchers unless they run already. One that fails or ends on its own is
    // not relaunched before the next stop().
    void start();
    void stop();
    bool isRunning() const { return m_running; }

    // The failures of the watchers of the current start, in the order they came: each says
    // what is not watched and why. Emptied by the next start().
    QStringList failures() const { return m_failures; }
    // How many watchers the current start launched (none while stopped).
    int watcherCount() const { return static_cast<int>(m_workers.size()); }

    // The newest n alerts, oldest first.
    QList<AlertEvent> recent(int n) const;

    // Creates one watcher from `args` in a thread of its own and starts it. A watcher is a
    // parentless QObject with slots process() (the whole watch, in its thread) and cancel()
    // (called from this thread while process() runs, makes it return soon), and signals
    // alert(const AlertEvent &), failed(const QString &) and stopped(), the last thing
    // process() emits on every path.
    template <typename Worker, typename... Args> void launchWorker(Args &&...args);

signals:
    // A receiver that calls recent() from here does not find this alert there yet.
    void alertReceived(const kelvoranth::AlertEvent &evt);
    void workerFailed(const QString &reason);

private:
    // Whether a worker's thread is still before its end. The worker is deleted in its own
    // thread when that thread finishes; holding `mutex` while `running` is true keeps it
    // alive for a direct cancel() from this thread.
    struct WorkerLife {
        std::mutex mutex;
        bool running = true;
    };
    struct WorkerSlot {
        QPointer<QObject> worker;
        // Null once a watcher that ended on its own has had its thread deleted.
        QPointer<QThread> thread;
        std::shared_ptr<WorkerLife> life;
    };

    void launchFiveWatchers();
    // The wiring every watcher shares; the worker's own signals are connected by the caller.
    void startWorkerThread(QObject *worker, QThread *thread);
    void shutdownAllWorkers();
    // Relays what the inbox holds, for one turn of the event loop at most.
    void drainInbox();
    void appendToRing(const kelvoranth::AlertEvent &evt);
    void trimRing(int capacity);

    SettingsService &m_settings;
    Launcher m_launcher;
    QList<WorkerSlot> m_workers;
    QList<AlertEvent> m_ring; // oldest first
    QStringList m_failures;
    bool m_running = false;
    // Shared with the watchers' connections, which may outlive this service by a thread that
    // did not stop in time.
    std::shared_ptr<AlertInbox> m_inbox;
    // Taken from the inbox and not yet relayed (a burst longer than one turn).
    std::deque<AlertInbox::Item> m_relayQueue;
};

template <typename Worker, typename... Args> void AlertService::launchWorker(Args &&...args)
{
    auto *thread = new QThread;
    auto *worker = new Worker(std::forward<Args>(args)...);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &Worker::process);
    // Run in the watcher's thread: both go through the one inbox, so each watcher's alerts and
    // its failure keep their order.
    const std::shared_ptr<AlertInbox> inbox = m_inbox;
    connect(
        worker, &Worker::alert, worker, [inbox](const AlertEvent &evt) { inbox->postAlert(evt); },
        Qt::DirectConnection);
    connect(
        worker, &Worker::failed, worker, [inbox](const QString &reason) { inbox->postFailure(reason); },
        Qt::DirectConnection);
    connect(worker, &Worker::stopped, thread, &QThread::quit);
    startWorkerThread(worker, thread);
}

} // namespace kelvoranth
