// Starts a Windows program under Wine with the environment the test launcher meant it to
// have. Wine keeps QT_*, TEMP, TMP and HOME of the Unix side for itself, so the launcher
// passes them as KRWIN_<NAME>; this program renames them back and starts the rest of its
// own command line, verbatim, in a job that dies with it: a test killed for its time-out
// takes its whole process tree along.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace {

const wchar_t kPrefix[] = L"KRWIN_";
constexpr size_t kPrefixLength = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;

void applyPassedEnvironment()
{
    std::vector<std::pair<std::wstring, std::wstring>> passed;
    wchar_t *block = GetEnvironmentStringsW();
    if (!block)
        return;
    for (const wchar_t *entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        if (text.compare(0, kPrefixLength, kPrefix) != 0)
            continue;
        const size_t equals = text.find(L'=', kPrefixLength);
        if (equals == std::wstring::npos || equals == kPrefixLength)
            continue;
        passed.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    FreeEnvironmentStringsW(block);
    for (const auto &[name, value] : passed) {
        SetEnvironmentVariableW(name.c_str() + kPrefixLength, value.c_str());
        SetEnvironmentVariableW(name.c_str(), nullptr);
    }
}

// The command line after our own program name, quoted exactly as it was given.
const wchar_t *commandLineAfterProgram()
{
    const wchar_t *p = GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

HANDLE inheritableStdHandle(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

} // namespace

int main()
{
    const wchar_t *rest = commandLineAfterProgram();
    if (!*rest) {
        fputs("usage: kr-winelaunch <program> [arguments...]\n", stderr);
        return 125;
    }
    applyPassedEnvironment();

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritableStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritableStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritableStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    std::wstring commandLine(rest); // CreateProcessW may write into it
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process)) {
        fprintf(stderr, "kr-winelaunch: cannot start %ls (error %lu)\n", rest, GetLastError());
        return 126;
    }
    if (job)
        AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    if (job)
        CloseHandle(job);
    return static_cast<int>(exitCode);
}
