// Another process's command line, read from its process environment block.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/processcommandline.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

using NtQueryInformationProcessFn = LONG(NTAPI *)(HANDLE, ULONG, PVOID, ULONG, PULONG);

// Layouts of a 64-bit process; a WOW64 process is read through its native 64-bit block.
constexpr ULONG kProcessBasicInformation = 0;
constexpr size_t kBasicInformationSize = 48;
constexpr size_t kPebBaseOffset = 8;
constexpr size_t kPebReadSize = 712;
constexpr size_t kProcessParametersOffset = 32;
constexpr size_t kParametersReadSize = 128;
constexpr size_t kCommandLineLengthOffset = 112;
constexpr size_t kCommandLineBufferOffset = 120;

NtQueryInformationProcessFn queryInformationProcess()
{
    static NtQueryInformationProcessFn ntqip = [] {
        // ntdll is in every process: it is neither loaded nor freed here.
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (!ntdll)
            return NtQueryInformationProcessFn(nullptr);
        return reinterpret_cast<NtQueryInformationProcessFn>(
            reinterpret_cast<void *>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
    }();
    return ntqip;
}

template <typename T> T readAt(const unsigned char *buffer, size_t offset)
{
    T value;
    std::memcpy(&value, buffer + offset, sizeof value);
    return value;
}

QString readCommandLine(HANDLE process)
{
    const NtQueryInformationProcessFn ntqip = queryInformationProcess();
    if (!ntqip)
        return QString();
    unsigned char basic[kBasicInformationSize] = {};
    if (ntqip(process, kProcessBasicInformation, basic, sizeof basic, nullptr) != 0)
        return QString();
    const auto peb = readAt<ULONG_PTR>(basic, kPebBaseOffset);
    if (!peb)
        return QString();
    unsigned char pebBytes[kPebReadSize] = {};
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(peb), pebBytes, sizeof pebBytes, nullptr))
        return QString();
    const auto parameters = readAt<ULONG_PTR>(pebBytes, kProcessParametersOffset);
    unsigned char parameterBytes[kParametersReadSize] = {};
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(parameters), parameterBytes, sizeof parameterBytes,
                           nullptr))
        return QString();
    const auto lengthBytes = readAt<USHORT>(parameterBytes, kCommandLineLengthOffset);
    const auto text = readAt<ULONG_PTR>(parameterBytes, kCommandLineBufferOffset);
    if (lengthBytes == 0 || !text)
        return QString();
    std::vector<WCHAR> characters(lengthBytes / 2 + 1, L'\0');
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(text), characters.data(), lengthBytes, nullptr))
        return QString();
    return QString::fromWCharArray(characters.data(), lengthBytes / 2);
}

} // namespace

QString processCommandLine(quint32 pid)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process)
        process.reset(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process)
        return QString();
    return readCommandLine(process.get());
}

} // namespace kelvoranth::platform
