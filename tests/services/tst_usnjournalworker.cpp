// The change-journal watcher over this host's change source: file activity under the folder
// standing for drive C: becomes alerts with Windows paths; failures and cancel end the
// watch as promised.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <windows.h>

#include <atomic>
#include <functional>
#include <vector>

#include "platform/usnrecordparser.h"
#include "platform/usnvolumesource.h"
#include "services/usnjournalworker.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

const QString kWarmupPrefix = QStringLiteral("kr-warmup-");

class Collector : public QObject
{
    Q_OBJECT
public:
    QList<AlertEvent> alerts;
    QStringList failures;
    int startedCount = 0;
    int stoppedCount = 0;

    QList<AlertEvent> testAlerts() const
    {
        QList<AlertEvent> result;
        for (const AlertEvent &evt : alerts) {
            if (!evt.detail.contains(kWarmupPrefix))
                result.append(evt);
        }
        return result;
    }
    bool has(const QString &summary, const QString &detail) const
    {
        for (const AlertEvent &evt : alerts) {
            if (evt.summary == summary && evt.detail == detail)
                return true;
        }
        return false;
    }
    const AlertEvent *find(const QString &summary) const
    {
        for (const AlertEvent &evt : alerts) {
            if (evt.summary == summary)
                return &evt;
        }
        return nullptr;
    }
    QString dump() const
    {
        QStringList lines;
        for (const AlertEvent &evt : testAlerts())
            lines.append(evt.summary + QStringLiteral(" | ") + evt.detail);
        return lines.join(QLatin1Char('\n'));
    }

public slots:
    void onAlert(const kelvoranth::AlertEvent &evt) { alerts.append(evt); }
    void onFailed(const QString &reason) { failures.append(reason); }
    void onStarted() { ++startedCount; }
    void onStopped() { ++stoppedCount; }
};

class RunningWorker
{
public:
    // `beforeStart` connects to the worker before its thread runs.
    explicit RunningWorker(QChar drive = QLatin1Char('C'),
                           const std::function<void(UsnJournalWorker *)> &beforeStart = {})
    {
        registerAlertEventType();
        worker = new UsnJournalWorker(drive);
        worker->moveToThread(&thread);
        if (beforeStart)
            beforeStart(worker);
        QObject::connect(&thread, &QThread::started, worker, &UsnJournalWorker::process);
        QObject::connect(worker, &UsnJournalWorker::started_, &collector, &Collector::onStarted);
        QObject::connect(worker, &UsnJournalWorker::alert, &collector, &Collector::onAlert);
        QObject::connect(worker, &UsnJournalWorker::failed, &collector, &Collector::onFailed);
        QObject::connect(worker, &UsnJournalWorker::stopped, &collector, &Collector::onStopped);
        QObject::connect(worker, &UsnJournalWorker::stopped, &thread, &QThread::quit);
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

    // Returns once records written now are reported: a fresh file is created in `folder`
    // until the worker reports one.
    bool waitUntilWatching(const QString &folder)
    {
        static int serial = 0;
        for (int attempt = 0; attempt < 50; ++attempt) {
            QFile probe(folder + QLatin1Char('/') + kWarmupPrefix + QString::number(++serial));
            if (!probe.open(QIODevice::WriteOnly))
                return false;
            probe.close();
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
    UsnJournalWorker *worker = nullptr;
    Collector collector;
};

// Reads one buffer of records from `usn` on and parses it; false when the read failed.
bool readBatch(platform::UsnVolumeSource &source, quint64 journalId, qint64 usn, platform::UsnReadBatch *batch)
{
    std::vector<quint64> buffer(512);
    quint32 returned = 0;
    quint32 error = 0;
    if (!source.readJournal(journalId, usn, reinterpret_cast<char *>(buffer.data()), 4096, &returned, &error))
        return false;
    *batch = platform::parseUsnReadBuffer(reinterpret_cast<const char *>(buffer.data()), returned);
    return true;
}

bool writeFile(const QString &path, const QByteArray &data, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    if (!file.open(mode))
        return false;
    const bool ok = file.write(data) == data.size();
    file.close();
    return ok;
}

// The folder that stands for drive C: on this host.
QString driveRoot()
{
    return QDir(qEnvironmentVariable("SystemDrive")).canonicalPath();
}

} // namespace

class TestUsnJournalWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (krtest::standin::available()) {
            qunsetenv("KELVORANTH_USN_ROOT");
            QVERIFY2(!driveRoot().isEmpty(), "the stand-in names its C: drive in SystemDrive");
        }
    }

    void init()
    {
        if (!krtest::standin::available() && qstrcmp(QTest::currentTestFunction(), "watchOfDriveCEndsCleanly") != 0)
            QSKIP("drives this host's inotify change source; Windows reads the NTFS journal itself");
    }

    // Whatever the volume offers (Wine has no change journal): the watch either fails with
    // one of its set-up texts or runs until it is cancelled, and always ends with stopped.
    void watchOfDriveCEndsCleanly()
    {
        RunningWorker running;
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.startedCount, 1, 5000);
        QTest::qWait(300);
        if (running.collector.stoppedCount == 0)
            QVERIFY(running.cancelAndWait());
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.stoppedCount, 1, 5000);
        QVERIFY(running.collector.failures.size() <= 1);
        for (const QString &failure : running.collector.failures) {
            QVERIFY2(failure.startsWith(QStringLiteral("驱动器 C: 的文件变更未被监控: ")), qPrintable(failure));
        }
    }

    void fileActivityBecomesAlerts()
    {
        const QString folder = driveRoot() + QStringLiteral("/Users/Public/Work");
        QVERIFY(QDir().mkpath(folder));
        const QString windowsFolder = QStringLiteral("C:\\Users\\Public\\Work");
        RunningWorker running;
        QVERIFY(running.waitUntilWatching(folder));
        Collector &got = running.collector;
        QCOMPARE(got.startedCount, 1);

        // Created and written: the create, then the create with the data added to it.
        QVERIFY(writeFile(folder + QStringLiteral("/notes.txt"), "hello"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            got.has(QStringLiteral("创建: notes.txt"), windowsFolder + QStringLiteral("\\notes.txt")),
            qPrintable(got.dump()), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            got.has(QStringLiteral("创建 / 追加: notes.txt"), windowsFolder + QStringLiteral("\\notes.txt")),
            qPrintable(got.dump()), 5000);

        // Written to later. The change source learns of writes after the fact, so whether
        // it tells an append from an overwrite depends on how soon it looks.
        QVERIFY(writeFile(folder + QStringLiteral("/notes.txt"), " world", QIODevice::Append));
        QTRY_VERIFY2_WITH_TIMEOUT(
            got.has(QStringLiteral("追加: notes.txt"), windowsFolder + QStringLiteral("\\notes.txt")) ||
                got.has(QStringLiteral("覆写: notes.txt"), windowsFolder + QStringLiteral("\\notes.txt")),
            qPrintable(got.dump()), 5000);

        // Renamed: the old name without a labelled reason, the new one as a rename.
        QVERIFY(QFile::rename(folder + QStringLiteral("/notes.txt"), folder + QStringLiteral("/renamed.txt")));
        QTRY_VERIFY2_WITH_TIMEOUT(
            got.has(QStringLiteral("重命名: renamed.txt"), windowsFolder + QStringLiteral("\\renamed.txt")),
            qPrintable(got.dump()), 5000);
        QVERIFY(got.has(QStringLiteral("其他: notes.txt"), windowsFolder + QStringLiteral("\\notes.txt")));

        // Deleted.
        QVERIFY(QFile::remove(folder + QStringLiteral("/renamed.txt")));
        QTRY_VERIFY2_WITH_TIMEOUT(
            got.has(QStringLiteral("删除: renamed.txt"), windowsFolder + QStringLiteral("\\renamed.txt")),
            qPrintable(got.dump()), 5000);

        for (const AlertEvent &evt : got.testAlerts()) {
            QCOMPARE(evt.source, AlertSource::File);
            QCOMPARE(evt.severity, 0);
        }
        QVERIFY(running.cancelAndWait());
        QVERIFY(got.failures.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(got.stoppedCount, 1, 5000);
    }

    void executablesAreRatedByFolder()
    {
        const QString system32 = driveRoot() + QStringLiteral("/Windows/System32");
        const QString user = driveRoot() + QStringLiteral("/Users/Public/Downloads");
        QVERIFY(QDir().mkpath(system32));
        QVERIFY(QDir().mkpath(user));
        RunningWorker running;
        QVERIFY(running.waitUntilWatching(user));
        QVERIFY(writeFile(system32 + QStringLiteral("/evil.dll"), "MZ"));
        QVERIFY(writeFile(user + QStringLiteral("/setup.EXE"), "MZ"));
        QVERIFY(writeFile(user + QStringLiteral("/readme.txt"), "text"));
        const Collector &got = running.collector;
        QTRY_VERIFY2_WITH_TIMEOUT(got.find(QStringLiteral("创建 / 追加: readme.txt")), qPrintable(got.dump()), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(got.find(QStringLiteral("创建: evil.dll")), qPrintable(got.dump()), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(got.find(QStringLiteral("创建: setup.EXE")), qPrintable(got.dump()), 5000);
        QCOMPARE(got.find(QStringLiteral("创建: evil.dll"))->severity, 2);
        QCOMPARE(got.find(QStringLiteral("创建: evil.dll"))->detail, QStringLiteral("C:\\Windows\\System32\\evil.dll"));
        QCOMPARE(got.find(QStringLiteral("创建: setup.EXE"))->severity, 1);
        QCOMPARE(got.find(QStringLiteral("创建 / 追加: readme.txt"))->severity, 0);
    }

    void newFoldersAreWatchedToo()
    {
        const QString base = driveRoot() + QStringLiteral("/ProgramData");
        QVERIFY(QDir().mkpath(base));
        RunningWorker running;
        QVERIFY(running.waitUntilWatching(base));
        QVERIFY(QDir(base).mkdir(QStringLiteral("Vendor")));
        const Collector &got = running.collector;
        QTRY_VERIFY2_WITH_TIMEOUT(got.has(QStringLiteral("创建: Vendor"), QStringLiteral("C:\\ProgramData\\Vendor")),
                                  qPrintable(got.dump()), 5000);
        QVERIFY(writeFile(base + QStringLiteral("/Vendor/app.sys"), "x"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            got.has(QStringLiteral("创建: app.sys"), QStringLiteral("C:\\ProgramData\\Vendor\\app.sys")),
            qPrintable(got.dump()), 5000);
        // A file straight in the drive's root keeps a single backslash.
        QVERIFY(writeFile(driveRoot() + QStringLiteral("/root.txt"), "x"));
        QTRY_VERIFY2_WITH_TIMEOUT(got.has(QStringLiteral("创建: root.txt"), QStringLiteral("C:\\root.txt")),
                                  qPrintable(got.dump()), 5000);
    }

    void recordsBeforeTheStartAreNotReported()
    {
        const QString folder = driveRoot() + QStringLiteral("/Users/Public/Before");
        QVERIFY(QDir().mkpath(folder));
        // The source sees these changes, but before the watcher's start position.
        platform::UsnVolumeSource source(QLatin1Char('C'));
        quint32 error = 0;
        QVERIFY(source.open(&error));
        QVERIFY(writeFile(folder + QStringLiteral("/early.txt"), "x"));
        platform::UsnJournalInfo info;
        QVERIFY(source.queryJournal(&info, &error));
        QVERIFY(info.nextUsn > info.firstUsn);
        // Reading from the start position of the query returns only what came after it.
        QVERIFY(writeFile(folder + QStringLiteral("/late.txt"), "x"));
        platform::UsnReadBatch batch;
        QVERIFY(readBatch(source, info.journalId, info.nextUsn, &batch));
        QVERIFY(!batch.malformed);
        QVERIFY(!batch.records.isEmpty());
        for (const platform::UsnRecord &record : batch.records)
            QCOMPARE(record.fileName, QStringLiteral("late.txt"));
        QVERIFY(batch.records.first().usn >= info.nextUsn);
        QVERIFY(batch.nextUsn > info.nextUsn);
        // From the oldest record they are all there, in order, with their folder resolvable.
        platform::UsnReadBatch early;
        QVERIFY(readBatch(source, info.journalId, info.firstUsn, &early));
        QVERIFY(!early.records.isEmpty());
        QCOMPARE(early.records.first().fileName, QStringLiteral("early.txt"));
        QCOMPARE(early.records.first().reason, platform::UsnReason::FileCreate);
        QCOMPARE(early.records.first().usn, info.firstUsn);
        QCOMPARE(source.folderPath(early.records.first().parentFileReference),
                 QStringLiteral("C:\\Users\\Public\\Before"));
        QCOMPARE(early.nextUsn, batch.nextUsn);
    }

    void deletedFolderGivesTheBareName()
    {
        const QString folder = driveRoot() + QStringLiteral("/Users/Public/Doomed");
        QVERIFY(QDir().mkpath(folder));
        platform::UsnVolumeSource source(QLatin1Char('C'));
        quint32 error = 0;
        QVERIFY(source.open(&error));
        platform::UsnJournalInfo info;
        QVERIFY(source.queryJournal(&info, &error));
        QVERIFY(writeFile(folder + QStringLiteral("/last.txt"), "x"));
        QVERIFY(QDir(folder).removeRecursively());
        platform::UsnReadBatch batch;
        QVERIFY(readBatch(source, info.journalId, info.nextUsn, &batch));
        QVERIFY(!batch.records.isEmpty());
        QCOMPARE(batch.records.first().fileName, QStringLiteral("last.txt"));
        QCOMPARE(source.folderPath(batch.records.first().parentFileReference), QString());
    }

    void configuredRootIsWatched()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qputenv("KELVORANTH_USN_ROOT", QFile::encodeName(dir.path()));
        RunningWorker running(QLatin1Char('D'));
        const bool watching = running.waitUntilWatching(dir.path());
        qunsetenv("KELVORANTH_USN_ROOT");
        QVERIFY(watching);
        QVERIFY(writeFile(dir.path() + QStringLiteral("/data.bin"), "x"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            running.collector.has(QStringLiteral("创建: data.bin"), QStringLiteral("D:\\data.bin")),
            qPrintable(running.collector.dump()), 5000);
    }

    // Each failure says which drive is not watched and why, in words.
    void failureTexts_data()
    {
        using Step = UsnJournalWorker::Step;
        QTest::addColumn<int>("step");
        QTest::addColumn<quint32>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("not elevated") << int(Step::Open) << quint32(ERROR_ACCESS_DENIED)
                                      << QStringLiteral("驱动器 D: 的文件变更未被监控: 没有打开该卷的权限 (错误 5), "
                                                        "读取变更日志需要管理员权限");
        QTest::newRow("other open error")
            << int(Step::Open) << quint32(21) << QStringLiteral("驱动器 D: 的文件变更未被监控: 无法打开该卷 (错误 21)");
        QTest::newRow("FAT32 / exFAT") << int(Step::Query) << quint32(ERROR_NOT_SUPPORTED)
                                       << QStringLiteral("驱动器 D: 的文件变更未被监控: 该卷不支持 USN 变更日志 (错误 "
                                                         "50), FAT32、exFAT 等非 NTFS 卷没有变更日志");
        QTest::newRow("journal off") << int(Step::Query) << quint32(ERROR_JOURNAL_NOT_ACTIVE)
                                     << QStringLiteral("驱动器 D: 的文件变更未被监控: 该卷的 USN 变更日志未开启 (错误 "
                                                       "1179), 可用 fsutil usn createjournal m=1000 a=100 D: 开启");
        QTest::newRow("read") << int(Step::Read) << quint32(ERROR_INVALID_HANDLE)
                              << QStringLiteral("驱动器 D: 的文件变更监控已中断: 读取 USN 变更日志失败 (错误 6)");
    }

    void failureTexts()
    {
        QFETCH(int, step);
        QFETCH(quint32, error);
        QFETCH(QString, text);
        QCOMPARE(UsnJournalWorker::failureText(QLatin1Char('D'), UsnJournalWorker::Step(step), error), text);
    }

    void missingVolumeFails()
    {
        // No folder stands for drive Q: on this host.
        RunningWorker running(QLatin1Char('Q'));
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.stoppedCount, 1, 5000);
        QCOMPARE(running.collector.startedCount, 1);
        QCOMPARE(running.collector.failures,
                 QStringList({QStringLiteral("驱动器 Q: 的文件变更未被监控: 找不到该卷 (错误 2)")}));
        QVERIFY(running.collector.alerts.isEmpty());
    }

    // A cancel while the worker waits in a read for new records ends the watch, quietly.
    void cancelEndsTheWaitingRead()
    {
        RunningWorker running;
        QVERIFY(running.waitUntilWatching(driveRoot()));
        QVERIFY(running.cancelAndWait());
        QTRY_COMPARE_WITH_TIMEOUT(running.collector.stoppedCount, 1, 5000);
        QVERIFY(running.collector.failures.isEmpty());
    }

    // A cancel that comes before the next read is issued is not lost: that read returns at
    // once instead of waiting for a record that may never come.
    void cancelBeforeTheReadIsSeenByTheRead()
    {
        platform::UsnVolumeSource source(QLatin1Char('C'));
        quint32 error = 0;
        QVERIFY(source.open(&error));
        platform::UsnJournalInfo info;
        QVERIFY(source.queryJournal(&info, &error));
        source.cancelRead();
        std::vector<quint64> buffer(512);
        quint32 returned = 0;
        // Aborted, not a read that waited its time out and came back empty.
        QVERIFY(!source.readJournal(info.journalId, info.nextUsn, reinterpret_cast<char *>(buffer.data()), 4096,
                                    &returned, &error));
        QCOMPARE(error, quint32(ERROR_OPERATION_ABORTED));
        // A newly opened source reads again.
        QVERIFY(source.open(&error));
        QVERIFY(source.queryJournal(&info, &error));
        QVERIFY(source.readJournal(info.journalId, info.nextUsn, reinterpret_cast<char *>(buffer.data()), 4096,
                                   &returned, &error));
    }

    void purgedPositionIsReadAgainFromTheOldestRecord()
    {
        const QString folder = driveRoot() + QStringLiteral("/Users/Public/Burst");
        QVERIFY(QDir().mkpath(folder));
        // Hold the worker inside its next alert once armed, so it falls behind while the
        // journal keeps only its newest megabyte of records. Connected before the worker's
        // thread starts, as it is called there.
        std::atomic<bool> armed{false};
        QSemaphore blocked;
        QSemaphore proceed;
        RunningWorker running(QLatin1Char('C'), [&](UsnJournalWorker *worker) {
            QObject::connect(
                worker, &UsnJournalWorker::alert, worker,
                [&](const AlertEvent &) {
                    if (armed.exchange(false)) {
                        blocked.release();
                        proceed.acquire();
                    }
                },
                Qt::DirectConnection);
        });
        QVERIFY(running.waitUntilWatching(folder));
        armed = true;
        QVERIFY(writeFile(folder + QStringLiteral("/gate.txt"), "x"));
        QVERIFY(blocked.tryAcquire(1, 5000));
        // About 1.7 MB of records from 1500 files with long names.
        const QString padding(200, QLatin1Char('p'));
        for (int i = 0; i < 1500; ++i) {
            QFile file(folder + QStringLiteral("/burst-%1-").arg(i, 4, 10, QLatin1Char('0')) + padding);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(writeFile(folder + QStringLiteral("/after-burst.txt"), "x"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("records up to .* were purged")));
        proceed.release();

        const Collector &got = running.collector;
        QTRY_VERIFY_WITH_TIMEOUT(got.find(QStringLiteral("创建 / 追加: after-burst.txt")), 10000);
        QVERIFY(got.failures.isEmpty());
        // The oldest records of the burst were purged unread; the newest were reported.
        QVERIFY(!got.find(QStringLiteral("创建: burst-0000-") + padding));
        QVERIFY(got.find(QStringLiteral("创建: burst-1499-") + padding));
    }
};

QTEST_GUILESS_MAIN(TestUsnJournalWorker)
#include "tst_usnjournalworker.moc"
