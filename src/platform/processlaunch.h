#pragma once

#include <QProcessEnvironment>
#include <QString>

class QProcess;

namespace kelvoranth::platform {

// A program this program starts with its own rights (a machine-wide uninstaller, the update's
// installer, the system's own tools) gets the machine's environment and the system folder as
// its working folder, never this program's own. An elevated program of the user's is given that
// user's environment, which holds the user's own variables (HKCU\Environment) that any of the
// user's unelevated programs may write, and whatever working folder its starter chose: a PATH or
// working folder the user can write is searched for DLLs, COR_ENABLE_PROFILING and
// COR_PROFILER_PATH load a profiler into a .NET program, PSModulePath chooses PowerShell's
// modules.

// The machine's variables only ("CreateEnvironmentBlock function": with no token, the block holds
// the system's variables only), with SystemRoot and Path from the system's own folders where the
// machine names none (a program cannot start without them, and the start would otherwise fill
// them in from this program's own). False, with the Windows error in *error, when the system
// cannot make the block; nothing is to be started then.
bool machineEnvironment(QProcessEnvironment *environment, quint32 *error = nullptr);

// The working folder of such a program: the system folder, which only administrators change.
// Empty when the system cannot say.
QString machineWorkingFolder();

// Gives `process` both before it is started, with the variables of `additions` set over the
// machine's. False, with nothing set, when the environment cannot be made: the process is then
// not to be started.
bool useMachineEnvironment(QProcess &process, const QProcessEnvironment &additions = QProcessEnvironment());

// Starts a command line by the system's own rules for one: CreateProcessW without an
// application name, so the program is the line's first token (quoted, or found by trying
// each blank-ended prefix) and the rest reaches the program untouched. No shell reads the
// line, so "&", "|", "^" and "%VAR%" in it mean nothing special. The program runs with this
// program's rights, the machine's environment and the system folder as its working folder (see
// above). Detached: the program is not waited for. False, with the Windows error in *error,
// when nothing was started.
bool startCommandLine(const QString &commandLine, quint32 *error = nullptr);

// The same, with `environment` as the new process's whole environment and this program's
// working folder: only for starts that lend the program no rights of ours (an unelevated
// program's start as its own user, see startCommandLineUnelevated).
bool startCommandLine(const QString &commandLine, const QProcessEnvironment &environment, quint32 *error = nullptr);

// The same, for command lines that came from the desktop user's own settings (the user's
// registry hive, which any of the user's unelevated programs may write): when this program
// runs elevated, the new process gets the desktop shell's unelevated token instead of ours,
// so such a line never gains administrator rights through us. Not elevated, it is
// startCommandLine with this program's own environment. False when the line could not be
// started that way; it is then not started elevated either.
bool startCommandLineUnelevated(const QString &commandLine, quint32 *error = nullptr);
// The same, with the variables of `environment` added to the environment of the user the
// program starts as (made from that user's token when this program runs elevated, never this
// program's own).
bool startCommandLineUnelevated(const QString &commandLine, const QProcessEnvironment &environment,
                                quint32 *error = nullptr);

} // namespace kelvoranth::platform
