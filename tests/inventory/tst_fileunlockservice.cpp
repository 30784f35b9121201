// The file unlocker with real child processes holding real files: probing, closing and
// starting them again, kills by PID that never reach a process other than the one
// shown, and deletion at reboot of files and whole folders.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#ifdef KR_HAVE_STANDIN
#include <csignal>
#include <unistd.h>

#endif
#include "inventory/fileunlockservice.h"
#include "plantedlink.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using Level = FileUnlockService::OpLevel;

// Wine's Restart Manager registers the resources but lists no process as their holder.
#define SKIP_WITHOUT_RESTART_MANAGER_HOLDERS()                                                                         \
    KR_SKIP_UNDER_WINE("the Restart Manager lists no holders of a file (RmGetList reports none)")

namespace {

std::unique_ptr<QProcess> startHolder(const QString &path)
{
    auto process = std::make_unique<QProcess>();
    process->start(krtest::helperProgram(), {QStringLiteral("hold-file"), path});
    if (!process->waitForStarted(30000) || !process->waitForReadyRead(30000))
        return nullptr;
    return process;
}

// One file in a temporary folder, held open by a helper process.
struct HeldFile {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.txt"));
    const std::unique_ptr<QProcess> holder = startHolder(path);
};

struct LogLine {
    QString message;
    Level level;
};

QList<LogLine> linesOf(const QSignalSpy &spy)
{
    QList<LogLine> lines;
    for (const QList<QVariant> &args : spy)
        lines.append({args.at(0).toString(), args.at(1).value<Level>()});
    return lines;
}

// A PID that names no process on this host.
constexpr quint32 kNoSuchPid = 0x7FFFFFF0u;

} // namespace

class TestFileUnlockService : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_service = std::make_unique<FileUnlockService>();
        standin::reset();
    }

    // What a close had the system start again holds the test's files anew: it is ended here.
    void cleanup()
    {
#ifdef KR_HAVE_STANDIN
        for (const QJsonObject &restart : standin::calls(QStringLiteral("RmRestart"))) {
            for (const QJsonValue &pid : restart.value(QStringLiteral("started")).toArray())
                ::kill(static_cast<pid_t>(pid.toInteger()), SIGKILL);
        }
#endif
    }

    // Must run first: the service is process-wide and has had no probe yet.
    void closeBeforeAnyProbe()
    {
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().closeHandles();
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).message, QStringLiteral("关闭句柄失败:请先调用 probeLockers 注册资源"));
        QCOMPARE(lines.at(0).level, Level::Error);
        const OpResult sync = service().closeHandlesSync();
        QVERIFY(!sync.ok);
        QVERIFY(standin::calls(QStringLiteral("RmShutdown")).isEmpty());
    }

    void probeFindsTheHolder()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        HeldFile held;
        QVERIFY(held.holder);
        const ProbeResult result = service().probeLockers({held.path});
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.error.isEmpty());
        QCOMPARE(result.processes.size(), 1);
        const ProcessInfo &info = result.processes.first();
        QCOMPARE(info.pid, static_cast<quint32>(held.holder->processId()));
        QCOMPARE(info.appName, QStringLiteral("kr-testhelper"));
        QCOMPARE(QFileInfo(info.imagePath).canonicalFilePath(), QFileInfo(krtest::helperProgram()).canonicalFilePath());
        QVERIFY(!info.needsAdmin);
        QVERIFY(info.startTime != 0);
    }

    void queryWithoutExistingPathsFindsNothing_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("no paths") << QStringList();
        QTest::newRow("missing") << QStringList{QDir::tempPath() + QStringLiteral("/kr-missing-1"),
                                                QDir::tempPath() + QStringLiteral("/kr-missing-2")};
    }
    void queryWithoutExistingPathsFindsNothing()
    {
        QFETCH(QStringList, paths);
        QSignalSpy finished(&service(), &FileUnlockService::queryFinished);
        QSignalSpy failed(&service(), &FileUnlockService::queryFailed);
        service().query(paths);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(finished.size(), 1);
        QVERIFY(finished.first().first().value<QList<ProcessInfo>>().isEmpty());
        QVERIFY(standin::calls(QStringLiteral("RmRegisterResources")).isEmpty());
    }

    void registrationStopsAt512Files_data()
    {
        QTest::addColumn<int>("folderFiles");
        QTest::addColumn<int>("looseFiles");
        QTest::addColumn<bool>("trailingFolder");
        QTest::addColumn<int>("registered");
        QTest::newRow("big folder") << 600 << 0 << false << 512;
        QTest::newRow("511 then a file then a folder") << 511 << 1 << true << 512;
        QTest::newRow("small") << 3 << 2 << true << 7;
    }
    void registrationStopsAt512Files()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(int, folderFiles);
        QFETCH(int, looseFiles);
        QFETCH(bool, trailingFolder);
        QFETCH(int, registered);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("many"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/nested")));
        for (int i = 0; i < folderFiles; ++i)
            QVERIFY(QFile(folder + (i % 2 ? QStringLiteral("/nested") : QString()) + QStringLiteral("/f%1").arg(i))
                        .open(QIODevice::WriteOnly));
        QStringList paths{folder};
        for (int i = 0; i < looseFiles; ++i) {
            paths.append(dir.filePath(QStringLiteral("loose%1").arg(i)));
            QVERIFY(QFile(paths.last()).open(QIODevice::WriteOnly));
        }
        if (trailingFolder) {
            const QString extra = dir.filePath(QStringLiteral("extra"));
            QVERIFY(QDir().mkpath(extra));
            QVERIFY(QFile(extra + QStringLiteral("/e1")).open(QIODevice::WriteOnly));
            QVERIFY(QFile(extra + QStringLiteral("/e2")).open(QIODevice::WriteOnly));
            paths.append(extra);
        }
        const ProbeResult result = service().probeLockers(paths);
        QVERIFY(result.ok);
        const QList<QJsonObject> calls = standin::calls(QStringLiteral("RmRegisterResources"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("files")).toArray().size(), registered);
    }

    void moreThan64HoldersTakeTheSecondCall()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("popular.txt"));
        std::vector<std::unique_ptr<QProcess>> holders;
        for (int i = 0; i < 66; ++i) {
            holders.push_back(startHolder(path));
            QVERIFY(holders.back());
        }
        const ProbeResult result = service().probeLockers({path});
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.processes.size(), 66);
        const QList<QJsonObject> lists = standin::calls(QStringLiteral("RmGetList"));
        QCOMPARE(lists.size(), 2);
        QCOMPARE(lists.at(0).value(QStringLiteral("capacity")).toInt(), 64);
        QCOMPARE(lists.at(1).value(QStringLiteral("capacity")).toInt(), 66);
        for (auto &holder : holders)
            holder->kill();
        for (auto &holder : holders)
            holder->waitForFinished(30000);
    }

    void failuresAreWorded()
    {
        KR_REQUIRE_STANDIN();
        standin::failNext("RmStartSession", 99999);
        ProbeResult result = service().probeLockers({QDir::tempPath()});
        QVERIFY(!result.ok);
        // A code without a system text keeps the hexadecimal code and names it in decimal.
        QCOMPARE(result.error, QStringLiteral("RmStartSession 失败: [0x0001869f] Win32 错误码 99999"));
        // The closed session leaves nothing to close.
        QCOMPARE(service().closeHandlesSync().message, QStringLiteral("关闭句柄失败:请先调用 probeLockers 注册资源"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.txt"));
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        standin::failNext("RmRegisterResources", ERROR_ACCESS_DENIED);
        QSignalSpy failed(&service(), &FileUnlockService::queryFailed);
        service().query({path});
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("RmGetList 失败: [0x00000005] Access is denied."));
    }

    void closeHandlesEndsTheHoldersOfTheLatestProbe()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.txt"));
        const QString second = dir.filePath(QStringLiteral("second.txt"));
        auto firstHolder = startHolder(first);
        auto secondHolder = startHolder(second);
        QVERIFY(firstHolder && secondHolder);
        QVERIFY(service().probeLockers({first}).ok);
        QCOMPARE(service().probeLockers({second}).processes.size(), 1);
        const OpResult result = service().closeHandlesSync();
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message, QStringLiteral("已关闭占用文件的进程句柄"));
        QVERIFY(secondHolder->waitForFinished(30000));
        QCOMPARE(firstHolder->state(), QProcess::Running);
        firstHolder->kill();
        firstHolder->waitForFinished(30000);
    }

    // The page's close asks the holders to close and then has the system start again what it
    // closed; the close of the MCP tool leaves them closed.
    void closeHandlesAsksThenRestarts_data()
    {
        QTest::addColumn<bool>("subset");
        QTest::newRow("whole session") << false;
        QTest::newRow("asked processes") << true;
    }
    void closeHandlesAsksThenRestarts()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        QFETCH(bool, subset);
        HeldFile held;
        QVERIFY(held.holder);
        const ProbeResult probe = service().probeLockers({held.path});
        QCOMPARE(probe.processes.size(), 1);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::CloseOutcome outcome =
            subset ? service().closeProcesses(probe.processes) : service().closeHandles();
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QCOMPARE(outcome.closed.size(), 1);
        QVERIFY(outcome.restartTried);
        QCOMPARE(outcome.restartError, quint32(0));
        QVERIFY(outcome.shellsClosed.isEmpty());
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).message, QStringLiteral("已关闭: kr-testhelper (PID %1)").arg(held.holder->processId()));
        QCOMPARE(lines.at(1).message, QStringLiteral("已关闭占用文件的进程句柄"));
        QCOMPARE(lines.at(1).level, Level::Info);
        QVERIFY(held.holder->waitForFinished(30000));
        const QList<QJsonObject> shutdowns = standin::calls(QStringLiteral("RmShutdown"));
        QCOMPARE(shutdowns.size(), 1);
        QCOMPARE(shutdowns.first().value(QStringLiteral("force")).toBool(), false);
        // Restarted after the shutdown, in the same session; the restarted holder is ended here.
        const QList<QJsonObject> restarts = standin::calls(QStringLiteral("RmRestart"));
        QCOMPARE(restarts.size(), 1);
        QCOMPARE(restarts.first().value(QStringLiteral("session")), shutdowns.first().value(QStringLiteral("session")));
        QCOMPARE(restarts.first().value(QStringLiteral("started")).toArray().size(), 1);
    }

    void closeHandlesSyncLeavesThemClosed()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        HeldFile held;
        QVERIFY(held.holder);
        QCOMPARE(service().probeLockers({held.path}).processes.size(), 1);
        QVERIFY(service().closeHandlesSync().ok);
        QVERIFY(held.holder->waitForFinished(30000));
        QVERIFY(standin::calls(QStringLiteral("RmRestart")).isEmpty());
        QVERIFY(service().probeLockers({held.path}).processes.isEmpty());
    }

    // A failed restart is a warning after the close, which still counts as done.
    void aFailedRestartIsAWarning()
    {
        KR_REQUIRE_STANDIN();
        HeldFile held;
        QVERIFY(held.holder);
        QCOMPARE(service().probeLockers({held.path}).processes.size(), 1);
        standin::failNext("RmRestart", 352);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::CloseOutcome outcome = service().closeHandles();
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.restartError, quint32(352));
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1).message, QStringLiteral("已关闭占用文件的进程句柄"));
        QVERIFY2(lines.at(2).message.startsWith(QStringLiteral("RmRestart 未成功 (非致命): [0x00000160]")),
                 qPrintable(lines.at(2).message));
        QCOMPARE(lines.at(2).level, Level::Warning);
        QVERIFY(held.holder->waitForFinished(30000));
    }

    // A shutdown that fails on its way may have closed some holders already: the system is
    // asked to start them again all the same, and the close is reported as failed.
    void aFailedShutdownStillRestarts()
    {
        KR_REQUIRE_STANDIN();
        HeldFile held;
        QVERIFY(held.holder);
        QCOMPARE(service().probeLockers({held.path}).processes.size(), 1);
        standin::failNext("RmShutdown", ERROR_SEM_TIMEOUT);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::CloseOutcome outcome = service().closeHandles();
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.message.startsWith(QStringLiteral("RmShutdown 失败: ")));
        QVERIFY(outcome.restartTried);
        // Nothing was shut down here, so the stand-in's restart has nothing to start and says so.
        QCOMPARE(outcome.restartError, quint32(352)); // ERROR_FAIL_RESTART
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).message, outcome.message);
        QCOMPARE(lines.at(0).level, Level::Error);
        QVERIFY2(lines.at(1).message.startsWith(QStringLiteral("RmRestart 未成功 (非致命): ")),
                 qPrintable(lines.at(1).message));
        QCOMPARE(lines.at(1).level, Level::Warning);
        QVERIFY(held.holder->state() != QProcess::NotRunning);
        held.holder->kill();
        held.holder->waitForFinished(30000);
    }

    // The shell among the holders is told by its image, the Windows folder's explorer.exe.
    void shellsAmongTheHolders_data()
    {
        QTest::addColumn<QString>("imagePath");
        QTest::addColumn<bool>("shell");
        QTest::newRow("the shell") << QStringLiteral("C:\\Windows\\explorer.exe") << true;
        QTest::newRow("other case and separators") << QStringLiteral("c:/WINDOWS/Explorer.EXE") << true;
        QTest::newRow("same name elsewhere") << QStringLiteral("C:\\Users\\u\\Downloads\\explorer.exe") << false;
        QTest::newRow("name only") << QStringLiteral("explorer.exe") << false;
        QTest::newRow("image unknown") << QString() << false;
        QTest::newRow("another program") << QStringLiteral("C:\\Windows\\notepad.exe") << false;
    }
    void shellsAmongTheHolders()
    {
        QFETCH(QString, imagePath);
        QFETCH(bool, shell);
        ProcessInfo holder;
        holder.pid = 42;
        holder.imagePath = imagePath;
        ProcessInfo other;
        other.pid = 7;
        other.imagePath = QStringLiteral("C:\\Tools\\editor.exe");
        const QList<ProcessInfo> found =
            FileUnlockService::shellsAmong({other, holder}, QStringLiteral("C:/Windows/explorer.exe"));
        QCOMPARE(found.size(), shell ? 1 : 0);
        if (shell)
            QCOMPARE(found.first().pid, quint32(42));
        QVERIFY(FileUnlockService::shellsAmong({holder}, QString()).isEmpty());
    }

    // A holder that ignores the request keeps running and is named; the others close.
    void aHolderThatRefusesIsReportedNotForced_data()
    {
        QTest::addColumn<bool>("subset");
        QTest::newRow("whole session") << false;
        QTest::newRow("asked processes") << true;
    }
    void aHolderThatRefusesIsReportedNotForced()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, subset);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.txt"));
        auto polite = startHolder(path);
        auto stubborn = std::make_unique<QProcess>();
        stubborn->start(krtest::helperProgram(), {QStringLiteral("hold-file-stubborn"), path});
        QVERIFY(polite && stubborn->waitForStarted(30000) && stubborn->waitForReadyRead(30000));
        const ProbeResult probe = service().probeLockers({path});
        QCOMPARE(probe.processes.size(), 2);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::CloseOutcome outcome =
            subset ? service().closeProcesses(probe.processes) : service().closeHandles();
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.closed.size(), 1);
        QCOMPARE(outcome.refused.size(), 1);
        QCOMPARE(outcome.refused.first().pid, static_cast<quint32>(stubborn->processId()));
        QCOMPARE(outcome.message, QStringLiteral("1 个进程拒绝关闭请求,未强制结束"));
        QVERIFY(polite->waitForFinished(30000));
        QCOMPARE(stubborn->state(), QProcess::Running);
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1).message,
                 QStringLiteral("kr-testhelper (PID %1) 未响应关闭请求,未强制结束").arg(stubborn->processId()));
        QCOMPARE(lines.at(1).level, Level::Warning);
        QCOMPARE(lines.at(2).level, Level::Warning);
        stubborn->kill();
        stubborn->waitForFinished(30000);
    }

    // Only the processes asked are closed; another holder of the same file stays.
    void closeProcessesLeavesTheOthers()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.txt"));
        auto first = startHolder(path);
        auto second = startHolder(path);
        QVERIFY(first && second);
        const ProbeResult probe = service().probeLockers({path});
        QCOMPARE(probe.processes.size(), 2);
        ProcessInfo asked;
        for (const ProcessInfo &process : probe.processes) {
            if (process.pid == static_cast<quint32>(second->processId()))
                asked = process;
        }
        QVERIFY(asked.pid != 0);
        const FileUnlockService::CloseOutcome outcome = service().closeProcesses({asked});
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(first->state(), QProcess::Running);
        first->kill();
        first->waitForFinished(30000);
    }

    // A process named by a PID that now belongs to another start is not the one asked for.
    void closeProcessesOfAStaleIdentityClosesNothing()
    {
        KR_REQUIRE_STANDIN();
        HeldFile held;
        QVERIFY(held.holder);
        ProcessInfo stale = service().probeLockers({held.path}).processes.value(0);
        QVERIFY(stale.pid != 0);
        stale.startTime += 1;
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        const FileUnlockService::CloseOutcome outcome = service().closeProcesses({stale});
        QVERIFY(outcome.closed.isEmpty());
        QCOMPARE(outcome.gone.size(), 1);
        QCOMPARE(
            linesOf(log).value(0).message,
            QStringLiteral("PID %1 已不是查询时显示的进程 (进程已退出或 PID 已被重用),未结束任何进程").arg(stale.pid));
        QVERIFY(!held.holder->waitForFinished(300));
        QCOMPARE(held.holder->state(), QProcess::Running);
    }

    void killByPid()
    {
        HeldFile held;
        QVERIFY(held.holder);
        const quint32 pid = static_cast<quint32>(held.holder->processId());
        QVERIFY(service().probeLockers({held.path}).ok);
        const OpResult result = service().killProcess(pid);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message, QStringLiteral("已强制结束进程 PID %1").arg(pid));
        QVERIFY(held.holder->waitForFinished(30000));
    }

    void aShownPidThatNowNamesAnotherProcessIsRefused_data()
    {
        QTest::addColumn<bool>("otherStart");
        QTest::addColumn<bool>("otherImage");
        QTest::newRow("other start time") << true << false;
        QTest::newRow("other image") << false << true;
    }
    void aShownPidThatNowNamesAnotherProcessIsRefused()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        QFETCH(bool, otherStart);
        QFETCH(bool, otherImage);
        HeldFile held;
        QVERIFY(held.holder);
        const ProbeResult probe = service().probeLockers({held.path});
        QCOMPARE(probe.processes.size(), 1);
        // What the page showed, as it would be if the PID had since gone to another process.
        ProcessInfo shown = probe.processes.first();
        if (otherStart)
            shown.startTime += 10000000;
        if (otherImage)
            shown.imagePath += QStringLiteral(".old");
        const OpResult result = service().killShownProcess(shown);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(QStringLiteral("已不是查询时显示的进程")), qPrintable(result.message));
        QVERIFY(!held.holder->waitForFinished(200));
        QVERIFY(service().killShownProcess(probe.processes.first()).ok);
        QVERIFY(held.holder->waitForFinished(30000));
    }

    void aShownProcessThatExitedIsReportedGone()
    {
        SKIP_WITHOUT_RESTART_MANAGER_HOLDERS();
        HeldFile held;
        QVERIFY(held.holder);
        const quint32 pid = static_cast<quint32>(held.holder->processId());
        QVERIFY(service().probeLockers({held.path}).ok);
        held.holder->kill();
        QVERIFY(held.holder->waitForFinished(30000));
        const OpResult result = service().killProcess(pid);
        QVERIFY(!result.ok);
        QCOMPARE(result.message,
                 QStringLiteral("PID %1 已不是查询时显示的进程 (进程已退出或 PID 已被重用),未结束任何进程").arg(pid));
    }

    void killProcessesReportsEachPidAndASummary()
    {
        QTemporaryDir dir;
        auto holder = startHolder(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(holder);
        const quint32 pid = static_cast<quint32>(holder->processId());
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().killProcesses({});
        QCOMPARE(log.size(), 0);
        service().killProcesses({kNoSuchPid, pid});
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0).level, Level::Warning);
        QVERIFY2(
            lines.at(0).message.startsWith(QStringLiteral("PID %1 OpenProcess 失败 ([0x00000057] ").arg(kNoSuchPid)),
            qPrintable(lines.at(0).message));
        QVERIFY(lines.at(0).message.endsWith(QStringLiteral("),可能需要管理员权限")));
        QCOMPARE(lines.at(1).message, QStringLiteral("已强制结束进程 PID %1").arg(pid));
        QCOMPARE(lines.at(1).level, Level::Info);
        QCOMPARE(lines.at(2).message, QStringLiteral("批量杀进程完成:成功 1 / 失败 1"));
        QCOMPARE(lines.at(2).level, Level::Warning);
        QVERIFY(holder->waitForFinished(30000));
    }

    // Ending a process the system cannot run without stops Windows at once. Whatever page or
    // tool asks, such a process stays: one the system marks critical, and the system processes
    // by their path in the system folder. The same name elsewhere is an ordinary program.
    void criticalProcessesAreNeverEnded_data()
    {
        QTest::addColumn<QString>("program"); // on the simulated drive; empty: the test helper
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QString>("refusal"); // how the refusal begins and ends; empty: ended
        const QString marked = QStringLiteral("系统将它标记为关键进程, 结束它会使 Windows 立即蓝屏停止运行, "
                                              "未保存的工作都会丢失");
        const QString system = QStringLiteral("它是 Windows 运行所必需的系统进程, 结束它会使 Windows "
                                              "立即蓝屏停止运行, 未保存的工作都会丢失");
        QTest::newRow("marked critical") << QString() << true << marked;
        QTest::newRow("security authority") << "C:\\Windows\\System32\\lsass.exe" << false << system;
        QTest::newRow("logon process") << "C:\\Windows\\System32\\winlogon.exe" << false << system;
        QTest::newRow("the name elsewhere") << "C:\\Users\\Public\\lsass.exe" << false << QString();
        QTest::newRow("ordinary system program") << "C:\\Windows\\System32\\notepad.exe" << false << QString();
    }

    void criticalProcessesAreNeverEnded()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, program);
        QFETCH(bool, critical);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        std::unique_ptr<QProcess> process;
        if (program.isEmpty()) {
            process = startHolder(dir.filePath(QStringLiteral("held.txt")));
        } else {
            // The recording program under that name, running until it is ended.
            const QString path = standin::hostPath(program);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile::remove(path);
            QVERIFY(QFile::copy(standin::recorderProgram(), path));
            standin::ProgramAnswer lingering;
            lingering.delayMs = 120000;
            const QString name = program.section(QLatin1Char('\\'), -1).toLower();
            standin::setProgramAnswer(name, lingering);
            process = std::make_unique<QProcess>();
            process->start(path, {});
            QVERIFY(process->waitForStarted(10000));
            QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 10000);
        }
        QVERIFY(process);
        const auto pid = static_cast<quint32>(process->processId());
        standin::setProcessCritical(pid, critical);
        const auto notCritical = qScopeGuard([pid] { standin::setProcessCritical(pid, false); });

        ProcessInfo shown;
        shown.pid = pid;
        for (const OpResult &result : {service().killShownProcess(shown), service().killProcess(pid)}) {
            if (refusal.isEmpty()) {
                QVERIFY2(result.ok, qPrintable(result.message));
                break;
            }
            QVERIFY(!result.ok);
            QVERIFY2(result.message.startsWith(QStringLiteral("拒绝结束系统关键进程 ")), qPrintable(result.message));
            QVERIFY2(result.message.endsWith(QStringLiteral("(PID %1): ").arg(pid) + refusal),
                     qPrintable(result.message));
        }
        if (refusal.isEmpty()) {
            QVERIFY(process->waitForFinished(30000));
        } else {
            QVERIFY(standin::calls(QStringLiteral("TerminateProcess")).isEmpty());
            QCOMPARE(process->state(), QProcess::Running);
            process->kill();
            QVERIFY(process->waitForFinished(30000));
        }
    }

    void deleteOnRebootIsDeniedWithoutElevation()
    {
        KR_REQUIRE_STANDIN();
        standin::setElevated(false);
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().scheduleDeleteOnReboot({});
        QCOMPARE(log.size(), 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("locked.dll"));
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        service().scheduleDeleteOnReboot({path});
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines.at(0).message.startsWith(QStringLiteral("\"%1\" 已移入仅管理员可写的文件夹 ").arg(path)));
        QCOMPARE(lines.at(1).message,
                 QStringLiteral("无法标记重启后删除 \"%1\": [0x00000005] Access is denied.").arg(path));
        QCOMPARE(lines.at(1).level, Level::Error);
        // Nothing is lost: what cannot be marked goes back where it was.
        QCOMPARE(lines.at(2).message, QStringLiteral("已将 \"%1\" 移回原处").arg(path));
        QCOMPARE(lines.at(3).message, QStringLiteral("延迟删除完成:成功 0 / 失败 1"));
        QCOMPARE(lines.at(3).level, Level::Warning);
        QVERIFY(QFileInfo(path).isFile());
    }

    void deleteOnRebootTakesAFolderDepthFirst()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("doomed"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QVERIFY(QFile(folder + QStringLiteral("/a.txt")).open(QIODevice::WriteOnly));
        QVERIFY(QFile(folder + QStringLiteral("/sub/b.txt")).open(QIODevice::WriteOnly));
        const QString loose = dir.filePath(QStringLiteral("loose.txt"));
        QVERIFY(QFile(loose).open(QIODevice::WriteOnly));

        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().scheduleDeleteOnReboot({folder, loose});
        QStringList messages;
        for (const LogLine &line : linesOf(log))
            messages.append(line.message);
        QCOMPARE(messages.size(), 9);
        const QString movedIn = QStringLiteral("\"%1\" 已移入仅管理员可写的文件夹 ");
        QVERIFY(messages.at(0).startsWith(movedIn.arg(folder)));
        QVERIFY(messages.at(0).endsWith(QStringLiteral(", 重启时在那里删除")));
        QVERIFY(messages.at(6).startsWith(movedIn.arg(loose)));
        messages.removeAt(6);
        messages.removeAt(0);
        const QString marked = QStringLiteral("已标记重启后删除: %1");
        const QStringList expected{
            QStringLiteral("文件夹 \"%1\" 连同其内容一并标记: 2 个文件, 1 个子文件夹").arg(folder),
            marked.arg(folder + QStringLiteral("/a.txt")),
            marked.arg(folder + QStringLiteral("/sub/b.txt")),
            marked.arg(folder + QStringLiteral("/sub")),
            marked.arg(folder),
            marked.arg(loose),
            QStringLiteral("延迟删除完成:成功 5 / 失败 0"),
        };
        QCOMPARE(messages, expected);
        QCOMPARE(linesOf(log).last().level, Level::Info);
        // Moved away at once, into a folder only administrators can write.
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(loose));

        rebootSimulatedMachine();
        const QString pending =
            platform::knownFolder(platform::KnownFolder::ProgramData) + QStringLiteral("/KelvoRanth");
        QVERIFY(QDir(pending)
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral("pending-delete-"))
                    .isEmpty());
    }

    // A folder marked for deletion at the next start belongs to a program of the user, which
    // may rename it afterwards and put a link to a system folder in its place: the deletion at
    // boot (by the system, which follows links) must still take only what was marked.
    void deleteOnRebootIsImmuneToALaterSwap()
    {
        KR_REQUIRE_STANDIN();
        KR_REQUIRE_SYMLINKS();
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile(folder + QStringLiteral("/a.bin")).open(QIODevice::WriteOnly));
        QVERIFY(QFile(folder + QStringLiteral("/b.bin")).open(QIODevice::WriteOnly));
        const QString victim = dir.filePath(QStringLiteral("System32/important"));
        QVERIFY(QDir().mkpath(victim));
        for (const char *name : {"/a.bin", "/b.bin"}) {
            QFile file(victim + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("system") == 6);
        }
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().scheduleDeleteOnReboot({folder});
        QCOMPARE(linesOf(log).last().message, QStringLiteral("延迟删除完成:成功 3 / 失败 0"));

        // The owner of the folder swaps it (if it is still there) for a link to the system's.
        if (QFileInfo::exists(folder))
            QVERIFY(QDir().rename(folder, folder + QStringLiteral(".old")));
        QVERIFY(QFile::link(victim, folder));

        rebootSimulatedMachine();
        QVERIFY(QFileInfo(victim + QStringLiteral("/a.bin")).isFile());
        QVERIFY(QFileInfo(victim + QStringLiteral("/b.bin")).isFile());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral(".old/a.bin")));
    }

    // Nothing below a link or junction inside a marked folder is marked; the link goes itself.
    void deleteOnRebootNeverDescendsIntoALink()
    {
        KR_REQUIRE_STANDIN();
        KR_REQUIRE_SYMLINKS();
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("cache"));
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(victim));
        QVERIFY(QFile(victim + QStringLiteral("/keep.txt")).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(victim, folder + QStringLiteral("/link")));
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().scheduleDeleteOnReboot({folder});
        QStringList messages;
        for (const LogLine &line : linesOf(log))
            messages.append(line.message);
        QVERIFY(
            messages.contains(QStringLiteral("文件夹 \"%1\" 连同其内容一并标记: 1 个文件, 0 个子文件夹").arg(folder)));
        QCOMPARE(messages.last(), QStringLiteral("延迟删除完成:成功 2 / 失败 0"));
        rebootSimulatedMachine();
        QVERIFY(QFileInfo(victim + QStringLiteral("/keep.txt")).isFile());
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A link on the way to the item at the moment of the move: nothing moves.
    void deleteOnRebootRefusesALinkOnTheWay()
    {
        KR_REQUIRE_STANDIN();
        KR_REQUIRE_SYMLINKS();
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real"));
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile(real + QStringLiteral("/x.dll")).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(real, dir.filePath(QStringLiteral("via"))));
        const QString path = dir.filePath(QStringLiteral("via/x.dll"));
        QSignalSpy log(&service(), &FileUnlockService::operationLog);
        service().scheduleDeleteOnReboot({path});
        const QList<LogLine> lines = linesOf(log);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).message, QStringLiteral("无法标记重启后删除 \"%1\": 路径中的 %2 是符号链接或重解析点, "
                                                     "为安全起见未移动")
                                          .arg(path, dir.filePath(QStringLiteral("via"))));
        QVERIFY(QFileInfo(real + QStringLiteral("/x.dll")).isFile());
    }

private:
    FileUnlockService &service()
    {
        return *m_service;
    }

    // The stand-in's start of the machine: what is pending until then is carried out.
    static void rebootSimulatedMachine()
    {
        QProcess tool;
        tool.start(standin::toolProgram(), {QStringLiteral("reboot")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
    }

    // A fresh service per test: no session or shown process carries over from another.
    std::unique_ptr<FileUnlockService> m_service;
};

QTEST_GUILESS_MAIN(TestFileUnlockService)
#include "tst_fileunlockservice.moc"
