#pragma once
// Control interface of the Windows stand-in: for the stand-in's own sources, the
// kr-standin command and tests. Product code never includes this header.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "kr_wintypes.h"

namespace krstandin {

// The state root (KELVORANTH_STANDIN_ROOT, else the user's data folder
// "kelvoranth-standin"); created on first use, with the simulated C: drive.
QString root();
// The simulated C: drive under the root.
QString driveC();
// "C:\Windows\System32\x.exe" -> "<root>/drive_c/Windows/System32/x.exe"; the extended-length and NT
// forms ("\\?\C:\…", "\??\C:\…", "\\?\UNC\server\share") as the plain one; other texts unchanged.
QString hostPath(const QString &windowsPath);

// Simulated elevation (KELVORANTH_STANDIN_ELEVATED, default on); the setter overrides it
// for this process.
bool isElevated();
void setElevated(bool elevated);

// Processor groups of the simulated machine (logical processors per group, at most 64 each);
// empty goes back to KELVORANTH_STANDIN_PROCESSOR_GROUPS ("64,32"), else one group of the
// host's processors.
void setProcessorGroups(const QList<int> &sizes);

// Fault injection: the next `count` calls of `function` fail with `error`, after `after` calls
// that still succeed. Every thread's calls count. Faults can also come from
// KELVORANTH_STANDIN_FAULTS="Function:error:count,…" in a child process.
void failNext(const char *function, DWORD error, int count = 1, int after = 0);
// The same for the calls of the calling thread alone: another thread's calls meanwhile (a job
// of the thread pool, a log written on a thread of its own) neither take the fault nor move it
// on to another call.
void failNextOnThisThread(const char *function, DWORD error, int count = 1, int after = 0);
// Some calls have a narrower fault point besides their function's, named "Function/what", for
// a fault of one kind of call whatever the calls of that function around it:
//   "SetFileInformationByHandle/DeleteFolder": the deletion of a folder through its handle
//   (FileDispositionInfo on a folder).
void clearFaults();
// For the stand-in's implementations: true (and the error) when a fault is armed. Runs the
// call hook first.
bool takeFault(const char *function, DWORD *error);
// The same for a narrower fault point inside a call that has passed its function's: without
// the hook, which has seen the call already.
bool takeNarrowFault(const char *function, DWORD *error);

// Called with the function's name at the start of every call of this process that has a fault
// point (before the fault is looked at), but not for the calls the hook makes itself, which
// take no armed fault either: a test changes the machine between two steps of the code under
// test with it, as another program of the user could. An empty hook removes it.
void setCallHook(std::function<void(const char *function)> hook);

// Call log in the root ("calls.jsonl"): stand-in programs and recorded Win32 effects.
void recordCall(const QString &name, const QJsonObject &details);
QList<QJsonObject> calls(const QString &name = QString());
void clearCalls();

// Stand-in programs: how the program called `name` (for example "schtasks.exe") answers.
struct ProgramAnswer {
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
    int delayMs = 0;
    QString mode; // a behaviour switch read by programs with behaviour of their own
};
void setProgramAnswer(const QString &name, const ProgramAnswer &answer);
ProgramAnswer programAnswer(const QString &name);
// Places the stand-in program under the simulated drive (for example
// "C:\Windows\System32\schtasks.exe") and returns its host path. Needs the recorder
// binary: KELVORANTH_STANDIN_RECORDER or the one beside the calling program.
QString installProgram(const QString &windowsPath);
// Marks the program at `windowsPath` as one whose manifest requires the administrator's rights
// (requestedExecutionLevel "requireAdministrator"), or no longer: an external manifest beside it,
// "<program>.manifest". CreateProcessW then refuses to start it without elevation with
// ERROR_ELEVATION_REQUIRED, as the system does ("CreateProcessW function" only starts such a
// program from an elevated process; ShellExecute asks the user first).
bool setRequiresAdministrator(const QString &windowsPath, bool required);
// True when the program at the host path `hostProgram` is so marked.
bool requiresAdministrator(const QString &hostProgram);

// Resume from sleep: hands the calling thread's native event filters the power broadcast a
// Windows program's message loop receives after the system wakes up (WM_POWERBROADCAST with
// PBT_APMRESUMEAUTOMATIC, then PBT_APMRESUMESUSPEND), as the message dispatch there would.
// This host's sleep never reaches the program, so tests fire it; the program's receiver of
// system broadcasts takes "windows_generic_MSG" there in place of its hidden window on Windows.
void simulateResume();

// Marks the process `pid` as critical to the system (IsProcessCritical answers TRUE for it),
// or no longer so. Kept for this process only.
void setProcessCritical(quint32 pid, bool critical);

// Another program holds the file `path` (a host path or one of the simulated drive) open
// without FILE_SHARE_DELETE, or no longer: until then it cannot be opened for deletion, renamed
// or deleted, and no folder holding it can be renamed ("CreateFileW function": delete access
// allows both delete and rename operations). Kept for this process only. A folder this process
// opens through CreateFileW without FILE_SHARE_DELETE is held the same way until its handle
// is closed.
void holdWithoutDeleteSharing(const QString &path, bool held);
// Ends every hold of holdWithoutDeleteSharing, as the programs that held the files all ending.
void releaseHoldsWithoutDeleteSharing();

// Reparse points that name no other entry, as Windows has them ("Reparse Point Tags"): `tag`
// (IO_REPARSE_TAG_WOF, IO_REPARSE_TAG_DEDUP, IO_REPARSE_TAG_CLOUD_…) on the file or folder
// `path` (a host path or a C: path), which then has FILE_ATTRIBUTE_REPARSE_POINT and answers
// the tag (GetFileInformationByHandleEx with FileAttributeTagInfo); 0 takes it away. It is
// opened, read, written, renamed and deleted as any other file. False when `path` is no file or
// folder. A link of the host's is a link of Windows already (see GetFileInformationByHandleEx).
bool setReparseTag(const QString &path, DWORD tag);
// A folder synced by a cloud files provider: the folder and everything already below it get
// IO_REPARSE_TAG_CLOUD_6, as a synced folder's placeholders have it.
bool makeCloudFolder(const QString &path);
// A file of a synced folder whose data is not on this machine: IO_REPARSE_TAG_CLOUD_6 and
// FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS ("File Attribute Constants"). The first read of its data
// (ReadFile) fetches it: a download, counted, after which the file is on this machine.
bool makeOnlineOnly(const QString &path);
// How many online-only files were fetched by a read, in every process of the stand-in since
// the call log was last cleared (clearCalls).
int downloads();

// The drive `drive` ("M:") is mapped to the network share `share` ("\\server\share"), whose
// content is the host folder `hostFolder`; an empty `hostFolder` ends the mapping. Paths on the
// drive and on the share reach the folder; GetDriveTypeW of the drive's root (or of the folder)
// answers DRIVE_REMOTE, and GetVolumePathNameW of what lies there the drive's root, the share's
// or, for a host path, the folder. As on Windows, the final path of a handle opened through the
// drive names the share ("\\?\UNC\server\share\…"), never the drive. For this process only.
void mapNetworkDrive(const QString &drive, const QString &share, const QString &hostFolder);
// The drive `drive` ("S:") stands for the host folder `hostFolder`, as "subst" makes one; an
// empty `hostFolder` ends it. A fixed drive; the final path of what lies there is the folder's
// own, never the drive's. For this process only.
void substDrive(const QString &drive, const QString &hostFolder);
// The logon sessions of the simulated machine's one user at the desktop: the elevated program and
// what it starts elevated run with the administrator's token, in a logon session of its own; the
// desktop shell and a program started unelevated (the drop host) with the filtered token, in the
// user's. Each keeps its own MS-DOS device names, drive letters among them: a drive defined or
// mapped in one is not met in the other ("Local and Global MS-DOS Device Names"; "Defining an
// MS-DOS Device Name"; for mapped drives "Some programs cannot access network locations when UAC
// is enabled"). A process is in the elevated one when isElevated().
enum class LogonSession { DesktopUser, Elevated };
// The folder that keeps the MS-DOS device names of `session` (DefineDosDeviceW, the mapped
// drives): every process of that session meets them, after the drives of substDrive and
// mapNetworkDrive of the process itself. The session's user may change them: a test hands the
// folder to the user that runs as another program of the session.
QString sessionDevicesFolder(LogonSession session);
// The calling thread meets the device names of `session` while `work` runs, as a thread of the
// elevated program does while it impersonates the desktop user's token ("Local and Global MS-DOS
// Device Names": each thread has a current DosDevices context).
void runInLogonSession(LogonSession session, const std::function<void()> &work);
// The drive `drive` ("Z:") of `session` stands for `target` from now on: a folder (as "subst"
// makes one) or a share "\\server\share" of shareFolder (a mapped drive: GetDriveTypeW answers
// DRIVE_REMOTE, WNetGetConnectionW the share, and the final path of a handle names the share); an
// empty `target` removes every definition of the drive. False when the list cannot be written.
bool defineSessionDrive(LogonSession session, const QString &drive, const QString &target);
// The network share `share` ("\\server\share") has the host folder `hostFolder` as its content,
// for every process of the simulated machine: paths on the share reach the folder, and the final
// path of what lies there names the share. An empty `hostFolder` ends the share.
void shareFolder(const QString &share, const QString &hostFolder);
// The entry `hostPath` also answers to the short (8.3) name `shortName` ("REPORT~1.TXT") in its
// folder, as a name of the system's 8.3 form does; an empty `shortName` ends it. Paths reach it by
// either name, GetLongPathNameW answers the long one, and the final path of a handle names the long
// one. For this process only.
void setShortName(const QString &hostPath, const QString &shortName);

// Holds the file `path` (a host path or one of the simulated drive) open as another program does,
// until the object is destroyed; every process of the simulated machine meets the hold, and the
// Restart Manager lists the holding process. A hold of a process that ends ends with it.
// `kr-standin hold` is a program that holds a file so.
class FileHold
{
public:
    enum class Sharing {
        // CreateFileW with read access, sharing reading and writing: nobody opens the file for
        // deletion, renames or deletes it, or renames a folder that holds it, and an open that
        // shares nothing meets ERROR_SHARING_VIOLATION.
        None,
        // The same, sharing deletion too (an open that shares nothing is still refused): the
        // file can be renamed and deleted, but a deletion takes its name at once only with
        // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS; otherwise the name stays, and opens for nobody,
        // until the last such hold ends ("FILE_DISPOSITION_INFORMATION_EX structure").
        Delete,
        // A running program's file, as the system maps it: it can be renamed, but not deleted
        // (STATUS_CANNOT_DELETE) while it runs.
        RunningImage,
    };
    FileHold(const QString &path, Sharing sharing);
    ~FileHold();
    FileHold(const FileHold &) = delete;
    FileHold &operator=(const FileHold &) = delete;
    bool isHeld() const { return m_fd >= 0; }
    // Why the file could not be held.
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QString m_record;
    QString m_error;
};

// The flags of FileDispositionInfoEx the simulated system knows (FILE_DISPOSITION_FLAG_…): all of
// them by default, as Windows 10 1809 and later; without FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE
// as Windows 10 1607 to 1803; 0 as a system before, which knows no FileDispositionInfoEx at all.
// Flags it does not know are refused with ERROR_INVALID_PARAMETER, or with `Ignored` passed over
// as a system may: a read-only file then answers ERROR_ACCESS_DENIED to the read-only flag. Kept
// for this process only.
constexpr DWORD kDispositionFlagsKnownByDefault = 0x1F;
enum class UnknownDispositionFlags { Refused, Ignored };
void setDispositionFlagsKnown(DWORD flags = kDispositionFlagsKnownByDefault,
                              UnknownDispositionFlags unknown = UnknownDispositionFlags::Refused);

// How the simulated system writes the source of a move delayed until reboot into the Session
// Manager's list: "\??\C:\x", or as current Windows 10 and 11 builds write it, "*1\??\C:\x".
// Kept for this process only.
enum class DelayedMoveSourceForm { Plain, Numbered };
void setDelayedMoveSourceForm(DelayedMoveSourceForm form);

// Registry import in the .reg text format ("Windows Registry Editor Version 5.00").
bool importReg(const QString &text, QString *error = nullptr);
// While one lives, the registry writes of its thread keep each hive they change locked against
// other processes and save it once, when the batch ends, instead of at every write (an import
// of hundreds of keys would otherwise write and sync the whole hive file hundreds of times).
// Other threads of the process wait for the batch's end; its own reads see its writes.
class RegistryWriteBatch
{
public:
    RegistryWriteBatch();
    ~RegistryWriteBatch();
    RegistryWriteBatch(const RegistryWriteBatch &) = delete;
    RegistryWriteBatch &operator=(const RegistryWriteBatch &) = delete;
};
// A key and its sub-keys in the same format.
QString exportReg(const QString &keyPath);

// Seeds the sample machine into an empty root (idempotent; skipped when
// KELVORANTH_STANDIN_NOSEED is set).
void seedSampleMachine();

// Drops in-memory caches so the next call reads the state files again (tests switch roots), and
// the holds of holdWithoutDeleteSharing, which belong to the machine left.
void reset();

} // namespace krstandin
