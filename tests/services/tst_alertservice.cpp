// The alert service: scripted watchers show how it relays alerts and failures, keeps its
// ring and stops threads (also stubborn ones and ones that already ended); the real five
// watchers then run over the stand-in's registry and C: drive.
#include <windows.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "appcore/settingsservice.h"
#include "platform/regkey.h"
#include "services/alertservice.h"
#include "standin.h"
#include "testenv.h"
#include "testsettings.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

// What one scripted watcher does; shared between the test and the watcher's thread.
struct Script {
    enum Kind {
        Feed,         // sends what the test feeds it until cancelled
        Fail,         // fails at once
        EndOnItsOwn,  // sends what it was fed before starting, then ends
        IgnoreCancel, // runs until the test releases it, whatever cancel says
    };
    explicit Script(Kind k, const QString &n) : kind(k), name(n) {}

    // Queues `count` alerts named "<name>-<serial>".
    void feed(int count)
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending += count;
        wake.notify_all();
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        wake.notify_all();
    }

    const Kind kind;
    const QString name;
    std::mutex mutex;
    std::condition_variable wake;
    int pending = 0;
    bool cancelled = false;
    bool released = false;
    // Set by the watcher's thread as it begins, before `thread`: a guarded pointer taken while
    // the thread surely exists, so the test can watch it go.
    QPointer<QThread> guard;
    std::atomic<QThread *> thread{nullptr};
    std::atomic<int> sent{0};
};

class ScriptedWatcher : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedWatcher(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

public slots:
    void process()
    {
        m_script->guard = QThread::currentThread();
        m_script->thread = QThread::currentThread();
        switch (m_script->kind) {
        case Script::Fail:
            emit failed(m_script->name + QStringLiteral(" 失败"));
            break;
        case Script::EndOnItsOwn:
            sendPending();
            break;
        case Script::Feed:
            for (;;) {
                sendPending();
                std::unique_lock<std::mutex> lock(m_script->mutex);
                m_script->wake.wait(lock, [this] { return m_script->cancelled || m_script->pending > 0; });
                if (m_script->cancelled)
                    break;
            }
            break;
        case Script::IgnoreCancel: {
            std::unique_lock<std::mutex> lock(m_script->mutex);
            m_script->wake.wait(lock, [this] { return m_script->released; });
            break;
        }
        }
        emit stopped();
    }

    void cancel()
    {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        m_script->cancelled = true;
        m_script->wake.notify_all();
    }

signals:
    void alert(const kelvoranth::AlertEvent &evt);
    void failed(const QString &reason);
    void stopped();

private:
    void sendPending()
    {
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(m_script->mutex);
            count = m_script->pending;
            m_script->pending = 0;
        }
        for (int i = 0; i < count; ++i) {
            AlertEvent evt;
            evt.time = QDateTime::currentDateTime();
            evt.source = AlertSource::Startup;
            evt.summary = m_script->name + QLatin1Char('-') + QString::number(m_serial++);
            emit alert(evt);
            ++m_script->sent;
        }
    }

    std::shared_ptr<Script> m_script;
    int m_serial = 0;
};

using Scripts = QList<std::shared_ptr<Script>>;

// An alert service whose starts launch scripted watchers: fresh scripts of the given kinds
// for each start.
class Rig
{
public:
    explicit Rig(QList<Script::Kind> kinds)
    {
        service = std::make_unique<AlertService>(settings, [this, kinds](AlertService &s) {
            ++launches;
            scripts.clear();
            for (int i = 0; i < kinds.size(); ++i) {
                auto script = std::make_shared<Script>(kinds.at(i), QStringLiteral("w%1").arg(i));
                scripts.append(script);
                s.launchWorker<ScriptedWatcher>(script);
            }
        });
        QObject::connect(service.get(), &AlertService::alertReceived, service.get(), [this](const AlertEvent &evt) {
            if (QThread::currentThread() != qApp->thread())
                ++offThread;
            received.append(evt.summary);
        });
    }
    ~Rig()
    {
        for (const auto &script : std::as_const(scripts))
            script->release();
    }

    // The watcher threads of the last start, once each has begun.
    bool waitUntilRunning()
    {
        for (const auto &script : std::as_const(scripts)) {
            if (script->kind == Script::Fail || script->kind == Script::EndOnItsOwn)
                continue;
            if (!QTest::qWaitFor([&] { return script->thread.load() != nullptr; }, 5000))
                return false;
        }
        return true;
    }

    static QStringList summaries(const QList<AlertEvent> &alerts)
    {
        QStringList result;
        for (const AlertEvent &evt : alerts)
            result.append(evt.summary);
        return result;
    }

    static QStringList names(const QString &prefix, int from, int to)
    {
        QStringList result;
        for (int i = from; i < to; ++i)
            result.append(prefix + QLatin1Char('-') + QString::number(i));
        return result;
    }

    SettingsService settings;
    std::unique_ptr<AlertService> service;
    Scripts scripts;
    int launches = 0;
    int offThread = 0;
    QStringList received;
};

// --- the real watchers over the stand-in ---

const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kWarmup = QStringLiteral("kr-warmup-");

QString driveRoot()
{
    return QDir(qEnvironmentVariable("SystemDrive")).canonicalPath();
}

void createWatchedKeys()
{
    const QStringList hklm = {kRunKey, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
                              QStringLiteral("System\\CurrentControlSet\\Services")};
    for (const QString &path : hklm) {
        platform::RegKey key;
        QCOMPARE(key.create(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS), ERROR_SUCCESS);
    }
    platform::RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, kRunKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
}

// Returns once both a file and an HKCU Run value written now are reported.
bool waitUntilWatching(const QStringList &received, const QString &folder)
{
    static int serial = 0;
    platform::RegKey run;
    if (run.open(HKEY_CURRENT_USER, kRunKey, KEY_SET_VALUE) != ERROR_SUCCESS)
        return false;
    auto seen = [&](const QString &what) {
        for (const QString &summary : received) {
            if (summary.contains(what))
                return true;
        }
        return false;
    };
    bool file = false;
    bool registry = false;
    for (int attempt = 0; attempt < 50 && !(file && registry); ++attempt) {
        const QString name = kWarmup + QString::number(++serial);
        if (!file) {
            QFile probe(folder + QLatin1Char('/') + name);
            if (!probe.open(QIODevice::WriteOnly))
                return false;
        }
        if (!registry)
            run.writeString(name, QStringLiteral("x"));
        // Not seen within the wait: the next attempt writes another name.
        (void)QTest::qWaitFor([&] { return seen(QStringLiteral(": ") + name); }, 200);
        for (const QString &summary : received) {
            if (summary.startsWith(QStringLiteral("新增: ") + kWarmup))
                registry = true;
            else if (summary.contains(kWarmup))
                file = true;
        }
    }
    return file && registry;
}

QStringList withoutWarmup(const QStringList &summaries)
{
    QStringList result;
    for (const QString &summary : summaries) {
        if (!summary.contains(kWarmup))
            result.append(summary);
    }
    return result;
}

} // namespace

class TestAlertService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_settingsDir;

private slots:
    void initTestCase() { QVERIFY(krtest::useIniSettingsIn(m_settingsDir)); }

    void init()
    {
        QSettings().clear();
        qunsetenv("KELVORANTH_USN_ROOT");
    }

    void startLaunchesOnceUntilStopped()
    {
        Rig rig({Script::Feed, Script::Feed});
        rig.service->stop(); // not running: nothing to do
        QVERIFY(!rig.service->isRunning());
        rig.service->start();
        rig.service->start();
        QCOMPARE(rig.launches, 1);
        QVERIFY(rig.waitUntilRunning());
        const QPointer<QThread> first = rig.scripts.first()->guard;
        QVERIFY(first);
        QVERIFY(first != rig.scripts.last()->guard);
        QVERIFY(first != QThread::currentThread());

        rig.service->stop();
        QVERIFY(!rig.service->isRunning());
        QVERIFY(first->isFinished());
        // Each finished thread deletes itself on this thread's next turn.
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 5000);

        rig.service->start();
        QCOMPARE(rig.launches, 2);
        QVERIFY(rig.waitUntilRunning());
        rig.scripts.first()->feed(1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.received, QStringList{QStringLiteral("w0-0")}, 5000);
        rig.service->stop();
    }

    // Each watcher's alerts arrive on this thread in the order sent, relayed before they are
    // kept: a receiver reading recent() does not find the alert it is handed.
    void alertsArriveInOrderOnTheGuiThread()
    {
        Rig rig({Script::Feed, Script::Feed});
        QStringList newestWhenDelivered;
        QObject::connect(rig.service.get(), &AlertService::alertReceived, rig.service.get(), [&](const AlertEvent &) {
            const QList<AlertEvent> newest = rig.service->recent(1);
            newestWhenDelivered.append(newest.isEmpty() ? QString() : newest.first().summary);
        });
        rig.service->start();
        QVERIFY(rig.waitUntilRunning());
        rig.scripts.at(0)->feed(400);
        rig.scripts.at(1)->feed(400);
        QTRY_COMPARE_WITH_TIMEOUT(rig.received.size(), 800, 10000);
        QCOMPARE(rig.offThread, 0);

        QStringList fromFirst;
        QStringList fromSecond;
        for (const QString &summary : std::as_const(rig.received))
            (summary.startsWith(QStringLiteral("w0-")) ? fromFirst : fromSecond).append(summary);
        QCOMPARE(fromFirst, Rig::names(QStringLiteral("w0"), 0, 400));
        QCOMPARE(fromSecond, Rig::names(QStringLiteral("w1"), 0, 400));

        // The ring holds them in the order of delivery.
        QCOMPARE(Rig::summaries(rig.service->recent(800)), rig.received);
        QCOMPARE(newestWhenDelivered.first(), QString());
        QCOMPARE(newestWhenDelivered.mid(1), rig.received.mid(0, 799));
        rig.service->stop();
    }

    // A burst that has piled up while this thread was busy is relayed over several turns of
    // the event loop, with the window's timers between them, and loses nothing.
    void floodIsRelayedInTurnsWithoutLosingAlerts()
    {
        constexpr int kFlood = 100000;
        Rig rig({Script::Feed});
        int ticks = 0;
        QTimer pulse;
        QObject::connect(&pulse, &QTimer::timeout, &pulse, [&] { ++ticks; });
        int ticksAtSecond = -1;
        bool allSentWhileBusy = false;
        QObject::connect(rig.service.get(), &AlertService::alertReceived, rig.service.get(), [&](const AlertEvent &) {
            if (rig.received.size() == 1) {
                // Busy on this thread until the whole burst waits for it.
                rig.scripts.first()->feed(kFlood - 1);
                QDeadlineTimer deadline(30000);
                while (rig.scripts.first()->sent.load() < kFlood && !deadline.hasExpired())
                    QThread::yieldCurrentThread();
                allSentWhileBusy = rig.scripts.first()->sent.load() == kFlood;
            } else if (rig.received.size() == 2) {
                ticksAtSecond = ticks;
            }
        });
        rig.service->start();
        QVERIFY(rig.waitUntilRunning());
        pulse.start(1);
        rig.scripts.first()->feed(1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.received.size(), kFlood, 30000);
        QVERIFY(allSentWhileBusy);
        QVERIFY2(ticks > ticksAtSecond, "the timer never ran while the burst was relayed");
        QCOMPARE(rig.received, Rig::names(QStringLiteral("w0"), 0, kFlood));
        QCOMPARE(Rig::summaries(rig.service->recent(kFlood)), Rig::names(QStringLiteral("w0"), kFlood - 1000, kFlood));
        rig.service->stop();
    }

    void recentGivesTheNewestInOrder_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("from");
        QTest::newRow("zero") << 0 << 20;
        QTest::newRow("negative") << -5 << 20;
        QTest::newRow("one") << 1 << 19;
        QTest::newRow("some") << 5 << 15;
        QTest::newRow("exactly all") << 20 << 0;
        QTest::newRow("more than held") << 500 << 0;
    }

    void recentGivesTheNewestInOrder()
    {
        QFETCH(int, n);
        QFETCH(int, from);
        Rig rig({Script::Feed});
        rig.service->start();
        QVERIFY(rig.waitUntilRunning());
        rig.scripts.first()->feed(20);
        QTRY_COMPARE_WITH_TIMEOUT(rig.received.size(), 20, 5000);
        QCOMPARE(Rig::summaries(rig.service->recent(n)), Rig::names(QStringLiteral("w0"), from, 20));
        rig.service->stop();
    }

    // The ring keeps the configured number of alerts, the newest; lowering the setting
    // drops the oldest at once. The ring outlives stop and start.
    void ringKeepsTheConfiguredSize()
    {
        Rig rig({Script::Feed});
        rig.settings.setAlertRingBufferSize(100);
        rig.service->start();
        QVERIFY(rig.waitUntilRunning());
        rig.scripts.first()->feed(101);
        QTRY_COMPARE_WITH_TIMEOUT(rig.received.size(), 101, 5000);
        QCOMPARE(Rig::summaries(rig.service->recent(1000)), Rig::names(QStringLiteral("w0"), 1, 101));

        rig.settings.setAlertRingBufferSize(1000);
        rig.scripts.first()->feed(400);
        QTRY_COMPARE_WITH_TIMEOUT(rig.received.size(), 501, 5000);
        QCOMPARE(Rig::summaries(rig.service->recent(1000)), Rig::names(QStringLiteral("w0"), 1, 501));
        rig.service->stop();

        rig.settings.setAlertRingBufferSize(100);
        QCOMPARE(Rig::summaries(rig.service->recent(1000)), Rig::names(QStringLiteral("w0"), 401, 501));
        rig.service->start();
        QCOMPARE(rig.service->recent(1000).size(), 100);
        rig.service->stop();
    }

    void failingWatcherLeavesTheOthersRunning()
    {
        Rig rig({Script::Fail, Script::Feed});
        QSignalSpy failures(rig.service.get(), &AlertService::workerFailed);
        rig.service->start();
        QVERIFY(failures.wait(5000));
        QCOMPARE(failures.first().first().toString(), QStringLiteral("w0 失败"));
        QVERIFY(rig.waitUntilRunning());
        rig.scripts.at(1)->feed(3);
        QTRY_COMPARE_WITH_TIMEOUT(rig.received, Rig::names(QStringLiteral("w1"), 0, 3), 5000);
        // Not relaunched while running.
        rig.service->start();
        QCOMPARE(rig.launches, 1);
        rig.service->stop();
        QCOMPARE(failures.size(), 1);
    }

    // A watcher that has ended on its own has had its thread and worker deleted by the time
    // stop runs; stop passes over it and ends the others.
    void stopAfterAWatcherEndedOnItsOwn()
    {
        Rig rig({Script::EndOnItsOwn, Script::Feed, Script::Fail});
        rig.service->start();
        QVERIFY(rig.waitUntilRunning());
        QTRY_VERIFY_WITH_TIMEOUT(rig.scripts.at(0)->thread.load() != nullptr, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.scripts.at(2)->thread.load() != nullptr, 5000);
        const QPointer<QThread> ended = rig.scripts.at(0)->guard;
        const QPointer<QThread> failed = rig.scripts.at(2)->guard;
        const QPointer<QThread> running = rig.scripts.at(1)->guard;
        QTRY_VERIFY_WITH_TIMEOUT(ended.isNull() && failed.isNull(), 5000);
        QVERIFY(running);
        rig.service->stop();
        QVERIFY(running->isFinished());
        QTRY_VERIFY_WITH_TIMEOUT(running.isNull(), 5000);
    }

    // Stop while a watcher is between its end and its deletion: its thread may be finishing
    // as stop cancels it.
    void stopRightAfterWatchersEnd()
    {
        for (int round = 0; round < 20; ++round) {
            Rig rig({Script::EndOnItsOwn, Script::EndOnItsOwn, Script::Fail});
            rig.service->start();
            rig.service->stop();
            QCoreApplication::processEvents();
            rig.service->start();
            QVERIFY(QTest::qWaitFor([&] { return rig.scripts.at(0)->thread.load() != nullptr; }, 5000));
            rig.service->stop();
        }
    }

    // A thread that does not end in time is reported and left to itself; stop completes and
    // ends the others.
    void stopWarnsAboutAThreadThatDoesNotEnd()
    {
        Rig rig({Script::IgnoreCancel, Script::Feed});
        rig.service->start();
        QVERIFY(rig.waitUntilRunning());
        const QPointer<QThread> stubborn = rig.scripts.at(0)->guard;
        const QPointer<QThread> cooperative = rig.scripts.at(1)->guard;
        QTest::ignoreMessage(QtWarningMsg, "AlertService: thread did not stop within 3s");
        QElapsedTimer timer;
        timer.start();
        rig.service->stop();
        QVERIFY2(timer.elapsed() >= 2500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!rig.service->isRunning());
        QVERIFY(stubborn && stubborn->isRunning());
        QVERIFY(cooperative->isFinished());

        // Once it does end, it goes like any other.
        rig.scripts.at(0)->release();
        QTRY_VERIFY_WITH_TIMEOUT(stubborn.isNull() && cooperative.isNull(), 5000);
    }

    // The five real watchers over the stand-in: a registry value set by another program and a
    // file written on the C: drive arrive as alerts, each watcher's in the order they happened.
    void realWatchersReportRegistryAndFileChanges()
    {
        KR_REQUIRE_STANDIN();
        createWatchedKeys();
        const QString folder = driveRoot() + QStringLiteral("/Users/Public/Alerts");
        QVERIFY(QDir().mkpath(folder));
        SettingsService settings;
        AlertService service(settings);
        QStringList received;
        int offThread = 0;
        QObject::connect(&service, &AlertService::alertReceived, &service, [&](const AlertEvent &evt) {
            if (QThread::currentThread() != qApp->thread())
                ++offThread;
            received.append(evt.summary);
        });
        QSignalSpy failures(&service, &AlertService::workerFailed);
        service.start();
        QVERIFY(waitUntilWatching(received, folder));

        const QString value = QStringLiteral("Updater-%1").arg(QCoreApplication::applicationPid());
        QProcess tool;
        tool.start(standin::toolProgram(),
                   {QStringLiteral("reg"), QStringLiteral("set"), QStringLiteral("HKCU\\") + kRunKey, value,
                    QStringLiteral("sz"), QStringLiteral("C:\\u.exe")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        // The watcher compares snapshots: the value must be seen before it goes again.
        QTRY_VERIFY_WITH_TIMEOUT(received.contains(QStringLiteral("新增: ") + value), 10000);
        QFile file(folder + QStringLiteral("/report.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        QVERIFY(QFile::remove(file.fileName()));
        platform::RegKey run;
        QCOMPARE(run.open(HKEY_CURRENT_USER, kRunKey, KEY_SET_VALUE), ERROR_SUCCESS);
        QCOMPARE(run.deleteValue(value), ERROR_SUCCESS);

        auto fileAlerts = [&] {
            QStringList result;
            for (const QString &summary : withoutWarmup(received)) {
                if (summary.endsWith(QStringLiteral(": report.txt")))
                    result.append(summary);
            }
            return result;
        };
        auto registryAlerts = [&] {
            QStringList result;
            for (const QString &summary : withoutWarmup(received)) {
                if (summary.endsWith(value))
                    result.append(summary);
            }
            return result;
        };
        QTRY_COMPARE_WITH_TIMEOUT(
            registryAlerts(), QStringList({QStringLiteral("新增: ") + value, QStringLiteral("删除: ") + value}), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(!fileAlerts().isEmpty() && fileAlerts().last().startsWith(QStringLiteral("删除")),
                                  qPrintable(fileAlerts().join(QLatin1Char('\n'))), 10000);
        QVERIFY2(fileAlerts().first().startsWith(QStringLiteral("创建")),
                 qPrintable(fileAlerts().join(QLatin1Char('\n'))));
        QCOMPARE(offThread, 0);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.isEmpty() ? QString() : failures.first().first().toString()));
        QCOMPARE(Rig::summaries(service.recent(received.size())), received);
        service.stop();
    }

    // Drive C: without a change journal: its watcher's failure arrives, the registry
    // watchers go on.
    void realJournalFailureLeavesTheRegistryWatched()
    {
        KR_REQUIRE_STANDIN();
        createWatchedKeys();
        qputenv("KELVORANTH_USN_ROOT", QDir::temp().filePath(QStringLiteral("no-such-drive")).toLocal8Bit());
        SettingsService settings;
        AlertService service(settings);
        QStringList received;
        QObject::connect(&service, &AlertService::alertReceived, &service,
                         [&](const AlertEvent &evt) { received.append(evt.summary); });
        QSignalSpy failures(&service, &AlertService::workerFailed);
        service.start();
        QVERIFY(failures.wait(5000));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().first().toString().startsWith(QStringLiteral("驱动器 C: 的文件变更未被监控: ")),
                 qPrintable(failures.first().first().toString()));

        platform::RegKey run;
        QCOMPARE(run.open(HKEY_LOCAL_MACHINE, kRunKey, KEY_SET_VALUE), ERROR_SUCCESS);
        const QString value = QStringLiteral("Machine-%1").arg(QCoreApplication::applicationPid());
        static int serial = 0;
        // Written until seen: the watcher takes its first snapshot in its own time.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                run.writeString(value + QString::number(++serial), QStringLiteral("x"));
                return !received.isEmpty();
            }(),
            10000);
        QVERIFY(received.first().startsWith(QStringLiteral("新增: ") + value));
        QCOMPARE(failures.size(), 1);
        service.stop();
    }

    // The real watchers started and stopped many times in a row (run under the sanitizers).
    void realWatchersStartAndStopFiftyTimes()
    {
        createWatchedKeys();
        SettingsService settings;
        AlertService service(settings);
        QSignalSpy failures(&service, &AlertService::workerFailed);
        for (int round = 0; round < 50; ++round) {
            service.start();
            if (round % 2)
                QCoreApplication::processEvents();
            service.stop();
        }
        QCoreApplication::processEvents();
        // Only the change journal may be missing (Wine has none); the stand-in has one.
        for (const QList<QVariant> &failure : std::as_const(failures)) {
            const QString reason = failure.first().toString();
            if (standin::available()) {
                QFAIL(qPrintable(reason));
            }
            QVERIFY2(reason.startsWith(QStringLiteral("驱动器 C: 的文件变更未被监控: ")), qPrintable(reason));
        }
    }
};

QTEST_MAIN(TestAlertService)
#include "tst_alertservice.moc"
