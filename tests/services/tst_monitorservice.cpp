// The metric monitor with a scripted sampler and clock: when it samples (priming, the
// running rule, interval changes) and which tray alerts a run of samples raises, with their
// texts, spacing and re-arming; then once on this machine's own figures.
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>
#include <thread>

#include "appcore/settingsservice.h"
#include "platform/systemmetricssampling.h"
#include "services/monitorservice.h"
#include "testenv.h"
#include "testsettings.h"

using namespace kelvoranth;

namespace {

constexpr quint64 kGiB = 1073741824ULL;

struct Alert {
    QString title;
    QString message;
    MonitorService::AlertIcon icon;
    int milliseconds;
};

// One step of a script: at `atMs` the sampler returns these figures.
struct Step {
    qint64 atMs;
    double cpu;
    double memory;
    double commit;
};

// A monitor whose sampler returns `next` (counting its calls), whose clock reads `now`
// and whose alerts are collected.
class Rig
{
public:
    Rig()
    {
        monitor = std::make_unique<MonitorService>(
            settings,
            [this](SystemMetrics &m) {
                ++samplerCalls;
                m = next;
            },
            [this] { return now; });
        monitor->setNotifier(
            [this](const QString &title, const QString &message, MonitorService::AlertIcon icon, int ms) {
                alerts.append({title, message, icon, ms});
            });
    }

    // One timer tick with the step's figures at the step's time.
    void tick(const Step &step)
    {
        now = step.atMs;
        next.cpuPercent = step.cpu;
        next.memoryPercent = step.memory;
        next.commitPercent = step.commit;
        monitor->onTick();
    }

    QStringList titles() const
    {
        QStringList result;
        for (const Alert &alert : alerts)
            result.append(alert.title);
        return result;
    }

    SettingsService settings;
    std::unique_ptr<MonitorService> monitor;
    SystemMetrics next;
    qint64 now = 1700000000000;
    int samplerCalls = 0;
    QList<Alert> alerts;
};

void setThresholds(int cpu, int memory)
{
    QSettings store;
    store.setValue(QStringLiteral("monitor/cpuThresholdPercent"), cpu);
    store.setValue(QStringLiteral("monitor/memThresholdPercent"), memory);
    store.setValue(QStringLiteral("monitor/intervalMs"), 500);
}

QTimer *timerOf(MonitorService &monitor)
{
    return monitor.findChild<QTimer *>();
}

const QString kCpu = QStringLiteral("CPU 占用偏高");
const QString kMemory = QStringLiteral("内存占用偏高");
const QString kCommit = QStringLiteral("提交内存逼近上限");
const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestMonitorService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_settingsDir;

private slots:
    void initTestCase() { QVERIFY(krtest::useIniSettingsIn(m_settingsDir)); }

    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    // The first published sample has a rate interval behind it: one sample is taken before
    // the timer first starts, never published, and never taken again.
    void primesOnceBeforeTheFirstPublishedSample()
    {
        setThresholds(0, 0);
        Rig rig;
        QCOMPARE(rig.samplerCalls, 0);
        QSignalSpy sampled(rig.monitor.get(), &MonitorService::sampled);
        rig.next.cpuPercent = 11;
        rig.monitor->start(0);
        QCOMPARE(rig.samplerCalls, 1);
        QCOMPARE(rig.monitor->lastSample().cpuPercent, 11.0);
        QVERIFY(sampled.isEmpty());

        rig.next.cpuPercent = 22;
        QVERIFY(sampled.wait(5000));
        QCOMPARE(rig.samplerCalls, 2);
        QCOMPARE(sampled.first().first().value<SystemMetrics>().cpuPercent, 22.0);
        QCOMPARE(rig.monitor->lastSample().cpuPercent, 22.0);

        // A pause and a resume do not prime again; start on a running timer changes nothing.
        rig.monitor->stop();
        QVERIFY(!rig.monitor->isRunning());
        rig.monitor->start(5);
        QCOMPARE(rig.samplerCalls, 2);
        const int remaining = timerOf(*rig.monitor)->remainingTime();
        rig.monitor->start(0);
        QVERIFY(timerOf(*rig.monitor)->remainingTime() <= remaining);
        QCOMPARE(rig.samplerCalls, 2);
    }

    // Pages asking (start/stop, one request for all) and the thresholds decide whether the
    // timer runs; every entry point restores the rule.
    void runsWhileAPageAsksOrAThresholdIsOn_data()
    {
        QTest::addColumn<int>("cpu");
        QTest::addColumn<int>("memory");
        QTest::addColumn<bool>("runsAtStart");
        QTest::newRow("both off") << 0 << 0 << false;
        QTest::newRow("cpu on") << 80 << 0 << true;
        QTest::newRow("memory on") << 0 << 90 << true;
        QTest::newRow("defaults") << -1 << -1 << true;
    }

    void runsWhileAPageAsksOrAThresholdIsOn()
    {
        QFETCH(int, cpu);
        QFETCH(int, memory);
        QFETCH(bool, runsAtStart);
        if (cpu >= 0)
            setThresholds(cpu, memory);
        Rig rig;
        QCOMPARE(rig.monitor->isRunning(), runsAtStart);
        QCOMPARE(rig.samplerCalls, runsAtStart ? 1 : 0);

        // Two pages shown, one hidden: the request of both is gone.
        rig.monitor->start(0);
        rig.monitor->start(0);
        QVERIFY(rig.monitor->isRunning());
        rig.monitor->stop();
        QCOMPARE(rig.monitor->isRunning(), runsAtStart);

        // Thresholds switched off and on again while no page asks.
        rig.settings.setCpuThresholdPercent(0);
        rig.settings.setMemThresholdPercent(0);
        QVERIFY(!rig.monitor->isRunning());
        rig.settings.setMemThresholdPercent(95);
        QVERIFY(rig.monitor->isRunning());
        rig.settings.setMemThresholdPercent(0);
        QVERIFY(!rig.monitor->isRunning());

        // A page keeps it running through the thresholds going off.
        rig.monitor->start(0);
        rig.settings.setCpuThresholdPercent(70);
        rig.settings.setCpuThresholdPercent(0);
        QVERIFY(rig.monitor->isRunning());
        rig.monitor->stop();
        QVERIFY(!rig.monitor->isRunning());
        QCOMPARE(rig.samplerCalls, 1);
    }

    void intervalChangesTakeEffectAtOnce()
    {
        setThresholds(0, 0);
        Rig rig;
        QTimer *timer = timerOf(*rig.monitor);
        QVERIFY(timer);
        QCOMPARE(timer->timerType(), Qt::CoarseTimer);

        // Stopped: read at the next start.
        rig.settings.setMonitorIntervalMs(3000);
        QVERIFY(!timer->isActive());
        rig.monitor->start(0);
        QCOMPARE(timer->interval(), 3000);

        // Running: at once, and the next tick follows the new interval.
        rig.settings.setMonitorIntervalMs(500);
        QCOMPARE(timer->interval(), 500);
        QVERIFY(timer->isActive());
        QSignalSpy sampled(rig.monitor.get(), &MonitorService::sampled);
        QVERIFY(sampled.wait(2500));

        // Clamped by the settings.
        rig.settings.setMonitorIntervalMs(20000);
        QCOMPARE(timer->interval(), 5000);
    }

    // Scripts of samples (times in ms after the first) against the default thresholds
    // (CPU 80, memory 90) unless a row sets its own; the alerts they raise, in order.
    void alertsFollowThresholdsSpacingAndArming_data()
    {
        QTest::addColumn<int>("cpuThreshold");
        QTest::addColumn<int>("memThreshold");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("cpu at the threshold") << 80 << 90 << QList<Step>{{0, 80.0, 10, 10}} << QStringList{kCpu};
        QTest::newRow("cpu just below") << 80 << 90 << QList<Step>{{0, 79.9, 10, 10}} << QStringList{};
        QTest::newRow("memory at the threshold") << 80 << 90 << QList<Step>{{0, 1, 90.0, 10}} << QStringList{kMemory};
        QTest::newRow("both at once") << 80 << 90 << QList<Step>{{0, 95, 95, 10}} << QStringList{kCpu, kMemory};
        QTest::newRow("not a number") << 80 << 90 << QList<Step>{{0, kNaN, kNaN, kNaN}} << QStringList{};
        QTest::newRow("cpu 59999 ms apart")
            << 80 << 90 << QList<Step>{{0, 90, 10, 10}, {59999, 90, 10, 10}} << QStringList{kCpu};
        QTest::newRow("cpu 60000 ms apart")
            << 80 << 90 << QList<Step>{{0, 90, 10, 10}, {60000, 90, 10, 10}} << QStringList{kCpu, kCpu};
        QTest::newRow("memory 60000 ms apart")
            << 80 << 90 << QList<Step>{{0, 1, 99, 10}, {30000, 1, 99, 10}, {60000, 1, 99, 10}}
            << QStringList{kMemory, kMemory};
        QTest::newRow("held back alerts are not queued")
            << 80 << 90 << QList<Step>{{0, 90, 10, 10}, {1000, 90, 10, 10}, {61000, 10, 10, 10}} << QStringList{kCpu};
        QTest::newRow("cpu off") << 0 << 90 << QList<Step>{{0, 100, 10, 10}} << QStringList{};
        QTest::newRow("memory off") << 80 << 0 << QList<Step>{{0, 10, 100, 10}} << QStringList{};
        QTest::newRow("both off, commit still watched")
            << 0 << 0 << QList<Step>{{0, 100, 100, 92.0}} << QStringList{kCommit};
        QTest::newRow("own threshold") << 55 << 90 << QList<Step>{{0, 55, 10, 10}} << QStringList{kCpu};

        QTest::newRow("commit at the limit") << 80 << 90 << QList<Step>{{0, 1, 1, 92.0}} << QStringList{kCommit};
        QTest::newRow("commit below the limit") << 80 << 90 << QList<Step>{{0, 1, 1, 91.9}} << QStringList{};
        // Stays disarmed while high, however long.
        QTest::newRow("commit high for ten minutes")
            << 80 << 90 << QList<Step>{{0, 1, 1, 95}, {300000, 1, 1, 95}, {450000, 1, 1, 95}, {600000, 1, 1, 95}}
            << QStringList{kCommit};
        QTest::newRow("commit 84.0 does not re-arm")
            << 80 << 90 << QList<Step>{{0, 1, 1, 92}, {100000, 1, 1, 84.0}, {400000, 1, 1, 93}} << QStringList{kCommit};
        QTest::newRow("commit 83.9 re-arms")
            << 80 << 90 << QList<Step>{{0, 1, 1, 92}, {100000, 1, 1, 83.9}, {400000, 1, 1, 93}}
            << QStringList{kCommit, kCommit};
        // Re-armed a minute later, high again two minutes later: nothing until 300 s have
        // passed since the first alert, then one on the next qualifying sample.
        QTest::newRow("commit spacing after re-arming")
            << 80 << 90 << QList<Step>{{0, 1, 1, 92},      {60000, 1, 1, 80},  {180000, 1, 1, 93},
                                       {299999, 1, 1, 93}, {300000, 1, 1, 93}, {301000, 1, 1, 93}}
            << QStringList{kCommit, kCommit};
    }

    void alertsFollowThresholdsSpacingAndArming()
    {
        QFETCH(int, cpuThreshold);
        QFETCH(int, memThreshold);
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, expected);
        setThresholds(cpuThreshold, memThreshold);
        Rig rig;
        const qint64 start = rig.now;
        for (Step step : steps) {
            step.atMs += start;
            rig.tick(step);
        }
        QCOMPARE(rig.titles(), expected);
    }

    // A threshold switched on while samples flow applies from the next sample on.
    void thresholdChangesApplyToTheNextSample()
    {
        setThresholds(0, 0);
        Rig rig;
        rig.monitor->start(0);
        rig.tick({rig.now, 75, 10, 10});
        QVERIFY(rig.alerts.isEmpty());
        rig.settings.setCpuThresholdPercent(70);
        rig.tick({rig.now + 1000, 75, 10, 10});
        QCOMPARE(rig.titles(), QStringList{kCpu});
        QCOMPARE(rig.alerts.first().message,
                 QStringLiteral("当前 CPU 占用 75.0%(阈值 70%)。切到「进程管理」查看占用最高的进程。"));
    }

    void alertTextsIconsAndDurations_data()
    {
        QTest::addColumn<double>("cpu");
        QTest::addColumn<double>("memory");
        QTest::addColumn<double>("commit");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("milliseconds");
        QTest::newRow("cpu") << 87.46 << 10.0 << 10.0 << kCpu
                             << QStringLiteral("当前 CPU 占用 87.5%(阈值 80%)。切到「进程管理」查看占用最高的进程。")
                             << int(MonitorService::AlertIcon::Warning) << 6000;
        QTest::newRow("memory") << 1.0 << 93.75 << 10.0 << kMemory
                                << QStringLiteral(
                                       "当前内存占用 93.8%(阈值 90%) · 15.0 / 16.0 GB。切到「实时监控」查看趋势。")
                                << int(MonitorService::AlertIcon::Warning) << 6000;
        QTest::newRow("commit")
            << 1.0 << 10.0 << 92.6 << kCommit
            << QStringLiteral("已提交 93%(承诺值 27.8 / 30.0 GB)逼近系统上限。新内存分配可能失败、程序可能崩溃。"
                              "建议在「进程管理」按提交内存列排序, 关掉占用最多的程序。")
            << int(MonitorService::AlertIcon::Critical) << 8000;
    }

    void alertTextsIconsAndDurations()
    {
        QFETCH(double, cpu);
        QFETCH(double, memory);
        QFETCH(double, commit);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QFETCH(int, milliseconds);
        setThresholds(80, 90);
        Rig rig;
        rig.next.memUsedBytes = 15 * kGiB;
        rig.next.memTotalBytes = 16 * kGiB;
        rig.next.commitUsedBytes = static_cast<quint64>(27.8 * kGiB);
        rig.next.commitTotalBytes = 30 * kGiB;
        rig.tick({rig.now, cpu, memory, commit});
        QCOMPARE(rig.alerts.size(), 1);
        QCOMPARE(rig.alerts.first().title, title);
        QCOMPARE(rig.alerts.first().message, message);
        QCOMPARE(int(rig.alerts.first().icon), icon);
        QCOMPARE(rig.alerts.first().milliseconds, milliseconds);
    }

    // Without a tray to show it, an alert is lost but still counts for its spacing.
    void alertWithoutNotifierStillCounts()
    {
        setThresholds(80, 90);
        Rig rig;
        rig.monitor->setNotifier({});
        rig.tick({rig.now, 95, 10, 10});
        rig.monitor->setNotifier([&rig](const QString &title, const QString &, MonitorService::AlertIcon, int) {
            rig.alerts.append({title, QString(), MonitorService::AlertIcon::Information, 0});
        });
        rig.tick({rig.now + 30000, 95, 10, 10});
        QVERIFY(rig.alerts.isEmpty());
        rig.tick({rig.now + 60000, 95, 10, 10});
        QCOMPARE(rig.titles(), QStringList{kCpu});
    }

    // The threshold check runs before any page sees the sample.
    void thresholdCheckRunsBeforePages()
    {
        setThresholds(80, 90);
        Rig rig;
        int alertsSeenByPage = -1;
        QObject::connect(rig.monitor.get(), &MonitorService::sampled, rig.monitor.get(),
                         [&](const SystemMetrics &) { alertsSeenByPage = rig.alerts.size(); });
        rig.tick({rig.now, 99, 10, 10});
        QCOMPARE(alertsSeenByPage, 1);
    }

    // This machine's own figures: busy children raise the CPU figure the status line reads.
    void busyChildrenRaiseTheCpuFigure()
    {
        KR_SKIP_UNDER_WINE("the processor counter of the performance-counter query reads 0");
        setThresholds(0, 0);
        SettingsService settings;
        MonitorService monitor(settings, &platform::sampleSystemMetrics, &QDateTime::currentMSecsSinceEpoch);
        monitor.start(0);
        QSignalSpy sampled(&monitor, &MonitorService::sampled);
        QVERIFY(sampled.wait(5000));
        QVERIFY(monitor.lastSample().memTotalBytes > 0);

        // The cores this process may run on (its affinity) against every core the system
        // counts: pinned to some of them, the busy children cannot lift the whole figure past
        // that share.
        const int cores = qMax(1, QThread::idealThreadCount());
        const int online = qMax(cores, static_cast<int>(std::thread::hardware_concurrency()));
        const double expected = 90.0 * cores / online;
        QProcess busy;
        busy.start(krtest::helperProgram(),
                   {QStringLiteral("spin-threads"), QString::number(cores), QStringLiteral("60000")});
        QVERIFY(busy.waitForStarted(5000));
        // Every core kept busy: the figure reaches what only such load gives.
        QTRY_VERIFY2_WITH_TIMEOUT(monitor.lastSample().cpuPercent >= expected,
                                  qPrintable(QString::number(monitor.lastSample().cpuPercent)), 20000);
        busy.kill();
        busy.waitForFinished(5000);
        monitor.stop();
    }
};

QTEST_MAIN(TestMonitorService)
#include "tst_monitorservice.moc"
