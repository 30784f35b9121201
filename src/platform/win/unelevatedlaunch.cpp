#include "platform/processlaunch.h"

#include <windows.h>

#include <string>

#include <userenv.h>

#include "platform/environmentblock.h"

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
    if (!runsElevated()) {
        if (!environment)
            return startCommandLine(commandLine, error);
        // Not elevated, this program's environment is the user's own.
        QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        own.insert(*environment);
        return startCommandLine(commandLine, own, error);
    }
    UniqueHandle userToken;
    if (!copyShellToken(&userToken))
        return fail(error);

    // Written into by the call, like CreateProcessW's: a copy of its own.
    std::wstring buffer = commandLine.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Without a block of the caller's, the process gets the one of the token's user. With
    // variables to add, the block is that same user's, made from the token ("CreateEnvironmentBlock
    // function": the user's and the system's variables, not this process's, which are the
    // administrator's TEMP, APPDATA and USERPROFILE), with the variables added. Wine runs every
    // program as one user, so it cannot show the difference.
    std::wstring block;
    if (environment) {
        LPVOID userBlock = nullptr;
        if (!CreateEnvironmentBlock(&userBlock, userToken.get(), FALSE))
            return fail(error);
        const QStringList entries = environmentBlockEntries(static_cast<const wchar_t *>(userBlock));
        DestroyEnvironmentBlock(userBlock);
        block = environmentBlock(withVariables(entries, *environment));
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
