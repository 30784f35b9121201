// The stand-in's processes: handles that are signalled when their process ends, ending the
// user's own processes (and nothing else), exit codes, times, memory counters, image paths
// of programs on the simulated C: drive, the Tool Help protocol and the system figures.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

#include "kr_standin.h"
#include "testenv.h"

namespace {

struct Handle {
    HANDLE value = nullptr;
    explicit Handle(HANDLE h) : value(h) {}
    ~Handle()
    {
        if (value)
            CloseHandle(value);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

struct Child {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    bool start(const QString &program, const QStringList &arguments)
    {
        process->start(program, arguments);
        return process->waitForStarted(10000);
    }
    DWORD pid() const { return static_cast<DWORD>(process->processId()); }
    ~Child()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
};

quint64 value(const FILETIME &time)
{
    return (static_cast<quint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

qint64 statusKilobytes(const QByteArray &key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QList<PROCESSENTRY32W> snapshotEntries()
{
    QList<PROCESSENTRY32W> entries;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return entries;
    PROCESSENTRY32W entry;
    std::memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        entries.append(entry);
    CloseHandle(snapshot);
    return entries;
}

} // namespace

class TestStandinProcess : public QObject
{
    Q_OBJECT

private slots:
    void openingNeedsAnExistingProcess_data()
    {
        QTest::addColumn<DWORD>("pid");
        QTest::newRow("PID 0") << DWORD(0);
        QTest::newRow("no such process") << DWORD(0x3FFFFFF0);
        QTest::newRow("beyond the PID range") << DWORD(0xFFFFFFF0u);
    }
    void openingNeedsAnExistingProcess()
    {
        QFETCH(DWORD, pid);
        SetLastError(0);
        QVERIFY(!OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }

    void handleIsSignalledWhenTheProcessEnds()
    {
        Child child;
        QVERIFY(child.start(krtest::helperProgram(), {QStringLiteral("sleep"), QStringLiteral("300")}));
        Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.pid()));
        QVERIFY(process.value);
        QCOMPARE(GetProcessId(process.value), child.pid());
        QCOMPARE(WaitForSingleObject(process.value, 0), DWORD(WAIT_TIMEOUT));
        DWORD code = 0;
        QVERIFY(GetExitCodeProcess(process.value, &code));
        QCOMPARE(code, DWORD(STILL_ACTIVE));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(WaitForSingleObject(process.value, 10000), DWORD(WAIT_OBJECT_0));
        QVERIFY(timer.elapsed() < 9000);
        QCOMPARE(WaitForSingleObject(process.value, 0), DWORD(WAIT_OBJECT_0)); // stays signalled
        QVERIFY(GetExitCodeProcess(process.value, &code));
        QVERIFY(code != STILL_ACTIVE);
        QVERIFY(child.process->waitForFinished(10000));
    }

    // One session per user: a child shares ours, PID 1 is root's (session 0), a process that
    // is not there has none.
    void sessionOfAProcess()
    {
        Child child;
        QVERIFY(child.start(krtest::helperProgram(), {QStringLiteral("sleep"), QStringLiteral("30000")}));
        DWORD own = 0xFFFF;
        QVERIFY(ProcessIdToSessionId(GetCurrentProcessId(), &own));
        QCOMPARE(own, DWORD(::geteuid()));
        DWORD session = 0xFFFF;
        QVERIFY(ProcessIdToSessionId(child.pid(), &session));
        QCOMPARE(session, own);
        QVERIFY(ProcessIdToSessionId(1, &session));
        QCOMPARE(session, DWORD(0));
        for (const DWORD pid : {DWORD(0), DWORD(0x3FFFFFF0)}) {
            SetLastError(0);
            QVERIFY(!ProcessIdToSessionId(pid, &session));
            QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        }
        QVERIFY(!ProcessIdToSessionId(child.pid(), nullptr));
    }

    void terminatingAnOwnChild()
    {
        krstandin::clearCalls();
        Child child;
        QVERIFY(child.start(krtest::helperProgram(), {QStringLiteral("sleep"), QStringLiteral("30000")}));
        {
            Handle readOnly(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.pid()));
            QVERIFY(readOnly.value);
            QVERIFY(!TerminateProcess(readOnly.value, 1));
            QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        Handle process(
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.pid()));
        QVERIFY(process.value);
        QVERIFY(TerminateProcess(process.value, 42));
        QCOMPARE(WaitForSingleObject(process.value, 10000), DWORD(WAIT_OBJECT_0));
        DWORD code = 0;
        QVERIFY(GetExitCodeProcess(process.value, &code));
        QCOMPARE(code, DWORD(42));
        // An ended process cannot be ended again.
        QVERIFY(!TerminateProcess(process.value, 1));
        QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        const QList<QJsonObject> calls = krstandin::calls(QStringLiteral("TerminateProcess"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("targetPid")).toInteger(), qint64(child.pid()));
        QVERIFY(child.process->waitForFinished(10000));
    }

    void endingProcessesBeyondTheRailsIsRefused()
    {
        // Init is never ended.
        Handle init(OpenProcess(PROCESS_TERMINATE, FALSE, 1));
        QVERIFY(init.value);
        QVERIFY(!TerminateProcess(init.value, 1));
        QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

        // A process that is no longer our descendant: for root (for whom every process is
        // "the same user") it is refused; for another user it is that user's own process.
        QProcess starter;
        starter.start(krtest::helperProgram(), {QStringLiteral("orphan"), QStringLiteral("5000")});
        QVERIFY(starter.waitForFinished(10000));
        const pid_t orphan = starter.readAllStandardOutput().trimmed().toInt();
        QVERIFY(orphan > 1);
        Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(orphan)));
        QVERIFY(process.value);
        const BOOL ended = TerminateProcess(process.value, 3);
        if (::geteuid() == 0) {
            QVERIFY(!ended);
            QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
            ::kill(orphan, SIGKILL); // the test's own clean-up, outside the stand-in
        } else {
            QVERIFY(ended);
        }
        QCOMPARE(WaitForSingleObject(process.value, 10000), DWORD(WAIT_OBJECT_0));
    }

    void timesOfThisProcess()
    {
        FILETIME creation, exit, kernel, user;
        QVERIFY(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
        // Created before now and after the epoch of the FILETIME clock moved past 2020.
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        QVERIFY(value(creation) <= value(now));
        QVERIFY(value(now) - value(creation) < 3600ULL * 10000000ULL);
        QCOMPARE(value(exit), quint64(0));
        // Spin until this process has used 30 ms more processor time (wall time says little
        // on a loaded machine).
        const std::clock_t start = std::clock();
        QElapsedTimer timer;
        timer.start();
        volatile unsigned counter = 0;
        while (std::clock() - start < CLOCKS_PER_SEC * 3 / 100 && timer.elapsed() < 10000)
            ++counter;
        FILETIME kernel2, user2;
        QVERIFY(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel2, &user2));
        QVERIFY(value(kernel2) + value(user2) >= value(kernel) + value(user) + 250000); // ≥ 25 ms more
    }

    void memoryCountersOfThisProcess()
    {
        PROCESS_MEMORY_COUNTERS_EX counters;
        std::memset(&counters, 0, sizeof counters);
        QVERIFY(K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                                        sizeof counters));
        QCOMPARE(counters.cb, DWORD(sizeof counters));
        const qint64 rssKb = statusKilobytes("VmRSS");
        QVERIFY(qAbs(static_cast<qint64>(counters.WorkingSetSize / 1024) - rssKb) < 16 * 1024);
        QVERIFY(counters.PeakWorkingSetSize >= counters.WorkingSetSize / 2);
        const qint64 privateKb = statusKilobytes("VmData") + statusKilobytes("VmStk");
        QVERIFY(qAbs(static_cast<qint64>(counters.PrivateUsage / 1024) - privateKb) < 16 * 1024);
        QCOMPARE(counters.PagefileUsage, counters.PrivateUsage);

        PROCESS_MEMORY_COUNTERS tooSmall;
        QVERIFY(!GetProcessMemoryInfo(GetCurrentProcess(), &tooSmall, sizeof tooSmall - 1));
        QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        PROCESS_MEMORY_COUNTERS plain;
        QVERIFY(GetProcessMemoryInfo(GetCurrentProcess(), &plain, sizeof plain));
        QCOMPARE(plain.cb, DWORD(sizeof plain));
    }

    void imagePaths()
    {
        WCHAR buffer[MAX_PATH];
        DWORD size = MAX_PATH;
        QVERIFY(QueryFullProcessImageNameW(GetCurrentProcess(), 0, buffer, &size));
        const QString own = QString::fromWCharArray(buffer, static_cast<int>(size));
        QCOMPARE(own, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        DWORD small = 4;
        QVERIFY(!QueryFullProcessImageNameW(GetCurrentProcess(), 0, buffer, &small));
        QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

        // A stand-in program keeps the Windows path and name it was started under.
        const QString program = krstandin::installProgram(QStringLiteral("C:\\Program Files\\Demo App\\demo.exe"));
        QVERIFY(!program.isEmpty());
        krstandin::ProgramAnswer answer;
        answer.delayMs = 20000;
        krstandin::setProgramAnswer(QStringLiteral("demo.exe"), answer);
        Child child;
        QVERIFY(child.start(program, {}));
        Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.pid()));
        QVERIFY(process.value);
        size = MAX_PATH;
        QVERIFY(QueryFullProcessImageNameW(process.value, 0, buffer, &size));
        QCOMPARE(QString::fromWCharArray(buffer, static_cast<int>(size)),
                 QStringLiteral("C:\\Program Files\\Demo App\\demo.exe"));
        bool listed = false;
        for (const PROCESSENTRY32W &entry : snapshotEntries()) {
            if (entry.th32ProcessID == child.pid()) {
                listed = true;
                QCOMPARE(QString::fromWCharArray(entry.szExeFile), QStringLiteral("demo.exe"));
                QCOMPARE(entry.th32ParentProcessID, GetCurrentProcessId());
            }
        }
        QVERIFY(listed);
    }

    void toolHelpProtocol()
    {
        const QList<PROCESSENTRY32W> entries = snapshotEntries();
        QVERIFY(entries.size() > 1);
        bool self = false;
        for (const PROCESSENTRY32W &entry : entries) {
            if (entry.th32ProcessID == GetCurrentProcessId()) {
                self = true;
                QCOMPARE(entry.th32ParentProcessID, static_cast<DWORD>(::getppid()));
                QCOMPARE(QString::fromWCharArray(entry.szExeFile),
                         QFileInfo(QCoreApplication::applicationFilePath()).fileName());
                QVERIFY(entry.cntThreads >= 1);
            }
        }
        QVERIFY(self);

        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        QVERIFY(snapshot != INVALID_HANDLE_VALUE);
        PROCESSENTRY32W entry;
        std::memset(&entry, 0, sizeof entry);
        entry.dwSize = 8; // not set to the structure's size
        QVERIFY(!Process32FirstW(snapshot, &entry));
        QCOMPARE(GetLastError(), DWORD(ERROR_BAD_LENGTH));
        entry.dwSize = sizeof entry;
        int count = 0;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
            ++count;
        QCOMPARE(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        QVERIFY(Process32FirstW(snapshot, &entry)); // starts over
        QVERIFY(count > 1);
        QVERIFY(CloseHandle(snapshot));
        QVERIFY(!Process32FirstW(snapshot, &entry));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

        krstandin::failNext("CreateToolhelp32Snapshot", ERROR_ACCESS_DENIED);
        QCOMPARE(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), INVALID_HANDLE_VALUE);
        QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }

    void systemFigures()
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        QCOMPARE(info.dwNumberOfProcessors, static_cast<DWORD>(::sysconf(_SC_NPROCESSORS_ONLN)));
        QCOMPARE(info.dwPageSize, static_cast<DWORD>(::sysconf(_SC_PAGESIZE)));
        QVERIFY(info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64);

        MEMORYSTATUSEX memory;
        std::memset(&memory, 0, sizeof memory);
        memory.dwLength = sizeof memory - 1;
        QVERIFY(!GlobalMemoryStatusEx(&memory));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        memory.dwLength = sizeof memory;
        QVERIFY(GlobalMemoryStatusEx(&memory));
        QVERIFY(memory.ullAvailPhys <= memory.ullTotalPhys);
        QVERIFY(memory.ullTotalPageFile >= memory.ullTotalPhys);
        QVERIFY(memory.ullAvailPageFile <= memory.ullTotalPageFile);
        QVERIFY(memory.dwMemoryLoad <= 100);
        QVERIFY(memory.ullAvailVirtual < memory.ullTotalVirtual);

        FILETIME idle, kernel, user;
        QVERIFY(GetSystemTimes(&idle, &kernel, &user));
        QVERIFY(value(kernel) >= value(idle)); // kernel time includes idle time
        const ULONGLONG uptime = GetTickCount64();
        QVERIFY(uptime > 0);
        QVERIFY(GetTickCount64() >= uptime);
    }
};

QTEST_MAIN(TestStandinProcess)
#include "tst_standin_process.moc"
