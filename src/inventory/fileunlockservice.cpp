#include "inventory/fileunlockservice.h"
#include "inventory/fileunlockservice_p.h"

#include <windows.h>

#include <restartmanager.h>

#include <QDir>
#include <QHash>

#include <algorithm>

#include "base/givenpath.h"
#include "base/metatypes.h"
#include "base/untrustedtext.h"
#include "platform/adminfolder.h"
#include "platform/criticalprocess.h"
#include "platform/deelevation.h"
#include "platform/processidentity.h"
#include "platform/restartmanager.h"

namespace kelvoranth {

QString unlockdetail::winErrorString(quint32 code)
{
    if (code == 0)
        return QStringLiteral("ERROR_SUCCESS");
    LPWSTR buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, 0x400, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text;
    if (length != 0 && buffer)
        text = QString::fromWCharArray(buffer, static_cast<int>(length)).trimmed();
    else
        text = QStringLiteral("Win32 错误码 %1").arg(code);
    if (buffer)
        LocalFree(buffer);
    return QStringLiteral("[0x%1] %2").arg(code, 8, 16, QLatin1Char('0')).arg(text);
}

namespace {

using unlockdetail::winErrorString;

// RmShutdown's answer when a holder refused to close ("System Error Codes (0-499)"): 351,
// ERROR_FAIL_SHUTDOWN, which not every SDK's headers name.
constexpr DWORD kErrorFailShutdown = 351;

const QString kNoSession = QStringLiteral("关闭句柄失败:请先调用 probeLockers 注册资源");

QString goneMessage(quint32 pid)
{
    return QStringLiteral("PID %1 已不是查询时显示的进程 (进程已退出或 PID 已被重用),未结束任何进程").arg(pid);
}

} // namespace

struct FileUnlockService::State {
    std::unique_ptr<platform::win::RestartManager> session;
    // What the latest successful probe showed, by PID, for the identity check of kills.
    QHash<quint32, ProcessInfo> shown;
};

FileUnlockService::FileUnlockService() : d(std::make_unique<State>())
{
    registerRecordType<ProcessInfo>();
    registerRecordType<QList<ProcessInfo>>();
    registerRecordType<OpLevel>();
    setRemoverCheck({});
}

FileUnlockService::~FileUnlockService() = default;

ProbeResult FileUnlockService::probeLockers(const QStringList &paths)
{
    auto fresh = std::make_unique<platform::win::RestartManager>();
    d->session.swap(fresh);
    fresh.reset(); // ends the replaced session
    d->shown.clear();

    ProbeResult result;
    platform::win::RestartManager &session = *d->session;
    if (!session.isOpen()) {
        result.error = QStringLiteral("RmStartSession 失败: %1").arg(winErrorString(session.lastError()));
        return result;
    }
    const auto listed = session.query(paths);
    if (!listed) {
        result.error = QStringLiteral("RmGetList 失败: %1").arg(winErrorString(session.lastError()));
        return result;
    }
    for (const platform::win::RmProcessInfo &entry : *listed) {
        ProcessInfo info;
        info.pid = entry.pid;
        info.appName = entry.appName;
        info.serviceShortName = entry.serviceShortName;
        info.imagePath = entry.imagePath;
        info.needsAdmin = entry.needsAdmin;
        info.startTime = entry.startTime;
        result.processes.append(info);
        d->shown.insert(info.pid, info);
    }
    result.unasked = session.unaskedFiles();
    result.ok = true;
    return result;
}

QString FileUnlockService::unaskedText(const QStringList &unasked)
{
    constexpr int kListed = 3;
    QStringList names;
    for (const QString &path : unasked.mid(0, kListed)) {
        const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        names.append(quotedName(path.mid(slash + 1)));
    }
    return QStringLiteral("无法查询 %1 个文件的占用进程 (名称以空格或句点结尾, 或是设备名, 系统按名称找不到它们): "
                          "%2%3; 它们可能仍被占用")
        .arg(unasked.size())
        .arg(names.join(QStringLiteral(", ")), unasked.size() > kListed ? QStringLiteral(" 等") : QString());
}

void FileUnlockService::query(const QStringList &paths)
{
    const ProbeResult result = probeLockers(paths);
    if (result.ok)
        emit queryFinished(result.processes, result.unasked);
    else
        emit queryFailed(result.error);
}

namespace {

bool sameProcess(const ProcessInfo &a, const platform::win::RmProcessInfo &b)
{
    return a.pid == b.pid && (a.startTime == 0 || b.startTime == 0 || a.startTime == b.startTime);
}

QString processLabel(const ProcessInfo &process)
{
    const QString name = process.appName.isEmpty() ? QStringLiteral("(未命名)") : process.appName;
    return QStringLiteral("%1 (PID %2)").arg(name).arg(process.pid);
}

// Asks the applications of `session` to close without forcing them, then sorts `asked` by
// what became of each: still listed and not stopped means it refused. With `restart`, the
// system is then asked to start again what it closed.
FileUnlockService::CloseOutcome closeGently(platform::win::RestartManager &session, const QList<ProcessInfo> &asked,
                                            bool restart)
{
    FileUnlockService::CloseOutcome outcome;
    QList<ProcessInfo> present = asked;
    if (const auto before = session.list()) {
        present.clear();
        for (const ProcessInfo &process : asked) {
            const bool listed =
                std::any_of(before->cbegin(), before->cend(),
                            [&](const platform::win::RmProcessInfo &e) { return sameProcess(process, e); });
            (listed ? present : outcome.gone).append(process);
        }
    }
    // While the shell still runs: its token is what a new one is started with, should the
    // system not bring it back.
    const QList<ProcessInfo> shells = FileUnlockService::shellsAmong(present, platform::systemShellImage());
    if (restart && !shells.isEmpty())
        outcome.shellToken = std::make_shared<platform::SavedShellToken>(platform::SavedShellToken::take());
    const bool shutDown = present.isEmpty() || session.shutdownProcesses(false);
    const quint32 shutdownError = session.lastError();
    // "RmRestart function" (Win32 documentation): installers call it after RmShutdown even when
    // not every application closed, and it starts only what the session shut down, registered
    // to be restarted. So also after a shutdown that failed on its way.
    const auto restartClosed = [&] {
        if (restart && !present.isEmpty()) {
            outcome.restartTried = true;
            outcome.restartError = session.restartProcesses() ? 0 : session.lastError();
        }
    };
    if (!shutDown && shutdownError != kErrorFailShutdown) {
        restartClosed();
        outcome.message = QStringLiteral("RmShutdown 失败: %1").arg(winErrorString(shutdownError));
        outcome.shellToken.reset();
        return outcome;
    }
    const auto after = session.list();
    for (const ProcessInfo &process : present) {
        bool running = false;
        if (after) {
            for (const platform::win::RmProcessInfo &entry : *after) {
                if (sameProcess(process, entry) && (entry.appStatus & (RmStatusStopped | RmStatusStoppedOther)) == 0) {
                    running = true;
                    break;
                }
            }
        } else {
            // Without a list, only a failed shutdown says that someone refused.
            running = !shutDown;
        }
        (running ? outcome.refused : outcome.closed).append(process);
    }
    if (!shutDown && outcome.refused.isEmpty() && !present.isEmpty()) {
        // The system says someone refused but did not say who: claim no close.
        outcome.refused = present;
        outcome.closed.clear();
    }
    restartClosed();
    outcome.shellsClosed = FileUnlockService::shellsAmong(outcome.closed, platform::systemShellImage());
    if (outcome.shellsClosed.isEmpty())
        outcome.shellToken.reset();
    outcome.ok = outcome.refused.isEmpty();
    if (!outcome.ok)
        outcome.message = QStringLiteral("%1 个进程拒绝关闭请求,未强制结束").arg(outcome.refused.size());
    else if (present.isEmpty() && !asked.isEmpty())
        outcome.message = QStringLiteral("要关闭的进程均已不在运行,未关闭任何进程");
    else
        outcome.message = QStringLiteral("已关闭占用文件的进程句柄");
    return outcome;
}

} // namespace

OpResult FileUnlockService::closeHandlesSync()
{
    const CloseOutcome outcome = closeSessionHolders(false);
    OpResult result;
    result.ok = outcome.ok;
    result.message = outcome.message;
    return result;
}

FileUnlockService::CloseOutcome FileUnlockService::closeSessionHolders(bool restart)
{
    if (!d->session || !d->session->isOpen()) {
        CloseOutcome outcome;
        outcome.message = kNoSession;
        return outcome;
    }
    return closeGently(*d->session, d->shown.values(), restart);
}

FileUnlockService::CloseOutcome FileUnlockService::closeHandles()
{
    const CloseOutcome outcome = closeSessionHolders(true);
    reportClose(outcome);
    return outcome;
}

QList<ProcessInfo> FileUnlockService::shellsAmong(const QList<ProcessInfo> &processes, const QString &shellImage)
{
    QList<ProcessInfo> shells;
    const auto comparable = [](const QString &path) {
        return QDir::cleanPath(QString(path.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/')));
    };
    if (shellImage.trimmed().isEmpty())
        return shells;
    const QString shell = comparable(shellImage);
    for (const ProcessInfo &process : processes) {
        if (!process.imagePath.trimmed().isEmpty() &&
            comparable(process.imagePath).compare(shell, Qt::CaseInsensitive) == 0)
            shells.append(process);
    }
    return shells;
}

FileUnlockService::CloseOutcome FileUnlockService::closeProcesses(const QList<ProcessInfo> &processes)
{
    CloseOutcome outcome;
    if (processes.isEmpty()) {
        outcome.ok = true;
        return outcome;
    }
    platform::win::RestartManager session;
    if (!session.isOpen()) {
        outcome.message = QStringLiteral("RmStartSession 失败: %1").arg(winErrorString(session.lastError()));
        reportClose(outcome);
        return outcome;
    }
    QList<platform::win::RmProcessInfo> entries;
    for (const ProcessInfo &process : processes) {
        platform::win::RmProcessInfo entry;
        entry.pid = process.pid;
        entry.startTime = process.startTime;
        entries.append(entry);
    }
    if (!session.registerProcesses(entries)) {
        outcome.subsetUnsupported = true;
        outcome.message = QStringLiteral("无法单独关闭已勾选的进程 (RmRegisterResources: %1)")
                              .arg(winErrorString(session.lastError()));
        reportClose(outcome);
        return outcome;
    }
    outcome = closeGently(session, processes, true);
    reportClose(outcome);
    return outcome;
}

void FileUnlockService::reportClose(const CloseOutcome &outcome)
{
    if (outcome.closed.isEmpty() && outcome.refused.isEmpty() && outcome.gone.isEmpty()) {
        emit operationLog(outcome.message, outcome.ok ? OpLevel::Info : OpLevel::Error);
    } else {
        for (const ProcessInfo &process : outcome.gone)
            emit operationLog(goneMessage(process.pid), OpLevel::Warning);
        for (const ProcessInfo &process : outcome.closed)
            emit operationLog(QStringLiteral("已关闭: %1").arg(processLabel(process)), OpLevel::Info);
        for (const ProcessInfo &process : outcome.refused)
            emit operationLog(QStringLiteral("%1 未响应关闭请求,未强制结束").arg(processLabel(process)),
                              OpLevel::Warning);
        emit operationLog(outcome.message, outcome.ok ? OpLevel::Info : OpLevel::Warning);
    }
    if (outcome.restartTried && outcome.restartError != 0)
        emit operationLog(QStringLiteral("RmRestart 未成功 (非致命): %1").arg(winErrorString(outcome.restartError)),
                          OpLevel::Warning);
}

OpResult FileUnlockService::killProcess(quint32 pid)
{
    const auto it = d->shown.constFind(pid);
    return terminate(pid, it == d->shown.constEnd() ? nullptr : &it.value());
}

OpResult FileUnlockService::killShownProcess(const ProcessInfo &shown)
{
    return terminate(shown.pid, &shown);
}

OpResult FileUnlockService::terminate(quint32 pid, const ProcessInfo *expected)
{
    OpResult result;
    const quint32 ownPid = GetCurrentProcessId();
    // The idle and System processes and this program are refused before anything is opened.
    result.message = platform::terminateRefusal(pid, ownPid, QString(), platform::Criticality::NotCritical, QString());
    if (!result.message.isEmpty())
        return result;
    // With an identity to check, the same handle that is checked is the one terminated, so
    // the process cannot change between the check and the kill.
    platform::CheckedProcess process;
    if (expected) {
        process = platform::openCheckedProcess(pid, PROCESS_TERMINATE, {expected->imagePath, expected->startTime});
    } else {
        process.handle.reset(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process.handle)
            process.openError = GetLastError();
    }
    if (process.differs || (expected && process.openError == ERROR_INVALID_PARAMETER)) {
        result.message = goneMessage(pid);
        return result;
    }
    if (!process.handle) {
        result.message = QStringLiteral("PID %1 OpenProcess 失败 (%2),可能需要管理员权限")
                             .arg(pid)
                             .arg(winErrorString(process.openError));
        return result;
    }
    // Every page and tool ends processes here, so this is where a process the system cannot
    // live without is refused: asked through the very handle that would end it.
    DWORD criticalityError = 0;
    const platform::Criticality criticality = platform::processCriticality(process.handle.get(), &criticalityError);
    result.message = platform::terminateRefusal(pid, ownPid, platform::imagePathOfProcess(process.handle.get()),
                                                criticality, platform::systemProcessFolder(), criticalityError);
    if (!result.message.isEmpty())
        return result;
    if (TerminateProcess(process.handle.get(), 1)) {
        result.ok = true;
        result.message = QStringLiteral("已强制结束进程 PID %1").arg(pid);
        return result;
    }
    const DWORD error = GetLastError();
    result.message = QStringLiteral("PID %1 TerminateProcess 失败 (%2)").arg(pid).arg(winErrorString(error));
    return result;
}

void FileUnlockService::killProcesses(const QList<quint32> &pids)
{
    if (pids.isEmpty())
        return;
    int succeeded = 0;
    int failed = 0;
    for (const quint32 pid : pids) {
        const OpResult result = killProcess(pid);
        emit operationLog(result.message, result.ok ? OpLevel::Info : OpLevel::Warning);
        result.ok ? ++succeeded : ++failed;
    }
    emit operationLog(QStringLiteral("批量杀进程完成:成功 %1 / 失败 %2").arg(succeeded).arg(failed),
                      failed > 0 ? OpLevel::Warning : OpLevel::Info);
}

} // namespace kelvoranth

#include "moc_fileunlockservice.cpp"
