#pragma once
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include "inventory/fileunlockservice.h"
#include "inventory/manager.h"
#include "inventory/processinfo.h"

namespace kelvoranth {

// Between the file-unlocker page and FileUnlockService: announces each request, forwards
// it, relays the results, and keeps every log line in the operations log on disk.
class UnlockerManager : public Manager
{
    Q_OBJECT

public:
    explicit UnlockerManager(QObject *parent = nullptr);
    // Waits a moment for the lines still on their way to the operations log.
    ~UnlockerManager() override;

    // Also finishes, on the thread pool, what a delete at the next start cut short in an earlier
    // run left unmarked, and says so in the log.
    void initialize() override;
    void shutdown() override;
    QString name() const override;

    // Each request runs on the calling thread; a page that calls from a worker thread gets
    // the signals queued to its own. A request's own line reaches the log the way the
    // service's lines do (this manager must have been initialized).
    void requestQuery(const QStringList &paths);
    // Asks every holder of the latest query to close (none is forced).
    FileUnlockService::CloseOutcome requestCloseHandles();
    // Asks exactly these holders to close (none is forced); the others are left alone.
    FileUnlockService::CloseOutcome requestCloseProcesses(const QList<ProcessInfo> &processes);
    void requestKill(const QList<quint32> &pids);
    // `confirmed`: what each path named when the user confirmed it (FileUnlockService::confirmedIdentities).
    FileUnlockService::RebootDeleteOutcome
    requestScheduleDeleteOnReboot(const QStringList &paths, const QList<platform::FileIdentity> &confirmed = {});

    static QString operationsLogFilePath();
    // Queues the line for the operations log; it is appended on a thread of its own. When the
    // file refuses lines (a link planted on its way), each cause is said once in a run, in one
    // line: in the program's log, and to the page as a warning line through logEmitted. A folder
    // on the way that another program keeps swapping is one cause, whichever of its true reasons
    // (a link there, moved or replaced) the first refused line met.
    static void writeLogFile(const QString &message, FileUnlockService::OpLevel level);
    // Waits up to `timeoutMs` until every queued line has been appended (or refused); true
    // when none is left.
    static bool waitForLogWritten(int timeoutMs);

signals:
    // `unasked`: files whose holders could not be asked about (ProbeResult::unasked).
    void processesUpdated(const QList<kelvoranth::ProcessInfo> &procs, const QStringList &unasked);
    void queryFailed(const QString &reason);
    void logEmitted(const QString &message, kelvoranth::FileUnlockService::OpLevel level);
    // How far a running delete at the next start is (entries done, of those found so far).
    void rebootDeleteProgress(int done, int total);

private slots:
    void onServiceQueryFinished(const QList<kelvoranth::ProcessInfo> &processes, const QStringList &unasked);
    void onServiceQueryFailed(const QString &reason);
    void onServiceOperationLog(const QString &message, kelvoranth::FileUnlockService::OpLevel level);

private:
    void log(const QString &message, FileUnlockService::OpLevel level);
    static void announce(const QString &message, FileUnlockService::OpLevel level);
    static void ensureLogDir();

    // What a delete at the next start cut short left, finished on the thread pool.
    QFuture<void> m_leftovers;
};

} // namespace kelvoranth
