#include "platform/shellrestart.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include "platform/desktopusertoken.h"
#include "platform/systemfolders.h"
#include "platform/unelevatedroute.h"
#include "platform/win/shelltoken.h"

namespace kelvoranth::platform {

namespace {

// What CreateProcessWithTokenW needs of the token ("CreateProcessWithTokenW function", Win32
// documentation: TOKEN_QUERY, TOKEN_DUPLICATE and TOKEN_ASSIGN_PRIMARY), and what the
// system may adjust when it sets the new process up.
constexpr DWORD kStartRights =
    TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;

bool primaryCopy(HANDLE source, UniqueHandle *token)
{
    return DuplicateTokenEx(source, kStartRights, nullptr, SecurityImpersonation, TokenPrimary, token->out()) != FALSE;
}

} // namespace

// "TOKEN_ELEVATION structure" (Win32 documentation): nonzero TokenIsElevated for a token
// with elevated rights. Wine runs every program as administrator, so it always answers true.
bool runsElevated()
{
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()))
        return true;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size))
        return true;
    return elevation.TokenIsElevated != 0;
}

namespace {

// A primary copy of the shell's token with `rights`.
bool copyTokenOf(DWORD shellPid, DWORD rights, UniqueHandle *token)
{
    const UniqueHandle shellProcess(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellPid));
    if (!shellProcess)
        return false;
    // "OpenProcessToken function" and "DuplicateTokenEx function" (Win32 documentation): the
    // shell's own token, copied as a primary token of our own, stays usable after the shell
    // has ended. Under Wine it is the same token as ours, so the difference cannot be seen.
    UniqueHandle shellToken;
    if (!OpenProcessToken(shellProcess.get(), TOKEN_DUPLICATE, shellToken.out()))
        return false;
    return DuplicateTokenEx(shellToken.get(), rights, nullptr, SecurityImpersonation, TokenPrimary, token->out()) !=
           FALSE;
}

} // namespace

bool copyShellToken(UniqueHandle *token)
{
    const DWORD shellPid = desktopShellPid();
    if (shellPid == 0) {
        SetLastError(ERROR_NOT_FOUND);
        return false;
    }
    // The error of the failed step, not one the closing of the handles may leave: callers
    // tell a refused token (ERROR_ACCESS_DENIED) from a missing shell by it.
    const bool copied = copyTokenOf(shellPid, kStartRights, token);
    const DWORD error = GetLastError();
    SetLastError(copied ? ERROR_SUCCESS : error);
    return copied;
}

bool desktopUserToken(UniqueHandle *token)
{
    token->reset();
    // Not elevated, this program runs as the desktop's user with that user's rights: the null
    // token of the calls names it.
    if (!runsElevated())
        return true;
    const DWORD shellPid = desktopShellPid();
    if (shellPid == 0) {
        SetLastError(ERROR_NOT_FOUND);
        return false;
    }
    // "SHGetKnownFolderPath function": the token needs TOKEN_QUERY and TOKEN_IMPERSONATE;
    // "CreateEnvironmentBlock function": a primary token needs TOKEN_QUERY and TOKEN_DUPLICATE.
    return copyTokenOf(shellPid, TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, token);
}

quint32 desktopShellPid()
{
    // "GetShellWindow function" (Win32 documentation): the shell's desktop window, NULL when
    // no shell process is present.
    const HWND shellWindow = GetShellWindow();
    if (!shellWindow)
        return 0;
    DWORD pid = 0;
    GetWindowThreadProcessId(shellWindow, &pid);
    return pid;
}

SavedShellToken SavedShellToken::take()
{
    SavedShellToken saved;
    if (runsElevated()) {
        // The shell's own token: the user's normal rights, whatever this program holds. Refused
        // when the program was elevated with another account's password (see unelevatedroute.h).
        saved.m_valid = copyShellToken(&saved.m_token);
        saved.m_refused = !saved.m_valid && GetLastError() == ERROR_ACCESS_DENIED;
        noteDesktopTokenRefused(saved.m_refused);
    } else {
        // Not elevated, this program's token is the user's normal one already.
        UniqueHandle own;
        saved.m_valid = OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, own.out()) &&
                        primaryCopy(own.get(), &saved.m_token);
    }
    if (!saved.m_valid)
        saved.m_token.reset();
    return saved;
}

bool SavedShellToken::startShell(const QString &shellPath) const
{
    if (!m_valid || !QFileInfo::exists(shellPath))
        return false;
    const std::wstring application = QDir::toNativeSeparators(QFileInfo(shellPath).absoluteFilePath()).toStdWString();
    // Written into by the call, like CreateProcessW's: a copy of its own.
    std::wstring commandLine = L"\"" + application + L"\"";
    const std::wstring folder = QDir::toNativeSeparators(windowsFolder()).toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // "CreateProcessWithTokenW function" (Win32 documentation): without an environment block
    // the process gets one made from the token user's profile, and it runs in the caller's
    // session, which is the session whose shell was ended. The token is the shell's own
    // unelevated one: the new shell never carries this program's rights. Wine runs every
    // program with the same token, so it cannot show the difference.
    if (!CreateProcessWithTokenW(m_token.get(), 0, application.c_str(), commandLine.data(), CREATE_DEFAULT_ERROR_MODE,
                                 nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return false;
    // Started and not waited for: neither handle is needed.
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    return true;
}

} // namespace kelvoranth::platform
