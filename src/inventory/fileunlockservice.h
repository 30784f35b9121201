#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "base/opresult.h"
#include "base/singleton.h"
#include "inventory/proberesult.h"
#include "inventory/processinfo.h"

namespace kelvoranth {

// Finds the processes that hold files open, closes them, ends processes by PID and marks
// files for deletion at the next reboot. Synchronous on the caller's thread; the signals
// are emitted before the reporting operations return.
class FileUnlockService : public QObject, public Singleton<FileUnlockService>
{
    Q_OBJECT

public:
    enum class OpLevel { Info = 0, Warning = 1, Error = 2 };
    Q_ENUM(OpLevel)

    // What a request to close came to. Applications are asked, never forced: one that
    // refuses keeps running and is listed in `refused`.
    struct CloseOutcome {
        bool ok = false; // every asked process has closed
        // The system could not address the processes one by one (only every holder of the
        // queried files at once); nothing was asked to close.
        bool subsetUnsupported = false;
        QString message;
        QList<ProcessInfo> closed;
        QList<ProcessInfo> refused;
        // Asked, but no process of that PID and start time was there to ask.
        QList<ProcessInfo> gone;
    };

    // Reach the service through Singleton<FileUnlockService>::instance(); tests build their
    // own, so none depends on what an earlier one left in the session.
    FileUnlockService();
    ~FileUnlockService() override;

    // Starts a new session (ending the previous one) and lists the holders of `paths`; the
    // session stays for a later close.
    ProbeResult probeLockers(const QStringList &paths);
    void query(const QStringList &paths);
    // Asks every holder that the latest probe's session registered to close. Closed
    // applications are not started again: they would reopen the very files being freed.
    OpResult closeHandlesSync();
    // The same, with a log line for each asked process.
    CloseOutcome closeHandles();
    CloseOutcome closeSessionHolders();
    // Asks exactly `processes` (as a probe listed them: PID and start time) to close, in a
    // session of their own; other holders are left alone. Logs each one's outcome.
    CloseOutcome closeProcesses(const QList<ProcessInfo> &processes);
    // Ends one process. A PID that the latest probe listed must still name that process
    // (same image path and start time), otherwise nothing is ended.
    OpResult killProcess(quint32 pid);
    // Ends `shown.pid` only while it is still the process described by `shown`.
    OpResult killShownProcess(const ProcessInfo &shown);
    void killProcesses(const QList<quint32> &pids);
    // A folder is scheduled with its contents, deepest first, because the system removes a
    // folder at boot only when it is empty by then.
    void scheduleDeleteOnReboot(const QStringList &paths);

signals:
    void queryFinished(const QList<kelvoranth::ProcessInfo> &processes);
    void queryFailed(const QString &reason);
    void operationLog(const QString &message, kelvoranth::FileUnlockService::OpLevel level);

private:
    OpResult terminate(quint32 pid, const ProcessInfo *expected);
    void reportClose(const CloseOutcome &outcome);

    struct State;
    std::unique_ptr<State> d;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::FileUnlockService::OpLevel)
