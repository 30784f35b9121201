#pragma once
// Pieces shared by the installer's source files (and reached by its tests); not for the
// pages, which use mcpsetup.h.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "mcp/mcpsetup.h"

namespace kelvoranth::mcpsetup {

// True on a Windows host (the sidecar's ".exe", hidden dot-folders, the paste shell).
bool isWindowsHost();
// "kelvoranth-mcp.exe" on Windows, "kelvoranth-mcp" elsewhere.
QString sidecarFileName();
// The folder-name half of the dev-build rule, for a program path with forward slashes.
bool devBuildFromPath(const QString &applicationFilePath);
QString entryNameFor(bool devBuild);
// The sidecar path with forward slashes, as written into every configuration.
QString configuredSidecarPath();
// The desktop user's roaming application-data folder from the system (never "APPDATA"), or
// "AppData/Roaming" in that user's profile when the folder lies outside it or the system
// cannot say (in the home folder when no profile is known either).
QString appDataFolder();

QString jsonTopKey(ClientFormat format);
QJsonObject buildJsonEntry(ClientFormat format);
QStringList codexOurSectionLines();
QString tomlEntryKey(const QString &name);
QString normalizePath(const QString &path);

// The shell a copied command line is pasted into: PowerShell or cmd on Windows, a
// POSIX shell elsewhere.
enum class PasteShell { WindowsConsole, Posix };
PasteShell pasteShell();
// The argument as one word of that shell, whatever characters it holds.
QString shellQuote(const QString &argument, PasteShell shell);
QString claudeCodeCliCommandFor(const QString &entryName, const QString &programPath, PasteShell shell);

// Discovery with the build flavour given rather than read.
enum class InstanceClient { ClaudeCode, Codex };
QList<McpTarget> discoverInstanceTargetsIn(const QString &home, InstanceClient client, bool devBuild);
QList<McpTarget> discoverClaudeTargetsIn(const QString &home);
QList<McpTarget> discoverCodexTargetsIn(const QString &home);

// The configuration file read as JSON.
struct JsonConfigRead {
    bool present = false; // exists with a size above zero
    bool parsed = false;  // parsed without error; true when absent or empty
    QJsonObject root;
};
JsonConfigRead readConfigObject(const QString &path);

// First free "<path>.bak.<yyyyMMdd_HHmmss>[_n]" beside the file.
QString uniqueBackupPath(const QString &path);

// The installer writes from the elevated program into folders the user controls: a path
// is writable only when it lies inside the home or application-data folder and none of
// its existing components below that folder is a symbolic link or junction. Returns the
// clean absolute path to work on (in the caller's separators), or an empty text when
// refused.
QString confinedConfigPath(const QString &path);
// Replaces the file with the bytes through a temporary file in the same folder, so a
// crash or a full disk never leaves a truncated configuration behind. The location is checked
// again (confinedConfigPath) right before the temporary file is made and again before it
// takes the file's place: a link planted since an earlier check steers nothing.
bool writeFileAtomically(const QString &path, const QByteArray &bytes);

// Whose rights the installer writes the client files with: the elevated program's would follow a
// link the user's own programs plant between a check and the write to anywhere it may write;
// the desktop user's reach nothing that user could not write anyway. Refused when this program
// has more rights than the desktop user and that user's token could not be taken (another
// account's password elevated it).
enum class WriteAs { Own, DesktopUser, Refuse };
WriteAs configWriteAs(bool elevated, bool haveUserToken);
// Runs `work` on the calling thread with those rights; false, and `work` not run, when refused
// or when the thread could not take the desktop user's token.
bool withDesktopUserRights(const std::function<void()> &work);

// Install and removal steps both dialect families share.
QString sidecarMissingText(const QString &sidecarPath);
QString folderText(const QString &folder);
QString backupText(const QString &backupPath);
QString readText(const QString &path);
QString writeText(const QString &path);
// "无法写入:%1(无法以桌面用户的身份写入,文件未改动)".
QString desktopUserText(const QString &path);
// Makes the backup copy of a non-empty file, both locations checked right before the copy;
// false with the backup text on failure.
bool makeBackup(const QString &path, InstallResult &result);
// True when the file exists with a size above zero; absent and empty read the same.
bool hasContent(const QString &path);
// The bytes of a configuration about to be rewritten, read after its backup copy is made;
// none for an absent or empty file. False with the message in `result` on failure.
bool backUpAndRead(const QString &path, InstallResult &result, QByteArray &bytes);

// The CodexToml side of install, removal and check. `file` is the accepted location to
// work on, `result` carries the caller's path; install continues after the shared steps
// (sidecar present, location accepted, folder created).
InstallResult installToToml(const QString &path, InstallResult result);
InstallResult removeFromToml(const QString &file, InstallResult result);
IntegrationState checkToml(const QString &path);

// The self-test against any program, with its arguments.
McpProbeResult probeProgram(const QString &program, const QStringList &arguments, int timeoutMs);

} // namespace kelvoranth::mcpsetup
