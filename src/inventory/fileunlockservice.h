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

    // Reach the service through Singleton<FileUnlockService>::instance(); tests build their
    // own, so none depends on what an earlier one left in the session.
    FileUnlockService();
    ~FileUnlockService() override;

    // Starts a new session (ending the previous one) and lists the holders of `paths`; the
    // session stays for a later close.
    ProbeResult probeLockers(const QStringList &paths);
    void query(const QStringList &paths);
    OpResult closeHandlesSync();
    void closeHandles();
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

    struct State;
    std::unique_ptr<State> d;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::FileUnlockService::OpLevel)
