// The process list on real processes: the CPU baseline between listings, parent and image
// of a child, failures of the snapshot, the display texts and another process's command line.
#include <windows.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaType>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <memory>

#include "inventory/processservice.h"
#include "platform/processcommandline.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

int processorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // The count later serves as a divisor for CPU shares, so it is kept at 1 or more.
    return qMax(1, static_cast<int>(info.dwNumberOfProcessors));
}

// Returns a pointer into the caller's list, or null when the PID is absent. It dangles once that
// list is destroyed or reassigned, so look the process up again after each new listing.
const ProcessSnapshot *findPid(const QList<ProcessSnapshot> &list, quint32 pid)
{
    for (const ProcessSnapshot &process : list) {
        if (process.pid == pid)
            return &process;
    }
    return nullptr;
}

QString comparablePath(const QString &path)
{
    // canonicalFilePath() is empty for a file that does not exist; the path as given is then
    // compared instead. Letter case is kept, so callers lower both sides.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return QDir::fromNativeSeparators(canonical.isEmpty() ? path : canonical);
}

// A helper child, ended and reaped when the test leaves.
struct Child {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    bool start(const QStringList &arguments)
    {
        process->start(krtest::helperProgram(), arguments);
        // start() returns before the process exists. The PID is meaningful only after this wait
        // succeeds.
        return process->waitForStarted(10000);
    }
    quint32 pid() const { return static_cast<quint32>(process->processId()); }
    ~Child()
    {
        // A failing QVERIFY returns from the slot early, and this destructor still ends the child.
        // The wait after kill() lets QProcess collect the exit before it is destroyed.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
};

// Kernel plus user time of a process in 100 ns units; -1 when unreadable.
qint64 cpuTimeOf(quint32 pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return -1;
    FILETIME creation, exit, kernel, user;
    const BOOL ok = GetProcessTimes(process, &creation, &exit, &kernel, &user);
    // Closed before the result is looked at, so success and failure both release the handle.
    CloseHandle(process);
    auto value = [](const FILETIME &t) {
        // Joins the two 32-bit halves. The high half is widened before the shift; high 1 and low 0
        // give 4294967296 units, about 429.5 seconds.
        return static_cast<qint64>((static_cast<quint64>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return ok ? value(kernel) + value(user) : -1;
}

// Returns the same time on every call, so two listings using it are 0 ms apart.
qint64 pinnedClock()
{
    return 1700000000000LL;
}
// Exactly 1000 ms after pinnedClock(), an interval in which one fully busy core uses 10000000
// units of 100 ns.
qint64 laterClock()
{
    return 1700000001000LL;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the slot
// of the same name without that ending.
class TestProcessService : public QObject
{
    Q_OBJECT

private slots:
    // Sizes are divided by 1048576, with one decimal below 100 MB and none from there on:
    // 104333312 / 1048576 is 99.5, while 104857600 gives a plain 100. Zero shows a dash, but a
    // single byte rounds to 0.0 MB.
    void displayTexts_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint64(0) << QStringLiteral("—");
        QTest::newRow("one byte") << quint64(1) << QStringLiteral("0.0 MB");
        QTest::newRow("50 MiB") << quint64(52428800) << QStringLiteral("50.0 MB");
        QTest::newRow("just below 100 MiB") << quint64(104333312) << QStringLiteral("99.5 MB");
        QTest::newRow("100 MiB") << quint64(104857600) << QStringLiteral("100 MB");
        QTest::newRow("2 GiB, no gigabyte step") << quint64(2147483648ULL) << QStringLiteral("2048 MB");
        QTest::newRow("3 GiB") << quint64(3221225472ULL) << QStringLiteral("3072 MB");
    }
    void displayTexts()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        ProcessSnapshot process;
        process.workingSetBytes = bytes;
        process.privateBytes = bytes;
        // Both fields hold the same number, so working set and commit must be formatted by the
        // same rules.
        QCOMPARE(process.memoryDisplay(), text);
        QCOMPARE(process.commitDisplay(), text);
    }

    // The expected share is the processor time used, in ms, divided by the elapsed ms and the
    // processor count, times 100. A result of -1 means that no share can be given, which differs
    // from the 0 of an idle process.
    void cpuShareBetweenSamples_data()
    {
        QTest::addColumn<bool>("hasEarlier");
        QTest::addColumn<qint64>("earlierCpu");
        QTest::addColumn<qint64>("earlierAtMs");
        QTest::addColumn<qint64>("cpu");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<int>("cpuCount");
        QTest::addColumn<double>("percent");
        // One core of four busy for one second: 10 000 000 units of 100 ns.
        QTest::newRow("one core of four")
            << true << qint64(0) << qint64(1000) << qint64(10000000) << qint64(2000) << 4 << 25.0;
        QTest::newRow("idle") << true << qint64(500) << qint64(1000) << qint64(500) << qint64(2000) << 4 << 0.0;
        // 50000000 units are 5000 ms of work in 1000 ms on two processors. That would be 250
        // percent, so the result is held at 100.
        QTest::newRow("more than the machine is clamped")
            << true << qint64(0) << qint64(1000) << qint64(50000000) << qint64(2000) << 2 << 100.0;
        QTest::newRow("no earlier sample")
            << false << qint64(0) << qint64(0) << qint64(100) << qint64(2000) << 4 << -1.0;
        QTest::newRow("earlier sample without time")
            << true << qint64(0) << qint64(0) << qint64(100) << qint64(2000) << 4 << -1.0;
        // The elapsed time is 0 here and would be the divisor, so the answer must be -1.
        QTest::newRow("same millisecond")
            << true << qint64(0) << qint64(2000) << qint64(100) << qint64(2000) << 4 << -1.0;
        QTest::newRow("clock went back") << true << qint64(0) << qint64(3000) << qint64(100) << qint64(2000) << 4
                                         << -1.0;
        // Processor time cannot shrink within one process. A total falling from 9000000 to 100
        // therefore means the PID now belongs to another process.
        QTest::newRow("new process on a reused PID")
            << true << qint64(9000000) << qint64(1000) << qint64(100) << qint64(2000) << 4 << -1.0;
        // A rising total does not reveal a reused PID, so the difference is taken as usual:
        // 5000000 units are 500 ms out of 1000 on one processor, or 50 percent.
        QTest::newRow("reused PID, busier than the old one")
            << true << qint64(1000) << qint64(1000) << qint64(5001000) << qint64(2000) << 1 << 50.0;
    }
    void cpuShareBetweenSamples()
    {
        QFETCH(bool, hasEarlier);
        QFETCH(qint64, earlierCpu);
        QFETCH(qint64, earlierAtMs);
        QFETCH(qint64, cpu);
        QFETCH(qint64, nowMs);
        QFETCH(int, cpuCount);
        QFETCH(double, percent);
        const ProcessService::CpuSample earlier{earlierCpu, earlierAtMs};
        // A null pointer stands for a process without an earlier sample. Time and processor count
        // are passed in, so the rows give the same result on every machine.
        QCOMPARE(ProcessService::cpuPercentSince(hasEarlier ? &earlier : nullptr, cpu, nowMs, cpuCount), percent);
    }

    // Uses a fresh service, which has no baseline, and looks up this process because its PID, name
    // and path are known from Qt.
    void firstListingHasNoCpuShareAndShowsThisProcess()
    {
        ProcessService service;
        const QList<ProcessSnapshot> processes = service.listAllProcesses();
        QVERIFY(!processes.isEmpty());
        QVERIFY(service.lastError().isEmpty());
        for (const ProcessSnapshot &process : processes)
            QCOMPARE(process.cpuPercent, -1.0);
        const ProcessSnapshot *self = findPid(processes, static_cast<quint32>(QCoreApplication::applicationPid()));
        QVERIFY(self);
        QCOMPARE(self->name.toLower(), QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower());
        QCOMPARE(comparablePath(self->exePath).toLower(),
                 comparablePath(QCoreApplication::applicationFilePath()).toLower());
        // Checked on the raw value, because comparablePath() turns backslashes into slashes and
        // would hide them.
        QVERIFY(!self->exePath.contains(QLatin1Char('\\')));
        QVERIFY(self->workingSetBytes > 0);
    }

    // Surrounds each listing with the test's own readings of processor time and wall clock. The
    // service samples somewhere between the two readings, so they give a lower and an upper bound
    // for its share without knowing the exact moment.
    void busyChildShowsItsShareWithParentAndImage()
    {
        Child child;
        QVERIFY(child.start({QStringLiteral("spin-threads"), QStringLiteral("2")}));
        // A process without any processor time yet gets no baseline: wait for its first tick.
        QElapsedTimer started;
        started.start();
        // An unreadable time is -1 and keeps the loop waiting too. After ten seconds the test goes
        // on regardless, so a child that gets no time cannot hang it.
        while (cpuTimeOf(child.pid()) <= 0 && started.elapsed() < 10000)
            QThread::msleep(5);
        ProcessService service;
        // The child's own processor time and the wall clock, read around each listing, bound
        // the share the listing may report whatever else the machine is doing.
        qint64 cpuBefore = cpuTimeOf(child.pid());
        qint64 wallBefore = QDateTime::currentMSecsSinceEpoch();
        QList<ProcessSnapshot> processes = service.listAllProcesses(); // the baseline
        qint64 cpuAfter = cpuTimeOf(child.pid());
        qint64 wallAfter = QDateTime::currentMSecsSinceEpoch();
        const ProcessSnapshot *seen = findPid(processes, child.pid());
        QVERIFY(seen);
        QCOMPARE(seen->cpuPercent, -1.0);
        QCOMPARE(seen->parentPid, static_cast<quint32>(QCoreApplication::applicationPid()));
        QCOMPARE(comparablePath(seen->exePath).toLower(), comparablePath(krtest::helperProgram()).toLower());
        QCOMPARE(seen->name.toLower(), QFileInfo(krtest::helperProgram()).fileName().toLower());
        // Placed after the parent, name and image checks, so those still run under Wine and only
        // the timing part is skipped.
        if (krtest::runningUnderWine())
            QSKIP("Wine's GetProcessTimes of another process returns the caller's own times");
        QVERIFY(cpuBefore >= 0 && cpuAfter >= cpuBefore);

        const int processors = processorCount();
        // On 8 processors a full core is 12.5 percent of the machine, so the floor is 6.25.
        const double floor = 50.0 / processors; // half a core of this machine
        bool floorChecked = false;
        for (int attempt = 0; attempt < 3 && !floorChecked; ++attempt) {
            QThread::msleep(400);
            const qint64 cpuStart = cpuTimeOf(child.pid());
            const qint64 wallStart = QDateTime::currentMSecsSinceEpoch();
            processes = service.listAllProcesses();
            const qint64 cpuEnd = cpuTimeOf(child.pid());
            const qint64 wallEnd = QDateTime::currentMSecsSinceEpoch();
            seen = findPid(processes, child.pid());
            QVERIFY(seen);
            // A process that started since the previous listing has no baseline and may still
            // report -1.
            for (const ProcessSnapshot &process : processes)
                QVERIFY2(process.cpuPercent == -1.0 || (process.cpuPercent >= 0 && process.cpuPercent <= 100),
                         qPrintable(QString::number(process.cpuPercent)));
            // For example, 4000000 units in 400 ms on 4 processors are 400 / 400 * 100 / 4 = 25
            // percent. Taking at least 1 ms keeps a zero or negative interval from reaching the
            // division.
            auto share = [processors](qint64 cpu100ns, qint64 wallMs) {
                return static_cast<double>(cpu100ns) / 10000.0 / static_cast<double>(qMax<qint64>(1, wallMs)) * 100.0 /
                       processors;
            };
            // One millisecond of clock granularity at each end of both intervals.
            const double lowest = share(cpuStart - cpuAfter, wallEnd - wallBefore + 2);
            const double highest = qMin(100.0, share(cpuEnd - cpuBefore, wallStart - wallAfter - 2));
            // The small tolerance absorbs rounding, since the bounds and the reported share are
            // computed by separate floating-point steps.
            QVERIFY2(seen->cpuPercent >= lowest - 1e-9 && seen->cpuPercent <= highest + 1e-9,
                     qPrintable(QStringLiteral("%1 outside %2..%3").arg(seen->cpuPercent).arg(lowest).arg(highest)));
            // Where the child surely had more than half a core over the listing's interval,
            // the listing shows at least half a core's share. Judged on the widest interval
            // the listing's can be: between the listings alone, a loaded machine can give the
            // child its share while the listings themselves take long and it waits.
            if (lowest >= floor) {
                QVERIFY(seen->cpuPercent >= floor);
                floorChecked = true;
            }
            // The next listing is measured against this one, so this listing's readings become the
            // earlier pair. Keeping the old ones would make the bounds describe the wrong
            // interval.
            cpuBefore = cpuStart;
            wallBefore = wallStart;
            cpuAfter = cpuEnd;
            wallAfter = wallEnd;
        }
        // Only a warning, because a starved child says something about the machine's load and
        // nothing about the service.
        if (!floorChecked)
            qWarning("the machine was too busy to give the child half a core; only the bounds were checked");
    }

    // Two listings at the same clock value have no interval to divide by, so even a process with a
    // baseline must report -1.
    void listingsWithinOneMillisecondHaveNoCpuShare()
    {
        ProcessService service;
        service.setWallClock(&pinnedClock);
        service.listAllProcesses();
        const QList<ProcessSnapshot> second = service.listAllProcesses();
        QVERIFY(!second.isEmpty());
        for (const ProcessSnapshot &process : second)
            QCOMPARE(process.cpuPercent, -1.0);
        // A second later, the same baseline gives shares again (this process has used time).
        service.setWallClock(&laterClock);
        const QList<ProcessSnapshot> third = service.listAllProcesses();
        const ProcessSnapshot *self = findPid(third, static_cast<quint32>(QCoreApplication::applicationPid()));
        QVERIFY(self);
        QVERIFY(self->cpuPercent >= 0);
    }

    void snapshotFailureGivesEmptyListAndText_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("snapshot") << QStringLiteral("CreateToolhelp32Snapshot") << 5
                                  << QStringLiteral("CreateToolhelp32Snapshot 失败 (lastError=5)");
        // Code 18 is ERROR_NO_MORE_FILES. An empty snapshot at the first entry is thus reported as
        // a failure rather than as an empty success.
        QTest::newRow("first entry") << QStringLiteral("Process32FirstW") << 18
                                     << QStringLiteral("Process32FirstW 失败 (lastError=18)");
    }
    // Lists three times: a baseline, a failing listing, then a normal one. The last shows both
    // that the error text is cleared and that the baseline survived.
    void snapshotFailureGivesEmptyListAndText()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, function);
        QFETCH(int, error);
        QFETCH(QString, text);
        ProcessService service;
        service.setWallClock(&pinnedClock);
        service.listAllProcesses(); // the baseline, which the failure must leave alone
        // The temporary byte array lives until the end of this statement, which keeps the pointer
        // valid during the call.
        krtest::standin::failNext(function.toLatin1().constData(), static_cast<DWORD>(error));
        QVERIFY(service.listAllProcesses().isEmpty());
        QCOMPARE(service.lastError(), text);
        service.setWallClock(&laterClock);
        const QList<ProcessSnapshot> processes = service.listAllProcesses();
        QVERIFY(!processes.isEmpty());
        QVERIFY(service.lastError().isEmpty());
        const ProcessSnapshot *self = findPid(processes, static_cast<quint32>(QCoreApplication::applicationPid()));
        QVERIFY(self);
        QVERIFY(self->cpuPercent >= 0); // measured against the listing before the failure
    }

    void failedPathQueryStillListsTheProcess()
    {
        KR_REQUIRE_STANDIN();
        // The count is far above the number of processes, so the path query fails for the whole
        // listing and not just for its first entry.
        krtest::standin::failNext("QueryFullProcessImageNameW", ERROR_ACCESS_DENIED, 1000000);
        ProcessService service;
        const QList<ProcessSnapshot> processes = service.listAllProcesses();
        // Cleared before the checks, because a failing check returns at once and would leave the
        // remaining faults to later tests.
        krtest::standin::clearFaults();
        const ProcessSnapshot *self = findPid(processes, static_cast<quint32>(QCoreApplication::applicationPid()));
        QVERIFY(self);
        QVERIFY(self->exePath.isEmpty());
        QVERIFY(!self->name.isEmpty());
        QVERIFY(self->workingSetBytes > 0);
        QVERIFY(service.lastError().isEmpty());
    }

    void commandLines()
    {
        QVERIFY(platform::processCommandLine(0).isEmpty());
        // The base name is compared without extension or letter case, as a command line need not
        // spell the program the way its file is named.
        const QString own = platform::processCommandLine(static_cast<quint32>(QCoreApplication::applicationPid()));
        QVERIFY2(
            own.contains(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(), Qt::CaseInsensitive),
            qPrintable(own));

        Child child;
        QVERIFY(child.start({QStringLiteral("sleep"), QStringLiteral("30000"), QStringLiteral("with space")}));
        // Kept in a variable because QProcess reports 0 as its process ID once the child has
        // ended, and the last check still needs the number.
        const quint32 pid = child.pid();
        QString line;
        QElapsedTimer timer;
        timer.start();
        // The child writes its arguments before it runs; allow it a moment under load.
        while (line.isEmpty() && timer.elapsed() < 5000) {
            line = platform::processCommandLine(pid);
            if (line.isEmpty())
                QThread::msleep(10);
        }
        // The quotes around the argument with a space must still be there: the text is the raw
        // command line, not a list of parsed arguments.
        QVERIFY2(line.endsWith(QStringLiteral(" sleep 30000 \"with space\"")), qPrintable(line));
        QVERIFY2(line.contains(QFileInfo(krtest::helperProgram()).completeBaseName()), qPrintable(line));
        child.process->kill();
        // kill() only requests the end. Without this wait the child could still be there to answer
        // the next query.
        QVERIFY(child.process->waitForFinished(10000));
        QVERIFY(platform::processCommandLine(pid).isEmpty());
    }

    void recordIsAMetaTypeWithItsDefaults()
    {
        ProcessService service; // registers its record
        // Looking a type up by name works only after it has been registered, which is why a
        // service is constructed first.
        const QMetaType type = QMetaType::fromName("kelvoranth::ProcessSnapshot");
        QVERIFY(type.isValid());
        QCOMPARE(type, QMetaType::fromType<ProcessSnapshot>());
        // A variant made from a type alone holds a default-constructed record. Its share must be
        // -1, so an unmeasured process is not taken for an idle one.
        const QVariant value(type);
        QCOMPARE(value.value<ProcessSnapshot>().cpuPercent, -1.0);
    }
};

// Creates the application object that applicationFilePath() needs before the slots run.
QTEST_MAIN(TestProcessService)
#include "tst_processservice.moc"
