#include "platform/processlaunch.h"

#include <windows.h>

#include <QProcessEnvironment>

#include <string>
#include <vector>

namespace kelvoranth::platform {

// This host has no elevated token to shed. What the Windows stand-in treats as elevation
// is its KELVORANTH_STANDIN_ELEVATED switch, so the program starts with that switch off
// and meets the same refusals an unelevated Windows program would.
bool startCommandLineUnelevated(const QString &commandLine, quint32 *error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"), QStringLiteral("0"));
    std::wstring block;
    for (const QString &entry : environment.toStringList()) {
        block += entry.toStdWString();
        block.push_back(L'\0');
    }
    block.push_back(L'\0');

    const std::wstring text = commandLine.toStdWString();
    std::vector<WCHAR> buffer(text.begin(), text.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup,
                        &process)) {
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
