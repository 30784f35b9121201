#pragma once
// How this program, elevated, starts a program with the desktop user's normal rights, and what
// it tells the user when it cannot.
//
// The usual way is a copy of the desktop shell's token. When the program was elevated with
// another account's password, the shell's token is not open to it: "OpenProcessToken
// function" (Win32 documentation) checks the token's own access list, which the debug
// privilege does not override, and WTSQueryUserToken is for services only (it needs the
// SE_TCB_NAME privilege). What the documentation leaves open is the shell process itself:
// "UpdateProcThreadAttribute function" (PROC_THREAD_ATTRIBUTE_PARENT_PROCESS) lets a process
// opened with PROCESS_CREATE_PROCESS be the new one's parent, and the new process takes that
// parent's token. It does not take the parent's environment, though: a program started so
// gets the environment it is given, or this program's own, which names the other account's
// profile folders. So that way is only taken when the environment is given or does not
// matter (an explorer.exe that hands its argument to the running shell and ends).
#include <QString>

#include <functional>

namespace kelvoranth::platform {

// The longest command line "CreateProcessWithTokenW function" (Win32 documentation) takes:
// 1 024 characters, counted here with the terminating null.
constexpr int kLongestTokenCommandLine = 1023;
// The error a start with the user's token reports for a longer line, which it refuses before
// the system could cut or refuse it (ERROR_FILENAME_EXCED_RANGE).
constexpr quint32 kTokenCommandLineTooLong = 206;
// Empty when `commandLine` fits a start with the user's token; else why not, in words for the
// user.
QString tokenCommandLineProblem(const QString &commandLine);

// The program to name as the application of a start with the user's token, so that the system
// starts exactly that file: without one, "CreateProcessWithTokenW function" takes the line's
// first token and searches for it, also in this elevated program's PATH, which the unelevated
// parent that started it chose. The quoted first token (".exe" added when it has no extension,
// as the system adds it), or the program an unquoted line starts by the rules of
// commandLineStart. Empty unless that is a full path (a drive's or a share's). `isFile` tells
// whether a path names an existing file.
QString tokenApplicationName(const QString &commandLine, const std::function<bool(const QString &)> &isFile);

enum class ShellTokenCopy {
    Copied,      // the shell's token was copied
    Refused,     // a shell runs, but its token is not open to this program
    Unavailable, // no shell runs, or it could not be asked
};

enum class UnelevatedRoute {
    OwnToken,      // this program is not elevated: its own token is the user's
    ShellToken,    // a copy of the shell's token
    ShellAsParent, // the shell as the new process's parent, whose token it takes
    Refused,       // nothing is started
};

// The way a start goes: `environmentGiven` when the caller hands the whole environment,
// `handsToShell` when the program is the Windows folder's explorer.exe, which passes its
// argument to the running shell (the shell then starts it with its own token and environment).
UnelevatedRoute unelevatedRoute(bool elevated, ShellTokenCopy copy, bool environmentGiven, bool handsToShell);

// True when the program a command line starts (its first token: up to the closing quote when
// it begins with one, else up to the first blank) is `image`, compared as a path without regard
// to case or the kind of separator. False for an empty image.
bool commandLineStartsImage(const QString &commandLine, const QString &image);

// The step at which a start with the desktop shell as the new process's parent failed.
enum class ShellParentStep {
    OpenShell,  // opening the shell's process to be the parent
    Attributes, // setting the parent on the start
    Create,     // the process creation itself: the program, its folder, its line
    CheckToken, // the new process carried this program's elevated token, and was ended
    Resume,     // letting the new process run
};
// True when that failure means the desktop user's rights are out of this program's reach (the
// shell's process closed to it, or a new process that did not take the shell's token): the page
// then says so (desktopTokenRefusedText). Any other failure is what it is, named by its error.
bool shellParentFailureIsRefusal(ShellParentStep step, quint32 error);

// Kept by the starts above and the shell restart: true when the latest of them could not be
// done because the desktop user's token is closed to this program. The page that asked then
// says so with desktopTokenRefusedText() instead of a bare failure.
void noteDesktopTokenRefused(bool refused);
bool desktopTokenRefused();
QString desktopTokenRefusedText();

} // namespace kelvoranth::platform
