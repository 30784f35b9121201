#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kelvoranth::platform {

// The program a command line starts, found as CreateProcess finds it when it is given no
// separate program name: a quoted first token is the program; an unquoted line is cut at
// each blank in turn ("C:\Program Files\X\a.exe -s" tries "C:\Program", then
// "C:\Program Files\X\a.exe", …), ".exe" is added to a candidate without an extension, and
// the first candidate that is an existing file wins. When none exists, the text before the
// first blank. `isFile` tells whether a path names an existing file.
QString commandLineProgram(const QString &commandLine, const std::function<bool(const QString &)> &isFile);
// The same, asking the file system.
QString commandLineProgram(const QString &commandLine);

// A command line as CreateProcess reads it when it is given no separate program name, and what
// the line names itself.
struct CommandLineStart {
    // The file CreateProcess starts: the quoted first token, else the first candidate that
    // exists; when none does, the text before the first blank.
    QString program;
    QString arguments; // what follows the program on the line, as written (its blank kept)
    bool quoted = false;
    bool found = false; // `program` names an existing file
    // Unquoted: the candidates tried before `program`, as tried (".exe" added).
    QStringList earlier;
    // Unquoted: the first candidate written with a program's extension of its own
    // ("…\uninst.exe"), the program the line's author meant; empty when none is.
    QString named;
    // Unquoted: the candidates after `program` that exist too, as they would be tried (".exe"
    // added). The system starts `program`, but the line reads as any of these as well:
    // "C:\Tools\My App\uninst /S" is "C:\Tools\My App\uninst.exe" to its author and
    // "C:\Tools\My.exe" to the system when both exist.
    QStringList later;
};
CommandLineStart commandLineStart(const QString &commandLine, const std::function<bool(const QString &)> &isFile);
// The same, asking the file system.
CommandLineStart commandLineStart(const QString &commandLine);

// %NAME% references replaced by this process's environment, as ExpandEnvironmentStringsW
// replaces them; references to variables that are not set stay as written.
QString expandEnvironmentReferences(const QString &text);
// The same with the machine's own values only (the system folders and the machine's
// environment key): what a machine-wide setting means, whatever the user's environment holds.
QString expandMachineReferences(const QString &text);

} // namespace kelvoranth::platform
