#include "platform/processlaunch.h"

#include <windows.h>

#include <string>

#include "platform/win/shelltoken.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

bool fail(quint32 *error)
{
    if (error)
        *error = GetLastError();
    return false;
}

bool startCommandLineUnelevatedIn(const QString &commandLine, const QProcessEnvironment *environment, quint32 *error);

} // namespace

// The desktop shell runs with the user's normal token; a copy of that token starts the
// program, so an elevated KelvoRanth never lends its rights to a line the user's
// unelevated programs could have written. Going through the shell's token rather than
// asking Explorer to open a file keeps the command line's arguments intact.
bool startCommandLineUnelevated(const QString &commandLine, quint32 *error)
{
    return startCommandLineUnelevatedIn(commandLine, nullptr, error);
}

bool startCommandLineUnelevated(const QString &commandLine, const QProcessEnvironment &environment, quint32 *error)
{
    return startCommandLineUnelevatedIn(commandLine, &environment, error);
}

namespace {

bool startCommandLineUnelevatedIn(const QString &commandLine, const QProcessEnvironment *environment, quint32 *error)
{
    if (!runsElevated())
        return environment ? startCommandLine(commandLine, *environment, error) : startCommandLine(commandLine, error);
    UniqueHandle userToken;
    if (!copyShellToken(&userToken))
        return fail(error);

    // Written into by the call, like CreateProcessW's: a copy of its own.
    std::wstring buffer = commandLine.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Without an environment of the caller's, the process gets the one of the token's user.
    std::wstring block;
    if (environment) {
        for (const QString &entry : environment->toStringList()) {
            block += entry.toStdWString();
            block.push_back(L'\0');
        }
        block.push_back(L'\0');
    }
    const DWORD flags = CREATE_DEFAULT_ERROR_MODE | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
    if (!CreateProcessWithTokenW(userToken.get(), 0, nullptr, buffer.data(), flags,
                                 environment ? static_cast<LPVOID>(block.data()) : nullptr, nullptr, &startup,
                                 &process))
        return fail(error);
    // Started and not waited for: neither handle is needed.
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

} // namespace

} // namespace kelvoranth::platform
