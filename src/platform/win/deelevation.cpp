#include "platform/deelevation.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "platform/processidentity.h"
#include "platform/processlaunch.h"
#include "platform/systemfolders.h"

namespace kelvoranth::platform {

bool launchDeElevated(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // Explorer hands the path to the running desktop shell, which starts it with the shell's
    // own, non-elevated token. By the Windows folder's path, never searched for by name.
    const QString explorer = QDir::toNativeSeparators(windowsFolder() + QStringLiteral("/explorer.exe"));
    return QProcess::startDetached(explorer, {native}, QString());
}

bool openDeElevated(const QString &target)
{
    const bool web = isWebAddress(target);
    if (!web && !QFileInfo::exists(target))
        return false;
    const QString folder = windowsFolder();
    if (folder.isEmpty())
        return false;
    // The running shell opens what it is handed: a folder in a window of its own, an address
    // in the default browser, both at the shell's integrity.
    const QString argument = web ? target : QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath());
    return QProcess::startDetached(QDir::toNativeSeparators(folder + QStringLiteral("/explorer.exe")), {argument},
                                   QString());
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
