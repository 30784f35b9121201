#include "platform/processlaunch.h"

#include <windows.h>

#include <string>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

// `environment` is a Unicode environment block, or null to pass ours on.
bool startWithEnvironmentBlock(const QString &commandLine, WCHAR *environment, quint32 *error)
{
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring buffer = commandLine.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const DWORD flags = CREATE_DEFAULT_ERROR_MODE | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, flags, environment, nullptr, &startup,
                        &process)) {
        if (error)
            *error = GetLastError();
        return false;
    }
    // Started and not waited for: neither handle is needed.
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

} // namespace

bool startCommandLine(const QString &commandLine, quint32 *error)
{
    return startWithEnvironmentBlock(commandLine, nullptr, error);
}

bool startCommandLine(const QString &commandLine, const QProcessEnvironment &environment, quint32 *error)
{
    std::wstring block;
    for (const QString &entry : environment.toStringList()) {
        block += entry.toStdWString();
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return startWithEnvironmentBlock(commandLine, block.data(), error);
}

} // namespace kelvoranth::platform
