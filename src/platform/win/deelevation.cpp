#include "platform/deelevation.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "platform/processidentity.h"
#include "platform/processlaunch.h"
#include "platform/shellrestart.h"
#include "platform/systemfolders.h"

namespace kelvoranth::platform {

bool launchDeElevated(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    // The shell starts the program with its own, non-elevated token.
    return handToShell(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), ShellHandOff::Open);
}

namespace {

bool missing(const QString &path, QString *problem)
{
    if (QFileInfo::exists(path))
        return false;
    if (problem)
        *problem = QStringLiteral("路径不存在");
    return true;
}

} // namespace

bool openDeElevated(const QString &target, QString *problem)
{
    const bool web = isWebAddress(target);
    if (!web && missing(target, problem))
        return false;
    // The running shell opens what it is handed: a folder in a window of its own, an address
    // in the default browser, both at the shell's integrity. An address goes percent-encoded,
    // so no quote in it ends the argument.
    return handToShell(web ? QString::fromLatin1(QUrl(target).toEncoded())
                           : QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath()),
                       ShellHandOff::Open, problem);
}

bool showInFolderDeElevated(const QString &file, QString *problem)
{
    if (missing(file, problem))
        return false;
    return handToShell(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()), ShellHandOff::Select, problem);
}

bool openRecycleBinDeElevated(QString *problem)
{
    return handToShell(QStringLiteral("shell:RecycleBinFolder"), ShellHandOff::Open, problem);
}

QString systemShellImage()
{
    const QString folder = windowsFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/explorer.exe");
}

bool launchDeElevated(const QString &path, const QProcessEnvironment &environment)
{
    if (!QFileInfo::exists(path))
        return false;
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    return startCommandLineUnelevated(QLatin1Char('"') + native + QLatin1Char('"'), environment);
}

DWORD namedPipeClientPid(qintptr handle)
{
    if (handle == 0 || handle == -1)
        return 0;
    ULONG pid = 0;
    if (!GetNamedPipeClientProcessId(reinterpret_cast<HANDLE>(handle), &pid))
        return 0;
    return pid;
}

QString processImagePath(DWORD pid)
{
    return imagePathOfPid(pid);
}

bool mainWindowIsForeground(quintptr window)
{
    if (!window)
        return false;
    const HWND own = reinterpret_cast<HWND>(window);
    const HWND foreground = GetForegroundWindow();
    if (!foreground)
        return false;
    return foreground == own || GetAncestor(foreground, GA_ROOTOWNER) == own;
}

bool leftMouseButtonDown()
{
    return (GetAsyncKeyState(primaryButtonKey(GetSystemMetrics(SM_SWAPBUTTON) != 0)) & 0x8000) != 0;
}

bool cursorOverOwnOrPid(DWORD pid)
{
    POINT position;
    if (!GetCursorPos(&position))
        return false;
    HWND window = WindowFromPoint(position);
    if (!window)
        return false;
    HWND root = GetAncestor(window, GA_ROOT);
    if (!root)
        root = window;
    DWORD owner = 0;
    GetWindowThreadProcessId(root, &owner);
    return owner == GetCurrentProcessId() || (pid != 0 && owner == pid);
}

} // namespace kelvoranth::platform
