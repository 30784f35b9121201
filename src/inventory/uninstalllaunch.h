#pragma once
// How an uninstaller is started: the program found as the system finds it in the stored command
// line, started by its quoted path, and refused where the line would let a program of the
// user's choice run in its place, with the administrator's rights for machine-wide entries.
#include <QString>

#include <functional>

#include "platform/commandlineprogram.h"

namespace kelvoranth {

struct UninstallLaunch {
    QString program;     // what is started, as the line names it
    QString commandLine; // the program quoted, then the arguments as stored
    QString refusal;     // why nothing may be started, in words for the user; empty when it may
};

// `start` as read from the entry's command line. `elevated`: the program starts with this
// program's rights (a machine-wide entry). `writerOf(folder)` says who besides the system and
// the administrators can put a file into an existing folder (empty: nobody).
//
// An unquoted line is cut at each blank in turn and the first candidate that exists runs
// ("CreateProcessW function", lpCommandLine): "C:\Tools\My App\uninst.exe /S" starts
// "C:\Tools\My.exe" when there is one. Refused: a line that would start another file than the
// program it names, and, for elevated starts, an unquoted line whose earlier candidates lie in
// a folder others can write, where the next start would find a planted one.
UninstallLaunch planUninstallLaunch(const platform::CommandLineStart &start, bool elevated,
                                    const std::function<QString(const QString &)> &writerOf);

} // namespace kelvoranth
