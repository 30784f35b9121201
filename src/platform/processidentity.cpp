#include "platform/processidentity.h"

#include <vector>

namespace kelvoranth::platform {

namespace {

// The longest path Windows hands out (a \\?\ path of 32 767 characters and its terminator).
constexpr DWORD kLongestPath = 32768;

quint64 fileTimeValue(const FILETIME &time)
{
    return (static_cast<quint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

QString imagePathOfProcess(HANDLE process)
{
    std::vector<WCHAR> buffer(kLongestPath, L'\0');
    DWORD size = kLongestPath;
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size) || size == 0)
        return QString();
    return QString::fromWCharArray(buffer.data(), static_cast<int>(size));
}

QString imagePathOfPid(DWORD pid)
{
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process ? imagePathOfProcess(process.get()) : QString();
}

quint64 startTimeOfProcess(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return fileTimeValue(created);
}

bool readProcessIdentity(DWORD pid, ProcessIdentity *identity)
{
    *identity = ProcessIdentity();
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return false;
    identity->imagePath = imagePathOfProcess(process.get());
    identity->startTime = startTimeOfProcess(process.get());
    return true;
}

CheckedProcess openCheckedProcess(DWORD pid, DWORD access, const ProcessIdentity &expected)
{
    CheckedProcess result;
    UniqueHandle process(OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        result.openError = GetLastError();
        return result;
    }
    if (!expected.imagePath.isEmpty() &&
        imagePathOfProcess(process.get()).compare(expected.imagePath, Qt::CaseInsensitive) != 0) {
        result.differs = true;
        return result;
    }
    if (expected.startTime != 0 && startTimeOfProcess(process.get()) != expected.startTime) {
        result.differs = true;
        return result;
    }
    // A process that has ended but whose object another handle keeps alive still opens, and
    // with its image and start time intact; it is gone all the same (terminating it would be
    // reported as ending a process that had already ended).
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process.get(), &exitCode) && exitCode != STILL_ACTIVE) {
        result.differs = true;
        return result;
    }
    result.handle = std::move(process);
    return result;
}

} // namespace kelvoranth::platform
