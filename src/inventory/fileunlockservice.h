#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "base/opresult.h"
#include "base/singleton.h"
#include "inventory/proberesult.h"
#include "inventory/processinfo.h"
#include "platform/adminfoldersecurity.h"
#include "platform/fileidentity.h"
#include "platform/shellrestart.h"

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
        // The system was asked to start again what it closed (RmRestart); its answer, 0 when
        // all came back.
        bool restartTried = false;
        quint32 restartError = 0;
        // The desktop shell (the Windows folder's explorer.exe) among the closed processes, and
        // the user's token saved from it before it closed: the system may not start it again
        // (RmRestart starts nothing of another account than this program's), and then the
        // shell restart brings it back with that token.
        QList<ProcessInfo> shellsClosed;
        std::shared_ptr<platform::SavedShellToken> shellToken;
    };

    // Reach the service through Singleton<FileUnlockService>::instance(); tests build their
    // own, so none depends on what an earlier one left in the session.
    FileUnlockService();
    ~FileUnlockService() override;

    // Starts a new session (ending the previous one) and lists the holders of `paths`; the
    // session stays for a later close.
    ProbeResult probeLockers(const QStringList &paths);
    void query(const QStringList &paths);
    // Asks every holder that the latest probe's session registered to close, and leaves them
    // closed (the MCP tool's close: the caller works on the file next).
    OpResult closeHandlesSync();
    // The same, with a log line for each asked process, then asks the system to start again
    // what it closed ("RmRestart function": also after a shutdown that not every holder
    // obeyed). Services the user confirmed stopping and the shell come back; an application
    // comes back only when it registered for it (RegisterApplicationRestart).
    CloseOutcome closeHandles();
    // Asks exactly `processes` (as a probe listed them: PID and start time) to close, in a
    // session of their own, and starts them again as closeHandles does; other holders are
    // left alone. Logs each one's outcome.
    CloseOutcome closeProcesses(const QList<ProcessInfo> &processes);

    // In words, that the holders of `unasked` (ProbeResult::unasked; not empty) could not be
    // asked about, and why, with the names of the first few, each made harmless and quoted so
    // that a trailing space shows.
    static QString unaskedText(const QStringList &unasked);

    // The processes of `processes` that run `shellImage` (the system's shell), compared as
    // paths without regard to case or the kind of separator.
    static QList<ProcessInfo> shellsAmong(const QList<ProcessInfo> &processes, const QString &shellImage);
    // Ends one process. A PID that the latest probe listed must still name that process
    // (same image path and start time), otherwise nothing is ended.
    OpResult killProcess(quint32 pid);
    // Ends `shown.pid` only while it is still the process described by `shown`.
    OpResult killShownProcess(const ProcessInfo &shown);
    void killProcesses(const QList<quint32> &pids);
    // What a request to delete at the next start came to; its log lines tell each item.
    struct RebootDeleteOutcome {
        int succeeded = 0;
        int failed = 0;
        // Of the succeeded: marked to be deleted at the next start of the system, and deleted
        // but kept by a program that let it be deleted until that program closes it. The rest
        // went at once.
        int marked = 0;
        int later = 0;
        // Paths, as given, left where they are because another program holds them (or a file in
        // them) open and they cannot be marked safely where they are: closing or ending the
        // holder frees them, to be deleted then.
        QStringList held;
        // Paths, as given, that are no longer there: deleted at once, or moved into the
        // administrators' folder to be deleted there.
        QStringList moved;
    };
    // Deletes each path (of any length), a folder with its contents: what no program holds at once,
    // read-only or not, the rest at the next start of the system (which removes a folder at boot
    // only when it is empty by then). Marked where it is when nobody but the administrators can
    // remove or rename any step of its path, nor put a file into a folder that holds what is
    // marked there; else moved first, by one rename, into a folder only the administrators can
    // write; one that can be neither stays where it was. Each item is told in the log;
    // rebootDeleteProgress tells how far a long request is.
    // With `confirmed` (one identity per path, from confirmedIdentities when the user was asked),
    // each path must still name the very entry the user confirmed, or it is refused in words: a
    // drive letter of this program's logon session may point elsewhere since (another elevated
    // program can re-point it; the user's unelevated programs change only the user's session).
    RebootDeleteOutcome scheduleDeleteOnReboot(const QStringList &paths,
                                               const QList<platform::FileIdentity> &confirmed = {});
    // What each of `paths` (as given, in the form scheduleDeleteOnReboot takes) names now, itself
    // (a link as the link): taken when the user is asked. Invalid for a path that is refused or
    // names nothing.
    static QList<platform::FileIdentity> confirmedIdentities(const QStringList &paths);
    // Where `path` (as given, in the form scheduleDeleteOnReboot takes) is acted on, '/'-separated:
    // a subst drive's folder, a mapped drive's share, long names for short (8.3) ones, and a drive
    // of this machine for its administrative share ("\\localhost\C$\…" is "C:\…"). Empty for a
    // path that is refused.
    static QString actedOnPath(const QString &path);
    // Finds what an earlier run left in the administrators' folders without a mark, says so in the
    // log (that the run was cut short only when it was), and deletes it or marks it.
    void finishInterruptedDeletes();

    // Who besides the system and the administrators can change the entry `path`, which is `step`
    // of what is deleted (platform::descriptorChanger: remove, rename or take it over; for a
    // folder that holds what is marked there, also put a file into it or set its attributes), in
    // words for the user; empty when nobody can.
    using RemoverCheck = std::function<QString(const QString &path, platform::PathStep step)>;
    // By default the system's own answer (platform::entryChanger). Tests on a host that reports
    // owners and permissions otherwise than Windows does put their reading of it here; null
    // goes back to the default.
    void setRemoverCheck(RemoverCheck check);

signals:
    // `unasked`: as ProbeResult::unasked.
    void queryFinished(const QList<kelvoranth::ProcessInfo> &processes, const QStringList &unasked);
    void queryFailed(const QString &reason);
    void operationLog(const QString &message, kelvoranth::FileUnlockService::OpLevel level);
    // Entries of a delete request done so far, of those found so far.
    void rebootDeleteProgress(int done, int total);

private:
    CloseOutcome closeSessionHolders(bool restart);
    OpResult terminate(quint32 pid, const ProcessInfo *expected);
    void reportClose(const CloseOutcome &outcome);

    struct State;
    std::unique_ptr<State> d;
    RemoverCheck m_remover;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::FileUnlockService::OpLevel)
