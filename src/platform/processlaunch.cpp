#include "platform/processlaunch.h"

#include <windows.h>

#include <string>
#include <vector>

namespace kelvoranth::platform {

bool startCommandLine(const QString &commandLine, quint32 *error)
{
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    const std::wstring text = commandLine.toStdWString();
    std::vector<WCHAR> buffer(text.begin(), text.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr,
                        &startup, &process)) {
        if (error)
            *error = GetLastError();
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

} // namespace kelvoranth::platform
