// The alert service under a burst of file-system activity, and what that does to the GUI
// thread.
//
//   bench_alertservice [--files N] [--folders N] [--ring N] [--flood N]
//
// Runs against a stand-in root of its own (a temporary folder, removed afterwards; the
// developer's settings and stand-in state are left alone). The main thread plays the GUI
// thread: a 10 ms timer measures how late its timeouts come (the stalls a user would feel),
// and the alerts are counted as they are delivered. Two runs:
//
// 1. The five real watchers while one writer thread creates, writes and deletes --files
//    files (default 100,000) spread over --folders folders (default 100) under the
//    simulated C: drive. This host's change source keeps a bounded journal, as NTFS does,
//    and a reader that falls behind loses the purged records (the watcher says so).
// 2. Two scripted watchers that send --flood alerts (default 400,000, about what 100,000
//    created and deleted files make in a change journal) as fast as they can: the burst
//    a journal that keeps up would hand the service.
//
// Each run ends when its producers are done and no alert has come for three seconds. Printed
// per run: alerts delivered and events per second, the longest, 99th-percentile and median
// timer lateness, the longest delay from an alert being built to its delivery, whether each
// watcher's alerts kept their order, and the ring's final state (size against the setting,
// order against delivery, newest entry). After the first run: how long stopping the waiting
// watchers took.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "appcore/settingsservice.h"
#include "platform/regkey.h"
#include "services/alertservice.h"

using namespace kelvoranth;

namespace {

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

void createWatchedKeys()
{
    const QString run = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    for (const QString &path : {run, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
                                QStringLiteral("System\\CurrentControlSet\\Services")}) {
        platform::RegKey key;
        key.create(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS);
    }
    platform::RegKey key;
    key.create(HKEY_CURRENT_USER, run, KEY_ALL_ACCESS);
}

// Opens the flood once the measurement has begun.
std::atomic<bool> g_floodGate{false};

// Sends its share of a flood, numbered per watcher, then ends.
class FloodWatcher : public QObject
{
    Q_OBJECT
public:
    FloodWatcher(int count, int id) : m_count(count), m_id(id) {}

public slots:
    void process()
    {
        while (!g_floodGate && !m_cancelled)
            QThread::msleep(1);
        for (int i = 0; i < m_count && !m_cancelled; ++i) {
            AlertEvent evt;
            evt.time = QDateTime::currentDateTime();
            evt.source = AlertSource::File;
            evt.summary = QStringLiteral("创建 / 追加: f%1.txt").arg(i);
            evt.detail = QStringLiteral("C:\\Users\\Public\\Flood%1\\f%2.txt").arg(m_id).arg(i);
            emit alert(evt);
        }
        emit stopped();
    }
    void cancel() { m_cancelled = true; }

signals:
    void alert(const kelvoranth::AlertEvent &evt);
    void failed(const QString &reason);
    void stopped();

private:
    const int m_count;
    const int m_id;
    std::atomic<bool> m_cancelled{false};
};

qint64 percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

} // namespace

// The stand-in settles its root and its drive's environment before main() runs, so the run
// happens in a child started with an environment of its own.
int runIsolated(char **argv)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/kr-bench-alerts-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 2;
    }
    qputenv("KR_BENCH_ALERTS_ROOT", QFile::encodeName(root.path()));
    qputenv("KELVORANTH_STANDIN_ROOT", QFile::encodeName(root.filePath(QStringLiteral("standin"))));
    qputenv("KELVORANTH_STANDIN_NOSEED", "1");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    for (const char *name : {"SystemRoot", "windir", "SystemDrive", "ProgramData", "ALLUSERSPROFILE", "ProgramFiles",
                             "ProgramFiles(x86)", "USERPROFILE", "LOCALAPPDATA", "APPDATA", "KELVORANTH_USN_ROOT"})
        qunsetenv(name);
    const pid_t child = fork();
    if (child == 0) {
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0)
        return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// The figures of one run.
struct Run {
    qint64 alerts = 0;
    qint64 startMs = 0;
    qint64 lastAlertMs = 0;
    qint64 longestDeliveryMs = 0;
    bool orderedPerWatcher = true;
    std::vector<qint64> lateness;
    QStringList failures;
    QStringList lastDelivered; // the newest ones, as many as the ring holds
};

constexpr int kPulseMs = 10;

// Starts the service, runs `produce` on a thread of its own after a second (so the watchers
// have taken their starting point), and returns once it is done and three seconds have
// passed without an alert.
Run measure(QCoreApplication &app, AlertService &service, int ring, const std::function<void()> &produce)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    QHash<QString, QString> lastPerFolder; // the folder stands for the watcher in the flood
    QHash<QString, qint64> lastIndexPerFolder;
    QMetaObject::Connection received =
        QObject::connect(&service, &AlertService::alertReceived, &app, [&](const AlertEvent &evt) {
            ++run.alerts;
            run.lastAlertMs = clock.elapsed();
            run.longestDeliveryMs = qMax(run.longestDeliveryMs, evt.time.msecsTo(QDateTime::currentDateTime()));
            // File names carry their serial ("f<i>.txt"): per folder, serials only grow.
            const int slash = evt.detail.lastIndexOf(QLatin1Char('\\'));
            const QString folder = evt.detail.left(slash);
            const qint64 index = evt.detail.mid(slash + 2).section(QLatin1Char('.'), 0, 0).toLongLong();
            const auto previous = lastIndexPerFolder.constFind(folder);
            if (previous != lastIndexPerFolder.constEnd() && index < *previous)
                run.orderedPerWatcher = false;
            lastIndexPerFolder.insert(folder, index);
            run.lastDelivered.append(evt.summary + evt.detail);
            if (run.lastDelivered.size() > ring)
                run.lastDelivered.removeFirst();
        });
    QMetaObject::Connection failed = QObject::connect(&service, &AlertService::workerFailed, &app,
                                                      [&](const QString &reason) { run.failures.append(reason); });

    QElapsedTimer pulseClock;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pulse, &QTimer::timeout, &app, [&] {
        if (pulseClock.isValid())
            run.lateness.push_back(qMax<qint64>(0, pulseClock.elapsed() - kPulseMs));
        pulseClock.restart();
    });

    std::atomic<bool> done{false};
    std::atomic<qint64> doneAtMs{0};
    std::thread producer;
    QTimer finish;
    service.start();
    QTimer::singleShot(1000, &app, [&] {
        pulse.start(kPulseMs);
        run.startMs = clock.elapsed();
        run.lastAlertMs = run.startMs;
        producer = std::thread([&] {
            produce();
            doneAtMs = clock.elapsed();
            done = true;
        });
        finish.start(100);
    });
    QObject::connect(&finish, &QTimer::timeout, &app, [&] {
        if (done && clock.elapsed() - qMax(run.lastAlertMs, doneAtMs.load()) > 3000)
            app.quit();
    });
    app.exec();
    producer.join();
    pulse.stop();
    QObject::disconnect(received);
    QObject::disconnect(failed);
    return run;
}

void report(const char *title, const Run &run, const AlertService &service, int ring)
{
    const double seconds = (run.lastAlertMs - run.startMs) / 1000.0;
    std::printf("%s\n", title);
    std::printf("  alerts delivered           %lld in %.2f s from the start: %.0f events/s\n",
                static_cast<long long>(run.alerts), seconds, seconds > 0 ? run.alerts / seconds : 0.0);
    std::printf(
        "  GUI thread timer lateness  longest %lld ms, 99th percentile %lld ms, median %lld ms (%zu ticks of %d "
        "ms)\n",
        static_cast<long long>(percentile(run.lateness, 1.0)), static_cast<long long>(percentile(run.lateness, 0.99)),
        static_cast<long long>(percentile(run.lateness, 0.5)), run.lateness.size(), kPulseMs);
    std::printf("  longest build-to-delivery  %lld ms\n", static_cast<long long>(run.longestDeliveryMs));
    std::printf("  each watcher's order kept  %s\n", run.orderedPerWatcher ? "yes" : "NO");
    const QList<AlertEvent> kept = service.recent(ring + 1);
    QStringList keptKeys;
    for (const AlertEvent &evt : kept)
        keptKeys.append(evt.summary + evt.detail);
    const bool bounded = kept.size() == qMin<qint64>(run.alerts, ring);
    const bool sameOrder = keptKeys == run.lastDelivered;
    std::printf("  ring                       %lld kept of setting %d (%s), %s; newest: %s\n",
                static_cast<long long>(kept.size()), ring, bounded ? "bounded" : "WRONG SIZE",
                sameOrder ? "the newest delivered, in delivery order" : "NOT the newest delivered in delivery order",
                kept.isEmpty() ? "-" : qPrintable(kept.last().summary + QStringLiteral(" | ") + kept.last().detail));
    for (const QString &failure : run.failures)
        std::printf("  watcher failure            %s\n", qPrintable(failure));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("KR_BENCH_ALERTS_ROOT"))
        return runIsolated(argv);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("kr-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_alertservice"));
    const QStringList args = app.arguments();
    const int files = argValue(args, QStringLiteral("--files"), 100000);
    const int folders = qMax(1, argValue(args, QStringLiteral("--folders"), 100));
    const int ring = qBound(100, argValue(args, QStringLiteral("--ring"), 1000), 10000);
    const int flood = argValue(args, QStringLiteral("--flood"), 400000);

    createWatchedKeys();
    const QString drive = QDir(qEnvironmentVariable("SystemDrive")).canonicalPath();
    if (drive.isEmpty()) {
        std::fprintf(stderr, "the stand-in names no C: drive\n");
        return 2;
    }
    const QString work = drive + QStringLiteral("/Users/Public/Burst");
    for (int i = 0; i < folders; ++i)
        QDir().mkpath(work + QStringLiteral("/d%1").arg(i));

    SettingsService settings;
    settings.setAlertRingBufferSize(ring);
    std::printf("machine: %d cores, load average %s", QThread::idealThreadCount(),
                [] {
                    QFile loadavg(QStringLiteral("/proc/loadavg"));
                    return loadavg.open(QIODevice::ReadOnly) ? loadavg.readLine() : QByteArray("?\n");
                }()
                    .constData());

    {
        AlertService service(settings);
        qint64 writerMs = 0;
        const Run run = measure(app, service, ring, [&] {
            QElapsedTimer writeClock;
            writeClock.start();
            for (int i = 0; i < files; ++i) {
                const QString path = work + QStringLiteral("/d%1/f%2.txt").arg(i % folders).arg(i);
                QFile file(path);
                if (file.open(QIODevice::WriteOnly)) {
                    file.write("x");
                    file.close();
                }
                QFile::remove(path);
            }
            writerMs = writeClock.elapsed();
        });
        // Quiet for three seconds, the watchers sit in their waits (a journal read of up to
        // two seconds, a registry wait of up to one): a stop must not have to sit them out.
        QElapsedTimer stopClock;
        stopClock.start();
        service.stop();
        const qint64 stopMs = stopClock.elapsed();
        std::printf("files created and deleted under C:: %d in %d folders, writer %.2f s (%.0f files/s)\n", files,
                    folders, writerMs / 1000.0, writerMs > 0 ? files * 1000.0 / writerMs : 0.0);
        std::printf("stop of the five waiting watchers: %lld ms\n", static_cast<long long>(stopMs));
        report("real watchers", run, service, ring);
    }
    {
        AlertService service(settings, [flood](AlertService &s) {
            s.launchWorker<FloodWatcher>(flood / 2, 1);
            s.launchWorker<FloodWatcher>(flood - flood / 2, 2);
        });
        const Run run = measure(app, service, ring, [] { g_floodGate = true; });
        service.stop();
        std::printf("flood of %d alerts from two watchers\n", flood);
        report("scripted flood", run, service, ring);
    }
    return 0;
}

#include "bench_alertservice.moc"
