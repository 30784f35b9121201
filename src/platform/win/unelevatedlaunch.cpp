#include "platform/processlaunch.h"

#include <windows.h>

#include <string>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

bool fail(quint32 *error)
{
    if (error)
        *error = GetLastError();
    return false;
}

bool runsElevated()
{
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()))
        return true; // when in doubt, treat the program as elevated and shed the rights
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size))
        return true;
    return elevation.TokenIsElevated != 0;
}

} // namespace

// The desktop shell runs with the user's normal token; a copy of that token starts the
// program, so an elevated KelvoRanth never lends its rights to a line the user's
// unelevated programs could have written. Going through the shell's token rather than
// asking Explorer to open a file keeps the command line's arguments intact.
bool startCommandLineUnelevated(const QString &commandLine, quint32 *error)
{
    if (!runsElevated())
        return startCommandLine(commandLine, error);
    const HWND shellWindow = GetShellWindow();
    if (!shellWindow) {
        SetLastError(ERROR_NOT_FOUND);
        return fail(error);
    }
    DWORD shellPid = 0;
    GetWindowThreadProcessId(shellWindow, &shellPid);
    if (shellPid == 0)
        return fail(error);
    UniqueHandle shellProcess(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellPid));
    if (!shellProcess.get())
        return fail(error);
    UniqueHandle shellToken;
    if (!OpenProcessToken(shellProcess.get(), TOKEN_DUPLICATE, shellToken.out()))
        return fail(error);
    UniqueHandle userToken;
    const DWORD rights =
        TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;
    if (!DuplicateTokenEx(shellToken.get(), rights, nullptr, SecurityImpersonation, TokenPrimary, userToken.out()))
        return fail(error);

    // Written into by the call, like CreateProcessW's: a copy of its own.
    std::wstring buffer = commandLine.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // No environment block: the process gets the one of the token's user.
    if (!CreateProcessWithTokenW(userToken.get(), 0, nullptr, buffer.data(), CREATE_DEFAULT_ERROR_MODE, nullptr,
                                 nullptr, &startup, &process))
        return fail(error);
    // Started and not waited for: neither handle is needed.
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

} // namespace kelvoranth::platform
