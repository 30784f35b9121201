#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace kelvoranth::platform {

// Starts a command line by the system's own rules for one: CreateProcessW without an
// application name, so the program is the line's first token (quoted, or found by trying
// each blank-ended prefix) and the rest reaches the program untouched. No shell reads the
// line, so "&", "|", "^" and "%VAR%" in it mean nothing special. Detached: the program is
// not waited for. False, with the Windows error in *error, when nothing was started.
bool startCommandLine(const QString &commandLine, quint32 *error = nullptr);

// The same, with `environment` as the new process's whole environment instead of ours.
bool startCommandLine(const QString &commandLine, const QProcessEnvironment &environment, quint32 *error = nullptr);

// The same, for command lines that came from the desktop user's own settings (the user's
// registry hive, which any of the user's unelevated programs may write): when this program
// runs elevated, the new process gets the desktop shell's unelevated token instead of ours,
// so such a line never gains administrator rights through us. Not elevated, it is
// startCommandLine. False when the line could not be started that way; it is then not
// started elevated either.
bool startCommandLineUnelevated(const QString &commandLine, quint32 *error = nullptr);
// The same, with the variables of `environment` added to the environment of the user the
// program starts as (made from that user's token when this program runs elevated, never this
// program's own).
bool startCommandLineUnelevated(const QString &commandLine, const QProcessEnvironment &environment,
                                quint32 *error = nullptr);

} // namespace kelvoranth::platform
