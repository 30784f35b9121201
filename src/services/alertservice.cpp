#include "services/alertservice.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtDebug>

#include <algorithm>
#include <iterator>

#include "appcore/settingsservice.h"
#include "services/registrywatchworker.h"
#include "services/usnjournalworker.h"

namespace kelvoranth {

namespace {

constexpr int kStopWaitMs = 3000;
// How long one turn of the event loop may relay alerts before the window gets its turn
// (timers, input, painting): half a frame at 60 Hz.
constexpr qint64 kRelayTurnMs = 8;

const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kUninstallKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kServicesKey = QStringLiteral("System\\CurrentControlSet\\Services");

} // namespace

AlertService::AlertService() : AlertService(Singleton<SettingsService>::instance())
{}

AlertService::AlertService(SettingsService &settings, Launcher launcher, QObject *parent)
    : QObject(parent), m_settings(settings), m_launcher(std::move(launcher))
{
    registerAlertEventType();
    m_inbox = std::make_shared<AlertInbox>(
        [this] { QMetaObject::invokeMethod(this, &AlertService::drainInbox, Qt::QueuedConnection); });
    connect(&m_settings, &SettingsService::alertRingBufferSizeChanged, this, &AlertService::trimRing);
}

AlertService::~AlertService()
{
    // A drain already posted goes with this object; a thread that did not stop in time can
    // still post to the inbox, which it keeps alive, but no longer to this object.
    m_inbox->detach();
    shutdownAllWorkers();
}

void AlertService::start()
{
    if (m_running)
        return;
    m_running = true;
    m_failures.clear();
    if (m_launcher)
        m_launcher(*this);
    else
        launchFiveWatchers();
}

void AlertService::stop()
{
    if (!m_running)
        return;
    shutdownAllWorkers();
    m_running = false;
}

QList<AlertEvent> AlertService::recent(int n) const
{
    if (n < 1)
        return {};
    if (n >= m_ring.size())
        return m_ring;
    return m_ring.mid(m_ring.size() - n);
}

void AlertService::launchFiveWatchers()
{
    using Root = RegistryWatchWorker::HiveRoot;
    launchWorker<UsnJournalWorker>(QLatin1Char('C'));
    launchWorker<RegistryWatchWorker>(AlertSource::Startup, Root::Hklm, kRunKey);
    launchWorker<RegistryWatchWorker>(AlertSource::Startup, Root::Hkcu, kRunKey);
    launchWorker<RegistryWatchWorker>(AlertSource::Software, Root::Hklm, kUninstallKey);
    launchWorker<RegistryWatchWorker>(AlertSource::Services, Root::Hklm, kServicesKey);
}

void AlertService::startWorkerThread(QObject *worker, QThread *thread)
{
    auto life = std::make_shared<WorkerLife>();
    // Runs in the worker's thread as it finishes, before the worker is deleted there.
    connect(thread, &QThread::finished, [life]() {
        std::lock_guard<std::mutex> lock(life->mutex);
        life->running = false;
    });
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Guarded before the thread runs: a watcher that ends at once has its worker deleted in
    // its own thread as that thread finishes, possibly before start() returns here.
    m_workers.append(WorkerSlot{worker, thread, std::move(life)});
    thread->start(QThread::InheritPriority);
}

void AlertService::shutdownAllWorkers()
{
    // Cancel all first, so the watchers wind down together rather than one after another.
    for (const WorkerSlot &slot : std::as_const(m_workers)) {
        std::lock_guard<std::mutex> lock(slot.life->mutex);
        if (slot.life->running && slot.worker)
            QMetaObject::invokeMethod(slot.worker, "cancel", Qt::DirectConnection);
    }
    // The direct quit() ends each thread: the queued quit that follows a worker's stopped
    // cannot run while this thread waits.
    for (const WorkerSlot &slot : std::as_const(m_workers)) {
        if (!slot.thread)
            continue;
        slot.thread->quit();
        if (!slot.thread->wait(QDeadlineTimer(kStopWaitMs, Qt::CoarseTimer)))
            qWarning("AlertService: thread did not stop within 3s");
    }
    m_workers.clear();
}

void AlertService::drainInbox()
{
    std::vector<AlertInbox::Item> fresh = m_inbox->takeAll();
    std::move(fresh.begin(), fresh.end(), std::back_inserter(m_relayQueue));
    QElapsedTimer turn;
    turn.start();
    while (!m_relayQueue.empty()) {
        // Off the queue before it is announced: a receiver may spin the event loop.
        const AlertInbox::Item item = std::move(m_relayQueue.front());
        m_relayQueue.pop_front();
        if (item.isFailure) {
            m_failures.append(item.failure);
            emit workerFailed(item.failure);
        } else {
            emit alertReceived(item.alert);
            appendToRing(item.alert);
        }
        if (!m_relayQueue.empty() && turn.elapsed() >= kRelayTurnMs) {
            m_inbox->requestDrain();
            return;
        }
    }
}

void AlertService::appendToRing(const AlertEvent &evt)
{
    m_ring.append(evt);
    trimRing(m_settings.alertRingBufferSize());
}

void AlertService::trimRing(int capacity)
{
    if (m_ring.size() > capacity)
        m_ring.remove(0, m_ring.size() - capacity);
}

} // namespace kelvoranth

#include "moc_alertservice.cpp"
