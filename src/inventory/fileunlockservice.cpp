#include "inventory/fileunlockservice.h"

#include <windows.h>

#include <restartmanager.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include "base/metatypes.h"
#include "platform/adminfolder.h"
#include "platform/criticalprocess.h"
#include "platform/deelevation.h"
#include "platform/fileidentity.h"
#include "platform/linkfreepath.h"
#include "platform/processidentity.h"
#include "platform/restartmanager.h"
#include "platform/systemfolders.h"

namespace kelvoranth {

namespace {

// RmShutdown's answer when a holder refused to close ("System Error Codes (0-499)"): 351,
// ERROR_FAIL_SHUTDOWN, which not every SDK's headers name.
constexpr DWORD kErrorFailShutdown = 351;

QString winErrorString(quint32 code)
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

const QString kNoSession = QStringLiteral("关闭句柄失败:请先调用 probeLockers 注册资源");

QString goneMessage(quint32 pid)
{
    return QStringLiteral("PID %1 已不是查询时显示的进程 (进程已退出或 PID 已被重用),未结束任何进程").arg(pid);
}

// Everything under `folder`, deepest first: its files, then each sub-folder with its own
// contents, then the folder itself. A symbolic link, junction or mount point is an entry of its
// own and never followed (told by its attributes: Qt does not call a junction a link).
void collectDepthFirst(const QString &folder, QStringList *entries, int *files, int *folders)
{
    const QFileInfoList children =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    QStringList subfolders;
    for (const QFileInfo &child : children) {
        const QString path = child.absoluteFilePath();
        if (child.isDir() && !platform::isLinkOrReparsePoint(path)) {
            subfolders.append(path);
            continue;
        }
        entries->append(path);
        ++*files;
    }
    for (const QString &subfolder : std::as_const(subfolders)) {
        collectDepthFirst(subfolder, entries, files, folders);
        entries->append(subfolder);
        ++*folders;
    }
}

// The root of the path's drive or share as written ("C:/", "//server/share"), else "/".
QString lexicalRoot(const QString &cleanPath)
{
    if (cleanPath.size() >= 3 && cleanPath.at(1) == QLatin1Char(':') && cleanPath.at(2) == QLatin1Char('/'))
        return cleanPath.left(3);
    if (cleanPath.startsWith(QLatin1String("//"))) {
        const qsizetype server = cleanPath.indexOf(QLatin1Char('/'), 2);
        const qsizetype share = server < 0 ? -1 : cleanPath.indexOf(QLatin1Char('/'), server + 1);
        return share < 0 ? cleanPath : cleanPath.left(share);
    }
    return QStringLiteral("/");
}

// Folders only the administrators can write, one per volume, that hold what a batch marks for
// deletion at the next start. The session manager deletes as SYSTEM at boot and follows links on
// the way, and the folders this is asked for belong to programs of the user, which could swap a
// marked folder (or one above it) for a link to a system folder while the mark waits. Moved in
// here first, a marked item is reached at boot through folders no such program can change.
class PendingDeleteFolders
{
public:
    // The folder for items on the volume of `parent` (a folder, '/'-separated); empty, with the
    // reason in *problem, when there is none.
    QString folderFor(const QString &parent, QString *problem)
    {
        const platform::FileIdentity volume = platform::fileIdentity(parent);
        if (!volume.valid) {
            *problem = QStringLiteral("无法读取所在的卷");
            return QString();
        }
        const auto known = m_folders.constFind(volume.volume);
        if (known != m_folders.constEnd())
            return known.value();
        // The program's folder under ProgramData when the item lies on the system's volume
        // (the one the updater uses), else a folder of the program's own at the root of the
        // item's volume; both made with the administrators-only protection, and used only when
        // the system reads that protection back.
        const QString programData = platform::knownFolder(platform::KnownFolder::ProgramData);
        const bool systemVolume = !programData.isEmpty() && platform::fileIdentity(programData).volume == volume.volume;
        const QString base = systemVolume ? programData + QStringLiteral("/KelvoRanth")
                                          : lexicalRoot(parent) + QStringLiteral("KelvoRanth-PendingDelete");
        QString created = platform::createAdminFolder(base, QStringLiteral("pending-delete-"), problem);
        if (!created.isEmpty()) {
            for (const QString &folder : {base, created}) {
                const QString unsafe = platform::adminFolderProblem(folder);
                if (!unsafe.isEmpty()) {
                    *problem = QStringLiteral("%1 不是仅管理员可写的文件夹 (%2)")
                                   .arg(QDir::toNativeSeparators(folder), unsafe);
                    created.clear();
                    break;
                }
            }
        }
        if (!created.isEmpty() && platform::fileIdentity(created).volume != volume.volume) {
            *problem = QStringLiteral("在该卷上无法建立仅管理员可写的文件夹");
            created.clear();
        }
        if (created.isEmpty()) {
            *problem = QStringLiteral("没有可用的仅管理员可写的待删除文件夹: %1").arg(*problem);
            return QString();
        }
        m_folders.insert(volume.volume, created);
        m_order.append(created);
        return created;
    }

    // The folders made, in the order they were made.
    const QStringList &folders() const { return m_order; }

private:
    QHash<quint64, QString> m_folders;
    QStringList m_order;
};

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
    result.ok = true;
    return result;
}

void FileUnlockService::query(const QStringList &paths)
{
    const ProbeResult result = probeLockers(paths);
    if (result.ok)
        emit queryFinished(result.processes);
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

void FileUnlockService::scheduleDeleteOnReboot(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    int succeeded = 0;
    int failed = 0;
    const auto delay = [](const QString &path) {
        const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
        return MoveFileExW(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? DWORD(ERROR_SUCCESS) : GetLastError();
    };
    const auto refuse = [&](const QString &path, const QString &why) {
        emit operationLog(QStringLiteral("无法标记重启后删除 \"%1\": %2").arg(path, why), OpLevel::Error);
        ++failed;
    };
    PendingDeleteFolders pending;
    int moved = 0;
    for (const QString &path : paths) {
        const QString clean = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
        const QString parent = QFileInfo(clean).path();
        // The path is checked at the moment of the move: a link on the way would make the move
        // take whatever it leads to. The item itself may be a link; only the link moves then.
        const QString link = platform::linkOnPath(parent, lexicalRoot(clean));
        if (!link.isEmpty()) {
            refuse(path, QStringLiteral("路径中的 %1 是符号链接或重解析点, 为安全起见未移动").arg(link));
            continue;
        }
        QString problem;
        const QString folder = pending.folderFor(parent, &problem);
        if (folder.isEmpty()) {
            refuse(path, problem);
            continue;
        }
        // A name of its own in the batch's folder; never copied to another volume (a copy would
        // leave the item where it was).
        const QString staged =
            folder + QLatin1Char('/') + QString::number(++moved) + QLatin1Char('-') + QFileInfo(clean).fileName();
        const std::wstring from = QDir::toNativeSeparators(clean).toStdWString();
        const std::wstring to = QDir::toNativeSeparators(staged).toStdWString();
        if (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
            const DWORD error = GetLastError();
            refuse(path, QStringLiteral("无法移入仅管理员可写的文件夹 %1: %2")
                             .arg(QDir::toNativeSeparators(folder), winErrorString(error)));
            continue;
        }
        emit operationLog(QStringLiteral("\"%1\" 已移入仅管理员可写的文件夹 %2, 重启时在那里删除")
                              .arg(path, QDir::toNativeSeparators(folder)),
                          OpLevel::Info);
        // What is marked: the contents of a folder deepest first (the system removes a folder
        // at boot only when it is empty by then), then the item; each logged by the name it had.
        QStringList entries;
        if (QFileInfo(staged).isDir() && !platform::isLinkOrReparsePoint(staged)) {
            int files = 0;
            int folders = 0;
            collectDepthFirst(staged, &entries, &files, &folders);
            emit operationLog(QStringLiteral("文件夹 \"%1\" 连同其内容一并标记: %2 个文件, %3 个子文件夹")
                                  .arg(path)
                                  .arg(files)
                                  .arg(folders),
                              OpLevel::Info);
        }
        entries.append(staged);
        bool allMarked = true;
        for (const QString &entry : std::as_const(entries)) {
            const QString shown = path + QDir::toNativeSeparators(entry.mid(staged.size()));
            const DWORD error = delay(entry);
            if (error == ERROR_SUCCESS) {
                emit operationLog(QStringLiteral("已标记重启后删除: %1").arg(shown), OpLevel::Info);
                ++succeeded;
            } else {
                emit operationLog(QStringLiteral("无法标记重启后删除 \"%1\": %2").arg(shown, winErrorString(error)),
                                  OpLevel::Error);
                ++failed;
                allMarked = false;
            }
        }
        if (!allMarked) {
            // Not all of it would go: it goes back where it was, as it was.
            if (MoveFileExW(to.c_str(), from.c_str(), 0))
                emit operationLog(QStringLiteral("已将 \"%1\" 移回原处").arg(path), OpLevel::Warning);
            else
                emit operationLog(QStringLiteral("无法将 \"%1\" 移回原处 (%2), 它现在在 %3")
                                      .arg(path, winErrorString(GetLastError()), QDir::toNativeSeparators(staged)),
                                  OpLevel::Error);
        }
    }
    // The batch's folders go at boot too, once what they hold is gone; one left empty goes now.
    for (const QString &folder : pending.folders()) {
        const std::wstring name = QDir::toNativeSeparators(folder).toStdWString();
        if (!QDir(folder).isEmpty() || !RemoveDirectoryW(name.c_str()))
            delay(folder);
    }
    emit operationLog(QStringLiteral("延迟删除完成:成功 %1 / 失败 %2").arg(succeeded).arg(failed),
                      failed > 0 ? OpLevel::Warning : OpLevel::Info);
}

} // namespace kelvoranth

#include "moc_fileunlockservice.cpp"
