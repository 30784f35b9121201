#pragma once
// Windows command lines and paths on the simulated drive, shared by process creation and
// the Service Control Manager (which starts what a service's ImagePath names).
#include <QString>
#include <QStringList>

#include "kr_wintypes.h"

namespace krstandin::cmdline {

// Splits a command line as CommandLineToArgvW does: the program name ends at the first
// blank unless it is quoted (quotes there are not escapes); later arguments follow the
// backslash-and-quote rules (2n backslashes and a quote give n backslashes and toggle
// quoting, 2n+1 give n backslashes and a literal quote, "" inside quotes is a quote).
QStringList split(const QString &commandLine);

// The host path of a Windows path with every component matched without regard to case,
// as Windows matches them: "C:\…" lies on the simulated drive; a path that is already a
// host path ("/…") is looked up as it is. Empty when nothing exists there.
QString existingHostPath(const QString &windowsPath);

// The program a command line starts when CreateProcessW gets no application name:
// the quoted first token, or for an unquoted line each blank-ended prefix in turn (so
// "C:\Program Files\A\b.exe" tries "C:\Program.exe" first), ".exe" appended to a name
// without extension; a bare file name is looked for in `searchFolders` (Windows paths)
// only. `programText` receives the program as written, `hostPath` where it is.
// Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
DWORD findProgram(const QString &commandLine, const QStringList &searchFolders, QString *programText,
                  QString *hostPath);

} // namespace krstandin::cmdline
