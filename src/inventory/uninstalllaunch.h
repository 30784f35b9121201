#pragma once
// How an uninstaller is started: the program found as the system finds it in the stored command
// line, started by its quoted path, and refused where the line would let a program of the
// user's choice run in its place, with the administrator's rights for machine-wide entries.
#include <QString>

#include <functional>

#include "platform/commandlineprogram.h"
#include "platform/pathwalk.h"

namespace kelvoranth {

struct UninstallLaunch {
    QString program;     // what is started, as the line names it
    QString commandLine; // the program quoted, then the arguments as stored
    QString refusal;     // why nothing may be started, in words for the user; empty when it may
    // A machine-wide uninstaller that starts with the desktop user's rights instead of ours: the
    // first step of its path (a folder from the drive's root down, or the file itself), or the
    // first file beside it, that someone besides the system and the administrators can change,
    // and who, in words for the user. Both empty when it starts as `elevated` says.
    QString changeableStep;
    QString changedBy;
    bool asDesktopUser() const { return !changedBy.isEmpty(); }
};

// `start` as read from the entry's command line. `elevated`: the program starts with this
// program's rights (a machine-wide entry). `writerOf(folder)` says who besides the system and
// the administrators can put a file into an existing folder (empty: nobody); `changerOf(program)`
// the first step of the program's path, or file beside it, that someone besides them can change
// (platform::firstChangeableForProgram).
//
// An unquoted line is cut at each blank in turn and the first candidate that exists runs, with
// ".exe" added to one written without an extension ("CreateProcessW function", lpCommandLine):
// "C:\Tools\My App\uninst.exe /S" and "C:\Tools\My App\uninst /S" both start "C:\Tools\My.exe"
// when there is one. Refused: a line that would start another file than the program it names,
// a line that reads as more than one program that exists, and, for elevated starts, an unquoted
// line whose earlier candidates lie in a folder others can write, where the next start would
// find a planted one.
//
// An elevated start goes with the desktop user's rights instead when someone else can change
// the program file, a folder on its way from the drive's root, or put a file (a DLL it loads)
// beside it: whoever can do that could otherwise run anything with ours. That is how the
// system's own list of programs starts it. An uninstaller that requires the administrator's
// rights then does not start (ERROR_ELEVATION_REQUIRED), and the user is told why.
UninstallLaunch planUninstallLaunch(const platform::CommandLineStart &start, bool elevated,
                                    const std::function<QString(const QString &)> &writerOf,
                                    const std::function<platform::ChangeableStep(const QString &)> &changerOf);

// What the user reads when the system refused to start `program` with the desktop user's rights
// because it requires the administrator's (ERROR_ELEVATION_REQUIRED): what happened, why this
// program does not start it with its own rights instead, and what the user can do. `userEntry`:
// the entry lies in the user's own registry; otherwise `changeableStep` and `changedBy` (may be
// empty when the question already said the program starts as the desktop user) are those of
// the launch plan.
QString elevationRequiredText(const QString &program, bool userEntry, const QString &changeableStep,
                              const QString &changedBy);

} // namespace kelvoranth
