#pragma once
// The Windows stand-in as the tests steer it: fail the next calls of a function, read the calls
// made, set elevation, and set up the simulated machine (registry, services, trust verdicts,
// counters, the programs the code starts). One set of names for every platform, so a test body
// needs no #ifdef: where the tests run on Windows itself there is no stand-in, the steering does
// nothing, setting up reports failure and no call is recorded. A test whose point is that
// steering starts with KR_REQUIRE_STANDIN() and is skipped there; an assertion on recorded calls
// inside a test that runs everywhere asks available() first.
#include <windows.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

#include "testenv.h"

namespace krtest::standin {

// True where the Windows API is the stand-in (the tests on Linux).
constexpr bool available()
{
#ifdef KR_HAVE_STANDIN
    return true;
#else
    return false;
#endif
}

// --- Faults, calls, elevation ---------------------------------------------------------------

// The next `count` calls of `function` fail with `error`, after `after` calls that succeed:
// the calls of every thread count.
void failNext(const char *function, DWORD error, int count = 1, int after = 0);
// The same, counting the calls of the calling thread alone: for code under test that runs on
// the test's thread while other threads (pool jobs, a log's writer) may make the same call.
// A narrower fault point ("SetFileInformationByHandle/DeleteFolder", see kr_standin.h) fails
// one kind of call whatever the other calls of its function around it.
void failNextOnThisThread(const char *function, DWORD error, int count = 1, int after = 0);
void clearFaults();

// The calls recorded under `name` (every call when empty), oldest first.
QList<QJsonObject> calls(const QString &name = QString());
void clearCalls();

// Simulated elevation of this process.
void setElevated(bool elevated);

// A case's fresh start: no fault armed, no call recorded, no file held (holdWithoutDeleteSharing),
// elevated.
void reset();

// --- The simulated machine ------------------------------------------------------------------

// The stand-in's state folder and its simulated C: drive (empty without a stand-in).
QString root();
QString driveC();
// "C:\Windows\x.exe" -> the file on the simulated drive (unchanged without a stand-in).
QString hostPath(const QString &windowsPath);

// The process `pid` marked critical to the system (IsProcessCritical), or no longer so;
// nothing without a stand-in.
void setProcessCritical(quint32 pid, bool critical);

// Another program holds the file `path` open without FILE_SHARE_DELETE, or no longer: it cannot
// be opened for deletion, renamed or deleted, nor a folder holding it renamed. Nothing without a
// stand-in (a test there holds the file itself).
void holdWithoutDeleteSharing(const QString &path, bool held);
// The drive ("M:") mapped to the network share ("\\server\share") whose content is the host
// folder, or a subst drive standing for the host folder; an empty folder ends either (see
// krstandin::mapNetworkDrive, krstandin::substDrive). False where there is no stand-in.
bool mapNetworkDrive(const QString &drive, const QString &share, const QString &hostFolder);
bool substDrive(const QString &drive, const QString &hostFolder);
// The drive ("S:") of the desktop user's logon session (where the drop host and whatever the user
// starts unelevated run) or of the elevated program's stands for `target`: a folder, or a share
// "\\server\share" of shareFolder (a mapped drive); an empty target ends it (see
// krstandin::defineSessionDrive). The network's share "\\server\share" has the host folder as its
// content for every process, or no longer with an empty one (krstandin::shareFolder). False where
// there is no stand-in.
enum class LogonSession { DesktopUser, Elevated };
bool defineSessionDrive(LogonSession session, const QString &drive, const QString &target);
bool shareFolder(const QString &share, const QString &hostFolder);
// The entry also answers to the short (8.3) name, or no longer with an empty one (see
// krstandin::setShortName). False where there is no stand-in.
bool setShortName(const QString &hostPath, const QString &shortName);
// Reparse points that are no links (see krstandin::setReparseTag): a tag on a file or folder, a
// folder synced by a cloud files provider with everything below it, a file of one whose data is
// not on this machine, and how many such files a read has fetched since the call log was
// cleared. False (0) where there is no stand-in: Wine sets no reparse point of these tags.
bool setReparseTag(const QString &path, DWORD tag);
bool makeCloudFolder(const QString &path);
bool makeOnlineOnly(const QString &path);
int downloads();

// The flags of FileDispositionInfoEx (FILE_DISPOSITION_FLAG_…) the simulated system knows: all by
// default (Windows 10 1809 and later); without FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE as
// Windows 10 1607 to 1803; 0 as a system before, without FileDispositionInfoEx. Nothing without a
// stand-in. With `unknownIgnored` the flags it does not know are passed over rather than refused, as
// a system may: a read-only file then answers ERROR_ACCESS_DENIED to the read-only flag.
constexpr DWORD kAllDispositionFlags = 0x1F;
void setDispositionFlagsKnown(DWORD flags, bool unknownIgnored = false);

// The source of a move delayed until reboot written into the Session Manager's list as current
// Windows 10 and 11 builds write it, "*1\??\C:\x", or as "\??\C:\x". Nothing without a stand-in.
void setDelayedMoveSourceNumbered(bool numbered);

// Calls `hook` with the function's name at the start of every stand-in call of this process
// (not those the hook makes): a test changes the machine between two steps of the code under
// test, as another program of the user could. Empty removes it; nothing without a stand-in.
void setCallHook(std::function<void(const char *function)> hook);

// Logical processors per processor group; empty goes back to the machine's own.
void setProcessorGroups(const QList<int> &sizes);
// The power broadcasts of a system waking up with a user there (PBT_APMRESUMEAUTOMATIC, then
// PBT_APMRESUMESUSPEND), to the program's receiver of system broadcasts (sendSystemMessage).
void simulateResume();
// One message as the system sends it to the program's receiver of broadcasts
// (platform::SystemBroadcasts): on Windows sent to its hidden window, on the stand-in handed to
// this thread's native event filters, where the stand-in's own messages arrive. GUI thread.
void sendSystemMessage(UINT message, WPARAM wParam, LPARAM lParam = 0);
// The session locked or unlocked (WM_WTSSESSION_CHANGE), the same way.
void setSessionLocked(bool locked);

// Registry import and export in the .reg text format. False (and a reason) when the text
// cannot be imported.
bool importReg(const QString &text, QString *error = nullptr);
// The sample machine a first start seeds, into this test's root (which the test runner starts
// without one); nothing without a stand-in.
void seedSampleMachine();
QString exportReg(const QString &keyPath);

// The mark a downloaded file carries on this host (the origin attribute Linux desktops set,
// which the download-mark removal clears). False where it cannot be set: a file system
// without user attributes, or Windows itself.
bool markAsDownloaded(const QString &path, const QByteArray &url);
bool carriesDownloadMark(const QString &path);

// --- Simulated system components ----------------------------------------------------------

// System Restore as the stand-in's srclient.dll answers it ("restore.json": "mode",
// "nextSequence", "code"; empty: restore points are created). False when it cannot be set.
bool setRestorePointState(const QJsonObject &state);
// The stand-in antivirus as its PowerShell and MpCmdRun answer ("defender.json": "available",
// "realtime", "scanMs", "threats", "detections", "infected", …).
bool setDefenderState(const QJsonObject &state);

// Endpoints the IP helper lists after the machine's own sockets: connections to peers a test
// must not reach (a LAN or public address), owned by a real process of the test.
struct SimulatedEndpoint {
    bool udp = false;
    QString localAddress; // IPv4 or IPv6 text; the family follows from it
    quint16 localPort = 0;
    QString remoteAddress; // empty for UDP
    quint16 remotePort = 0;
    int state = 5; // the MIB TCP state (5: established, 2: listening, 3: SYN sent)
    DWORD pid = 0;
};
// Replaces the simulated rows (an empty list removes them). False without a stand-in.
bool setSimulatedEndpoints(const QList<SimulatedEndpoint> &rows);

// --- Programs the code starts ---------------------------------------------------------------

// How a stand-in program (for example "schtasks.exe") answers its next runs.
struct ProgramAnswer {
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
    int delayMs = 0;
    QString mode; // a behaviour switch of programs with behaviour of their own
};
void setProgramAnswer(const QString &name, const ProgramAnswer &answer);
// Places the recording stand-in program at `windowsPath` on the simulated drive and returns
// its host path (empty when it could not, or without a stand-in).
QString installProgram(const QString &windowsPath);
// Marks that program as one whose manifest requires the administrator's rights: started
// without elevation it fails with ERROR_ELEVATION_REQUIRED. False without a stand-in.
bool setRequiresAdministrator(const QString &windowsPath, bool required);
// The kr-standin command, which changes the stand-in's state from another process (empty
// without a stand-in).
QString toolProgram();
// The recording program itself, for a test that needs a copy of its own rather than a link
// (empty without a stand-in).
QString recorderProgram();

// --- Trust verdicts -------------------------------------------------------------------------

// What the trust provider answers for the file's current content (0: trusted), the last error
// it leaves and the signer's name. False (and a reason) when the file cannot be read.
bool setSignature(const QString &path, LONG result, const QString &signer = QString(), DWORD lastError = 0,
                  QString *error = nullptr);
// The same with the signing certificate's public key (SHA-256, hexadecimal; empty: the key the
// stand-in gives every certificate of `signer`) and whether that certificate was revoked,
// which only a verification that checks revocation notices.
bool setSignedBy(const QString &path, LONG result, const QString &signer, const QString &publicKeySha256,
                 bool revoked = false);
// The public key hash (lower-case hexadecimal) of the certificate the stand-in gives `signer`
// when no key of its own is recorded.
QString signerKeyOf(const QString &signer);
// The file's content listed in the system catalogue instead of carrying a signature.
bool setCatalogueSignature(const QString &path, const QString &signer, LONG result = 0);
bool removeSignature(const QString &path);
// Verifications the trust provider has performed in this process.
int signatureChecks();

// --- Services -------------------------------------------------------------------------------

// Puts a configured service into `state` (SERVICE_RUNNING …) directly; false when there is no
// such service.
bool setServiceState(const QString &name, DWORD state, DWORD pid = 0);
// The settled state of a service; 0 when there is no such service.
DWORD serviceState(const QString &name);
bool setServiceAcceptsStop(const QString &name, bool accepts);
// How long start and stop requests stay pending (0: they take effect at once).
void setServicePendingMs(int ms);
// Runs `hook` once, between the next service enumeration's size probe and its read.
void afterNextServiceEnumerationProbe(std::function<void()> hook);

// --- Performance counters -------------------------------------------------------------------

// What a counter (its English path, "\Processor(_Total)\% Processor Time") reports from the
// next collection on, exactly as given.
void setCounter(const QString &counterPath, double value);
// The instances of a wildcard counter and their values, replacing the machine's.
void setCounterInstances(const QString &counterPath, const QList<QPair<QString, double>> &instances);
void clearCounters();
// The name of the loopback interface among the network instances.
QString loopbackInstanceName();

} // namespace krtest::standin
