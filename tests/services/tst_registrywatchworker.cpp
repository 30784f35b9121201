// The registry watcher over the simulated registry: values and sub-keys that come and go
// under the watched keys become alerts; failures and cancel end the watch as promised.
#include <windows.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <memory>

#include "platform/regkey.h"
#include "services/registrywatchworker.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using platform::RegKey;

namespace {

const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kWarmupPrefix = QStringLiteral("kr-warmup-");

// Names of this run: a registry that outlives the test (a Windows prefix) may still hold
// the names of an earlier run, which would then not be new.
QString unique(const QString &name)
{
    static const QString tag = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                               QString::number(QDateTime::currentMSecsSinceEpoch());
    return name + QLatin1Char('-') + tag;
}

HKEY rootKey(RegistryWatchWorker::HiveRoot root)
{
    return root == RegistryWatchWorker::HiveRoot::Hklm ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Collects what a worker reports, on the test's thread.
class Collector : public QObject
{
    Q_OBJECT
public:
    QList<AlertEvent> alerts;
    QStringList failures;
    int stoppedCount = 0;

    // The alerts that are not the fixture's own warm-up values.
    QList<AlertEvent> testAlerts() const
    {
        QList<AlertEvent> result;
        for (const AlertEvent &evt : alerts) {
            if (!evt.summary.contains(kWarmupPrefix))
                result.append(evt);
        }
        return result;
    }
    QStringList testSummaries() const
    {
        QStringList result;
        for (const AlertEvent &evt : testAlerts())
            result.append(evt.summary);
        return result;
    }

public slots:
    void onAlert(const kelvoranth::AlertEvent &evt) { alerts.append(evt); }
    void onFailed(const QString &reason) { failures.append(reason); }
    void onStopped() { ++stoppedCount; }
};

// One worker in a thread of its own, wired as the alert service wires it.
class RunningWorker
{
public:
    RunningWorker(AlertSource source, RegistryWatchWorker::HiveRoot root, const QString &keyPath)
        : m_root(root), m_keyPath(keyPath)
    {
        registerAlertEventType();
        worker = new RegistryWatchWorker(source, root, keyPath);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, worker, &RegistryWatchWorker::process);
        QObject::connect(worker, &RegistryWatchWorker::alert, &collector, &Collector::onAlert);
        QObject::connect(worker, &RegistryWatchWorker::failed, &collector, &Collector::onFailed);
        QObject::connect(worker, &RegistryWatchWorker::stopped, &collector, &Collector::onStopped);
        QObject::connect(worker, &RegistryWatchWorker::stopped, &thread, &QThread::quit);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
    }
    ~RunningWorker()
    {
        if (thread.isRunning()) {
            QMetaObject::invokeMethod(worker, "cancel", Qt::DirectConnection);
            thread.quit();
            thread.wait(5000);
        }
    }

    // Returns once the worker has taken its first snapshot: a fresh value is written until
    // the worker reports one, so later changes are compared against a known baseline.
    bool waitUntilWatching()
    {
        RegKey key;
        if (key.open(rootKey(m_root), m_keyPath, KEY_SET_VALUE) != ERROR_SUCCESS)
            return false;
        // Names are never reused, since values of earlier tests stay in the key.
        static int serial = 0;
        for (int attempt = 0; attempt < 50; ++attempt) {
            key.writeString(unique(kWarmupPrefix + QString::number(++serial)), QStringLiteral("x"));
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 200) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (collector.alerts.size() > collector.testAlerts().size())
                    return true;
                QThread::msleep(5);
            }
        }
        return false;
    }

    // Cancels as the alert service does; true once process() has returned. The bound only
    // keeps a broken cancel from hanging the test: how fast a cancel ends the watch is a
    // figure of bench_alertservice.
    bool cancelAndWait()
    {
        // As the alert service stops a watcher: cancel directly, then quit the thread
        // without waiting for the queued quit that follows `stopped`.
        QMetaObject::invokeMethod(worker, "cancel", Qt::DirectConnection);
        thread.quit();
        return thread.wait(60000);
    }

    QThread thread;
    RegistryWatchWorker *worker = nullptr;
    Collector collector;

private:
    RegistryWatchWorker::HiveRoot m_root;
    QString m_keyPath;
};

RegKey createKey(HKEY root, const QString &path)
{
    RegKey key;
    const LONG status = key.create(root, path, KEY_ALL_ACCESS);
    if (status != ERROR_SUCCESS)
        qWarning() << "cannot create" << path << status;
    return key;
}

} // namespace

class TestRegistryWatchWorker : public QObject
{
    Q_OBJECT

private slots:
    void init() { standin::clearFaults(); }

    // The keys the alert service watches are the rows below, in this order.
    void watchedKeysIncludeEveryRunKey()
    {
        QStringList keys;
        for (const RegistryWatchWorker::WatchedKey &key : RegistryWatchWorker::watchedKeys())
            keys.append(QStringLiteral("%1 %2 %3")
                            .arg(int(key.source))
                            .arg(RegistryWatchWorker::rootLabel(key.root), key.keyPath));
        QCOMPARE(keys,
                 (QStringList{
                     QStringLiteral("%1 HKLM %2").arg(int(AlertSource::Startup)).arg(kRunKey),
                     QStringLiteral("%1 HKLM Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run")
                         .arg(int(AlertSource::Startup)),
                     QStringLiteral("%1 HKCU %2").arg(int(AlertSource::Startup)).arg(kRunKey),
                     QStringLiteral("%1 HKLM Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
                         .arg(int(AlertSource::Software)),
                     QStringLiteral("%1 HKLM System\\CurrentControlSet\\Services").arg(int(AlertSource::Services)),
                 }));
    }

    // The keys the alert service watches, each with its source and label.
    void changesUnderTheWatchedKeysBecomeAlerts_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("root");
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QString>("label");
        using HiveRoot = RegistryWatchWorker::HiveRoot;
        QTest::newRow("HKLM Run") << int(AlertSource::Startup) << int(HiveRoot::Hklm) << kRunKey
                                  << QStringLiteral("HKLM");
        QTest::newRow("HKLM Run of 32-bit programs")
            << int(AlertSource::Startup) << int(HiveRoot::Hklm)
            << QStringLiteral("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run")
            << QStringLiteral("HKLM");
        QTest::newRow("HKCU Run") << int(AlertSource::Startup) << int(HiveRoot::Hkcu) << kRunKey
                                  << QStringLiteral("HKCU");
        QTest::newRow("Uninstall") << int(AlertSource::Software) << int(HiveRoot::Hklm)
                                   << QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
                                   << QStringLiteral("HKLM");
        QTest::newRow("Services") << int(AlertSource::Services) << int(HiveRoot::Hklm)
                                  << QStringLiteral("System\\CurrentControlSet\\Services") << QStringLiteral("HKLM");
    }

    void changesUnderTheWatchedKeysBecomeAlerts()
    {
        QFETCH(int, source);
        QFETCH(int, root);
        QFETCH(QString, keyPath);
        QFETCH(QString, label);
        const auto hive = static_cast<RegistryWatchWorker::HiveRoot>(root);
        RegKey key = createKey(rootKey(hive), keyPath);
        QVERIFY(key.isOpen());
        QCOMPARE(key.writeString(QStringLiteral("Present"), QStringLiteral("old")), ERROR_SUCCESS);
        RegKey present;
        QCOMPARE(present.create(key.handle(), QStringLiteral("PresentKey")), ERROR_SUCCESS);

        RunningWorker running(static_cast<AlertSource>(source), hive, keyPath);
        QVERIFY(running.waitUntilWatching());
        Collector &got = running.collector;
        const QString location = label + QLatin1Char('\\') + keyPath + QStringLiteral(" \\ ");

        const QString value = unique(QStringLiteral("Updater"));
        const QString subKey = unique(QStringLiteral("NewApp"));
        // A value and a sub-key appear.
        QCOMPARE(key.writeString(value, QStringLiteral("C:\\u.exe")), ERROR_SUCCESS);
        QTRY_COMPARE_WITH_TIMEOUT(got.testAlerts().size(), 1, 5000);
        RegKey added;
        QCOMPARE(added.create(key.handle(), subKey), ERROR_SUCCESS);
        added.close();
        QTRY_COMPARE_WITH_TIMEOUT(got.testAlerts().size(), 2, 5000);
        // New data for an existing value is no news.
        QCOMPARE(key.writeString(QStringLiteral("Present"), QStringLiteral("new")), ERROR_SUCCESS);
        // Both go away.
        QCOMPARE(key.deleteValue(value), ERROR_SUCCESS);
        QTRY_COMPARE_WITH_TIMEOUT(got.testAlerts().size(), 3, 5000);
        QCOMPARE(key.deleteTree(subKey), ERROR_SUCCESS);
        QTRY_COMPARE_WITH_TIMEOUT(got.testAlerts().size(), 4, 5000);

        const QList<AlertEvent> alerts = got.testAlerts();
        const QStringList summaries = {QStringLiteral("新增: ") + value, QStringLiteral("新增: ") + subKey,
                                       QStringLiteral("删除: ") + value, QStringLiteral("删除: ") + subKey};
        const QStringList names = {value, subKey, value, subKey};
        const QList<int> severities = {1, 1, 0, 0};
        for (int i = 0; i < alerts.size(); ++i) {
            QCOMPARE(alerts.at(i).summary, summaries.at(i));
            QCOMPARE(alerts.at(i).detail, location + names.at(i));
            QCOMPARE(alerts.at(i).severity, severities.at(i));
            QCOMPARE(int(alerts.at(i).source), source);
            QVERIFY(alerts.at(i).time.isValid());
        }
        QVERIFY(running.cancelAndWait());
        QVERIFY(got.failures.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(got.stoppedCount, 1, 5000);
    }

    void changesOfOneNotificationComeAddedFirst()
    {
        RegKey key = createKey(HKEY_CURRENT_USER, kRunKey);
        const QString oldName = unique(QStringLiteral("Old"));
        const QString newName = unique(QStringLiteral("New"));
        QCOMPARE(key.writeString(oldName, QStringLiteral("x")), ERROR_SUCCESS);
        // Behind the old name however the registry orders them: the delete moves it while the
        // worker may be reading.
        const QString stays = unique(QStringLiteral("Stays"));
        QCOMPARE(key.writeString(stays, QStringLiteral("x")), ERROR_SUCCESS);
        const auto removeStays = qScopeGuard([&] { key.deleteValue(stays); });
        RunningWorker running(AlertSource::Startup, RegistryWatchWorker::HiveRoot::Hkcu, kRunKey);
        QVERIFY(running.waitUntilWatching());
        // A renamed value: whether the worker compares once or twice, the new name comes first.
        QCOMPARE(key.writeString(newName, QStringLiteral("x")), ERROR_SUCCESS);
        QCOMPARE(key.deleteValue(oldName), ERROR_SUCCESS);
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.testAlerts().size(), 2, 5000);
        QCOMPARE(running.collector.testSummaries(),
                 QStringList({QStringLiteral("新增: ") + newName, QStringLiteral("删除: ") + oldName}));
        key.deleteValue(newName);
    }

    // The names are read one index at a time, and a change made meanwhile moves those behind
    // it: values that stay while others go are never reported gone (nor back), whichever order
    // the registry lists them in (Wine's by name, the stand-in's as written).
    void valuesThatStayAreNeverReported()
    {
        const QString parentPath = QStringLiteral("Software\\KelvoRanthTest");
        const QString name = QStringLiteral("Busy");
        RegKey parent = createKey(HKEY_CURRENT_USER, parentPath);
        parent.deleteTree(name);
        const auto removeKey = qScopeGuard([&] { parent.deleteTree(name); });
        const QString path = parentPath + QLatin1Char('\\') + name;
        RegKey key = createKey(HKEY_CURRENT_USER, path);
        // Enough that the deletes go on while the worker reads, the ones that stay behind them.
        constexpr int kCount = 200;
        QStringList going;
        QStringList expected;
        for (int i = 0; i < kCount; ++i) {
            going << unique(QStringLiteral("Going%1").arg(i, 3, 10, QLatin1Char('0')));
            expected << QStringLiteral("删除: ") + going.last();
            QCOMPARE(key.writeString(going.last(), QStringLiteral("x")), ERROR_SUCCESS);
        }
        for (int i = 0; i < kCount; ++i) {
            QCOMPARE(
                key.writeString(unique(QStringLiteral("Stays%1").arg(i, 3, 10, QLatin1Char('0'))), QStringLiteral("x")),
                ERROR_SUCCESS);
        }
        RunningWorker running(AlertSource::Startup, RegistryWatchWorker::HiveRoot::Hkcu, path);
        QVERIFY(running.waitUntilWatching());
        for (const QString &value : std::as_const(going))
            QCOMPARE(key.deleteValue(value), ERROR_SUCCESS);
        // The last delete comes with or after every other report of the reads it overlapped.
        QTRY_VERIFY_WITH_TIMEOUT(running.collector.testSummaries().contains(expected.last()), 10000);
        QCOMPARE(running.collector.testSummaries(), expected);
    }

    void defaultValueIsTheEmptyName()
    {
        RegKey key = createKey(HKEY_CURRENT_USER, kRunKey);
        key.deleteValue(QString());
        RunningWorker running(AlertSource::Startup, RegistryWatchWorker::HiveRoot::Hkcu, kRunKey);
        QVERIFY(running.waitUntilWatching());
        QCOMPARE(key.writeString(QString(), QStringLiteral("default")), ERROR_SUCCESS);
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.testAlerts().size(), 1, 5000);
        const AlertEvent evt = running.collector.testAlerts().first();
        QCOMPARE(evt.summary, QStringLiteral("新增: "));
        QCOMPARE(evt.detail, QStringLiteral("HKCU\\") + kRunKey + QStringLiteral(" \\ "));
        key.deleteValue(QString());
    }

    // A value name longer than a small fixed buffer must neither vanish nor hide the values
    // enumerated after it (which would then be reported as removed).
    void longValueNameHidesNothing()
    {
        RegKey key = createKey(HKEY_CURRENT_USER, kRunKey);
        QCOMPARE(key.writeString(unique(QStringLiteral("Before")), QStringLiteral("x")), ERROR_SUCCESS);
        RunningWorker running(AlertSource::Startup, RegistryWatchWorker::HiveRoot::Hkcu, kRunKey);
        QVERIFY(running.waitUntilWatching());
        const QString longName = unique(QStringLiteral("Long") + QString(400, QLatin1Char('n')));
        const QString after = unique(QStringLiteral("After"));
        const QString last = unique(QStringLiteral("Last"));
        QCOMPARE(key.writeString(longName, QStringLiteral("x")), ERROR_SUCCESS);
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.testAlerts().size(), 1, 5000);
        QCOMPARE(key.writeString(after, QStringLiteral("x")), ERROR_SUCCESS);
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.testAlerts().size(), 2, 5000);
        // A later change still sees everything that is there: no removal is reported.
        QCOMPARE(key.writeString(last, QStringLiteral("x")), ERROR_SUCCESS);
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.testAlerts().size(), 3, 5000);
        QCOMPARE(running.collector.testSummaries(),
                 QStringList({QStringLiteral("新增: ") + longName, QStringLiteral("新增: ") + after,
                              QStringLiteral("新增: ") + last}));
    }

    void changeFromAnotherProcessWakesTheWatcher()
    {
        KR_REQUIRE_STANDIN();
        RegKey key = createKey(HKEY_CURRENT_USER, kRunKey);
        RunningWorker running(AlertSource::Startup, RegistryWatchWorker::HiveRoot::Hkcu, kRunKey);
        QVERIFY(running.waitUntilWatching());
        QProcess tool;
        tool.start(standin::toolProgram(),
                   {QStringLiteral("reg"), QStringLiteral("set"), QStringLiteral("HKCU\\") + kRunKey,
                    unique(QStringLiteral("FromOutside")), QStringLiteral("sz"), QStringLiteral("C:\\x.exe")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.testSummaries(),
                                  QStringList({QStringLiteral("新增: ") + unique(QStringLiteral("FromOutside"))}),
                                  5000);
    }

    void missingKeyFails()
    {
        RunningWorker running(AlertSource::Startup, RegistryWatchWorker::HiveRoot::Hkcu,
                              QStringLiteral("Software\\KelvoRanthTest\\Missing"));
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.stoppedCount, 1, 5000);
        QCOMPARE(running.collector.failures,
                 QStringList({QStringLiteral(
                     "注册表 HKCU\\Software\\KelvoRanthTest\\Missing 的变更未被监控: 无法打开该键 (错误 2)")}));
        QVERIFY(running.collector.alerts.isEmpty());
    }

    void setUpAndWatchFailuresAreReported_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("message");
        QTest::newRow("event") << QStringLiteral("CreateEventW")
                               << QStringLiteral("注册表 HKCU\\") + kRunKey +
                                      QStringLiteral(" 的变更未被监控: 无法创建通知事件 (错误 8)");
        QTest::newRow("notification") << QStringLiteral("RegNotifyChangeKeyValue")
                                      << QStringLiteral("注册表 HKCU\\") + kRunKey +
                                             QStringLiteral(" 的变更监控已中断: 无法登记变更通知 (错误 8)");
    }

    void setUpAndWatchFailuresAreReported()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, function);
        QFETCH(QString, message);
        createKey(HKEY_CURRENT_USER, kRunKey);
        const QByteArray name = function.toLatin1();
        standin::failNext(name.constData(), ERROR_NOT_ENOUGH_MEMORY);
        RunningWorker running(AlertSource::Startup, RegistryWatchWorker::HiveRoot::Hkcu, kRunKey);
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.stoppedCount, 1, 5000);
        QCOMPARE(running.collector.failures, QStringList({message}));
    }

    void deletedKeyEndsTheWatchWithFailure()
    {
        const QString path = QStringLiteral("Software\\KelvoRanthTest\\Doomed");
        createKey(HKEY_CURRENT_USER, path);
        RunningWorker running(AlertSource::Startup, RegistryWatchWorker::HiveRoot::Hkcu, path);
        QVERIFY(running.waitUntilWatching());
        RegKey parent = createKey(HKEY_CURRENT_USER, QStringLiteral("Software\\KelvoRanthTest"));
        QCOMPARE(parent.deleteTree(QStringLiteral("Doomed")), ERROR_SUCCESS);
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.stoppedCount, 1, 5000);
        QCOMPARE(running.collector.failures.size(), 1);
        QVERIFY2(running.collector.failures.first().startsWith(QStringLiteral("注册表 HKCU\\") + path +
                                                               QStringLiteral(" 的变更监控已中断")),
                 qPrintable(running.collector.failures.first()));
    }

    void cancelEndsTheWatch()
    {
        createKey(HKEY_CURRENT_USER, kRunKey);
        RunningWorker running(AlertSource::Startup, RegistryWatchWorker::HiveRoot::Hkcu, kRunKey);
        QVERIFY(running.waitUntilWatching());
        QVERIFY(running.cancelAndWait());
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.stoppedCount, 1, 5000);
        QVERIFY(running.collector.failures.isEmpty());
    }

    void cancelBeforeProcessStartsEndsAtOnce()
    {
        createKey(HKEY_CURRENT_USER, kRunKey);
        registerAlertEventType();
        RegistryWatchWorker worker(AlertSource::Startup, RegistryWatchWorker::HiveRoot::Hkcu, kRunKey);
        Collector collector;
        connect(&worker, &RegistryWatchWorker::failed, &collector, &Collector::onFailed);
        connect(&worker, &RegistryWatchWorker::stopped, &collector, &Collector::onStopped);
        worker.cancel();
        worker.process(); // returns: the cancel was not lost
        QCOMPARE(collector.stoppedCount, 1);
        QVERIFY(collector.failures.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRegistryWatchWorker)
#include "tst_registrywatchworker.moc"
