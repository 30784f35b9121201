#include "inventory/unlockermanager.h"

#include <QDateTime>
#include <QDebug>
#include <QMutex>
#include <QStringList>

#include "base/appfolders.h"
#include "base/coalescedtask.h"
#include "base/handedover.h"
#include "base/toldonce.h"

namespace kelvoranth {

namespace {

QString levelWord(FileUnlockService::OpLevel level)
{
    switch (level) {
    case FileUnlockService::OpLevel::Warning:
        return QStringLiteral("WARN");
    case FileUnlockService::OpLevel::Error:
        return QStringLiteral("ERROR");
    case FileUnlockService::OpLevel::Info:
        break;
    }
    return QStringLiteral("INFO");
}

// The lines on their way to the file, in order. They are appended on a thread of their own,
// never on the GUI thread, all that have come in since the last append at once.
QMutex g_pendingMutex;
QString g_pending;

// The managers there are (the program has one), which pass a refusal of the file on to their
// page.
QMutex g_managersMutex;
QList<UnlockerManager *> g_managers;

// Why lines did not reach the file, said once in a run for each cause, not for every line or
// every batch, nor once for each check a folder being swapped happened to meet (see ToldOnce):
// in the log, and on the page, which has the lines themselves and now also knows they are not
// kept. The page gets it on the manager's own thread.
void tellOnce(const QString &problem)
{
    static ToldOnce told;
    if (!told.first(problem))
        return;
    qWarning().noquote() << QStringLiteral("[UnlockerManager]") << problem;
    QMutexLocker lock(&g_managersMutex);
    for (UnlockerManager *manager : std::as_const(g_managers)) {
        QMetaObject::invokeMethod(
            manager, [manager, problem] { emit manager->logEmitted(problem, FileUnlockService::OpLevel::Warning); },
            Qt::QueuedConnection);
    }
}

void appendPendingLines()
{
    QString lines;
    {
        QMutexLocker lock(&g_pendingMutex);
        lines.swap(g_pending);
    }
    if (lines.isEmpty())
        return;
    QString problem;
    if (!appendToAppDataFile(UnlockerManager::operationsLogFilePath(), lines, &problem))
        tellOnce(problem);
}

CoalescedTask &logWriter()
{
    static CoalescedTask task(appendPendingLines);
    return task;
}

} // namespace

UnlockerManager::UnlockerManager(QObject *parent) : Manager(parent)
{
    QMutexLocker lock(&g_managersMutex);
    g_managers.append(this);
}

UnlockerManager::~UnlockerManager()
{
    m_leftovers.waitForFinished();
    {
        QMutexLocker lock(&g_managersMutex);
        g_managers.removeAll(this);
    }
    waitForLogWritten(5000);
}

void UnlockerManager::initialize()
{
    ensureLogDir();
    FileUnlockService &service = Singleton<FileUnlockService>::instance();
    connect(&service, &FileUnlockService::queryFinished, this, &UnlockerManager::onServiceQueryFinished);
    connect(&service, &FileUnlockService::queryFailed, this, &UnlockerManager::onServiceQueryFailed);
    connect(&service, &FileUnlockService::operationLog, this, &UnlockerManager::onServiceOperationLog);
    connect(&service, &FileUnlockService::rebootDeleteProgress, this, &UnlockerManager::rebootDeleteProgress);
    // Off the GUI thread: what was left may be a whole folder. Its lines reach this manager,
    // which waits for it before it goes.
    m_leftovers = runOnPool([] { Singleton<FileUnlockService>::instance().finishInterruptedDeletes(); });
}

void UnlockerManager::shutdown()
{
    m_leftovers.waitForFinished();
    waitForLogWritten(5000);
}

QString UnlockerManager::name() const
{
    return QStringLiteral("UnlockerManager");
}

QString UnlockerManager::operationsLogFilePath()
{
    return appLogPath() + QStringLiteral("/operations.log");
}

void UnlockerManager::ensureLogDir()
{
    QString problem;
    if (!makeAppDataFolder(appLogPath(), &problem))
        qWarning().noquote() << QStringLiteral("[UnlockerManager]") << problem;
}

void UnlockerManager::writeLogFile(const QString &message, FileUnlockService::OpLevel level)
{
    // The lines carry paths the user chose: appended by the elevated program through a planted
    // link, they would land in whatever file it leads to. A line that cannot be written safely
    // is dropped; the page has it already.
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + levelWord(level) +
                         QLatin1Char(' ') + message + QLatin1Char('\n');
    {
        QMutexLocker lock(&g_pendingMutex);
        g_pending += line;
    }
    logWriter().request();
}

bool UnlockerManager::waitForLogWritten(int timeoutMs)
{
    return logWriter().waitIdle(timeoutMs);
}

void UnlockerManager::log(const QString &message, FileUnlockService::OpLevel level)
{
    emit logEmitted(message, level);
    writeLogFile(message, level);
}

void UnlockerManager::announce(const QString &message, FileUnlockService::OpLevel level)
{
    // A page makes its requests on the thread pool: the request's own line takes the way of
    // the service's lines, queued to this manager's thread, and the worker thread touches
    // nothing of this manager, which the GUI thread owns (and may build and take down).
    emit Singleton<FileUnlockService>::instance().operationLog(message, level);
}

void UnlockerManager::requestQuery(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    announce(QStringLiteral("查询 %1 个路径的占用进程...").arg(paths.size()), FileUnlockService::OpLevel::Info);
    Singleton<FileUnlockService>::instance().query(paths);
}

FileUnlockService::CloseOutcome UnlockerManager::requestCloseHandles()
{
    announce(QStringLiteral("→ 关闭句柄: 请求已勾选进程保存退出"), FileUnlockService::OpLevel::Info);
    return Singleton<FileUnlockService>::instance().closeHandles();
}

FileUnlockService::CloseOutcome UnlockerManager::requestCloseProcesses(const QList<ProcessInfo> &processes)
{
    if (processes.isEmpty())
        return {};
    announce(QStringLiteral("→ 关闭句柄: 请求已勾选进程保存退出"), FileUnlockService::OpLevel::Info);
    return Singleton<FileUnlockService>::instance().closeProcesses(processes);
}

void UnlockerManager::requestKill(const QList<quint32> &pids)
{
    if (pids.isEmpty())
        return;
    announce(QStringLiteral("→ 结束进程: 用户已确认,执行 %1 个 PID").arg(pids.size()),
             FileUnlockService::OpLevel::Warning);
    Singleton<FileUnlockService>::instance().killProcesses(pids);
}

FileUnlockService::RebootDeleteOutcome
UnlockerManager::requestScheduleDeleteOnReboot(const QStringList &paths, const QList<platform::FileIdentity> &confirmed)
{
    if (paths.isEmpty())
        return {};
    announce(QStringLiteral("→ 重启后删除: 用户已确认,标记 %1 个文件").arg(paths.size()),
             FileUnlockService::OpLevel::Warning);
    return Singleton<FileUnlockService>::instance().scheduleDeleteOnReboot(paths, confirmed);
}

void UnlockerManager::onServiceQueryFinished(const QList<ProcessInfo> &processes, const QStringList &unasked)
{
    if (!unasked.isEmpty())
        log(QStringLiteral("查询完成: %1%2")
                .arg(processes.isEmpty() ? QString() : QStringLiteral("发现 %1 个占用进程; ").arg(processes.size()),
                     FileUnlockService::unaskedText(unasked)),
            FileUnlockService::OpLevel::Warning);
    else if (processes.isEmpty())
        log(QStringLiteral("查询完成: 这些路径当前没有被占用"), FileUnlockService::OpLevel::Info);
    else
        log(QStringLiteral("查询完成: 发现 %1 个占用进程,默认全选").arg(processes.size()),
            FileUnlockService::OpLevel::Info);
    emit processesUpdated(processes, unasked);
}

void UnlockerManager::onServiceQueryFailed(const QString &reason)
{
    log(QStringLiteral("查询失败: %1").arg(reason), FileUnlockService::OpLevel::Error);
    emit queryFailed(reason);
}

void UnlockerManager::onServiceOperationLog(const QString &message, FileUnlockService::OpLevel level)
{
    log(message, level);
}

} // namespace kelvoranth

#include "moc_unlockermanager.cpp"
