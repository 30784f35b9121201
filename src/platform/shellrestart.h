#pragma once
// Restarting the user's desktop shell from an elevated program. The new shell must never
// carry this program's rights, and only the shell of the user who asked is ended:
//
// 1. take a copy of the running shell's unelevated token (SavedShellToken::take), while a
//    shell still runs to take it from;
// 2. end the system's explorer.exe in this program's own session (endOwnSessionShells),
//    never another signed-in user's;
// 3. wait a bounded time for the system to start the shell again by itself, as it usually
//    does, and only when none came back start the Windows folder's explorer.exe with the
//    saved token; without one, start nothing (shellStartAfterWaiting).
#include <QList>
#include <QString>
#include <QtGlobal>

#include "platform/unelevatedroute.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

// A running process as a restart judges it.
struct ShellCandidate {
    quint32 pid = 0;
    quint32 sessionId = 0;
    // As the system reports it; empty when it could not be read (never ended then).
    QString imagePath;
};

// The PIDs a restart ends, in listing order: the processes that run exactly `shellImage`
// (the Windows folder's explorer.exe; compared as a path, without regard to case or the kind
// of separator) in `ownSession`. A program of that name elsewhere and the shells of other
// sessions stay. Nothing when `shellImage` is empty.
QList<quint32> shellProcessesToEnd(const QList<ShellCandidate> &processes, quint32 ownSession,
                                   const QString &shellImage);

// True when the desktop shell runs again: `shellPid` (the shell window's process, 0 for
// none) is not one of the processes just ended, which may still own their window for a
// moment after being told to end.
bool shellCameBack(quint32 shellPid, const QList<quint32> &ended);

enum class ShellStart {
    NotNeeded,      // the shell came back by itself
    WithSavedToken, // start the shell with the saved unelevated token
    Refused,        // no shell and no unelevated token: nothing is started
};
ShellStart shellStartAfterWaiting(bool shellBack, bool haveUnelevatedToken);

// What the shell is asked to do with the argument: open it (a folder, an address, a shell
// folder such as "shell:RecycleBinFolder"), or show a file selected in its folder.
enum class ShellHandOff { Open, Select };

// The command line that hands `argument` (a path or an encoded address) to the running shell
// through `explorer` (the Windows folder's explorer.exe): both quoted (a file to select after
// "/select,"), backslashes before the closing quote doubled. Empty, and nothing to start, when
// the argument holds a quote, either part is empty, or the line would be longer than
// kLongestTokenCommandLine; then *problem says why, in words for the user.
QString shellHandOffCommandLine(const QString &explorer, const QString &argument, ShellHandOff how = ShellHandOff::Open,
                                QString *problem = nullptr);

// Hands `argument` to the running desktop shell through the Windows folder's explorer.exe,
// started with a copy of the shell's own token (never with this program's rights): every
// "open folder", "show in folder" and address of the program goes through here. False, with
// *problem in words for the user, when nothing was started.
bool handToShell(const QString &argument, ShellHandOff how, QString *problem = nullptr);

// The session this program runs in; false when the system cannot say.
bool ownSessionId(quint32 *session);

// The running processes named like the system's shell image, every session's, with their
// sessions and image paths: what endOwnSessionShells judges.
QList<ShellCandidate> runningShellCandidates();

// The outcome of ending the shells of this program's session.
struct EndedShells {
    QList<quint32> ended;  // told to end (and waited for, within the limit)
    QList<quint32> failed; // selected but could not be ended
    // This program's own session could not be read: nothing was judged or ended.
    bool sessionUnknown = false;
};

// Ends every process shellProcessesToEnd selects for this session and the system's shell
// image, each through a handle held since it was judged (so a reused PID is never hit), and
// waits up to `waitMs` for them to be gone.
EndedShells endOwnSessionShells(int waitMs);

// The process of the desktop shell's window; 0 when no shell runs.
quint32 desktopShellPid();

// A copy of the desktop user's unelevated token, saved before the shell is ended so that a
// new shell can be started with it. Move-only.
class SavedShellToken
{
public:
    SavedShellToken() = default;
    SavedShellToken(SavedShellToken &&) noexcept = default;
    SavedShellToken &operator=(SavedShellToken &&) noexcept = default;

    // From the running shell (this program's own token only when it is not elevated);
    // invalid when no shell runs or its token cannot be copied.
    static SavedShellToken take();

    bool isValid() const { return m_valid; }
    // A shell ran, but its token is not open to this program (it was elevated with another
    // account's password): no shell can be started for the user then.
    bool isRefused() const { return m_refused; }
    // Starts `shellPath` (the Windows folder's explorer.exe) with the saved token, not
    // waiting for it; false when the token is invalid or the start failed.
    bool startShell(const QString &shellPath) const;

private:
    UniqueHandle m_token;
    bool m_valid = false;
    bool m_refused = false;
};

} // namespace kelvoranth::platform
