// System metrics: the shared counter query's set-up (also when it fails), the first
// sample's zero rates, a busy child in the processor figure, odd counter values, the
// network filter, memory against /proc/meminfo, and the display of rates.
//
// The counter query belongs to the process and is set up by the first full sample, so the
// order of the first test functions matters.
#include <windows.h>

#include <QFile>
#include <QMetaType>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>
#include <memory>

#include "base/metatypes.h"
#include "platform/systemmetricssampling.h"
#include "standin.h"
#include "testenv.h"

#include <pdhmsg.h>

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

int processorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return qMax(1, static_cast<int>(info.dwNumberOfProcessors));
}

SystemMetrics marked()
{
    SystemMetrics m;
    m.cpuPercent = 11;
    m.diskBusyPercent = 22;
    m.diskReadKBps = 33;
    m.diskWriteKBps = 44;
    m.netRecvKBps = 55;
    m.netSendKBps = 66;
    return m;
}

bool pdhFieldsAre(const SystemMetrics &m, const SystemMetrics &expected)
{
    return m.cpuPercent == expected.cpuPercent && m.diskBusyPercent == expected.diskBusyPercent &&
           m.diskReadKBps == expected.diskReadKBps && m.diskWriteKBps == expected.diskWriteKBps &&
           m.netRecvKBps == expected.netRecvKBps && m.netSendKBps == expected.netSendKBps;
}

const QString kCpu = QStringLiteral("\\Processor(_Total)\\% Processor Time");
const QString kDiskTime = QStringLiteral("\\PhysicalDisk(_Total)\\% Disk Time");
const QString kDiskRead = QStringLiteral("\\PhysicalDisk(_Total)\\Disk Read Bytes/sec");
const QString kDiskWrite = QStringLiteral("\\PhysicalDisk(_Total)\\Disk Write Bytes/sec");
const QString kNetRecv = QStringLiteral("\\Network Interface(*)\\Bytes Received/sec");
const QString kNetSent = QStringLiteral("\\Network Interface(*)\\Bytes Sent/sec");

// Fields of /proc/meminfo in bytes.
qint64 meminfo(const QByteArray &key)
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

class TestSystemMetrics : public QObject
{
    Q_OBJECT

private slots:
    void failedSetupFillsMemoryOnlyAndClosesItsQuery()
    {
        KR_REQUIRE_STANDIN();
        standin::clearCalls();
        // The third counter cannot be added: no query may be left open behind.
        standin::failNext("PdhAddEnglishCounterW", static_cast<DWORD>(PDH_CSTATUS_NO_COUNTER), 1);
        SystemMetrics m = marked();
        platform::sampleSystemMetrics(m);
        QVERIFY(m.memTotalBytes > 0);
        QVERIFY(m.commitTotalBytes > 0);
        QVERIFY(pdhFieldsAre(m, marked()));
        QCOMPARE(standin::calls(QStringLiteral("PdhOpenQueryW")).size(), 1);
        QCOMPARE(standin::calls(QStringLiteral("PdhCloseQuery")).size(), 1);
    }

    void firstSampleHasMemoryButNoRates()
    {
        KR_SKIP_UNDER_WINE("PdhGetFormattedCounterArrayW aborts the process");
        // The set-up is tried again, and this sample completes it with one collection.
        SystemMetrics m = marked();
        platform::sampleSystemMetrics(m);
        QVERIFY(m.memTotalBytes > 0);
        QVERIFY(m.memUsedBytes > 0 && m.memUsedBytes <= m.memTotalBytes);
        QCOMPARE(m.cpuPercent, 0.0);
        QCOMPARE(m.diskBusyPercent, 0.0);
        QCOMPARE(m.diskReadKBps, 0.0);
        QCOMPARE(m.diskWriteKBps, 0.0);
        QCOMPARE(m.netRecvKBps, 0.0);
        QCOMPARE(m.netSendKBps, 0.0);
        if (standin::available()) {
            QCOMPARE(standin::calls(QStringLiteral("PdhOpenQueryW")).size(), 2);
            QCOMPARE(standin::calls(QStringLiteral("PdhCloseQuery")).size(), 1);
        }
    }

    void busyChildRaisesTheProcessorFigure()
    {
        KR_SKIP_UNDER_WINE("PdhGetFormattedCounterArrayW aborts the process");
        QProcess child;
        child.start(krtest::helperProgram(), {QStringLiteral("spin-threads"), QStringLiteral("2")});
        QVERIFY(child.waitForStarted(10000));
        const double floor = 50.0 / processorCount();
        double best = 0;
        SystemMetrics m;
        platform::sampleSystemMetrics(m); // starts the interval
        for (int attempt = 0; attempt < 3 && best < floor; ++attempt) {
            QThread::msleep(300);
            platform::sampleSystemMetrics(m);
            best = qMax(best, m.cpuPercent);
            QVERIFY(m.cpuPercent >= 0 && m.cpuPercent <= 100);
        }
        child.kill();
        child.waitForFinished(10000);
        QVERIFY2(best >= floor, qPrintable(QStringLiteral("%1 below %2").arg(best).arg(floor)));
        // Since the last full sample the interval restarted: later samples are figures again.
        QVERIFY(m.memTotalBytes > 0);
    }

    void oddCounterValues_data()
    {
        QTest::addColumn<QString>("counter");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("field");
        QTest::addColumn<double>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("processor above 100") << kCpu << 100.7 << 0 << 100.0;
        QTest::newRow("processor below 0") << kCpu << -0.2 << 0 << 0.0;
        QTest::newRow("processor NaN") << kCpu << nan << 0 << 0.0;
        QTest::newRow("processor in range") << kCpu << 42.5 << 0 << 42.5;
        QTest::newRow("disk time above 100") << kDiskTime << 250.0 << 1 << 100.0;
        QTest::newRow("disk time NaN") << kDiskTime << nan << 1 << 0.0;
        QTest::newRow("disk read in KB, unclamped") << kDiskRead << 1536.0 * 1024 * 1024 << 2 << 1536.0 * 1024;
        QTest::newRow("disk write in KB") << kDiskWrite << 2048.0 << 3 << 2.0;
    }
    void oddCounterValues()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, counter);
        QFETCH(double, value);
        QFETCH(int, field);
        QFETCH(double, expected);
        standin::setCounter(counter, value);
        SystemMetrics m;
        platform::sampleSystemMetrics(m);
        standin::clearCounters();
        const double got[] = {m.cpuPercent, m.diskBusyPercent, m.diskReadKBps, m.diskWriteKBps};
        QCOMPARE(got[field], expected);
    }

    void networkInterfacesThatCount_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<double>>("bytes");
        QTest::addColumn<double>("kilobytes");
        QTest::newRow("only loopback and ISATAP")
            << QStringList{QStringLiteral("Loopback Pseudo-Interface 1"), QStringLiteral("isatap.{4A1B}"),
                           QStringLiteral("Microsoft ISATAP Adapter #2")}
            << QList<double>{1048576.0, 2048.0, 4096.0} << 0.0;
        QTest::newRow("adapters add up, the others are left out")
            << QStringList{QStringLiteral("Intel[R] Ethernet"), QStringLiteral("loopback"), QStringLiteral("Wi-Fi")}
            << QList<double>{10240.0, 999999.0, 5120.0} << 15.0;
        QTest::newRow("no instances at all") << QStringList{} << QList<double>{} << 0.0;
    }
    void networkInterfacesThatCount()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QStringList, names);
        QFETCH(QList<double>, bytes);
        QFETCH(double, kilobytes);
        QList<QPair<QString, double>> instances;
        for (int i = 0; i < names.size(); ++i)
            instances.append(qMakePair(names.at(i), bytes.at(i)));
        standin::setCounterInstances(kNetRecv, instances);
        standin::setCounterInstances(kNetSent, instances);
        SystemMetrics m = marked();
        platform::sampleSystemMetrics(m);
        standin::clearCounters();
        QCOMPARE(m.netRecvKBps, kilobytes);
        QCOMPARE(m.netSendKBps, kilobytes);
    }

    void failedCollectionKeepsThePreviousFigures()
    {
        KR_REQUIRE_STANDIN();
        standin::failNext("PdhCollectQueryData", static_cast<DWORD>(PDH_NO_DATA));
        SystemMetrics m = marked();
        platform::sampleSystemMetrics(m);
        QVERIFY(pdhFieldsAre(m, marked()));
        QVERIFY(m.memTotalBytes > 0);
        // One unreadable counter gives 0 for its field alone.
        standin::setCounter(kDiskTime, 40);
        standin::failNext("PdhGetFormattedCounterValue", static_cast<DWORD>(PDH_INVALID_DATA));
        platform::sampleSystemMetrics(m);
        standin::clearCounters();
        QCOMPARE(m.cpuPercent, 0.0);
        QCOMPARE(m.diskBusyPercent, 40.0);
    }

    void memoryAndCommitMatchTheSystem()
    {
        KR_REQUIRE_STANDIN();
        SystemMetrics m;
        platform::sampleMemoryOnly(m);
        const qint64 total = meminfo("MemTotal");
        const qint64 available = meminfo("MemAvailable");
        const qint64 swap = meminfo("SwapTotal");
        const qint64 committed = meminfo("Committed_AS");
        QVERIFY(total > 0 && available >= 0 && swap >= 0 && committed >= 0);
        // Memory moves between two reads while other tests run: allow 2 % of the total.
        const double slack = 0.02 * static_cast<double>(total);
        QCOMPARE(m.memTotalBytes, static_cast<quint64>(total));
        QVERIFY(std::abs(static_cast<double>(m.memUsedBytes) - static_cast<double>(total - available)) < slack);
        QVERIFY(std::abs(m.memoryPercent - 100.0 * static_cast<double>(total - available) / total) <= 2.5);
        QCOMPARE(m.commitTotalBytes, static_cast<quint64>(total + swap));
        QVERIFY(std::abs(static_cast<double>(m.commitUsedBytes) - static_cast<double>(qMin(committed, total + swap))) <
                slack);
        QVERIFY(m.commitPercent >= 0 && m.commitPercent <= 100);
        QCOMPARE(m.commitPercent, static_cast<double>(m.commitUsedBytes) * 100.0 / m.commitTotalBytes);
    }

    void memoryOnlyLeavesEverythingElse()
    {
        SystemMetrics m = marked();
        platform::sampleMemoryOnly(m);
        QVERIFY(pdhFieldsAre(m, marked()));
        QVERIFY(m.memTotalBytes > 0);
        if (standin::available()) {
            // A failed memory query keeps the six memory and commit fields as they were.
            const SystemMetrics before = m;
            standin::failNext("GlobalMemoryStatusEx", ERROR_ACCESS_DENIED);
            platform::sampleMemoryOnly(m);
            QCOMPARE(m.memTotalBytes, before.memTotalBytes);
            QCOMPARE(m.memUsedBytes, before.memUsedBytes);
            QCOMPARE(m.commitUsedBytes, before.commitUsedBytes);
            QCOMPARE(m.commitTotalBytes, before.commitTotalBytes);
        }
    }

    void memoryStatusFigures_data()
    {
        QTest::addColumn<quint64>("totalPageFile");
        QTest::addColumn<quint64>("availPageFile");
        QTest::addColumn<double>("commitPercent");
        QTest::newRow("quarter used") << quint64(4000) << quint64(3000) << 25.0;
        QTest::newRow("no commit limit") << quint64(0) << quint64(0) << 0.0;
        QTest::newRow("all used") << quint64(8192) << quint64(0) << 100.0;
    }
    void memoryStatusFigures()
    {
        QFETCH(quint64, totalPageFile);
        QFETCH(quint64, availPageFile);
        QFETCH(double, commitPercent);
        SystemMetrics m;
        platform::applyMemoryStatus(m, 37, 1000, 600, totalPageFile, availPageFile);
        QCOMPARE(m.memoryPercent, 37.0);
        QCOMPARE(m.memUsedBytes, quint64(400));
        QCOMPARE(m.memTotalBytes, quint64(1000));
        QCOMPARE(m.commitUsedBytes, totalPageFile - availPageFile);
        QCOMPARE(m.commitTotalBytes, totalPageFile);
        QCOMPARE(m.commitPercent, commitPercent);
    }

    void rateDisplay_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << QStringLiteral("0 KB/s");
        QTest::newRow("512.4") << 512.4 << QStringLiteral("512 KB/s");
        QTest::newRow("1023.6 rounds within KB") << 1023.6 << QStringLiteral("1024 KB/s");
        QTest::newRow("1024") << 1024.0 << QStringLiteral("1.0 MB/s");
        QTest::newRow("2560") << 2560.0 << QStringLiteral("2.5 MB/s");
        QTest::newRow("1 GB/s stays in MB") << 1048576.0 << QStringLiteral("1024.0 MB/s");
    }
    void rateDisplay()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(SystemMetrics::rateDisplay(rate), text);
    }

    void recordIsAMetaTypeOfZeros()
    {
        registerRecordType<SystemMetrics>();
        const QMetaType type = QMetaType::fromName("kelvoranth::SystemMetrics");
        QVERIFY(type.isValid());
        const SystemMetrics value = QVariant(type).value<SystemMetrics>();
        QCOMPARE(value.cpuPercent, 0.0);
        QCOMPARE(value.commitTotalBytes, quint64(0));
    }
};

QTEST_MAIN(TestSystemMetrics)
#include "tst_systemmetrics.moc"
