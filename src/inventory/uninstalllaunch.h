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
    // A machine-wide uninstaller that starts with the desktop user's rights instead of ours: its
    // folder, and who besides the system and the administrators can write it, in words for the
    // user. Both empty when it starts as `elevated` says.
    QString openFolder;
    QString folderWriter;
    bool asDesktopUser() const { return !folderWriter.isEmpty(); }
};

// `start` as read from the entry's command line. `elevated`: the program starts with this
// program's rights (a machine-wide entry). `writerOf(folder)` says who besides the system and
// the administrators can put a file into an existing folder (empty: nobody).
//
// An unquoted line is cut at each blank in turn and the first candidate that exists runs, with
// ".exe" added to one written without an extension ("CreateProcessW function", lpCommandLine):
// "C:\Tools\My App\uninst.exe /S" and "C:\Tools\My App\uninst /S" both start "C:\Tools\My.exe"
// when there is one. Refused: a line that would start another file than the program it names,
// a line that reads as more than one program that exists, and, for elevated starts, an unquoted
// line whose earlier candidates lie in a folder others can write, where the next start would
// find a planted one.
//
// An elevated start whose program lies in a folder others can write (a folder made at a drive's
// root passes Modify for Authenticated Users on to what it holds) goes with the desktop user's
// rights instead: whoever can replace the file could otherwise run anything with ours. That is
// how the system's own list of programs starts it; an uninstaller that needs the
// administrator's rights then asks for them itself, and the system's question shows its file.
UninstallLaunch planUninstallLaunch(const platform::CommandLineStart &start, bool elevated,
                                    const std::function<QString(const QString &)> &writerOf);

} // namespace kelvoranth
